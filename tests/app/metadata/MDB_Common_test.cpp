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
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(MDB_Common::urlEncode(QString::fromUtf8(text)), escaped) << text;
}

// The movie-file-name parser recognises nothing yet: every name, movie-like or not,
// gives nothing, so callers keep their own guess.
TEST(Common, ParseMovieFileNameRecognisesNothing) {
    for (const char* name : {"The.Matrix.1999.1080p.BluRay.x264.mkv", "Apollo 13 (1995).m4v", "Lost.S01E05.mkv", "",
                             ".", "/etc/passwd", "\xe5\x8d\x83\xe3\x81\xa8\xe5\x8d\x83\xe5\xb0\x8b.mp4"})
        EXPECT_FALSE(MDB_Common::parseMovieFileName(QString::fromUtf8(name))) << name;
}

}  // namespace
