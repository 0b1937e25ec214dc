// Loading undeclared text: the charsets of real subtitle files, the
// Latin-1 / Latin-2 tie-break with its log line, fallbacks, and newlines.
#include "subtitles/subtitleText.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace kelvane::muxer {
namespace {

DecodedText decodeText(std::string_view bytes) {
    return STDecodeWithUnknownEncoding(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "test.srt");
}

TEST(subtitleText, CharsetsOfSubtitleFiles) {
    struct Case {
        std::string bytes;
        const char* text;
        bool logged;
    };
    const Case cases[] = {
        {"Plain text\n", "Plain text\n", false},
        {"\xEF\xBB\xBFh\xC3\xA9llo\n", "\xEF\xBB\xBFh\xC3\xA9llo\n", false},  // the BOM stays for the parsers
        {"h\xC3\xA9llo w\xC3\xB6rld, \xC3\xA7"
         "a va tr\xC3\xA8s bien\n",
         "h\xC3\xA9llo w\xC3\xB6rld, \xC3\xA7"
         "a va tr\xC3\xA8s bien\n",
         false},
        {std::string("\xFF\xFEH\0i\0\n\0", 8), "Hi\n", false},  // UTF-16 with its mark
        // Czech, guessed Windows-1250 with a positive weight: kept, but logged.
        {"Dobr\xFD den, \xE8"
         "esk\xE1 republika m\xE1 kr\xE1sn\xE9 m\xECsta a \xBElu\xBBou\xE8k\xFD k\xF9\xF2\n",
         "Dobr\xC3\xBD den, \xC4\x8D"
         "esk\xC3\xA1 republika m\xC3\xA1 kr\xC3\xA1sn\xC3\xA9 m\xC4\x9Bsta a \xC4\xBElu\xC2\xBBou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\n",
         true},
        // French that the detector also calls Windows-1250: read as Windows-1252.
        {"C'est \xE9t\xE9\n", "C'est \xC3\xA9t\xC3\xA9\n", true},
        // Short French text the detector calls IBM852 or ISO-8859-2.
        {"Il \xE9tait l\xE0\n", "Il \xC3\xA9tait l\xC3\xA0\n", true},
        {"1\n00:00:01,000 --> 00:00:04,000\n<i>Caf\xE9</i> one\nsecond line\n\n2\n00:00:02,000 --> 00:00:05,000\n"
         "<b>Two</b> tr\xE8s\n",
         "1\n00:00:01,000 --> 00:00:04,000\n<i>Caf\xC3\xA9</i> one\nsecond line\n\n2\n00:00:02,000 --> "
         "00:00:05,000\n<b>Two</b> tr\xC3\xA8s\n",
         true},
        // Windows-1252 quotes are punctuation, not C1 controls.
        {"Le c\x9C"
         "ur, \x93"
         "bonjour\x94\n",
         "Le c\xC5\x93ur, \xE2\x80\x9C"
         "bonjour\xE2\x80\x9D\n",
         false},
    };
    for (const Case& c : cases) {
        const DecodedText d = decodeText(c.bytes);
        ASSERT_TRUE(d.text) << c.text;
        EXPECT_EQ(*d.text, c.text) << d.charset;
        EXPECT_EQ(!d.log.empty(), c.logged) << c.text << " " << (d.log.empty() ? "" : d.log[0]);
    }
    const DecodedText french = decodeText("C'est \xE9t\xE9\n");
    EXPECT_EQ(french.charset, "windows-1252");
    ASSERT_EQ(french.log.size(), 1u);
    EXPECT_TRUE(
        french.log[0].starts_with("Guessed encoding \"windows-1252\" for \"test.srt\", but not sure (confidence "))
        << french.log[0];
}

TEST(subtitleText, LatinWeightsAndNewlines) {
    const std::string czech = "\xE8\xEC\xF8\x9E";  // č ě ř ž
    const std::string french = "\xE9\xE8\xE0";     // é è à
    EXPECT_FALSE(SubDifferentiateLatin12(reinterpret_cast<const uint8_t*>(czech.data()), czech.size()));
    EXPECT_TRUE(SubDifferentiateLatin12(reinterpret_cast<const uint8_t*>(french.data()), french.size()));
    EXPECT_TRUE(SubDifferentiateLatin12(nullptr, 0));
    EXPECT_EQ(STStandardizeStringNewlines("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

TEST(subtitleText, FilesAndUndecodableBytes) {
    const std::string path = test::scratchPath("t.srt");
    test::writeFile(path, std::string("x\r\n"));
    EXPECT_EQ(STLoadFileWithUnknownEncoding(path), "x\r\n");
    EXPECT_FALSE(STLoadFileWithUnknownEncoding(path + ".missing"));
    test::writeFile(path, std::vector<uint8_t>{});
    EXPECT_EQ(STLoadFileWithUnknownEncoding(path), "");
}

}  // namespace
}  // namespace kelvane::muxer
