// Reading samples, fragments and chunks through tracks built in memory over a
// scratch file, and samples kept in another file named by a data reference.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "boxwalk.h"
#include "failureOf.h"
#include "fileHandle.h"
#include "libraryFile.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "trakBuilder.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// Bytes 0..N-1 hold the value (offset * 7) & 0xFF, so any range is checkable.
std::vector<uint8_t> patternBytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}

bool holdsPattern(const uint8_t* p, uint32_t size, uint64_t offset) {
    for (uint32_t i = 0; i < size; i++)
        if (p[i] != static_cast<uint8_t>((offset + i) * 7)) return false;
    return true;
}

struct Rig {
    std::unique_ptr<MP4File> file;
    std::unique_ptr<MP4Atom> trak;
    std::unique_ptr<MP4Track> track;
};

Rig setup(const TrakSpec& spec, size_t fileSize = 400) {
    Rig s;
    s.file = fileWithBytes(patternBytes(fileSize));
    s.trak = buildTrak(*s.file, spec);
    s.track = std::make_unique<MP4Track>(*s.file, *s.trak);
    return s;
}

size_t openDescriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(TrackRead, SamplesWithTheirFacts) {
    TrakSpec spec = smallSpec();
    spec.ctts = std::vector<std::pair<uint32_t, uint32_t>>{{8, 80}};
    spec.stss = std::vector<uint32_t>{1, 5};
    spec.sdtp = std::vector<uint8_t>{0x20, 0x10, 0xA6, 0x10, 0x20, 0x10, 0x10, 0x10};
    Rig s = setup(spec);

    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint64_t start = 0, duration = 0, offset = 0;
    bool sync = true, hasFlags = false;
    uint32_t flags = 0;
    s.track->ReadSample(3, &bytes, &size, &start, &duration, &offset, &sync, &hasFlags, &flags);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 12u);
    EXPECT_TRUE(holdsPattern(bytes, size, 100 + 10 + 11));
    EXPECT_EQ(start, 80u);
    EXPECT_EQ(duration, 40u);
    EXPECT_EQ(offset, 80u);
    EXPECT_FALSE(sync);
    EXPECT_TRUE(hasFlags);
    EXPECT_EQ(flags, 0xA6u);
    MP4Free(bytes);

    // Every sample, in order, with a buffer of the caller's.
    uint8_t buffer[32];
    for (uint32_t id = 1; id <= 8; id++) {
        uint8_t* p = buffer;
        size = sizeof(buffer);
        s.track->ReadSample(id, &p, &size);
        EXPECT_EQ(p, buffer);
        EXPECT_EQ(size, 9u + id);
        EXPECT_TRUE(holdsPattern(buffer, size, s.track->GetSampleFileOffset(id))) << id;
    }

    // A log shorter than the samples.
    spec.sdtp = std::vector<uint8_t>{1, 2};
    Rig shortLog = setup(spec);
    EXPECT_EQ(failureOf([&] {
                  uint8_t* p = nullptr;
                  uint32_t n = 0;
                  shortLog.track->ReadSample(3, &p, &n, nullptr, nullptr, nullptr, nullptr, nullptr, &flags);
              }),
              "sample id > sdtp logsize");
    spec.sdtp.reset();
    Rig noLog = setup(spec);
    bytes = nullptr;
    noLog.track->ReadSample(3, &bytes, &size, nullptr, nullptr, nullptr, nullptr, &hasFlags, &flags);
    EXPECT_FALSE(hasFlags);
    EXPECT_EQ(flags, 0u);
    MP4Free(bytes);
}

TEST(TrackRead, BuffersAndBadIds) {
    TrakSpec spec = smallSpec();
    Rig s = setup(spec);

    // Sample 2 has 11 bytes.
    uint8_t small[10];
    uint8_t* p = small;
    uint32_t size = sizeof(small);
    EXPECT_EQ(failureOf([&] { s.track->ReadSample(2, &p, &size); }), "sample buffer is too small");
    EXPECT_EQ(p, small);

    p = nullptr;
    s.track->ReadSample(2, &p, &size);
    EXPECT_EQ(size, 11u);
    EXPECT_TRUE(holdsPattern(p, size, 110));
    MP4Free(p);

    p = nullptr;
    EXPECT_EQ(failureOf([&] { s.track->ReadSample(0, &p, &size); }), "sample id can't be zero");
    EXPECT_EQ(failureOf([&] { s.track->ReadSample(9, &p, &size); }), "sample id out of range");
    EXPECT_EQ(p, nullptr);

    // Empty samples give no buffer.
    spec.sizes = {0, 0, 0, 0, 0, 0, 0, 0};
    Rig empty = setup(spec);
    p = nullptr;
    empty.track->ReadSample(4, &p, &size);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(size, 0u);
}

