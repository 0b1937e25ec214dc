// Texts from files made safe: valid UTF-8 passes (cut at a character
// boundary), other bytes are read as UTF-16 or dropped, and nothing that a
// hostile file holds comes out as invalid UTF-8 or longer than the bound.
#include "metadataText.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;

TEST(MetadataText, DecodesUtf8ThenUtf16AndOtherwiseGivesNothing) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"Pilot", "Pilot"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {std::string("\xFE\xFF\x00\x41\x00\xE9", 6), "A\xC3\xA9"},  // UTF-16BE with its mark
        {std::string("\xFF\xFE\x41\x00\xE9\x00", 6), "A\xC3\xA9"},  // UTF-16LE with its mark
        {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},   // a surrogate pair, big-endian
        {std::string("\xD8\x3D\x00\x41", 4),
         "\xEF\xBF\xBD"
         "A"},                 // an unpaired surrogate
        {"\xC3", ""},          // invalid, odd length
        {"\xED\xA0\x80", ""},  // an encoded surrogate is not UTF-8
    };
    for (const Case& c : cases) {
        const std::string text = stringFromMetadata(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(isValidUtf8(text));
    }
}

TEST(MetadataText, CutsLongTextsAtACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "\xE2\x82\xAC";  // ten 3-byte euro signs
    EXPECT_EQ(stringFromMetadata(text, 10), text.substr(0, 9));
    EXPECT_EQ(cutUtf8(text, 2), "");
    EXPECT_EQ(stringFromMetadata(std::string(1000000, 'x')).size(), maxTagTextBytes);
    // Hostile bytes of any length come out bounded and valid.
    const std::string junk(300000, '\xFF');
    const std::string decoded = stringFromMetadata(junk);
    EXPECT_LE(decoded.size(), maxTagTextBytes);
    EXPECT_TRUE(isValidUtf8(decoded));
}
