// The SRT and SAMI importer: files in the charsets subtitle files come in,
// the track it describes, and samples that ffmpeg reads back as the cues, with
// overlaps split, styles and line breaks kept.
#include "importers/VXSrtImporter.h"

#include "VXSubtitleTrack.h"
#include "sampleFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kelvane::muxer {
namespace {

const std::string cues =
    "1\n00:00:01,000 --> 00:00:04,000\n<i>Caf\xC3\xA9</i> one\nsecond line\n\n"
    "2\n00:00:02,000 --> 00:00:05,000\n<b>Two</b> <u>u</u>\n\n"
    "3\n00:00:06,000 --> 00:00:07,500\nThree\n";

// What ffmpeg's SRT writer makes of those cues: A, A+B (three lines joined by
// spaces), B, with mov_text styles as tags.
const std::string expectedSrt =
    "1\n00:00:01,000 --> 00:00:02,000\n<i>Caf\xC3\xA9</i> one\nsecond line\n\n"
    "2\n00:00:02,000 --> 00:00:04,000\n<i>Caf\xC3\xA9</i> one second line <b>Two</b> <u>u</u>\n\n"
    "3\n00:00:04,000 --> 00:00:05,000\n<b>Two</b> <u>u</u>\n\n"
    "4\n00:00:06,000 --> 00:00:07,500\nThree\n\n";

std::string srtThroughImporter(const std::string& path) {
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(path, &error);
    EXPECT_TRUE(importer) << path;
    if (!importer) return {};
    const test::SampleList samples = test::drainImporter(*importer);
    const std::string out = test::scratchPath("out.mp4");
    EXPECT_TRUE(test::writeSamplesFile(out, test::SampleTrack::subtitle, 1000, samples));
    return test::subtitlesAsSrt(out);
}

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

TEST(VXSrtImporter, TrackAndSamples) {
    const std::string path = test::scratchPath("movie.fre.srt");
    test::writeFile(path, cues);
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(path, &error);
    ASSERT_TRUE(importer);
    ASSERT_EQ(importer->tracksArray().size(), 1u);
    auto& track = *importer->tracksArray()[0];
    ASSERT_TRUE(dynamic_cast<VXSubtitleTrack*>(&track));
    EXPECT_EQ(track.format(), "3GPP Text");
    EXPECT_EQ(track.sourceFormat(), "Srt");
    EXPECT_EQ(track.language(), "French");
    EXPECT_EQ(track.alternate_group(), 2u);
    EXPECT_EQ(track.duration(), 7500u);
    EXPECT_EQ(importer->timescaleForTrack(track), 1000u);
    EXPECT_FALSE(importer->magicCookieForTrack(track));
    EXPECT_EQ(importer->progress(), 100);

    const test::SampleList samples = test::drainImporter(*importer);
    ASSERT_EQ(samples.size(), 6u);  // gap, A, A+B, B, gap, C
    const uint64_t durations[] = {1000, 1000, 2000, 1000, 1000, 1500};
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i]->sampleDuration, durations[i]) << i;
        EXPECT_EQ(samples[i]->sampleTrackId, 1u);
    }
    EXPECT_EQ(samples[0]->sampleData, (std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(importer->copyNextSample());
}

TEST(VXSrtImporter, CharsetsReadByFfmpeg) {
    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string latin = "1\r\n00:00:01,000 --> 00:00:02,000\r\nC'est l'\xE9t\xE9\r\n";
    const std::string latinOut = "1\n00:00:01,000 --> 00:00:02,000\nC'est l'\xC3\xA9t\xC3\xA9\n\n";
    const std::pair<std::string, std::string> cases[] = {
        {cues, expectedSrt},
        {"\xEF\xBB\xBF" + cues, expectedSrt},
        {latin, latinOut},
        {utf16le("1\r\n00:00:01,000 --> 00:00:02,000\r\nWide\r\n"), "1\n00:00:01,000 --> 00:00:02,000\nWide\n\n"},
    };
    for (const auto& [bytes, srt] : cases) {
        const std::string path = test::scratchPath("cues.srt");
        test::writeFile(path, bytes);
        EXPECT_EQ(srtThroughImporter(path), srt) << bytes;
    }
}

TEST(VXSrtImporter, SamiMarkupBecomesStyles) {
    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string path = test::scratchPath("talk.smi");
    test::writeFile(path, std::string("<SAMI><BODY>\r\n<SYNC Start=1000><P Class=ENCC><I>Hello</I><BR>world\r\n"
                                      "<SYNC Start=2500><P Class=ENCC>&nbsp;\r\n</BODY></SAMI>\r\n"));
    // The text after the last sync is not a cue.
    EXPECT_EQ(srtThroughImporter(path), "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i>\nworld\n\n");
}

std::string nested(const std::string& open, const std::string& close, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += open;
    out += "deep";
    for (int i = 0; i < times; ++i) out += close;
    return out;
}

// A 700 KB SAMI cue of 100,000 nested <i> (and the same in SRT) gives one
// italic sample and a line on standard error; a cue past the 32-bit clock is
// dropped with a line naming it; a stop of the run ends a long cue inside it.
TEST(VXSrtImporter, HostileCuesAreToldAndALongOneStops) {
    struct Case {
        std::string name, text, told;
    };
    const std::string deepNote =
        ", the cue at 0:00:01,000 nests its tags 100000 deep; past 16 levels they were flattened.\n";
    const std::string past = ") is dropped: it lies past 1193:02:47,295, the latest time a subtitle can have.\n";
    const Case cases[] = {
        {"deep.smi",
         "<SAMI><BODY>\n<SYNC Start=1000><P Class=ENCC>" + nested("<I>", "</I>", 100000) +
             "\n<SYNC Start=2000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n",
         deepNote},
        {"deep.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + nested("<i>", "</i>", 100000) + "\n", deepNote},
        {"far.smi",
         "<SAMI><BODY>\n<SYNC Start=1000><P Class=ENCC><I>deep</I>\n<SYNC Start=2000><P Class=ENCC>&nbsp;\n"
         "<SYNC Start=4294969296><P Class=ENCC>Far\n<SYNC Start=4294970000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n",
         ", the cue from Start=2000 to Start=4294969296 (\" \"" + past +
             "In {path}, the cue from Start=4294969296 "
             "to Start=4294970000 (\"Far\"" +
             past},
    };
    std::string deepSrt;
    for (const Case& c : cases) {
        const std::string path = test::scratchPath(c.name);
        if (c.name == "deep.srt") deepSrt = path;
        test::writeFile(path, c.text);
        std::optional<VXError> error;
        testing::internal::CaptureStderr();
        auto importer = VXFileImporter::create(path, &error);
        test::SampleList samples;
        if (importer) samples = test::drainImporter(*importer);
        const std::string told = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(importer) << c.name;
        std::string expected = "In " + path + c.told;
        if (const size_t at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
        EXPECT_EQ(told, expected) << c.name;
        // The gap, then "deep" in italics, and nothing at 2^32 + 2 s.
        ASSERT_EQ(samples.size(), 2u) << c.name;
        const std::vector<uint8_t> deep = {0, 4, 'd', 'e', 'e', 'p', 0, 0, 0, 22, 's',  't',  'y',  'l',
                                           0, 1, 0,   0,   0,   4,   0, 1, 2, 24, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(samples[1]->sampleData, deep) << c.name;
        EXPECT_EQ(samples[1]->sampleTimestamp, 1000u) << c.name;
    }

    // Stopped: the long cue gives no sample, and the samples end.
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(deepSrt, &error);
    ASSERT_TRUE(importer) << (error ? error->description : "");
    importer->setActiveTrack(*importer->tracksArray()[0]);
    std::atomic<bool> stop{true};
    importer->setStopFlag(&stop);
    EXPECT_TRUE(importer->copyNextSample());  // the gap before it
    EXPECT_FALSE(importer->copyNextSample());
    importer->setStopFlag(nullptr);
}

TEST(VXSrtImporter, UnreadableFilesAndFilesWithoutACueFail) {
    // Missing, empty, a stray byte (a NUL, a DOS end-of-file mark), text that
    // holds no cue, and a SAMI file just as empty: none gives a track.
    const std::pair<std::string, std::optional<std::string>> files[] = {
        {"missing.srt", std::nullopt},
        {"empty.srt", ""},
        {"nul.srt", std::string(1, '\0')},
        {"eof.srt", "\x1a"},
        {"none.srt", "no cues here\n"},
        {"empty.smi", ""},
        {"none.smi", "<SAMI><BODY></BODY></SAMI>\n"},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = test::scratchPath(name);
        if (bytes) test::writeFile(path, *bytes);
        std::optional<VXError> error;
        EXPECT_FALSE(VXFileImporter::create(path, &error)) << name;
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code, 100);
        EXPECT_EQ(error->description, "The file could not be opened.");
        EXPECT_EQ(error->suggestion, "The file is not a srt file, or it does not contain any subtitles.");
    }
}

}  // namespace
}  // namespace kelvane::muxer
