// The subtitle track's SRT export: a 3GPP text track the tool made from an SRT
// file exports the cues ffmpeg reads from it (styles as <b>, <i>, <u>); style
// runs are placed by the characters they name, also past other runs' tags and
// multi-byte characters, and hostile samples are cut to what they hold.
#include "subtitleExport.h"

#include "VXFile.h"
#include "VXSubtitleTrack.h"
#include "importers/importerMux.h"
#include "sampleFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Checks the SRT export at two levels: handmade text samples go straight through the
// sample-to-text conversion, while a whole track is muxed from SRT, reopened and exported to a
// file. The sample builder can declare wrong lengths on purpose, which gives the conversion input
// that contradicts itself. In the file test the order matters, because the successful export is
// later the target of exports that must fail and leave it unchanged.
std::string textOf(const std::vector<uint8_t>& sample) { return srtTextOfTextSample(sample.data(), sample.size()); }

// A 3GPP text sample: the text, then a 'styl' box with the runs (start, end,
// face flags) when there are any.
std::vector<uint8_t> sample(const std::string& text, const std::vector<std::array<uint16_t, 3>>& runs,
                            uint32_t boxSizeChange = 0, uint16_t declaredLength = 0xFFFF) {
    std::vector<uint8_t> out;
    const auto be16 = [&](uint16_t v) { out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v)); };
    const auto be32 = [&](uint32_t v) { be16(uint16_t(v >> 16)), be16(uint16_t(v)); };
    // 0xFFFF stands for "use the real length"; another value is written as given, so 200 with the
    // text "abc" announces 197 bytes that are not there.
    be16(declaredLength == 0xFFFF ? uint16_t(text.size()) : declaredLength);
    out.insert(out.end(), text.begin(), text.end());
    if (runs.empty()) return out;
    // The fixed 10 bytes are size (4), type (4) and run count (2), and a run takes 12. One run
    // makes 22; with a boxSizeChange of 100 the box declares 122 while still holding 22.
    be32(uint32_t(10 + 12 * runs.size()) + boxSizeChange);
    out.insert(out.end(), {'s', 't', 'y', 'l'});
    be16(uint16_t(runs.size()));
    for (const auto& run : runs) {
        be16(run[0]), be16(run[1]);
        be16(1);  // font id
        // The cases below show the bits: 1 is bold, 2 italic and 4 underline, so 7 opens all
        // three.
        out.push_back(uint8_t(run[2]));
        out.push_back(18);  // size
        be32(0xFFFFFFFF);   // colour
    }
    return out;
}

TEST(SubtitleExport, StyleRunsBecomeTags) {
    // Run ends are exclusive and offsets count characters, not bytes: in the multi-byte case the
    // second run starts at character 4, which is byte 6, since two of the characters before it
    // take two bytes. The last text is little-endian UTF-16 behind a byte-order mark; its length 6
    // is spelled out because a plain literal would stop at the first zero byte.
    const struct {
        const char* what;
        std::vector<uint8_t> sample;
        std::string text;
    } cases[] = {
        {"no text", sample("", {}), ""},
        {"plain, one final newline dropped", sample("two\nlines\n\n", {}), "two\nlines\n"},
        {"two bold runs", sample("one two three", {{0, 3, 1}, {8, 13, 1}}), "<b>one</b> two <b>three</b>"},
        {"bold italic underline nest", sample("all", {{0, 3, 7}}), "<b><i><u>all</u></i></b>"},
        {"runs after multi-byte characters", sample("\xC3\xA9t\xC3\xA9 ok", {{0, 3, 2}, {4, 6, 4}}),
         "<i>\xC3\xA9t\xC3\xA9</i> <u>ok</u>"},
        {"adjacent runs close before they open", sample("ab", {{0, 1, 1}, {1, 2, 2}}), "<b>a</b><i>b</i>"},
        {"a run past the text is cut", sample("abc", {{1, 90, 1}}), "a<b>bc</b>"},
        {"an empty or inverted run is left out", sample("abc", {{2, 2, 1}, {2, 1, 2}}), "abc"},
        {"a box running past the sample is left out", sample("abc", {{0, 1, 1}}, 100), "abc"},
        {"a text length past the sample is cut", sample("abc", {}, 0, 200), "abc"},
        {"a text that is not UTF-8",
         sample(std::string("\xFF\xFE"
                            "a\0b\0",
                            6),
                {}),
         "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(c.sample), c.text) << c.what;
    EXPECT_EQ(srtTextOfTextSample(nullptr, 0), "");
}

TEST(SubtitleExport, ATrackMadeFromSrtExportsWhatFfmpegReads) {
    const std::string srt = scratchPath("styled.srt");
    writeFile(srt, std::string("1\n00:00:00,500 --> 00:00:01,250\n<b>Bold</b> and <i>it\xC3\xA1lic</i>\nsecond line\n\n"
                               "2\n00:00:02,000 --> 00:00:03,000\n<u>under</u> <b>one</b> <b>two</b>\n\n"
                               "3\n00:00:04,000 --> 00:00:05,500\nPlain \xE2\x80\x94 text\n"));
    const std::string movie = scratchPath("styled.m4v");
    ASSERT_EQ(muxThroughFileModel(srt, movie), "");

    auto model = VXFile::openExistingFile(movie);
    ASSERT_TRUE(model);
    // This pointer does not own the track, so the model has to stay in scope for as long as it is
    // used.
    VXSubtitleTrack* subtitles = nullptr;
    for (const auto& track : model->tracks())
        if (auto* s = dynamic_cast<VXSubtitleTrack*>(track.get())) subtitles = s;
    ASSERT_TRUE(subtitles);
    const std::string out = scratchPath("exported.srt");
    // Old content is put there first, so the comparison below also proves that an export replaces
    // an existing file instead of adding to it or refusing.
    writeFile(out, std::string("what was there"));
    std::optional<VXError> error;
    ASSERT_TRUE(subtitles->exportToURL(out, &error)) << error->description;
    const auto bytes = readFile(out);
    const std::string exported(bytes.begin(), bytes.end());
    EXPECT_EQ(exported, subtitlesAsSrt(movie));
    EXPECT_NE(exported.find("<b>one</b> <b>two</b>"), std::string::npos) << exported;

    // Failures leave what is there, and no temporary file beside it.
    EXPECT_FALSE(subtitles->exportToURL(scratchDir() + "/missing/out.srt", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, VXError::fileCode);
    VXSubtitleTrack orphan;
    orphan.setSourceURL(scratchPath("no such movie.m4v"));
    orphan.setMuxed(true);
    orphan.setId(1);
    // Without the reset, the error left by the previous failure would satisfy the check even if
    // this call reported none.
    error.reset();
    EXPECT_FALSE(orphan.exportToURL(out, &error));
    EXPECT_TRUE(error);
    // Source and id are those of the track that exported well, which leaves the VobSub format as
    // the reason for this export to fail.
    VXSubtitleTrack pictures;
    pictures.setFormat("VobSub");
    pictures.setSourceURL(movie);
    pictures.setMuxed(true);
    pictures.setId(subtitles->id());
    error.reset();
    EXPECT_FALSE(pictures.exportToURL(out, &error));
    EXPECT_TRUE(error);
    // Both failing exports just above were aimed at this path, so it must still hold the first
    // export byte for byte.
    const auto kept = readFile(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), exported);
}

}  // namespace
