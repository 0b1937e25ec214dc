// The charset guess: no data, pure 7-bit text, a byte-order mark (certain,
// later bytes ignored), escape sequences and 8-bit text with a confidence.
#include "subtitles/SubUniversalDetector.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvane::muxer {
namespace {

void feed(SubUniversalDetector& d, std::string_view bytes) {
    d.analyzeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(SubUniversalDetector, Guesses) {
    SubUniversalDetector d;
    EXPECT_FALSE(d.MIMECharset());
    EXPECT_EQ(d.confidence(), 0.0f);
    EXPECT_EQ(d.encoding(), "");

    feed(d, "Plain 7-bit text\n");
    EXPECT_EQ(d.MIMECharset(), "US-ASCII");
    EXPECT_EQ(d.confidence(), 0.0f);
    EXPECT_EQ(d.encoding(), "US-ASCII");
    EXPECT_FALSE(d.done());

    // An escape sequence (ISO-2022) is not ASCII.
    d.reset();
    feed(d, "\x1B$B");
    EXPECT_NE(d.MIMECharset().value_or(""), "US-ASCII");

    d.reset();
    feed(d, "\xEF\xBB\xBFhi");
    EXPECT_TRUE(d.done());
    EXPECT_EQ(d.MIMECharset(), "UTF-8");
    EXPECT_EQ(d.confidence(), 1.0f);
    feed(d, "\xFF\xFE\xFF");  // ignored once certain
    EXPECT_EQ(d.MIMECharset(), "UTF-8");

    // UTF-8 without a mark: a guess with ICU's confidence (high for valid multi-byte sequences), cached until more data
    // comes.
    d.reset();
    feed(d,
         "h\xC3\xA9llo w\xC3\xB6rld, \xC3\xA7"
         "a va tr\xC3\xA8s bien, \xC3\xA0 bient\xC3\xB4t\n");
    EXPECT_EQ(d.MIMECharset(), "UTF-8");
    EXPECT_GT(d.confidence(), 0.5f);
    EXPECT_EQ(d.encoding(), "UTF-8");
}

// Blocks handed over one by one add up to the guess of the whole text.
TEST(SubUniversalDetector, BlocksAddUp) {
    const std::string text =
        "P\xF8\xEDli\xB9 \xBEluou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1"
        "belsk\xE9 \xF3"
        "dy. "
        "Zelen\xE1 louka, \xE8"
        "erven\xE1 st\xF8"
        "echa.\n";
    SubUniversalDetector whole, blocks;
    whole.analyzeData(text);
    for (std::size_t at = 0; at < text.size(); at += 7) blocks.analyzeData(std::string_view(text).substr(at, 7));
    blocks.analyzeData({});
    ASSERT_TRUE(whole.MIMECharset());
    EXPECT_EQ(blocks.MIMECharset(), whole.MIMECharset());
    EXPECT_EQ(blocks.confidence(), whole.confidence());
}

}  // namespace
}  // namespace kelvane::muxer
