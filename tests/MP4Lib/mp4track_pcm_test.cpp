// Uncompressed sound ('twos', 'sowt', 'in24', 'lpcm') as ffmpeg writes it:
// one frame a sample, 'stsz' holding the bytes of a frame. The library reads
// every frame where ffprobe's packets (of up to 1024 frames each) put it,
// with the same bytes; QuickTime's 'stsz' size of 1 (frames counted) still
// reads as whole frames; version 1 entries take their bytes per frame, and
// version 2 entries, whose format fields are placeholders, keep sizes in
// bytes. Frames appended to such a track stay in the file's own unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logCapture.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "trakBuilder.h"
#include "libraryFile.h"
#include "failureOf.h"

namespace kt = kelvane::test;
using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

std::string pcmTrackMov(const std::string& name, int rate, int channels, const std::string& codec) {
    return kt::fixture(name + ".mov", "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                          std::to_string(rate) + ":duration=0.5 -ac " + std::to_string(channels) +
                                          " -c:a " + codec + " -f mov {out}");
}

// The first difference between the library's samples of `path` and
// ffprobe's packets of `probed` (the same media data): each packet is a run
// of frames of `frameBytes` bytes, one a sample, back to back from the
// packet's position, one tick each, whose bytes hash as ffmpeg's. "" when
// they agree.
std::string firstDifference(const std::string& path, const std::string& probed, uint32_t frameBytes) {
    const std::vector<LibraryTrack> lib = readWithLibrary(path, true);
    if (lib.size() != 1) return "tracks: " + std::to_string(lib.size());
    const std::vector<SampleFacts>& samples = lib[0].samples;
    const std::vector<SampleFacts> packets = ffprobeSamples(probed).at(0);
    const std::vector<std::string> hashes = framemd5(probed).at(0);
    if (packets.empty() || packets.size() != hashes.size())
        return "ffprobe's packets: " + std::to_string(packets.size());
    size_t next = 0;
    for (size_t p = 0; p < packets.size(); p++) {
        const SampleFacts& packet = packets[p];
        std::vector<uint8_t> bytes;
        const SampleFacts expected{frameBytes, packet.offset, packet.dts, 1, 0, true};
        for (SampleFacts want = expected; want.dts < packet.dts + packet.duration; next++) {
            if (next >= samples.size()) return "the library has " + std::to_string(samples.size()) + " samples only";
            if (!(samples[next] == want))
                return "sample " + std::to_string(next + 1) + ": " + ::testing::PrintToString(samples[next]) +
                       ", expected " + ::testing::PrintToString(want);
            bytes.insert(bytes.end(), lib[0].bytes[next].begin(), lib[0].bytes[next].end());
            want.offset += frameBytes;
            want.dts++;
        }
        if (bytes.size() != packet.size || md5Hex(bytes.data(), bytes.size()) != hashes[p])
            return "packet " + std::to_string(p) + " of " + std::to_string(packet.size) + " bytes differs";
    }
    if (next != samples.size())
        return "the library has " + std::to_string(samples.size()) + " samples, ffprobe " + std::to_string(next);
    return "";
}

struct PcmCase {
    const char* name;
    int rate, channels;
    const char* codec;
    const char* entry;  // what ffmpeg makes of it
    uint32_t frameBytes;
};

class FfmpegPcm : public ::testing::TestWithParam<PcmCase> {};

}  // namespace

TEST_P(FfmpegPcm, FramesAreFfprobesPackets) {
    const PcmCase& c = GetParam();
    const std::string path = pcmTrackMov(std::string("pcm_") + c.name, c.rate, c.channels, c.codec);
    ASSERT_EQ(kt::BoxTree::fromFile(path).find("moov.trak.mdia.minf.stbl.stsd")->children.at(0).type, c.entry);
    EXPECT_EQ(firstDifference(path, path, c.frameBytes), "");
}

