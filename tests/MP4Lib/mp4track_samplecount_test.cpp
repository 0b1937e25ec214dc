// The sample count of a track read from a file, held at open against the
// other sample tables and the file's size: a damaged .mov whose tables claim
// two billion samples in a small file opens with the samples it can give
// (logged), reads, tags, optimizes and re-muxes as ffmpeg still plays it, and
// takes no new samples; the tables are written back as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "logCapture.h"
#include "boxwalk.h"
#include "fileHandle.h"
#include "toolOutput.h"
#include "mp4craft.h"
#include "remuxDriver.h"
#include "testsupport.h"
#include "trakBuilder.h"
#include "libraryFile.h"
#include "failureOf.h"

namespace kt = kelvane::test;
using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// H.264 (25 frames) and 8-bit mu-law at 8 kHz ('ulaw', one size for all
// 8000 samples, chunks of up to 1024 of them), 1 s.
std::string smallMov() {
    return kt::fixture("h264_ulaw_small.mov",
                       "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                       "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 "
                       "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -c:a pcm_mulaw -f mov {out}");
}

constexpr uint32_t kVideoSamples = 25;
constexpr uint32_t kAudioSamples = 8000;
constexpr uint32_t kClaimed = 2147483884u;  // 0x800000EC

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes.at(at + i) = uint8_t(value >> (24 - 8 * i));
}

// Box payloads in the editor: version and flags, then the fields.
void setFirstSttsCount(kt::FileEditor& ed, int trak, uint32_t count) {
    put32(ed.find("moov.trak[" + std::to_string(trak) + "].mdia.minf.stbl.stts")->head, 8, count);
}
void setStszCount(kt::FileEditor& ed, int trak, uint32_t count) {
    put32(ed.find("moov.trak[" + std::to_string(trak) + "].mdia.minf.stbl.stsz")->head, 8, count);
}
void setLastSamplesPerChunk(kt::FileEditor& ed, int trak, uint32_t count) {
    std::vector<uint8_t>& stsc = ed.find("moov.trak[" + std::to_string(trak) + "].mdia.minf.stbl.stsc")->head;
    put32(stsc, stsc.size() - 8, count);
}

struct Damage {
    const char* name;
    std::function<void(kt::FileEditor&)> apply;
    uint32_t videoSamples, audioSamples;  // what the library then gives
    const char* logged;                   // a part of the warning
    bool readable;                        // every sample given can be read
};

std::vector<Damage> damages() {
    return {
        // The file: one 'stts' run of two billion frames.
        {"SttsClaimsTwoBillion", [](auto& ed) { setFirstSttsCount(ed, 0, kClaimed); }, kVideoSamples, kAudioSamples,
         "'stts' times 2147483884 samples, 'stsz' counts 25", true},
        // One size for all: nothing but the chunk tables bounds the count.
        {"StszAndSttsClaimTwoBillion",
         [](auto& ed) {
             setFirstSttsCount(ed, 1, kClaimed);
             setStszCount(ed, 1, kClaimed);
         },
         kVideoSamples, kAudioSamples, "the chunk tables place 8000; 8000 samples are read", true},
        // The last chunk run claims two billion samples a chunk too: the file's
        // size bounds them (of 1 byte each).
        {"ChunksClaimTwoBillion",
         [](auto& ed) {
             setFirstSttsCount(ed, 1, kClaimed);
             setStszCount(ed, 1, kClaimed);
             setLastSamplesPerChunk(ed, 1, kClaimed);
         },
         kVideoSamples, 0, "bytes hold", false},
        // The last frame has no decoding time.
        {"SttsTimesFewer", [](auto& ed) { setFirstSttsCount(ed, 0, kVideoSamples - 1); }, kVideoSamples - 1,
         kAudioSamples, "'stts' times 24; 24 samples are read", true},
    };
}

class DamagedCounts : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        path_ = kt::scratchDir() + "/damaged.mov";
        kt::FileEditor ed(smallMov());
        GetParam().apply(ed);
        ed.save(path_, false);
    }

    std::string path_;
};

// The number of samples per track through the public interface.
std::vector<uint32_t> sampleCounts(const std::string& path) {
    std::vector<uint32_t> out;
    MP4FileRef h = MP4Read(path.c_str());
    if (!h) return out;
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(h, nullptr, 0); i++)
        out.push_back(MP4GetTrackNumberOfSamples(h, MP4FindTrackId(h, static_cast<uint16_t>(i), nullptr, 0)));
    MP4Close(h, 0);
    return out;
}

}  // namespace

