// Samples of tracks whose sample entry has no class of its own (HEVC 'hvc1' and
// 'hev1', 'Opus', 'fLaC', QuickTime timecode 'tmcd'): the data-reference index
// comes from the entry's first 8 bytes, so every sample reads as ffprobe and
// ffmpeg's framemd5 see it, also after tagging and optimizing; the index read
// there is the one honoured, also by MP4Optimize's check of external data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileHandle.h"
#include "toolOutput.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "trakBuilder.h"
#include "libraryFile.h"
#include "failureOf.h"

namespace kt = kelvane::test;
using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

struct Kind {
    const char* name;
    const char* file;
    const char* recipe;
    std::vector<std::string> entries;  // the sample entry of each track, in track order
};

const char* const kFfmpeg = "ffmpeg -nostdin -v error -y ";
const std::string kVideo = "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 ";
const std::string kX265 = "-c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p ";

std::vector<Kind> kinds() {
    static const std::string hvc1 = kFfmpeg + kVideo + kX265 + "-tag:v hvc1 -f mp4 {out}";
    static const std::string hev1 = kFfmpeg + kVideo + kX265 + "-f mp4 {out}";
    static const std::string opus = std::string(kFfmpeg) +
                                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                                    "-c:a libopus -b:a 64k -f mp4 {out}";
    static const std::string flac = std::string(kFfmpeg) +
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                                    "-c:a flac -strict -2 -f mp4 {out}";
    static const std::string tmcd = std::string(kFfmpeg) +
                                    "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 "
                                    "-c:v mjpeg -timecode 01:00:00:00 -f mov {out}";
    return {
        {"Hvc1", "hevc_hvc1.mp4", hvc1.c_str(), {"hvc1"}},
        {"Hev1", "hevc_hev1.mp4", hev1.c_str(), {"hev1"}},
        {"Opus", "opus.mp4", opus.c_str(), {"Opus"}},
        {"Flac", "flac.mp4", flac.c_str(), {"fLaC"}},
        {"Timecode", "timecode.mov", tmcd.c_str(), {"jpeg", "tmcd"}},
    };
}

// The sample entry type of every track, through the public interface.
std::vector<std::string> entryTypes(const std::string& path) {
    std::vector<std::string> out;
    MP4FileRef h = MP4Read(path.c_str());
    if (!h) return {"cannot read " + path};
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(h, nullptr, 0); i++) {
        const char* name = MP4GetTrackMediaDataName(h, MP4FindTrackId(h, static_cast<uint16_t>(i), nullptr, 0));
        out.push_back(name ? name : "(none)");
    }
    MP4Close(h, 0);
    return out;
}

// Every sample of every track, read by the library, is ffprobe's packet of
// that stream (size, position, times, sync flag) and has the bytes whose
// hashes are given (ffmpeg's framemd5 of the source).
void expectSamplesOf(const std::string& path, const std::map<int, std::vector<std::string>>& hashes) {
    const std::vector<LibraryTrack> lib = readWithLibrary(path);
    const auto probed = ffprobeSamples(path);
    ASSERT_EQ(lib.size(), hashes.size());
    for (size_t i = 0; i < lib.size(); i++) {
        SCOPED_TRACE(path + " track " + std::to_string(i));
        ASSERT_FALSE(lib[i].samples.empty());
        ASSERT_EQ(probed.count(int(i)), 1u);
        EXPECT_EQ(lib[i].samples, probed.at(int(i)));
        EXPECT_EQ(lib[i].hashes, hashes.at(int(i)));
    }
}

class SampleEntryKinds : public ::testing::TestWithParam<Kind> {
protected:
    std::string source() { return kt::fixture(GetParam().file, GetParam().recipe); }
};

}  // namespace

TEST_P(SampleEntryKinds, EverySampleIsFfprobesPacketWithFramemd5sBytes) {
    const std::string path = source();
    ASSERT_EQ(entryTypes(path), GetParam().entries);
    expectSamplesOf(path, framemd5(path));
}

TEST_P(SampleEntryKinds, TaggingKeepsEverySample) {
    const std::string path = kt::scratchDir() + "/" + GetParam().file;
    std::filesystem::copy_file(source(), path);
    ASSERT_TRUE(kt::storeTitle(path, "Kelvane Title"));

    EXPECT_EQ(kt::ffprobeTags(path)["title"], "Kelvane Title");
    EXPECT_EQ(entryTypes(path), GetParam().entries);
    expectSamplesOf(path, framemd5(source()));
}

TEST_P(SampleEntryKinds, OptimizingKeepsEverySample) {
    const std::string out =
        kt::scratchDir() + "/optimized" + std::filesystem::path(GetParam().file).extension().string();
    ASSERT_TRUE(MP4Optimize(source().c_str(), out.c_str()));
    EXPECT_EQ(entryTypes(out), GetParam().entries);
    expectSamplesOf(out, framemd5(source()));
}