// Sizes and offsets that point past the end of the file fail before a buffer
// of that size is allocated.
TEST(TrackRead, SamplesOutsideTheFileFailBeforeAllocating) {
    TrakSpec spec = smallSpec();
    spec.sizes = {10, 0x7FFFFFF0u, 12, 13, 14, 15, 16, 17};
    Rig s = setup(spec);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(failureOf([&] { s.track->ReadSample(2, &p, &size); }), "sample lies outside the file");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(failureOf([&] { s.track->ReadChunk(1, &p, &size); }), "chunk lies outside the file");
    EXPECT_EQ(p, nullptr);

    spec = smallSpec();
    spec.chunkOffsets = {100, 200, 395};  // sample 7 ends past 400
    Rig late = setup(spec);
    EXPECT_EQ(failureOf([&] { late.track->ReadSample(7, &p, &size); }), "sample lies outside the file");
    spec.chunkOffsets = {100, 200, uint64_t(1) << 40};
    spec.co64 = true;
    Rig far = setup(spec);
    EXPECT_EQ(failureOf([&] { far.track->ReadSample(7, &p, &size); }), "sample lies outside the file");
    EXPECT_EQ(p, nullptr);
}

TEST(TrackRead, Fragments) {
    Rig s = setup(smallSpec());
    uint8_t out[8] = {};
    // Sample 4 (13 bytes at 200).
    s.track->ReadSampleFragment(4, 8, 4, out);
    EXPECT_TRUE(holdsPattern(out, 4, 208));
    s.track->ReadSampleFragment(4, 0, 4, out);
    EXPECT_TRUE(holdsPattern(out, 4, 200));
    EXPECT_EQ(failureOf([&] { s.track->ReadSampleFragment(4, 13 - 2, 4, out); }), "offset and/or length are too large");
    EXPECT_EQ(failureOf([&] { s.track->ReadSampleFragment(4, 0xFFFFFFFF, 2, out); }),
              "offset and/or length are too large");
    EXPECT_EQ(failureOf([&] { s.track->ReadSampleFragment(0, 0, 1, out); }), "invalid sample id");
    s.track->ReadSampleFragment(5, 13, 1, out);
    EXPECT_TRUE(holdsPattern(out, 1, 213 + 13));
}

// The fragment cache makes many fragments of one sample one read: with the
// file gone under the track, the cached sample is still served.
TEST(TrackRead, FragmentsOfOneSampleReadItOnce) {
    Rig s = setup(smallSpec());
    uint8_t out[4];
    s.track->ReadSampleFragment(2, 0, 4, out);
    mp4lib::platform::io::File* main = s.file->DetachFile();
    s.track->ReadSampleFragment(2, 6, 4, out);
    EXPECT_TRUE(holdsPattern(out, 4, 110 + 6));
    s.file->AttachFile(main);
}

TEST(TrackRead, Chunks) {
    Rig s = setup(smallSpec());
    uint8_t* chunk = nullptr;
    uint32_t size = 0;
    s.track->ReadChunk(2, &chunk, &size);
    EXPECT_EQ(size, 13u + 14u + 15u);
    EXPECT_TRUE(holdsPattern(chunk, size, 200));
    MP4Free(chunk);
    EXPECT_EQ(failureOf([&] { s.track->ReadChunk(0, &chunk, &size); }), "assert failure: (chunkId)");
    EXPECT_EQ(failureOf([&] { s.track->ReadChunk(1, nullptr, &size); }), "assert failure: (ppChunk)");
    EXPECT_EQ(failureOf([&] { s.track->ReadChunk(1, &chunk, nullptr); }), "assert failure: (pChunkSize)");
    EXPECT_EQ(failureOf([&] { s.track->ReadChunk(4, &chunk, &size); }).rfind("illegal array index", 0), 0u);
}