TEST_P(DamagedCounts, OpenGivesTheConsistentCountAndSaysSo) {
    const Damage& d = GetParam();
    // ffmpeg plays the file still.
    const kt::CommandResult played = kt::runReadOnly("ffmpeg -v error -i " + kt::quote(path_) + " -f null -", path_);
    ASSERT_EQ(played.status, 0) << played.err;

    std::vector<uint32_t> counts;
    {
        kt::LogCapture logs;
        counts = sampleCounts(path_);
        const std::vector<std::string> warnings = logs.atMost(MP4_LOG_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(d.logged), std::string::npos) << warnings[0];
    }
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], d.videoSamples);
    if (d.audioSamples != 0) {
        EXPECT_EQ(counts[1], d.audioSamples);
    } else {
        EXPECT_EQ(counts[1], uint32_t(kt::fileSize(path_)));
    }

    if (!d.readable) return;
    // Every sample given reads; the video's are ffprobe's packets (the first
    // ones, when the library gives fewer).
    const std::vector<LibraryTrack> lib = readWithLibrary(path_);
    ASSERT_EQ(lib.size(), 2u);
    std::vector<SampleFacts> probed = ffprobeSamples(path_).at(0);
    std::vector<std::string> hashes = framemd5(path_).at(0);
    ASSERT_GE(probed.size(), d.videoSamples);
    probed.resize(d.videoSamples);
    hashes.resize(d.videoSamples);
    EXPECT_EQ(lib[0].samples, probed);
    EXPECT_EQ(lib[0].hashes, hashes);
    EXPECT_EQ(lib[1].samples.size(), counts[1]);
}

TEST_P(DamagedCounts, TaggingKeepsTheTablesAndOptimizingTheMedia) {
    const kt::BoxTree original = kt::BoxTree::fromBytes(kt::readFile(path_));
    kt::LogCapture logs;  // the warnings of every open
    ASSERT_TRUE(kt::storeTitle(path_, "Damaged"));

    // The sample tables are written back byte for byte.
    const kt::BoxTree tagged = kt::BoxTree::fromBytes(kt::readFile(path_));
    for (const char* table : {"stts", "stsz", "stsc"}) {
        for (int trak = 0; trak < 2; trak++) {
            const std::string where = "moov.trak[" + std::to_string(trak) + "].mdia.minf.stbl." + table;
            ASSERT_NE(original.find(where), nullptr);
            ASSERT_NE(tagged.find(where), nullptr);
            EXPECT_EQ(tagged.payload(*tagged.find(where)), original.payload(*original.find(where))) << where;
        }
    }
    const kt::CommandResult played = kt::runReadOnly("ffmpeg -v error -i " + kt::quote(path_) + " -f null -", path_);
    EXPECT_EQ(played.status, 0) << played.err;

    // A chunk of two billion samples is refused by the copy; the file stays
    // as it was.
    if (!GetParam().readable) {
        const std::vector<uint8_t> before = kt::readFile(path_);
        EXPECT_FALSE(MP4Optimize(path_.c_str(), nullptr));
        EXPECT_EQ(kt::readFile(path_), before);
        return;
    }
    const std::string out = kt::scratchDir() + "/optimized.mov";
    ASSERT_TRUE(MP4Optimize(path_.c_str(), out.c_str()));
    EXPECT_EQ(framemd5(out).at(0), framemd5(path_).at(0));
}

INSTANTIATE_TEST_SUITE_P(Tables, DamagedCounts, ::testing::ValuesIn(damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// New samples would follow ones whose place or time is unknown.
TEST(DamagedCountsWrite, TrackWithUnreadableSamplesTakesNoNewOnes) {
    const std::string path = kt::scratchDir() + "/damaged.mov";
    kt::FileEditor ed(smallMov());
    setFirstSttsCount(ed, 0, kVideoSamples - 1);
    ed.save(path, false);
    kt::LogCapture logs;
    MP4FileRef h = MP4Modify(path.c_str(), 0);
    ASSERT_NE(h, nullptr);
    const uint8_t frame[4] = {0, 0, 0, 1};
    EXPECT_FALSE(MP4WriteSample(h, MP4FindTrackId(h, 0, nullptr, 0), frame, sizeof(frame), 512, 0, true));
    MP4Close(h, 0);
    bool refused = false;
    for (const std::string& line : logs.atMost(MP4_LOG_ERROR))
        refused |= line.find("has sample tables that disagree") != std::string::npos;
    EXPECT_TRUE(refused);
}

// The tests' re-mux copies what the library gives: all frames under an
// 'stts' that claims two billion, all but the untimed last one otherwise.
TEST(DamagedCountsRemux, RemuxCopiesTheReadableSamples) {
    const std::string source = kt::media::h264Aac();  // 50 frames, 'stts' of one run
    const std::vector<std::string> frames = framemd5(source).at(0);
    ASSERT_EQ(frames.size(), 50u);
    for (uint32_t claimed : {kClaimed, 49u}) {
        SCOPED_TRACE(claimed);
        const std::string dir = kt::scratchDir();
        kt::FileEditor ed(source);
        setFirstSttsCount(ed, 0, claimed);
        ed.save(dir + "/damaged.mp4", false);
        kt::LogCapture logs;
        ASSERT_EQ(kt::remuxFile(dir + "/damaged.mp4", dir + "/remuxed.mp4"), "");
        std::vector<std::string> expected = frames;
        expected.resize(std::min<size_t>(claimed, frames.size()));
        EXPECT_EQ(framemd5(dir + "/remuxed.mp4").at(0), expected);
    }
}
