// Tracks of real files: every sample's size, offset, decoding time, duration,
// composition offset and sync flag equal what ffprobe and the independent box
// walker report, and every sample's bytes hash as ffmpeg's framemd5 of the
// stream copied. Files come from ffmpeg and from the crafters (co64, stz2 of
// each width, media data in another file).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "boxwalk.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "track_testutil.h"

namespace kt = kelvane::test;
using namespace tracktest;

namespace {

// ---- What the walker reads -----------------------------------------------------------------

std::vector<SampleFacts> walkerSamples(const kt::TrackTables& t) {
    std::vector<SampleFacts> out(t.sampleCount());
    const std::vector<uint64_t> offsets = t.sampleOffsets();
    size_t i = 0;
    uint64_t dts = 0;
    for (auto [count, delta] : t.stts)
        for (uint32_t c = 0; c < count && i < out.size(); c++, i++) {
            out[i].dts = dts;
            out[i].duration = delta;
            dts += delta;
        }
    i = 0;
    for (auto [count, offset] : t.ctts)
        for (uint32_t c = 0; c < count && i < out.size(); c++, i++) out[i].ctsOffset = offset;
    for (size_t s = 0; s < out.size(); s++) {
        out[s].size = t.sampleSizes[s];
        out[s].offset = offsets[s];
        out[s].sync = !t.hasStss;
    }
    for (uint32_t s : t.syncSamples)
        if (s >= 1 && s <= out.size())
            out[s - 1].sync = true;
    return out;
}

// ---- The files ---------------------------------------------------------------------------------

// Makes the external-data variant with a location the library can follow: the
// crafter names the media file relative to the movie, which only a "file:"
// URL with an absolute path reaches.
std::string externalWithFileUrl(const std::string& dir) {
    const std::string out = dir + "/external.mp4";
    const std::string media = kt::craft::externalData(kt::media::h264Aac(), out);
    kt::craft::FileEditor ed(out);
    for (kt::craft::EditBox* dref : ed.findAll("moov.trak.mdia.minf.dinf.dref")) {
        std::vector<uint8_t> head = {0, 0, 0, 0};
        const std::string url = "file://" + media;
        head.insert(head.end(), url.begin(), url.end());
        head.push_back(0);
        dref->children.at(0).head = head;
    }
    ed.save(out, false);
    return out;
}

struct Variant {
    const char* name;
    std::function<std::string(const std::string& dir)> make;
};

std::vector<Variant> variants() {
    return {
        {"H264BFrames", [](const std::string&) { return kt::media::h264BFrames(); }},
        {"H264Vfr", [](const std::string&) { return kt::media::h264Vfr(); }},
        {"AacM4a", [](const std::string&) { return kt::media::aacM4a(); }},
        {"Ac3", [](const std::string&) { return kt::media::ac3Mp4(); }},
        {"Co64",
         [](const std::string& dir) {
             kt::craft::stcoToCo64(kt::media::h264Aac(), dir + "/co64.mp4");
             return dir + "/co64.mp4";
         }},
        {"Stz2Bits4",
         [](const std::string& dir) {
             kt::craft::stszToStz2(kt::media::movTextOnly(), dir + "/stz2.mp4", 4);
             return dir + "/stz2.mp4";
         }},
        {"Stz2Bits8",
         [](const std::string& dir) {
             kt::craft::stszToStz2(kt::media::aacM4a(), dir + "/stz2.mp4", 8);
             return dir + "/stz2.mp4";
         }},
        {"Stz2Bits16",
         [](const std::string& dir) {
             kt::craft::stszToStz2(kt::media::h264BFrames(), dir + "/stz2.mp4", 16);
             return dir + "/stz2.mp4";
         }},
    };
}

class TrackFiles : public ::testing::TestWithParam<Variant> {};

}  // namespace