INSTANTIATE_TEST_SUITE_P(Files, SampleEntryKinds, ::testing::ValuesIn(kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The HEVC file with two data references: 1 names a file that cannot be
// reached, 2 is this file; the 'hvc1' entry's bytes 6-7 pick `index`.
std::string hevcWithDataReference(uint16_t index) {
    const std::string out = kt::scratchDir() + "/dref" + std::to_string(index) + ".mp4";
    kt::FileEditor ed(kt::fixture("hevc_hvc1.mp4", kinds()[0].recipe));
    kt::EditBox* dref = ed.find("moov.trak.mdia.minf.dinf.dref");
    kt::EditBox* entry = ed.find("moov.trak.mdia.minf.stbl.stsd.hvc1");
    if (!dref || !entry || entry->head.size() < 8) throw std::runtime_error("no dref or hvc1 entry");
    std::vector<uint8_t> away = {0, 0, 0, 0};
    const std::string url = "file:///nonexistent/kelvane-media.bin";
    away.insert(away.end(), url.begin(), url.end());
    away.push_back(0);
    dref->children.clear();
    dref->children.push_back(kt::leaf("url ", away));
    dref->children.push_back(kt::leaf("url ", {0, 0, 0, 1}));
    dref->head = {0, 0, 0, 0, 0, 0, 0, 2};
    dref->tail.clear();
    dref->container = true;
    entry->head[6] = uint8_t(index >> 8);
    entry->head[7] = uint8_t(index);
    ed.save(out);
    return out;
}

}  // namespace

TEST(SampleEntryDataReference, TheIndexInTheEntrysBytesIsHonoured) {
    const std::string here = hevcWithDataReference(2);
    expectSamplesOf(here, framemd5(kt::fixture("hevc_hvc1.mp4", kinds()[0].recipe)));
    EXPECT_TRUE(MP4Optimize(here.c_str(), (here + ".opt.mp4").c_str()));

    // Index 1: the samples lie in a file that is not there.
    const std::string away = hevcWithDataReference(1);
    MP4File file;
    ASSERT_EQ(failureOf([&] { file.Read(away.c_str()); }), "");
    MP4Track& track = *file.GetTrack(file.FindTrackId(0));
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_NE(failureOf([&] { track.ReadSample(1, &bytes, &size); }), "");
    EXPECT_EQ(bytes, nullptr);
    file.Close();
    EXPECT_FALSE(MP4Optimize(away.c_str(), (away + ".opt.mp4").c_str()));
}

// An entry too short to hold the index, held in memory or by reference.
TEST(SampleEntryDataReference, EntryShorterThanItsFirstEightBytesIsRefused) {
    const std::string path = kt::scratchDir() + "/short.mp4";
    kt::FileEditor ed(kt::fixture("hevc_hvc1.mp4", kinds()[0].recipe));
    kt::EditBox* stsd = ed.find("moov.trak.mdia.minf.stbl.stsd");
    ASSERT_NE(stsd, nullptr);
    stsd->children.at(0) = kt::leaf("hvc1", {0, 0, 0, 0, 0, 0, 0});
    ed.save(path);
    for (uint64_t limit : {MP4Atom::kDefaultRawPayloadMemoryLimit, uint64_t(0)}) {
        SCOPED_TRACE("raw payload limit " + std::to_string(limit));
        MP4Atom::SetRawPayloadMemoryLimit(limit);
        MP4File file;
        const std::string opened = failureOf([&] { file.Read(path.c_str()); });
        MP4Atom::SetRawPayloadMemoryLimit(MP4Atom::kDefaultRawPayloadMemoryLimit);
        ASSERT_EQ(opened, "");
        MP4Track& track = *file.GetTrack(file.FindTrackId(0));
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(failureOf([&] { track.ReadSample(1, &bytes, &size); }), "invalid stsd entry");
        file.Close();
    }
}

// A large entry is held by reference to the file: its first bytes are read
// back from there.
TEST(SampleEntryDataReference, EntryHeldByReferenceGivesItsIndex) {
    const std::string path = kt::fixture("hevc_hvc1.mp4", kinds()[0].recipe);
    MP4Atom::SetRawPayloadMemoryLimit(0);
    MP4File file;
    const std::string opened = failureOf([&] { file.Read(path.c_str()); });
    MP4Atom::SetRawPayloadMemoryLimit(MP4Atom::kDefaultRawPayloadMemoryLimit);
    ASSERT_EQ(opened, "");
    MP4Atom* entry = file.FindAtom("moov.trak.mdia.minf.stbl.stsd.hvc1");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->HasRawPayloadReference());
    uint16_t index = 0;
    ASSERT_TRUE(MP4Track::FindDataReferenceIndex(*entry, index));
    EXPECT_EQ(index, 1);
    MP4Track& track = *file.GetTrack(file.FindTrackId(0));
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(failureOf([&] { track.ReadSample(1, &bytes, &size); }), "");
    EXPECT_EQ(md5Hex(bytes, size), framemd5(path).at(0).at(0));
    MP4Free(bytes);
    file.Close();
}