TEST(TrackRead, DataReferences) {
    const std::string dir = kelvane::test::scratchDir();
    const std::string external = dir + "/samples.media";
    // The external file holds the pattern shifted by 1000.
    std::vector<uint8_t> ext(400);
    for (size_t i = 0; i < ext.size(); i++) ext[i] = static_cast<uint8_t>((i + 1000) * 7);
    kelvane::test::writeFile(external, ext);

    struct Case {
        std::string location;
        uint32_t flags;
        const char* expect;  // "own", "external" or "inaccessible"
    };
    const Case cases[] = {
        {"", 1, "own"},
        {"file://" + external, 1, "own"},  // flag 1: in this file, whatever the location says
        {"samples.media", 0, "inaccessible"},
        {"http://example.invalid/x.media", 0, "inaccessible"},
        {"file://" + external, 0, "external"},
        {"file://host" + external, 0, "external"},
        {"file:" + external, 0, "external"},
        {"file://" + dir + "/missing.media", 0, "inaccessible"},
        {"file://nohostslash", 0, "inaccessible"},
        {"file://", 0, "inaccessible"},
        {"file:///dev/zero", 0, "inaccessible"},  // not a regular file
        {"file://" + dir, 0, "inaccessible"},     // a folder
    };
    for (const Case& c : cases) {
        TrakSpec spec = smallSpec();
        spec.dataRefs = {{"url ", c.flags, c.location}};
        Rig s = setup(spec);
        uint8_t* p = nullptr;
        uint32_t size = 0;
        const std::string failure = failureOf([&] { s.track->ReadSample(4, &p, &size); });
        const std::string what = c.location + " flags " + std::to_string(c.flags);
        if (std::string(c.expect) == "inaccessible") {
            EXPECT_EQ(failure, "sample is located in an inaccessible file") << what;
            EXPECT_EQ(s.track->GetSampleFile(4), MP4Track::InaccessibleFile()) << what;
        } else {
            ASSERT_EQ(failure, "") << what;
            EXPECT_TRUE(holdsPattern(p, size, std::string(c.expect) == "own" ? 200 : 1200)) << what;
            EXPECT_EQ(s.track->GetSampleFile(4) == nullptr, std::string(c.expect) == "own") << what;
        }
        MP4Free(p);
    }

    // A data entry of another type keeps the samples in the file itself.
    TrakSpec spec = smallSpec();
    spec.dataRefs = {{"urn ", 0, "urn:x"}};
    Rig urn = setup(spec);
    EXPECT_EQ(urn.track->GetSampleFile(1), nullptr);

    // Broken references.
    spec.dataRefs = {{"url ", 1, ""}};
    spec.entries = {{"avc1", 2}};
    Rig pastDref = setup(spec);
    EXPECT_EQ(failureOf([&] { pastDref.track->GetSampleFile(1); }).rfind("illegal array index", 0), 0u);
    spec.entries = {{"avc1", 1}};
    spec.stsc = {{1, 3, 2}, {3, 2, 1}};
    Rig pastStsd = setup(spec);
    EXPECT_EQ(failureOf([&] { pastStsd.track->GetSampleFile(1); }), "assert failure: (pStsdEntryAtom)");
    EXPECT_EQ(pastStsd.track->GetSampleFile(7), nullptr);
}

