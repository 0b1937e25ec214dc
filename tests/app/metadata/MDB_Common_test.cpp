#include "MDB_Common.h"
#include "metadatatest.h"

namespace {

TEST(Common, UrlEncodeEscapesAllButUnreservedCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Salt & Pepper: Two", "Salt%20%26%20Pepper%3A%20Two"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"!*'\"();:@&=+$,/?%#[]", "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"Amélie", "Am%C3%A9lie"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(MDB_Common::urlEncode(QString::fromUtf8(text)), escaped) << text;
}

}  // namespace