TEST_P(TrackFiles, SamplesMatchFfprobeTheWalkerAndFramemd5) {
    const std::string path = GetParam().make(kt::scratchDir());
    const std::vector<LibraryTrack> lib = readWithLibrary(path);
    const kt::BoxTree tree = kt::BoxTree::fromFile(path);
    const std::vector<const kt::Box*> traks = tree.findAll("moov.trak");
    ASSERT_EQ(lib.size(), traks.size());
    ASSERT_FALSE(lib.empty());

    const auto probed = ffprobeSamples(path);
    const auto hashes = framemd5(path);
    for (size_t i = 0; i < lib.size(); i++) {
        SCOPED_TRACE("track " + std::to_string(i) + " (" + lib[i].handler + ")");
        ASSERT_FALSE(lib[i].samples.empty());
        EXPECT_EQ(lib[i].samples, walkerSamples(kt::readTrackTables(tree, *traks[i])));
        ASSERT_EQ(probed.count(int(i)), 1u);
        EXPECT_EQ(lib[i].samples, probed.at(int(i)));
        ASSERT_EQ(hashes.count(int(i)), 1u);
        EXPECT_EQ(lib[i].hashes, hashes.at(int(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TrackFiles, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

// ffmpeg cannot follow a data reference: the samples read through it must be
// the walker's and those of the file the media data came from.
TEST(TrackFilesExternal, SamplesComeFromTheReferencedFile) {
    const std::string dir = kt::scratchDir();
    const std::string path = externalWithFileUrl(dir);
    const std::vector<LibraryTrack> lib = readWithLibrary(path, true);
    const std::vector<LibraryTrack> source = readWithLibrary(kt::media::h264Aac(), true);
    const kt::BoxTree tree = kt::BoxTree::fromFile(path);
    const kt::BoxTree sourceTree = kt::BoxTree::fromFile(kt::media::h264Aac());
    const std::vector<const kt::Box*> traks = tree.findAll("moov.trak");
    const std::vector<const kt::Box*> sourceTraks = sourceTree.findAll("moov.trak");
    ASSERT_EQ(lib.size(), 2u);
    ASSERT_EQ(source.size(), 2u);
    for (size_t i = 0; i < lib.size(); i++) {
        SCOPED_TRACE("track " + std::to_string(i));
        EXPECT_EQ(lib[i].samples, walkerSamples(kt::readTrackTables(tree, *traks[i])));
        // Bytes as the walker finds them in the source file.
        const std::vector<SampleFacts> src = walkerSamples(kt::readTrackTables(sourceTree, *sourceTraks[i]));
        ASSERT_EQ(lib[i].bytes.size(), src.size());
        for (size_t s = 0; s < src.size(); s++)
            ASSERT_EQ(lib[i].bytes[s], sourceTree.read(src[s].offset, src[s].size)) << "sample " << s + 1;
        EXPECT_EQ(lib[i].hashes, source[i].hashes);
    }

    // The crafter's own relative location is not a "file:" URL: inaccessible.
    const std::string relative = dir + "/relative.mp4";
    kt::craft::externalData(kt::media::h264Aac(), relative);
    MP4File file;
    file.Read(relative.c_str());
    MP4Track& track = *file.GetTrack(file.FindTrackId(0));
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(failureOf([&] { track.ReadSample(1, &p, &size); }),
              "sample is located in an inaccessible file");
}

// Sample tables of a real file (one chunk of 50 samples) broken by hand: the
// file still opens with the samples the tables can place and time, and a read
// past them fails clearly.
TEST(TrackFilesBroken, BrokenTablesFailTheSamplesThatNeedThem) {
    struct Case {
        const char* what;
        std::function<void(kt::craft::EditBox& stbl)> breakIt;
        uint32_t readable;  // the samples the track then has
        uint32_t sampleId;  // a sample whose read fails
        const char* failure;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t pos, uint32_t v) {
        for (int i = 0; i < 4; i++) b.at(pos + i) = uint8_t(v >> (24 - 8 * i));
    };
    const Case cases[] = {
        {"samplesPerChunk 0 in the first entry",
         [&](kt::craft::EditBox& stbl) { put32(stbl.child("stsc")->head, 8 + 4, 0); }, 0, 1,
         "sample id out of range"},
        {"firstChunk 0", [&](kt::craft::EditBox& stbl) { put32(stbl.child("stsc")->head, 8, 0); }, 0, 1,
         "sample id out of range"},
        {"runs that need more chunks than the offset table holds",
         [&](kt::craft::EditBox& stbl) { put32(stbl.child("stsc")->head, 8 + 4, 10); }, 10, 11,
         "sample id out of range"},
        {"fewer samples timed in stts than sized",
         [&](kt::craft::EditBox& stbl) {
             auto& h = stbl.child("stts")->head;
             put32(h, 8, 1);  // the first run now covers one sample
         },
         1, 50, "sample id out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = kt::scratchDir() + "/broken.mp4";
        kt::craft::FileEditor ed(kt::media::h264NoBFrames());
        kt::craft::EditBox* stbl = ed.find("moov.trak.mdia.minf.stbl");
        ASSERT_NE(stbl, nullptr);
        c.breakIt(*stbl);
        ed.save(out, false);

        MP4File file;
        ASSERT_EQ(failureOf([&] { file.Read(out.c_str()); }), "");
        MP4Track& track = *file.GetTrack(file.FindTrackId(0));
        EXPECT_EQ(track.GetNumberOfSamples(), c.readable);
        uint8_t* p = nullptr;
        uint32_t size = 0;
        MP4TimeValue start = 0;
        EXPECT_EQ(failureOf([&] { track.ReadSample(c.sampleId, &p, &size, &start); }), c.failure);
        EXPECT_EQ(p, nullptr);
        MP4Free(p);
    }
}
