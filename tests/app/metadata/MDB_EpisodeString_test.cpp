// The episode strings both TV look-ups read.
#include "MDB_EpisodeString.h"

#include "metadatatest.h"

#include <tuple>

namespace {

TEST(EpisodeString, SeasonAndEpisode) {
    // Each number is read as two digits without its leading zero: "00" gives "0", "s01e100" loses
    // its last digit and gives "10", and "s1e5" gives two empty texts.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"s01e05", "1", "5"}, {"s12e00", "12", "0"}, {"s01e100", "1", "10"},
        {"", "", ""},         {"s1e5", "", ""},      {"sxxeyy", "", ""},
    };
    for (const auto& [text, s, e] : cases) {
        const auto [seasonText, episodeText] = MDB_EpisodeString::seasonAndEpisode(text);
        EXPECT_EQ(seasonText, s) << text;
        EXPECT_EQ(episodeText, e) << text;
        // A null QString also compares equal to "", so the two comparisons above would let it
        // pass.
        EXPECT_FALSE(seasonText.isNull() || episodeText.isNull()) << text;  // null would delete the tags
    }
}

}  // namespace