INSTANTIATE_TEST_SUITE_P(Entries, FfmpegPcm,
                         ::testing::Values(PcmCase{"S16leMono", 8000, 1, "pcm_s16le", "sowt", 2},
                                           PcmCase{"S16leStereo", 8000, 2, "pcm_s16le", "sowt", 4},
                                           PcmCase{"S16beMono", 8000, 1, "pcm_s16be", "twos", 2},
                                           PcmCase{"S16beStereo", 8000, 2, "pcm_s16be", "twos", 4},
                                           PcmCase{"S8Stereo", 8000, 2, "pcm_s8", "sowt", 2},
                                           PcmCase{"S24leStereo", 8000, 2, "pcm_s24le", "in24", 6},
                                           PcmCase{"S16le96kHz", 96000, 2, "pcm_s16le", "lpcm", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same media under the tables or entries other writers give them.
TEST(PcmTables, OtherConventionsReadTheSameFrames) {
    const std::string dir = kt::scratchDir();
    const std::string stereo = pcmTrackMov("pcm_S16leStereo", 8000, 2, "pcm_s16le");
    const std::string s24 = pcmTrackMov("pcm_S24leStereo", 8000, 2, "pcm_s24le");
    const std::string hiRate = pcmTrackMov("pcm_S16le96kHz", 96000, 2, "pcm_s16le");
    const std::string stsd = "moov.trak.mdia.minf.stbl.stsd";
    struct Case {
        const char* name;
        std::string source;
        void (*edit)(kt::FileEditor&);
        bool probeEdited;  // ffmpeg reads the edited file the same
        uint32_t frameBytes;
    } cases[] = {
        // QuickTime's own: one size of 1 for all, frames counted.
        {"SizeOfOne", stereo,
         [](kt::FileEditor& ed) { kt::set32(ed.find("moov.trak.mdia.minf.stbl.stsz")->head, 4, 1); }, true, 4},
        // A version 1 'sowt' of 24-bit frames: its nominal sample size is 16,
        // its bytes per frame 6.
        {"Version1", s24,
         [](kt::FileEditor& ed) { ed.find("moov.trak.mdia.minf.stbl.stsd")->children.at(0).type = "sowt"; }, false, 6},
        // A version 2 'sowt': 3 channels of 16 bits are placeholders.
        {"Version2", hiRate,
         [](kt::FileEditor& ed) { ed.find("moov.trak.mdia.minf.stbl.stsd")->children.at(0).type = "sowt"; }, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".mov";
        kt::FileEditor ed(c.source);
        c.edit(ed);
        ed.save(path, false);
        if (!c.probeEdited) {
            ASSERT_EQ(kt::BoxTree::fromFile(path).find(stsd)->children.at(0).type, "sowt");
        }
        EXPECT_EQ(firstDifference(path, c.probeEdited ? path : c.source, c.frameBytes), "");
    }
}

// A frame appended to an ffmpeg track is stored in bytes, as the others.
TEST(PcmTables, AppendedFrameKeepsTheFilesUnit) {
    const std::string path = kt::scratchDir() + "/append.mov";
    kt::writeFile(path, kt::readFile(pcmTrackMov("pcm_S16beStereo", 8000, 2, "pcm_s16be")));
    const uint8_t frame[4] = {0x12, 0x34, 0x56, 0x78};
    {
        MP4FileRef h = MP4Modify(path.c_str(), 0);
        ASSERT_NE(h, nullptr);
        const MP4TrackNumber track = MP4FindTrackId(h, 0, nullptr, 0);
        ASSERT_EQ(MP4GetTrackNumberOfSamples(h, track), 4000u);
        ASSERT_TRUE(MP4WriteSample(h, track, frame, sizeof(frame), 1, 0, true));
        ASSERT_TRUE(MP4Close(h, 0));
    }
    const std::vector<LibraryTrack> lib = readWithLibrary(path, true);
    ASSERT_EQ(lib.size(), 1u);
    ASSERT_EQ(lib[0].samples.size(), 4001u);
    EXPECT_EQ(lib[0].samples.back().size, 4u);
    EXPECT_EQ(lib[0].bytes.back(), std::vector<uint8_t>(frame, frame + 4));
    EXPECT_EQ(kt::BoxTree::fromFile(path).find("moov.trak.mdia.minf.stbl.stsz")->payloadSize(), 12u);

    // ffprobe has the frame at the end: 4001 ticks of 4 bytes.
    uint64_t bytes = 0, ticks = 0;
    const std::vector<SampleFacts> packets = ffprobeSamples(path).at(0);
    for (const SampleFacts& p : packets) {
        bytes += p.size;
        ticks += p.duration;
    }
    EXPECT_EQ(bytes, 4001u * 4);
    EXPECT_EQ(ticks, 4001u);
}