// The external file is opened once per sample description, at most one is
// open at a time, and the track closes it when it goes.
TEST(TrackRead, ExternalFilesAreClosed) {
    const std::string dir = kelvane::test::scratchDir();
    kelvane::test::writeFile(dir + "/a.media", patternBytes(400));
    kelvane::test::writeFile(dir + "/b.media", patternBytes(400));

    TrakSpec spec = smallSpec();
    spec.entries = {{"avc1", 1}, {"avc1", 2}};
    spec.dataRefs = {{"url ", 0, "file://" + dir + "/a.media"}, {"url ", 0, "file://" + dir + "/b.media"}};
    spec.stsc = {{1, 3, 1}, {2, 3, 2}, {3, 2, 1}};
    const size_t before = openDescriptors();
    {
        Rig s = setup(spec);
        const size_t withMain = openDescriptors();
        uint8_t* p = nullptr;
        uint32_t size = 0;
        for (int round = 0; round < 3; round++) {
            for (uint32_t id = 1; id <= 8; id++) {
                s.track->ReadSample(id, &p, &size);
                EXPECT_TRUE(holdsPattern(p, size, s.track->GetSampleFileOffset(id)));
                MP4Free(p);
                p = nullptr;
                EXPECT_EQ(openDescriptors(), withMain + 1);
            }
        }
        mp4lib::platform::io::File* first = s.track->GetSampleFile(1);
        EXPECT_EQ(s.track->GetSampleFile(2), first);  // cached, not opened again
        EXPECT_NE(first, nullptr);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Tracks of real files: every sample's size, offset, decoding time, duration,
// composition offset and sync flag equal what ffprobe and the independent box
// walker report, and every sample's bytes hash as ffmpeg's framemd5 of the
// stream copied. Files come from ffmpeg and from the crafters (co64, stz2 of
// each width, media data in another file).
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
        if (s >= 1 && s <= out.size()) out[s - 1].sync = true;
    return out;
}

// ---- The files ---------------------------------------------------------------------------------

// Makes the external-data variant with a location the library can follow: the
// crafter names the media file relative to the movie, which only a "file:"
// URL with an absolute path reaches.
std::string externalWithFileUrl(const std::string& dir) {
    const std::string out = dir + "/external.mp4";
    const std::string media = kt::externalData(kt::media::h264Aac(), out);
    kt::FileEditor ed(out);
    for (kt::EditBox* dref : ed.findAll("moov.trak.mdia.minf.dinf.dref")) {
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
             kt::stcoToCo64(kt::media::h264Aac(), dir + "/co64.mp4");
             return dir + "/co64.mp4";
         }},
        {"Stz2Bits4",
         [](const std::string& dir) {
             kt::stszToStz2(kt::media::movTextOnly(), dir + "/stz2.mp4", 4);
             return dir + "/stz2.mp4";
         }},
        {"Stz2Bits8",
         [](const std::string& dir) {
             kt::stszToStz2(kt::media::aacM4a(), dir + "/stz2.mp4", 8);
             return dir + "/stz2.mp4";
         }},
        {"Stz2Bits16",
         [](const std::string& dir) {
             kt::stszToStz2(kt::media::h264BFrames(), dir + "/stz2.mp4", 16);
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
    kt::externalData(kt::media::h264Aac(), relative);
    MP4File file;
    file.Read(relative.c_str());
    MP4Track& track = *file.GetTrack(file.FindTrackId(0));
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(failureOf([&] { track.ReadSample(1, &p, &size); }), "sample is located in an inaccessible file");
}

// Sample tables of a real file (one chunk of 50 samples) broken by hand: the
// file still opens with the samples the tables can place and time, and a read
// past them fails clearly.
TEST(TrackFilesBroken, BrokenTablesFailTheSamplesThatNeedThem) {
    struct Case {
        const char* what;
        std::function<void(kt::EditBox& stbl)> breakIt;
        uint32_t readable;  // the samples the track then has
        uint32_t sampleId;  // a sample whose read fails
        const char* failure;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t pos, uint32_t v) {
        for (int i = 0; i < 4; i++) b.at(pos + i) = uint8_t(v >> (24 - 8 * i));
    };
    const Case cases[] = {
        {"samplesPerChunk 0 in the first entry", [&](kt::EditBox& stbl) { put32(stbl.child("stsc")->head, 8 + 4, 0); },
         0, 1, "sample id out of range"},
        {"firstChunk 0", [&](kt::EditBox& stbl) { put32(stbl.child("stsc")->head, 8, 0); }, 0, 1,
         "sample id out of range"},
        {"runs that need more chunks than the offset table holds",
         [&](kt::EditBox& stbl) { put32(stbl.child("stsc")->head, 8 + 4, 10); }, 10, 11, "sample id out of range"},
        {"fewer samples timed in stts than sized",
         [&](kt::EditBox& stbl) {
             auto& h = stbl.child("stts")->head;
             put32(h, 8, 1);  // the first run now covers one sample
         },
         1, 50, "sample id out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = kt::scratchDir() + "/broken.mp4";
        kt::FileEditor ed(kt::media::h264NoBFrames());
        kt::EditBox* stbl = ed.find("moov.trak.mdia.minf.stbl");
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
// A mutated file whose sound track claims a billion samples of one size in
// chunks of 131,072 (the fuzzer's time-out that found the walk from a chunk's
// first sample for every offset read backwards): the track holds only the
// samples the file can hold, here none, and every offset the tables do give
// reads the same backwards as forwards.
TEST(TrackFilesBroken, ClaimsOfAHugeChunkHoldOnlyWhatTheFileCan) {
    const std::string path = kt::dataDir() + "/slow_backward_offsets.mp4";
    MP4File file;
    ASSERT_EQ(failureOf([&] { file.Read(path.c_str()); }), "");
    for (uint32_t i = 0; i < file.GetNumberOfTracks(); i++) {
        MP4Track* track = file.GetTrack(file.FindTrackId(static_cast<uint16_t>(i)));
        const uint32_t n = std::min(track->GetNumberOfSamples(), 20000u);
        EXPECT_LE(uint64_t(n), uint64_t(kt::fileSize(path))) << track->GetType();
        std::vector<uint64_t> forwards;
        for (uint32_t id = 1; id <= n; id++) forwards.push_back(track->GetSampleFileOffset(id));
        std::vector<uint32_t> order(n);
        for (uint32_t id = 1; id <= n; id++) order[id - 1] = n + 1 - id;
        std::mt19937 rng(3);
        for (int pass = 0; pass < 2; pass++) {
            if (pass == 1) std::shuffle(order.begin(), order.end(), rng);
            for (uint32_t id : order) ASSERT_EQ(track->GetSampleFileOffset(id), forwards[id - 1]) << "sample " << id;
        }
    }
}

// ---- Negative composition offsets ---------------------------------------------------------

namespace {

struct Times {
    int64_t pts, dts;
    bool operator==(const Times&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Times& t) { return os << "{pts " << t.pts << " dts " << t.dts << "}"; }

// The video samples' times as the library reads them; ffprobe moves the
// decoding times back by the largest negative offset, and so does this.
std::vector<Times> libraryTimes(const std::string& path, uint64_t* version, size_t* negatives) {
    auto file = openRead(path);
    const uint32_t id = file->FindTrackId(0, "vide");
    MP4Track& track = *file->GetTrack(id);
    std::vector<Times> out;
    int64_t shift = 0;
    *negatives = 0;
    for (MP4SampleNumber s = 1; s <= track.GetNumberOfSamples(); s++) {
        MP4TimeValue start = 0;
        track.GetSampleTimes(s, &start, nullptr);
        const int64_t offset = static_cast<int64_t>(track.GetSampleRenderingOffset(s));
        shift = std::min(shift, offset);
        *negatives += offset < 0;
        out.push_back({int64_t(start) + offset, int64_t(start)});
    }
    for (Times& t : out) t.dts += shift;
    *version = file->GetIntegerProperty("moov.trak.mdia.minf.stbl.ctts.version");
    return out;
}

std::vector<Times> ffprobeTimes(const std::string& path) {
    const CommandResult r =
        run("ffprobe -v error -ignore_editlist 1 -select_streams v:0 -show_entries "
            "packet=pts,dts -of csv=p=0 " +
            quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Times> out;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.empty()) continue;
        const size_t comma = line.find(',');
        out.push_back({std::stoll(line.substr(0, comma)), std::stoll(line.substr(comma + 1))});
    }
    return out;
}

}  // namespace

// ffmpeg stores negative composition offsets in a version-1 'ctts' as signed
// 32-bit values: every sample's presentation time is ffprobe's, with and
// without an edit list, and stays so through a retag and an optimisation.
TEST(TrackRead, NegativeCompositionOffsetsAreSigned) {
    for (const std::string editList : {"", " -use_editlist 0"}) {
        SCOPED_TRACE("options:" + editList);
        const std::string made =
            fixture(editList.empty() ? "negative_cts.mp4" : "negative_cts_no_editlist.mp4",
                    "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 4 -c:v libx264 -bf 3 "
                    "-movflags +negative_cts_offsets" +
                        editList + " {out}");
        const std::string path = scratchCopy(made);
        const std::vector<Times> probed = ffprobeTimes(path);
        ASSERT_EQ(probed.size(), 100u);

        auto check = [&](const char* step) {
            SCOPED_TRACE(step);
            uint64_t version = 0;
            size_t negatives = 0;
            EXPECT_EQ(libraryTimes(path, &version, &negatives), probed);
            EXPECT_EQ(ffprobeTimes(path), probed);
            EXPECT_EQ(version, 1u);
            EXPECT_GT(negatives, 0u);
        };
        check("as made");
        ASSERT_TRUE(storeTitle(path, "Negative"));
        check("retagged");
        ASSERT_TRUE(MP4Optimize(path.c_str(), nullptr));
        check("optimised");
    }
}
