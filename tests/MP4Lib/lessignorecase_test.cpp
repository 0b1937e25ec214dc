/*
 * Checks LessIgnoreCase by direct calls and as the order of a map: letter case is ignored and a
 * prefix sorts before the longer text.
 */
#include <gtest/gtest.h>

#include <map>

#include "src/lessignorecase.h"

using mp4lib::impl::LessIgnoreCase;

TEST(LessIgnoreCase, OrdersWithoutCaseAndShorterFirst) {
    LessIgnoreCase less;
    EXPECT_FALSE(less("Rock", "rock"));
    EXPECT_FALSE(less("rock", "Rock"));
    EXPECT_TRUE(less("Rock", "rocky"));
    EXPECT_FALSE(less("rocky", "Rock"));
    EXPECT_TRUE(less("apple", "Banana"));
    EXPECT_TRUE(less("", "a"));
}

TEST(LessIgnoreCase, HighBytesSortBeforeAsciiOnEveryPlatform) {
    LessIgnoreCase less;
    // 0xA9 (the copyright sign of iTunes codes) is negative as a signed byte.
    EXPECT_TRUE(less("\xA9nam", "Anam"));
    EXPECT_FALSE(less("Anam", "\xA9nam"));
    // Neither key is less than the other, so the map treats them as one and keeps {"Pop", 1}.
    std::map<std::string, int, LessIgnoreCase> m{{"Pop", 1}, {"POP", 2}};
    EXPECT_EQ(m.size(), 1u);
}
