// 3GPP text samples: the bytes of text, style and forced boxes, the newline
// rules, the cut at 2048 bytes and the limit of style records. ffprobe reading
// the samples back is checked with the SRT importer.
#include "subtitles/subtitleSamples.h"

#include "toolOutput.h"

#include <gtest/gtest.h>

namespace kelvane::muxer {
namespace {

using test::u8s;

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> styl(std::initializer_list<std::array<unsigned, 3>> records) {
    const auto count = static_cast<unsigned>(records.size());
    std::vector<uint8_t> box = u8s({0, 0, 0, 10 + 12 * count, 's', 't', 'y', 'l', 0, count});
    for (const auto& [start, end, flags] : records)
        box = concat(box, u8s({0, start, 0, end, 0, 1, flags, 24, 0xFF, 0xFF, 0xFF, 0xFF}));
    return box;
}

TEST(subtitleSamples, TextStyleAndForcedBytes) {
    struct Case {
        const char* text;
        bool forced;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"<i>Hello</i> world", false,
         concat(u8s({0, 11, 'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}), styl({{0, 5, 2}}))},
        {"a <b>bold</b>", false, concat(u8s({0, 6, 'a', ' ', 'b', 'o', 'l', 'd'}), styl({{2, 6, 1}}))},
        // Nested runs, an unclosed run to the end, upper-case tags, a stray closing tag.
        {"</i><B>x<u>y</u></B>z<i>w", false,
         concat(u8s({0, 4, 'x', 'y', 'z', 'w'}), styl({{0, 1, 1}, {1, 2, 5}, {3, 4, 2}}))},
        // Other tags go without a style; "<br>" is not bold.
        {"<font color=red>r</font><br>s", false, u8s({0, 2, 'r', 's'})},
        {"Go", true, u8s({0, 2, 'G', 'o', 0, 0, 0, 8, 'f', 'r', 'c', 'd'})},
        // Positions count characters, not bytes.
        {"\xC3\xA9<i>t</i>", false, concat(u8s({0, 3, 0xC3, 0xA9, 't'}), styl({{1, 2, 2}}))},
    };
    for (const Case& c : cases) {
        const auto sample = copySubtitleSample(7, c.text, 1234, c.forced);
        EXPECT_EQ(test::hex(test::Bytes(sample->sampleData.begin(), sample->sampleData.end())), test::hex(c.bytes))
            << c.text;
        EXPECT_EQ(sample->sampleTrackId, 7u);
        EXPECT_EQ(sample->sampleDuration, 1234u);
        EXPECT_TRUE(sample->sampleIsSync);
        EXPECT_EQ(sample->sampleOffset, 0);
    }
    const auto empty = copyEmptySubtitleSample(3, 500);
    EXPECT_EQ(empty->sampleData, u8s({0, 0}));
    EXPECT_EQ(empty->sampleDuration, 500u);
}

TEST(subtitleSamples, NewLines) {
    EXPECT_EQ(removeNewLines("one\r\ntwo\n\n"), "one\ntwo");
    EXPECT_EQ(removeNewLines("one\ntwo\rthree\n"), "one two three");
    EXPECT_EQ(removeNewLines("\n"), "");
}

TEST(subtitleSamples, LongTextCutAtACharacterAndStylesBounded) {
    // 1000 three-byte characters: the cut at 2048 bytes falls inside one.
    std::string text = "<i>";
    for (int i = 0; i < 1000; ++i) text += "\xE2\x82\xAC";
    text += "</i>";
    auto sample = copySubtitleSample(1, text, 1, false);
    const auto& d = sample->sampleData;
    const size_t length = size_t(d[0]) << 8 | d[1];
    EXPECT_EQ(length, 2046u);
    // The run is clipped to the 682 characters kept.
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 2 + 2046, d.end()),
              concat(u8s({0, 0, 0, 22, 's', 't', 'y', 'l', 0, 1}),
                     u8s({0, 0, 0x02, 0xAA, 0, 1, 2, 24, 0xFF, 0xFF, 0xFF, 0xFF})));

    // 300 styled runs: the box holds the first 169 and its count says so.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "<b>x</b> ";
    std::vector<uint8_t> box;
    const std::string stripped = createStyleAtomForString(many, box);
    EXPECT_EQ(stripped.size(), 600u);
    ASSERT_EQ(box.size(), 10u + 12u * maxStyleRecords);
    EXPECT_EQ((box[0] << 24 | box[1] << 16 | box[2] << 8 | box[3]), int(box.size()));
    EXPECT_EQ((box[8] << 8 | box[9]), int(maxStyleRecords));
}

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A cue of 100,000 nested tags (1.6 MB) is read in one pass: one italic run,
// its depth told; nesting past maxTagNesting changes no style.
TEST(subtitleSamples, DeeplyNestedTagsAreFlattenedAndTold) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
        size_t deepest;
    };
    const Case cases[] = {
        {repeated("<i>", 100000) + "deep" + repeated("</i>", 100000) + " end",
         concat(u8s({0, 8, 'd', 'e', 'e', 'p', ' ', 'e', 'n', 'd'}), styl({{0, 4, 2}})), 100000},
        // Past the limit and back: the closing tags undo only what opened.
        {repeated("<b>", 20) + "x" + repeated("</b>", 19) + "y</b>z",
         concat(u8s({0, 3, 'x', 'y', 'z'}), styl({{0, 1, 1}, {1, 2, 1}})), 20},
        {repeated("<u>", maxTagNesting) + "u", concat(u8s({0, 1, 'u'}), styl({{0, 1, 4}})), maxTagNesting},
        // Tags that never close, and "<" without ">" after it: each a short tag.
        {repeated("<", 50000) + "a" + repeated("<i", 50000) + "b", u8s({0, 2, 'a', 'b'}), 0},
    };
    for (const Case& c : cases) {
        size_t deepest = 0;
        const auto sample = copySubtitleSample(1, c.text, 1, false, {}, &deepest);
        ASSERT_TRUE(sample);
        EXPECT_EQ(test::hex(test::Bytes(sample->sampleData.begin(), sample->sampleData.end())), test::hex(c.bytes))
            << c.text.substr(0, 40);
        EXPECT_EQ(deepest, c.deepest) << c.text.substr(0, 40);
    }
    EXPECT_EQ(deepTagsNote(3723004, 100000),
              "the cue at 1:02:03,004 nests its tags 100000 deep; past 16 levels they were flattened.");
}

// The stop is asked once per 64 Ki characters worked through, so that its
// count measures the work: 4 times the text is 4 times the asks (a reading
// that went over the text again at each tag would ask once per tag instead);
// once it says stop, no sample comes.
TEST(subtitleSamples, AStopIsAskedInProportionToTheTextAndObeyedInsideIt) {
    const auto asks = [](size_t tags, size_t stopAt) {
        size_t count = 0;
        const std::string text = repeated("<i>", tags) + "x" + repeated("</i>", tags);
        const auto sample = copySubtitleSample(
            1, text, 1, false, [&] { return ++count == stopAt; }, nullptr);
        return std::pair{count, bool(sample)};
    };
    const auto [small, madeSmall] = asks(50000, 0);
    const auto [large, madeLarge] = asks(200000, 0);
    EXPECT_TRUE(madeSmall && madeLarge);
    EXPECT_EQ(small, (50000u * 7 + 1) / 65536);
    EXPECT_EQ(large, (200000u * 7 + 1) / 65536);
    EXPECT_EQ(asks(200000, 3), std::pair(size_t{3}, false));
}

}  // namespace
}  // namespace kelvane::muxer
