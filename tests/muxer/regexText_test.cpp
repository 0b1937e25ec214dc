// The regular-expression facility: splitting at the patterns the metadata code
// uses and matching anywhere, with UTF-8 text and a broken pattern.
#include "regexText.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;

namespace {

using Pieces = std::vector<std::string>;

TEST(RegexText, SplitsAtEveryMatch) {
    const struct {
        const char* text;
        const char* pattern;
        Pieces pieces;
    } cases[] = {
        {"mpaa|PG-13|300|", "\\|", {"mpaa", "PG-13", "300", ""}},
        {"mpaa|R|400|Violence", "\\|", {"mpaa", "R", "400", "Violence"}},
        {"PG", "\\|", {"PG"}},
        {"", "\\|", {""}},
        {"A, B,C", ",\\s+", {"A", "B,C"}},
        {"Zoë Ünal,\t  Jörg", ",\\s+", {"Zoë Ünal", "Jörg"}},
        {"a(b", "(", {"a(b"}},  // a pattern that does not compile splits nothing
    };
    for (const auto& c : cases) EXPECT_EQ(componentsSeparatedByRegex(c.text, c.pattern), c.pieces) << c.text;
}

TEST(RegexText, MatchesAnywhere) {
    const char* yes = "YES|Yes|yes|1|2";
    EXPECT_TRUE(isMatchedByRegex("YES", yes));
    EXPECT_TRUE(isMatchedByRegex("version 2", yes));
    EXPECT_FALSE(isMatchedByRegex("no", yes));
    EXPECT_FALSE(isMatchedByRegex("", yes));
    EXPECT_FALSE(isMatchedByRegex("a(b", "("));
}

}  // namespace
