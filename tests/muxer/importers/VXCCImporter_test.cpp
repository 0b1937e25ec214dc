// The Scenarist importer: caption boxes, frame timing with and without drop
// frames, the faults of broken files (non-hex words, time codes going back),
// files without a caption refused, the bounded queue, and a file ffprobe and ffmpeg read as CEA-608 captions.
#include "importers/VXCCImporter.h"

#include "VXClosedCaptionTrack.h"
#include "toolOutput.h"
#include "sampleFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace kelvane::muxer {
namespace {

using test::u8s;

std::unique_ptr<VXFileImporter> importerOf(const std::string& text) {
    const std::string path = test::scratchPath("captions.scc");
    test::writeFile(path, text);
    std::optional<VXError> error;
    return VXFileImporter::create(path, &error);
}

std::vector<uint64_t> durationsOf(const test::SampleList& samples) {
    std::vector<uint64_t> out;
    for (const auto& s : samples) out.push_back(s->sampleDuration);
    return out;
}

TEST(VXCCImporter, BoxesAndNonDropTiming) {
    auto importer = importerOf(
        "Scenarist_SCC V1.0\r\n\r\n00:00:01:00\t9420 9420 94ae\r\n\r\n"
        "00:00:03:15\t\t942c zz2c 12345 ab\r\n");
    ASSERT_TRUE(importer);
    ASSERT_EQ(importer->tracksArray().size(), 1u);
    auto& track = *importer->tracksArray()[0];
    ASSERT_TRUE(dynamic_cast<VXClosedCaptionTrack*>(&track));
    EXPECT_EQ(track.name(), "Closed Caption Track");
    EXPECT_EQ(track.format(), "CEA-608");
    EXPECT_EQ(importer->timescaleForTrack(track), 30000u);

    const test::SampleList samples = test::drainImporter(*importer);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(durationsOf(samples), (std::vector<uint64_t>{30 * 1001, 75 * 1001, 6 * 1001}));
    EXPECT_EQ(samples[0]->sampleData, u8s({0, 0, 0, 8, 'c', 'd', 'a', 't'}));
    EXPECT_EQ(samples[1]->sampleData, u8s({0, 0, 0, 0x0E, 'c', 'd', 'a', 't', 0x94, 0x20, 0x94, 0x20, 0x94, 0xAE}));
    // Words that are not four hex digits give zeros, a bad pair alone too.
    EXPECT_EQ(samples[2]->sampleData, u8s({0, 0, 0, 0x10, 'c', 'd', 'a', 't', 0x94, 0x2C, 0x00, 0x2C, 0, 0, 0, 0}));
    EXPECT_TRUE(samples[2]->sampleIsSync);
    EXPECT_EQ(samples[2]->sampleTrackId, 1u);
}

TEST(VXCCImporter, DropFrameAndBackwardTimeCodes) {
    // One minute apart from 0: each caption crossing a minute mark loses 2 frames.
    EXPECT_EQ(closedCaptionDurations({0, 1800, 3600, 5400}, true), (std::vector<uint64_t>{1798, 1798, 1798, 6}));
    EXPECT_EQ(closedCaptionDurations({0, 1800, 3600, 5400}, false), (std::vector<uint64_t>{1800, 1800, 1800, 6}));
    // Past ten minutes the ten-minute counter keeps a minute's frames.
    std::vector<uint64_t> minutes;
    for (uint64_t m = 0; m <= 11; ++m) minutes.push_back(m * 1800);
    const auto d = closedCaptionDurations(minutes, true);
    EXPECT_EQ(d[9], 1798u);
    EXPECT_EQ(d[10], 1800u);
    // A lead-in: its length first, then the first caption without correction.
    EXPECT_EQ(closedCaptionDurations({1800, 3600}, true), (std::vector<uint64_t>{1800, 1800, 6}));
    // Time codes that go back or stay give 0, never a wrapped duration; a
    // caption shorter than the 2 frames dropped gives 0 too.
    EXPECT_EQ(closedCaptionDurations({0, 100, 50, 50, 60}, false), (std::vector<uint64_t>{100, 0, 0, 10, 6}));
    EXPECT_EQ(closedCaptionDurations({0, 1799, 1800}, true), (std::vector<uint64_t>{1799, 0, 6}));

    bool dropFrame = false;
    const auto captions = parseScenarist("Scenarist_SCC V1.0\n00:01:00;02\t9420\nbad line\nx:y\t1\n", &dropFrame);
    ASSERT_TRUE(captions);
    EXPECT_TRUE(dropFrame);
    ASSERT_EQ(captions->size(), 2u);
    EXPECT_EQ((*captions)[0].timestamp, 1802u);
    EXPECT_EQ((*captions)[1].timestamp, 0u);  // a time code that does not parse
    EXPECT_FALSE(parseScenarist("Scenarist_SCC V2.0\n00:00:00:00\t9420\n", &dropFrame));
}

TEST(VXCCImporter, FilesWithoutACaptionAreRefusedAndTheQueueIsBounded) {
    // Empty, a stray byte, no header line, and the header line alone.
    for (const std::string& text : {std::string(), std::string(1, '\0'), std::string("not scc\n00:00:00:00\t9420\n"),
                                    std::string("Scenarist_SCC V1.0\n\n")}) {
        const std::string path = test::scratchPath("refused.scc");
        test::writeFile(path, text);
        std::optional<VXError> error;
        EXPECT_FALSE(VXFileImporter::create(path, &error)) << text;
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->code, 100);
        EXPECT_EQ(error->description, "The file could not be opened.");
    }
    std::optional<VXError> error;
    EXPECT_FALSE(VXFileImporter::create(test::scratchPath("missing.scc"), &error));
    EXPECT_TRUE(error);
    std::string many = "Scenarist_SCC V1.0\n";
    for (int i = 0; i < 1000; ++i)
        many += "00:00:" + std::to_string(i / 30 % 60) + ":" + std::to_string(i % 30) + "\t9420\n";
    auto importer = importerOf(many);
    EXPECT_EQ(test::drainImporter(*importer).size(), 1000u);
    EXPECT_LE(static_cast<VXThreadedImporter&>(*importer).queueHighWater(), 200u);
}

TEST(VXCCImporter, CaptionsReadByFfmpeg) {
    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(test::dataDir() + "/captions.scc", &error);
    ASSERT_TRUE(importer);
    const test::SampleList samples = test::drainImporter(*importer);
    const std::string out = test::scratchPath("cc.mp4");
    ASSERT_TRUE(test::writeSamplesFile(out, test::SampleTrack::closedCaption, 30000, samples));
    EXPECT_EQ(test::streamField(out, "codec_name", "s:0"), "eia_608");
    // The caption from frame 0 to frame 60 at 30000/1001 frames per second.
    EXPECT_EQ(test::subtitlesAsSrt(out), "1\n00:00:00,000 --> 00:00:02,002\nHello\n\n");
}

}  // namespace
}  // namespace kelvane::muxer
