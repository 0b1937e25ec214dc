// Track sample writing: what the tables hold after samples are written
// (sizes, decoding times, composition offsets, sync samples, chunks), the
// close (dependency flags, bit rates, empty names), values that do not fit
// their fields, samples appended to a track read from a file, and real media
// copied sample by sample, checked with ffprobe, ffmpeg and the box walker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"
#include "writeFaults.h"

namespace kt = kelvane::test;
using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
using SignedRuns = std::vector<std::pair<uint32_t, int32_t>>;
using Ids = std::vector<uint32_t>;

// Writes a sample whose bytes depend on its size and on the id it is about to get, the current
// count plus one. Tests can thus rebuild the expected bytes from the id alone. A refused write
// leaves the count as it was, so the next call uses the same id.
void writeSample(MP4Track& track, uint32_t size, uint64_t duration, uint64_t offset = 0, bool sync = true) {
    const Bytes bytes = numberedSample(size, track.GetNumberOfSamples() + 1);
    track.WriteSample(bytes.data(), size, duration, offset, sync);
}

// ---- Tables ---------------------------------------------------------------------------------

TEST(TrackWrite, SampleSizesShareOneValueUntilOneDiffers) {
    NewFile out;
    MP4Track& same = out.addTrack();
    MP4Track& zeroFirst = out.addTrack();
    for (int i = 0; i < 10; i++) writeSample(same, 1000, 10);
    EXPECT_EQ(out.get(same, "mdia.minf.stbl.stsz.sampleSize"), 1000u);
    EXPECT_EQ(out.get(same, "mdia.minf.stbl.stsz.sampleCount"), 10u);
    // The first different size ends the shared value: the field drops to 0, which means that sizes
    // are listed one by one, and the ten earlier sizes have to be filled in. Reading sample 10
    // checks that they were.
    writeSample(same, 900, 10);
    EXPECT_EQ(out.get(same, "mdia.minf.stbl.stsz.sampleSize"), 0u);
    EXPECT_EQ(same.GetSampleSize(10), 1000u);
    EXPECT_EQ(same.GetSampleSize(11), 900u);

    // A first size of 0 cannot be kept as the shared value, because 0 in that field already says
    // that the sizes are listed.
    writeSample(zeroFirst, 0, 10);
    EXPECT_EQ(out.get(zeroFirst, "mdia.minf.stbl.stsz.sampleSize"), 0u);
    writeSample(zeroFirst, 500, 10);
    out.file.Close();

    Ids expected(10, 1000);
    expected.push_back(900);
    EXPECT_EQ(tablesOf(out.path, 0).sampleSizes, expected);
    EXPECT_EQ(tablesOf(out.path, 1).sampleSizes, (Ids{0, 500}));
    // The fixed size leaves the entry table out of the file.
    BoxTree tree = BoxTree::fromFile(out.path);
    // 8 bytes of box header, 4 of version and flags, 4 of shared size and 4 of count make 20; then
    // come two 4-byte entries for sizes 0 and 500.
    EXPECT_EQ(tree.find("moov.trak[1].mdia.minf.stbl.stsz")->size, 20u + 2 * 4);
}

// One sequence of writes and the tables it must give. The three vectors run in parallel, one
// element per sample, so they must have the same length.
struct TimesCase {
    const char* name;
    std::vector<uint64_t> durations;
    std::vector<uint64_t> offsets;
    std::vector<bool> syncs;
    Runs stts;
    std::optional<SignedRuns> ctts;  // none: no 'ctts'
    std::optional<Ids> stss;         // none: no 'stss'
    size_t firstWithCtts;            // the sample whose write creates 'ctts' (0: none)
    size_t firstWithStss;
};

class TrackWriteTimes : public testing::TestWithParam<TimesCase> {};

TEST_P(TrackWriteTimes, TablesHoldRuns) {
    const TimesCase& c = GetParam();
    NewFile out;
    MP4Track& track = out.addTrack("vide", 30000);
    MP4Atom& trak = track.GetTrakAtom();
    // The optional tables are checked after each write, not just at the end, because they must
    // appear exactly with the first sample that needs them. A first index of 0 makes the condition
    // false for all samples.
    for (size_t i = 0; i < c.durations.size(); i++) {
        writeSample(track, 10, c.durations[i], c.offsets[i], c.syncs[i]);
        EXPECT_EQ(trak.FindAtom("trak.mdia.minf.stbl.ctts") != nullptr, c.firstWithCtts && i + 1 >= c.firstWithCtts)
            << "after sample " << i + 1;
        EXPECT_EQ(trak.FindAtom("trak.mdia.minf.stbl.stss") != nullptr, c.firstWithStss && i + 1 >= c.firstWithStss)
            << "after sample " << i + 1;
    }
    uint64_t total = 0;
    for (uint64_t d : c.durations) total += d;
    EXPECT_EQ(track.GetDuration(), total);
    // Converted from the track's 30000 ticks per second to the movie's 1000 and rounded down: in
    // the first case 5005 * 1000 / 30000 gives 166.
    EXPECT_EQ(out.get(track, "tkhd.duration"), total * 1000 / 30000);  // the movie's 1000
    EXPECT_EQ(out.file.GetDuration(), total * 1000 / 30000);
    // Queries on the track still open for writing must agree with what was passed in, whether or
    // not the optional tables exist.
    for (size_t i = 0; i < c.durations.size(); i++) {
        EXPECT_EQ(track.GetSampleRenderingOffset(MP4SampleNumber(i + 1)), c.offsets[i]);
        EXPECT_EQ(track.IsSyncSample(MP4SampleNumber(i + 1)), c.syncs[i]);
    }
    out.file.Close();

    const kt::TrackTables t = tablesOf(out.path);
    EXPECT_EQ(t.stts, c.stts);
    EXPECT_EQ(t.ctts, c.ctts.value_or(SignedRuns{}));
    // A missing table and an empty one both give an empty list of ids, so presence is compared on
    // its own.
    EXPECT_EQ(t.hasStss, c.stss.has_value());
    EXPECT_EQ(t.syncSamples, c.stss.value_or(Ids{}));
    EXPECT_EQ(t.duration, total);
}

// In the offsets case the third sample is the first with a nonzero offset, so the new table has to
// open with a run of two zeros for the samples before it. In the sync case sample 3 is the first
// that is not sync, so the new list has to take in samples 1 and 2 and then goes on with 4.
INSTANTIATE_TEST_SUITE_P(Cases, TrackWriteTimes,
                         testing::Values(TimesCase{"Durations",
                                                   {1001, 1001, 1001, 2002},
                                                   {0, 0, 0, 0},
                                                   {true, true, true, true},
                                                   Runs{{3, 1001}, {1, 2002}},
                                                   std::nullopt,
                                                   std::nullopt,
                                                   0,
                                                   0},
                                         TimesCase{"Offsets",
                                                   {1001, 1001, 1001, 1001},
                                                   {0, 0, 2002, 0},
                                                   {true, true, true, true},
                                                   Runs{{4, 1001}},
                                                   SignedRuns{{2, 0}, {1, 2002}, {1, 0}},
                                                   std::nullopt,
                                                   3,
                                                   0},
                                         TimesCase{"SyncFlags",
                                                   {1001, 1001, 1001, 1001},
                                                   {0, 0, 0, 0},
                                                   {true, true, false, true},
                                                   Runs{{4, 1001}},
                                                   std::nullopt,
                                                   Ids{1, 2, 4},
                                                   0,
                                                   3},
                                         TimesCase{"FirstSampleNotSync",
                                                   {500, 500},
                                                   {1000, 1000},
                                                   {false, true},
                                                   Runs{{2, 500}},
                                                   SignedRuns{{2, 1000}},
                                                   Ids{2},
                                                   1,
                                                   1}),
                         [](const testing::TestParamInfo<TimesCase>& info) { return std::string(info.param.name); });

TEST(TrackWrite, FixedSampleDurationOnlyBeforeTheFirstSample) {
    NewFile out;
    MP4Track& track = out.addTrack("soun", 44100);
    track.SetFixedSampleDuration(1024);
    // MP4_NO_DURATION asks the track to supply the duration itself, here the 1024 just set.
    writeSample(track, 10, MP4_NO_DURATION);
    track.SetFixedSampleDuration(2048);  // too late: the one stts run decides
    writeSample(track, 10, MP4_NO_DURATION);
    // Two samples of 1024: the later call with 2048 had no effect.
    EXPECT_EQ(track.GetDuration(), 2048u);
    writeSample(track, 10, 512);
    // With two runs there is no duration to take: nothing is recorded.
    EXPECT_NE(failureOf([&] { writeSample(track, 10, MP4_NO_DURATION); }), "");
    // The refused sample left no trace in the count, and the table read after the close has no run
    // for it either.
    EXPECT_EQ(track.GetNumberOfSamples(), 3u);
    out.file.Close();
    EXPECT_EQ(tablesOf(out.path).stts, (Runs{{2, 1024}, {1, 512}}));
}

TEST(TrackWrite, SetSampleRenderingOffsetSplitsRuns) {
    NewFile out;
    MP4Track& track = out.addTrack();
    for (int i = 0; i < 10; i++) writeSample(track, 10, 100);
    // Reads the runs from the open file through its properties, so that each step can be checked
    // without closing. The cast brings a negative offset back from the unsigned property value.
    auto runs = [&] {
        SignedRuns r;
        const uint64_t n = out.get(track, "mdia.minf.stbl.ctts.entryCount");
        for (uint32_t i = 0; i < n; i++) {
            const std::string e = "mdia.minf.stbl.ctts.entries[" + std::to_string(i) + "].";
            r.emplace_back(uint32_t(out.get(track, (e + "sampleCount").c_str())),
                           int32_t(out.get(track, (e + "sampleOffset").c_str())));
        }
        return r;
    };

    // Zero on a track without 'ctts' changes nothing.
    track.SetSampleRenderingOffset(3, 0);
    EXPECT_EQ(track.GetTrakAtom().FindAtom("trak.mdia.minf.stbl.ctts"), nullptr);

    // The first nonzero offset creates the table. It covers all ten samples at once, so one change
    // in the middle gives three runs: four zeros, the 7, five zeros.
    track.SetSampleRenderingOffset(5, 7);
    EXPECT_EQ(runs(), (SignedRuns{{4, 0}, {1, 7}, {5, 0}}));
    track.SetSampleRenderingOffset(1, 3);  // first of a run
    EXPECT_EQ(runs(), (SignedRuns{{1, 3}, {3, 0}, {1, 7}, {5, 0}}));
    track.SetSampleRenderingOffset(10, 9);  // last of a run
    EXPECT_EQ(runs(), (SignedRuns{{1, 3}, {3, 0}, {1, 7}, {4, 0}, {1, 9}}));
    // A run of one sample needs no split, only a new value.
    track.SetSampleRenderingOffset(5, 8);  // a run of one
    track.SetSampleRenderingOffset(3, 0);  // no change
    // By now samples 6 to 9 form one run of zeros. Changing sample 7 leaves one zero before it and
    // two after it.
    track.SetSampleRenderingOffset(7, 2);  // the middle of a run
    EXPECT_EQ(runs(), (SignedRuns{{1, 3}, {3, 0}, {1, 8}, {1, 0}, {1, 2}, {2, 0}, {1, 9}}));

    EXPECT_EQ(failureOf([&] { track.SetSampleRenderingOffset(0, 1); }), "sample id out of range");
    EXPECT_EQ(failureOf([&] { track.SetSampleRenderingOffset(11, 1); }), "sample id out of range");

    const std::vector<uint64_t> expected = {3, 0, 0, 0, 8, 0, 2, 0, 0, 9};
    for (MP4SampleNumber id = 1; id <= 10; id++) EXPECT_EQ(track.GetSampleRenderingOffset(id), expected[id - 1]);
    // The samples written after the changes continue the last run.
    writeSample(track, 10, 100, 9);
    out.file.Close();
    // The last run grew from {1, 9} to {2, 9} with the sample just written.
    EXPECT_EQ(tablesOf(out.path).ctts, (SignedRuns{{1, 3}, {3, 0}, {1, 8}, {1, 0}, {1, 2}, {2, 0}, {2, 9}}));
}

// A negative offset makes the table signed (version 1); offsets come back as
// written and stand in the file as signed values. What a 32-bit field cannot
// hold, or a negative offset in a table whose unsigned offsets a signed one
// would misread, is refused before anything changes.
TEST(TrackWrite, NegativeRenderingOffsetsMakeTheTableSigned) {
    // Offsets are passed as unsigned 64-bit values; a negative one travels in two's complement.
    auto neg = [](int64_t v) { return static_cast<uint64_t>(v); };
    NewFile out;
    MP4Track& track = out.addTrack();
    writeSample(track, 10, 512, 0);
    writeSample(track, 10, 512, 1024);
    EXPECT_EQ(out.get(track, "mdia.minf.stbl.ctts.version"), 0u);
    // The first negative offset switches the table to signed. That is possible because the offsets
    // already stored, 0 and 1024, mean the same in both readings.
    writeSample(track, 10, 512, neg(-512));
    EXPECT_EQ(out.get(track, "mdia.minf.stbl.ctts.version"), 1u);
    writeSample(track, 10, 512, neg(-512));
    writeSample(track, 10, 512, 0);
    track.SetSampleRenderingOffset(2, neg(-1024));
    // The lowest value a signed 32-bit field can hold is accepted; one less is refused below.
    track.SetSampleRenderingOffset(5, neg(INT32_MIN));
    const std::vector<int64_t> expected = {0, -1024, -512, -512, INT32_MIN};
    for (MP4SampleNumber id = 1; id <= 5; id++)
        EXPECT_EQ(static_cast<int64_t>(track.GetSampleRenderingOffset(id)), expected[id - 1]) << id;

    EXPECT_EQ(failureOf([&] { track.SetSampleRenderingOffset(1, neg(int64_t(INT32_MIN) - 1)); }),
              "rendering offset -2147483649 does not fit the signed 32-bit offsets of 'ctts'");
    // 2147483648 would fit an unsigned field, but this table has become signed, where the limit is
    // 2147483647.
    EXPECT_EQ(failureOf([&] { writeSample(track, 10, 512, uint64_t(INT32_MAX) + 1); }),
              "rendering offset 2147483648 does not fit the signed 32-bit offsets of 'ctts'");
    // The refused write added no sample.
    EXPECT_EQ(track.GetNumberOfSamples(), 5u);
    out.file.Close();
    EXPECT_EQ(tablesOf(out.path).ctts, (SignedRuns{{1, 0}, {1, -1024}, {2, -512}, {1, INT32_MIN}}));
    BoxTree tree = BoxTree::fromFile(out.path);
    // The first payload byte is the version.
    EXPECT_EQ(tree.payload(*tree.find("moov.trak.mdia.minf.stbl.ctts")).at(0), 1);

    // An unsigned table with an offset above 2^31 - 1 stays unsigned.
    NewFile other;
    MP4Track& high = other.addTrack();
    // 0x90000000 is 2415919104, above the signed limit of 2147483647. Turning this table signed
    // would make that offset read as negative, so the request for -5 has to fail instead.
    writeSample(high, 10, 512, 0x90000000u);
    EXPECT_EQ(failureOf([&] { high.SetSampleRenderingOffset(1, neg(-5)); }),
              "rendering offset -5 needs signed 'ctts' offsets, but the table holds the unsigned offset 2415919104");
    EXPECT_EQ(failureOf([&] { writeSample(high, 10, 512, 0x100000000u); }),
              "rendering offset 4294967296 does not fit the unsigned 32-bit offsets of 'ctts'");
    // After both refusals the old offset, the version and the sample count are as before.
    EXPECT_EQ(high.GetSampleRenderingOffset(1), 0x90000000u);
    EXPECT_EQ(other.get(high, "mdia.minf.stbl.ctts.version"), 0u);
    EXPECT_EQ(high.GetNumberOfSamples(), 1u);
}

// ---- Chunks ---------------------------------------------------------------------------------

TEST(TrackWrite, ChunksCloseWithTheSampleThatCompletesOneSecond) {
    NewFile out;
    // At 90000 ticks per second, 29 samples of 3003 ticks make 87087, just short of a second, and
    // the 30th brings the chunk to 90090. The 72 samples therefore split into 30, 30 and 12.
    MP4Track& track = out.addTrack("vide", 90000);
    std::vector<Bytes> written;
    for (uint32_t id = 1; id <= 72; id++) {
        // Each sample has its own size and content, so an offset wrong by one sample cannot match.
        // The bytes are kept for the comparison after the close.
        written.push_back(numberedSample(100 + id, id));
        track.WriteSample(written.back().data(), uint32_t(written.back().size()), 3003);
        if (id == 29) {
            EXPECT_EQ(track.GetNumberOfChunks(), 0u) << "29 samples last less than a second";
        }
        if (id == 30) {
            EXPECT_EQ(track.GetNumberOfChunks(), 1u);
        }
    }
    EXPECT_EQ(track.GetNumberOfChunks(), 2u);  // the last 12 wait for the close
    out.file.Close();
    // Two chunks of 30 come before the second run, so its first sample is 61.
    EXPECT_EQ(out.file.GetTrackIntegerProperty(track.GetId(), "mdia.minf.stbl.stsc.entries[1].firstSample"), 61u);

    const kt::TrackTables t = tablesOf(out.path);
    // The two equal chunks share one entry; the short last chunk needs its own, starting at chunk
    // 3.
    ASSERT_EQ(t.stsc.size(), 2u);
    EXPECT_EQ(t.stsc[0].firstChunk, 1u);
    EXPECT_EQ(t.stsc[0].samplesPerChunk, 30u);
    EXPECT_EQ(t.stsc[1].firstChunk, 3u);
    EXPECT_EQ(t.stsc[1].samplesPerChunk, 12u);
    EXPECT_EQ(t.stsc[1].descriptionIndex, 1u);
    BoxTree tree = BoxTree::fromFile(out.path);
    const std::vector<uint64_t> offsets = t.sampleOffsets();
    for (size_t i = 0; i < written.size(); i++)
        EXPECT_EQ(tree.read(offsets[i], written[i].size()), written[i]) << "sample " << i + 1;
}

TEST(TrackWrite, DurationPerChunk) {
    NewFile out;
    MP4Track& track = out.addTrack("vide", 1000);
    // The default is the time scale, which makes one second per chunk.
    EXPECT_EQ(track.GetDurationPerChunk(), 1000u);
    // With one tick per chunk each sample reaches the limit by itself and is stored at once.
    track.SetDurationPerChunk(1);
    for (int i = 0; i < 5; i++) writeSample(track, 10, 40);
    EXPECT_EQ(track.GetNumberOfChunks(), 5u);
    track.SetDurationPerChunk(0);
    EXPECT_EQ(failureOf([&] { writeSample(track, 10, 40); }), "assert failure: (m_durationPerChunk)");
    // A usable value is put back before the file is closed.
    track.SetDurationPerChunk(1);
    out.file.Close();
    const kt::TrackTables t = tablesOf(out.path);
    // Five chunks of equal length fold into a single run.
    ASSERT_EQ(t.stsc.size(), 1u);
    EXPECT_EQ(t.stsc[0].firstChunk, 1u);
    EXPECT_EQ(t.stsc[0].samplesPerChunk, 1u);
}

TEST(TrackWrite, AmrChunksNeverMixFrameTypes) {
    NewFile out;
    MP4Track& track = out.addTrack("soun", 8000);
    addSampleEntry(out.file, track, "samr");
    // Builds a 13-byte frame with the frame type in its header byte, above the three low bits:
    // type 7 gives 0x3C, type 2 gives 0x14. The remaining bytes do not matter here.
    auto frame = [&](uint8_t type) {
        Bytes b(13, 0);
        b[0] = uint8_t(type << 3 | 0x04);
        track.WriteSample(b.data(), uint32_t(b.size()), 160);
    };
    // Ten frames of 160 ticks are 1600 of the 8000 ticks in a second, so the time limit plays no
    // part and any chunk that closes here does so because of the frame type.
    for (int i = 0; i < 10; i++) frame(7);
    EXPECT_EQ(track.GetNumberOfChunks(), 0u);
    // The new type closes the chunk before it and starts the next one. The closed chunk holds the
    // ten earlier frames, 10 * 13 = 130 bytes.
    frame(2);
    EXPECT_EQ(track.GetNumberOfChunks(), 1u);
    EXPECT_EQ(track.GetChunkSize(1), 130u);
    track.WriteSample(nullptr, 0, 160);  // no frame header: stays with the frames around it
    EXPECT_EQ(track.GetNumberOfChunks(), 1u);
    // Null data is accepted only together with size 0.
    EXPECT_EQ(failureOf([&] { track.WriteSample(nullptr, 5, 160); }), "no sample data");
    out.file.Close();
    const kt::TrackTables t = tablesOf(out.path);
    ASSERT_EQ(t.stsc.size(), 2u);
    // The second chunk holds the type 2 frame and the empty sample.
    EXPECT_EQ(t.stsc[1].samplesPerChunk, 2u);
}

TEST(TrackWrite, BufferedSamplesReadBack) {
    NewFile out;
    MP4Track& track = out.addTrack("vide", 1000, "mp4s");
    MP4Track& other = out.addTrack("soun", 1000, "mp4s");
    // Five samples of 100 ticks stay below the second a chunk lasts, so all of them are still in
    // memory when the read below asks for the third.
    for (uint32_t id = 1; id <= 5; id++) writeSample(track, 20 + id, 100);
    writeSample(other, 7, 100);
    EXPECT_EQ(track.GetNumberOfChunks(), 0u);

    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    MP4TimeValue start = 0;
    track.ReadSample(3, &bytes, &size, &start);
    EXPECT_EQ(Bytes(bytes, bytes + size), numberedSample(23, 3));
    // Two samples of 100 ticks come before the third.
    EXPECT_EQ(start, 200u);
    MP4Free(bytes);
    EXPECT_EQ(track.GetNumberOfChunks(), 1u) << "the buffered samples were stored to be read";
    // Reading one track stores only that track's buffer; the sample waiting in the other one stays
    // where it is.
    EXPECT_EQ(other.GetNumberOfChunks(), 0u);

    // Writing goes on at the end of the media data.
    for (uint32_t id = 6; id <= 8; id++) writeSample(track, 20 + id, 100);
    writeSample(other, 8, 100);
    out.file.Close();
    // All eight sizes, 21 to 28, must be there: the early store for the read may neither lose nor
    // repeat a sample.
    EXPECT_EQ(sampleBytes(out.path)[0].size(), size_t(21 + 22 + 23 + 24 + 25 + 26 + 27 + 28));
    MP4File in;
    in.Read(out.path.c_str());
    MP4Track& back = *in.GetTrack(track.GetId());
    for (MP4SampleNumber id = 1; id <= 8; id++) {
        // Cleared on each turn because it still holds the address freed in the turn before.
        bytes = nullptr;
        back.ReadSample(id, &bytes, &size);
        EXPECT_EQ(Bytes(bytes, bytes + size), numberedSample(20 + id, id));
        MP4Free(bytes);
    }
}

// Frames of megabytes are not gathered by the second: a chunk closes before
// a sample would take it past 4 MiB, so that the chunk buffer never holds
// more, and a sample that size or larger is written as a chunk of its own
// within its own write (the chunk before it first), from the caller's bytes.
// Every sample reads back as written.
TEST(TrackWrite, ChunksHoldAtMostFourMiBAndALargerSampleIsAChunkOfItsOwn) {
    constexpr uint32_t MiB = 1u << 20;
    NewFile out;
    MP4Track& track = out.addTrack("vide", 1000);
    // One write and the number of chunks stored right after it. That number shows whether the
    // write stored nothing, the buffered samples, or the buffered samples and itself.
    struct Step {
        uint32_t size;
        uint32_t chunksAfter;
    };
    // Durations are 10 ticks out of 1000, so only bytes can close a chunk here. The third sample
    // would bring the buffer to 4.5 MiB, so the first two are stored and it stays behind. The 5
    // MiB sample then stores that one as chunk 2 and itself as chunk 3. The last small sample
    // waits for the close.
    const Step steps[] = {
        {3 * MiB / 2, 0}, {3 * MiB / 2, 0}, {3 * MiB / 2, 1},  // 4.5 MiB: the two before go
        {5 * MiB, 3},                                          // the one before, then it alone
        {1000, 3},        {5 * MiB, 5},                        // the small one before it, then it
        {1000, 5},
    };
    std::vector<Bytes> written;
    for (const Step& step : steps) {
        written.push_back(numberedSample(step.size, uint32_t(written.size() + 1)));
        track.WriteSample(written.back().data(), step.size, 10);
        EXPECT_EQ(track.GetNumberOfChunks(), step.chunksAfter) << "after sample " << written.size();
    }
    out.file.Close();
    const kt::TrackTables t = tablesOf(out.path);
    BoxTree tree = BoxTree::fromFile(out.path);
    const std::vector<uint64_t> offsets = t.sampleOffsets();
    ASSERT_EQ(offsets.size(), written.size());
    // The bytes are compared as a plain truth value, so that a mismatch does not print megabytes
    // of data.
    for (size_t i = 0; i < written.size(); i++)
        EXPECT_TRUE(tree.read(offsets[i], written[i].size()) == written[i]) << "sample " << i + 1;
}

// The chunk buffer goes to the file in one write per chunk.
TEST(TrackWrite, OneWritePerChunk) {
    const std::string path = scratchCopy(kt::media::aacM4a());
    MP4File file;
    // The provider stands between the library and the file, which lets the test count the writes
    // that reach it.
    ASSERT_TRUE(file.Modify(path.c_str(), WriteFaults::provider()));
    MP4Track& track = *file.GetTrack(file.AddTrack("vide", 1000));
    WriteFaults::arm(0);
    const Bytes sample(50, 1);
    // 1000 samples of 10 ticks fill ten chunks of one second, each with 100 samples or 5000 bytes.
    // Writing sample by sample would take 1000 writes. The count is compared before the close,
    // which has writes of its own.
    for (int i = 0; i < 1000; i++) track.WriteSample(sample.data(), 50, 10);
    EXPECT_EQ(track.GetNumberOfChunks(), 10u);
    // And the new 'mdat' header (size, type), which comes with the first chunk.
    EXPECT_EQ(WriteFaults::writes, 10 + 2);
    file.Close();
}

TEST(TrackWrite, RewriteChunkMovesTheChunk) {
    NewFile out;
    MP4Track& track = out.addTrack("vide", 1000, "mp4s");
    // Two samples of 500 ticks complete a second, so chunk 2 holds samples 3 and 4.
    for (uint32_t id = 1; id <= 4; id++) writeSample(track, 10, 500);  // two chunks
    ASSERT_EQ(track.GetNumberOfChunks(), 2u);
    uint8_t* chunk = nullptr;
    uint32_t size = 0;
    track.ReadChunk(2, &chunk, &size);
    // The position for the next write, which is where the rewritten chunk has to land.
    const uint64_t end = out.file.GetPosition();
    // The chunk id has to be checked before any byte goes out, otherwise the file would grow by
    // data that no table mentions.
    EXPECT_NE(failureOf([&] { track.RewriteChunk(3, chunk, size); }), "");
    EXPECT_EQ(out.file.GetPosition(), end) << "nothing written for a chunk that does not exist";
    track.RewriteChunk(2, chunk, size);
    MP4Free(chunk);
    // Sample 3 is the first in chunk 2, so its offset is the chunk's new offset.
    EXPECT_EQ(track.GetSampleFileOffset(3), end);
    out.file.Close();
    const kt::TrackTables t = tablesOf(out.path);
    EXPECT_EQ(t.chunkOffsets.at(1), end);
    // Still four samples of 10 bytes: the new copy replaces the old one in the offset table and is
    // not added to it.
    EXPECT_EQ(sampleBytes(out.path)[0].size(), 40u);
    BoxTree tree = BoxTree::fromFile(out.path);
    // The bytes at the new place are those of sample 3, so the content moved along with the
    // offset.
    EXPECT_EQ(tree.read(end, 10), numberedSample(10, 3));
}

// ---- Dependency flags, bit rates, names at close ---------------------------------------------

TEST(TrackWrite, DependencyFlagsGoToSdtpAndAddTheBrandOnce) {
    NewFile out;
    MP4Track& a = out.addTrack("vide", 1000, "mp4s");
    MP4Track& b = out.addTrack("vide", 1000, "mp4s");
    MP4Track& plain = out.addTrack("vide", 1000, "mp4s");
    const Bytes s = numberedSample(10, 1);
    a.WriteSampleDependency(s.data(), 10, 10, 0, true, 0x20);
    a.WriteSampleDependency(s.data(), 10, 10, 0, false, 0x1A8);  // the low 8 bits count
    // The first sample of this track has no flags, so the table that starts with the second one
    // has to be filled in with a 0 for it.
    writeSample(b, 10, 10);
    b.WriteSampleDependency(s.data(), 10, 10, 0, true, 0x10);
    writeSample(b, 10, 10);  // without flags on a track that has them: 0
    writeSample(plain, 10, 10);

    bool has = false;
    uint32_t flags = 0;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    a.ReadSample(2, &bytes, &size, nullptr, nullptr, nullptr, nullptr, &has, &flags);
    MP4Free(bytes);
    EXPECT_TRUE(has);
    // 0x1A8 was written, and only its low byte is kept.
    EXPECT_EQ(flags, 0xA8u);
    out.file.Close();

    BoxTree tree = BoxTree::fromFile(out.path);
    // A missing box is returned as the single byte 0xFF, which cannot be confused with a real
    // payload, since that starts with version 0.
    auto sdtp = [&](int track) {
        const Box* box = tree.find("moov.trak[" + std::to_string(track) + "].mdia.minf.stbl.sdtp");
        return box ? tree.payload(*box) : Bytes{0xFF};
    };
    // Four bytes of version and flags, then one byte per sample without a count.
    EXPECT_EQ(sdtp(0), (Bytes{0, 0, 0, 0, 0x20, 0xA8}));
    EXPECT_EQ(sdtp(1), (Bytes{0, 0, 0, 0, 0, 0x10, 0}));
    EXPECT_EQ(sdtp(2), Bytes{0xFF}) << "no 'sdtp' without flags";
    const Bytes ftyp = tree.payload(*tree.find("ftyp"));
    // The compatible brands follow the 4-byte major brand and the 4-byte minor version. "avc1"
    // must stand there once although two tracks have flags.
    EXPECT_EQ(std::string(ftyp.begin() + 8, ftyp.end()), "mp42isomavc1");
    EXPECT_EQ(probe(out.path).find("failed"), std::string::npos);
}

TEST(TrackWrite, BitRates) {
    NewFile out;
    MP4Track& three = out.addTrack("soun", 1000);
    for (int i = 0; i < 3; i++) writeSample(three, 100, 500);  // at 0, 500, 1000
    EXPECT_EQ(three.GetMaxBitrate(), 800u);
    EXPECT_EQ(three.GetAvgBitrate(), 1600u);  // 300 bytes in 1.5 s
    MP4Track& five = out.addTrack("soun", 1000);
    for (int i = 0; i < 5; i++) writeSample(five, 100, 250);  // at 0, 250, ..., 1000
    EXPECT_EQ(five.GetMaxBitrate(), 2400u);
    // A track without samples has no duration to divide by; both rates must come out as 0.
    MP4Track& empty = out.addTrack("soun", 1000);
    EXPECT_EQ(empty.GetMaxBitrate(), 0u);
    EXPECT_EQ(empty.GetAvgBitrate(), 0u);
}

TEST(TrackWrite, CloseFillsTheDecoderConfigurationUnlessKept) {
    // Runs once with a plain close and once with the flag that keeps the rates set by the caller.
    for (uint32_t closeFlags : {0u, 1u}) {
        SCOPED_TRACE(closeFlags);
        NewFile out;
        MP4Track& track = out.addTrack("soun", 1000);
        addSampleEntry(out.file, track, "mp4a");
        const std::string config = "mdia.minf.stbl.stsd.mp4a.esds.decConfigDescr.";
        // Set before any sample is written, so that the values found after reopening show whether
        // the close replaced them.
        out.file.SetTrackIntegerProperty(track.GetId(), (config + "maxBitrate").c_str(), 12345);
        out.file.SetTrackIntegerProperty(track.GetId(), (config + "avgBitrate").c_str(), 678);
        for (uint32_t size : {100, 300, 100}) writeSample(track, size, 500);
        out.file.Close(closeFlags);

        MP4File in;
        in.Read(out.path.c_str());
        auto get = [&](const char* field) {
            return in.GetTrackIntegerProperty(track.GetId(), (config + field).c_str());
        };
        // The size of the largest sample. It is filled in for both flag values; only the two rates
        // can be kept.
        EXPECT_EQ(get("bufferSizeDB"), 300u);
        // The window's second holds the first two samples, less the share of
        // the second one that the window's measure leaves out.
        EXPECT_EQ(get("maxBitrate"), closeFlags ? 12345u : 800u);
        // 500 bytes in 1.5 seconds are 4000 / 1.5 = 2666.7 bits per second, rounded up.
        EXPECT_EQ(get("avgBitrate"), closeFlags ? 678u : 2667u);
    }
}

TEST(TrackWrite, EmptyTrackNameIsDroppedAtClose) {
    NewFile out;
    MP4Track& alone = out.addTrack();
    MP4Track& withOther = out.addTrack();
    MP4Track& named = out.addTrack();
    // The names are created without a value, which is what makes them empty at the close.
    out.file.AddDescendantAtoms(&alone.GetTrakAtom(), "udta.name");
    out.file.AddDescendantAtoms(&withOther.GetTrakAtom(), "udta.name");
    out.file.AddDescendantAtoms(&withOther.GetTrakAtom(), "udta.hnti");
    out.file.AddDescendantAtoms(&named.GetTrakAtom(), "udta.name");
    const uint8_t name[] = {'V', 'i', 'd'};
    out.file.SetTrackBytesProperty(named.GetId(), "udta.name.value", name, 3);
    out.file.Close();

    BoxTree tree = BoxTree::fromFile(out.path);
    // With its only child dropped, the enclosing box goes as well. In the second track it has to
    // stay, because it still holds another box.
    EXPECT_EQ(tree.find("moov.trak[0].udta"), nullptr);
    EXPECT_NE(tree.find("moov.trak[1].udta.hnti"), nullptr);
    EXPECT_EQ(tree.find("moov.trak[1].udta.name"), nullptr);
    EXPECT_NE(tree.find("moov.trak[2].udta.name"), nullptr);
}

// ---- Values that do not fit their fields --------------------------------------------------------

TEST(TrackWrite, DurationsTooWideAreRefusedBeforeAnyChange) {
    // Once with the default headers and once with 64-bit times from the start. The refusals and
    // the final values must be the same.
    for (uint32_t flags : {0u, kLargeTimes}) {
        SCOPED_TRACE(flags);
        NewFile out(flags);
        MP4Track& track = out.addTrack("vide", 1000);
        writeSample(track, 10, 100);
        EXPECT_EQ(failureOf([&] { writeSample(track, 10, uint64_t(1) << 32); }),
                  "sample duration 4294967296 does not fit the 32-bit sample delta of 'stts'");
        // The largest step that still leaves the total in 32 bits: 100 + 0xFFFFFF00 is 0xFFFFFF64.
        // The next sample, 0x200 ticks long, takes it past the limit.
        writeSample(track, 10, 0xFFFFFF00);
        // Past 32 bits the header takes 64-bit times; past 64 nothing holds it.
        EXPECT_EQ(failureOf([&] { writeSample(track, 10, 0x200); }), "");
        const uint64_t total = 100 + 0xFFFFFF00ull + 0x200;
        // Puts the header 256 ticks below the 64-bit maximum, since no reasonable number of writes
        // would get there. Another 512 ticks then cannot be added.
        out.file.SetTrackIntegerProperty(track.GetId(), "mdia.mdhd.duration", int64_t(UINT64_MAX - 0x100));
        EXPECT_EQ(failureOf([&] { writeSample(track, 10, 0x200); }),
                  "track duration 18446744073709551359 + 512 does not fit the 64-bit duration of 'mdhd'");
        // Three samples were accepted; neither refused write counts.
        EXPECT_EQ(track.GetNumberOfSamples(), 3u);
        // The true total is put back before the close, so that the file's header agrees with its
        // samples again.
        out.file.SetTrackIntegerProperty(track.GetId(), "mdia.mdhd.duration", int64_t(total));
        out.file.Close();
        const kt::TrackTables t = tablesOf(out.path);
        EXPECT_EQ(t.duration, total);
        EXPECT_EQ(t.sampleCount(), 3u);
        EXPECT_EQ(t.stts[0], (std::pair<uint32_t, uint32_t>(1, 100)));
        MP4File in;
        in.Read(out.path.c_str());
        // Movie and track both run at 1000 ticks per second, so the total needs no conversion.
        EXPECT_EQ(in.GetDuration(), total);
        EXPECT_EQ(in.GetTrackIntegerProperty(track.GetId(), "tkhd.duration"), total);
    }
}

// A duration past the 32 bits of a version-0 header makes that header, and
// no other, version 1 with the exact duration, as a film of 12.5 hours at a
// video time scale of 100000 (4 frames hours apart) needs; a film whose
// durations fit keeps every header at version 0.
struct WideTimesCase {
    const char* name;
    uint32_t movieTimeScale;
    std::vector<uint64_t> durations;  // at time scale 100000
    int mvhd, tkhd, mdhd;             // the versions expected
};

class TrackWriteWideTimes : public testing::TestWithParam<WideTimesCase> {};

TEST_P(TrackWriteWideTimes, OnlyTheHeadersWhoseDurationPassesThirtyTwoBitsBecomeVersionOne) {
    const WideTimesCase& c = GetParam();
    MP4File src;
    src.Read(kt::media::h264NoBFrames().c_str());
    const uint32_t srcId = src.FindTrackId(0, "vide");
    MP4Track& from = *src.GetTrack(srcId);

    NewFile out;
    // Set before the track gets any samples, because the movie-scale durations are worked out from
    // it.
    out.file.SetTimeScale(c.movieTimeScale);
    MP4Track& to = out.addTrack("vide", 100000);
    copyAvc1Entry(out.file, to, src, srcId);
    // Widening rewrites the layout of the header, so the creation time is remembered here to show
    // later that it came through unchanged.
    const uint64_t created = out.get(to, "mdia.mdhd.creationTime");
    uint64_t total = 0;
    for (size_t i = 0; i < c.durations.size(); i++) {
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        bool sync = false;
        from.ReadSample(MP4SampleNumber(i + 1), &bytes, &size, nullptr, nullptr, nullptr, &sync);
        // The frames are real, so that ffprobe can parse them; only their durations are replaced
        // by those of the case.
        to.WriteSample(bytes, size, c.durations[i], 0, sync);
        MP4Free(bytes);
        total += c.durations[i];
    }
    out.file.Close();

    // The boxes: each version with its layout's size (version 0: 108, 92 and
    // 32 bytes; version 1: 12 more each).
    BoxTree tree = BoxTree::fromFile(out.path);
    ASSERT_TRUE(tree.sound()) << tree.dump(true);
    for (const auto& [path, version, size] :
         {std::tuple{"moov.mvhd", c.mvhd, 108u}, std::tuple{"moov.trak.tkhd", c.tkhd, 92u},
          std::tuple{"moov.trak.mdia.mdhd", c.mdhd, 32u}}) {
        const Box* box = tree.find(path);
        ASSERT_NE(box, nullptr) << path;
        EXPECT_EQ(tree.payload(*box)[0], version) << path;
        // Version 1 stores creation time, modification time and duration in 8 bytes instead of 4,
        // which adds 3 * 4 = 12.
        EXPECT_EQ(box->size, size + (version ? 12 : 0)) << path;
    }
    // Rounded down by the integer division: 12.5 hours are 4500000000 media ticks but only
    // 27000000 at a movie scale of 600, far inside 32 bits.
    const uint64_t movieTotal = total * c.movieTimeScale / 100000;
    EXPECT_EQ(tablesOf(out.path).duration, total);

    // Read back by the library: the durations, a time kept through the
    // widening, and the last sample's time.
    MP4File in;
    in.Read(out.path.c_str());
    MP4Track& back = *in.GetTrack(to.GetId());
    EXPECT_EQ(back.GetDuration(), total);
    EXPECT_EQ(in.GetTrackIntegerProperty(to.GetId(), "tkhd.duration"), movieTotal);
    EXPECT_EQ(in.GetDuration(), movieTotal);
    EXPECT_EQ(in.GetTrackIntegerProperty(to.GetId(), "mdia.mdhd.creationTime"), created);
    MP4TimeValue lastStart = 0;
    back.GetSampleTimes(MP4SampleNumber(c.durations.size()), &lastStart, nullptr);
    // The last sample starts where all the earlier durations end, which for the long cases tests a
    // large sum over the runs.
    EXPECT_EQ(lastStart, total - c.durations.back());

    // And by ffprobe: every frame, and the whole duration in seconds.
    char seconds[32];
    // Six decimals, the form in which ffprobe prints the duration, so the two can be compared as
    // text.
    std::snprintf(seconds, sizeof seconds, "%.6f", double(total) / 100000);
    EXPECT_EQ(streamField(out.path, "duration"), seconds);
    EXPECT_EQ(streamField(out.path, "nb_frames"), std::to_string(c.durations.size()));
    const std::string p = packets(out.path);
    // One line per packet.
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), long(c.durations.size())) << p;
}

// One hour in ticks, 360000000. Four hours are 1440000000, so a single frame stays below 2^31
// while the whole film passes 2^32.
constexpr uint64_t kHour = 3600 * 100000ull;

// The first two cases lie on either side of the limit: their durations add up to 4294967295, the
// largest 32-bit value, and to one more. The last two are the same film; only a movie scale of
// 100000 pushes the movie and track headers over as well.
INSTANTIATE_TEST_SUITE_P(
    Durations, TrackWriteWideTimes,
    // A frame lasts at most 2^31 - 1 (ffprobe reads a longer one as 1).
    testing::Values(
        WideTimesCase{"FitsEverywhere", 600, {100000, 0x7FFFFFFF, 0x7FFFFFFF - 100000, 1}, 0, 0, 0},
        WideTimesCase{"MediaOnePastThirtyTwoBits", 600, {100000, 0x7FFFFFFF, 0x7FFFFFFF - 100000, 2}, 0, 0, 1},
        WideTimesCase{"FilmOf12AndAHalfHours", 600, {4 * kHour, 4 * kHour, 4 * kHour, kHour / 2}, 0, 0, 1},
        WideTimesCase{"MovieTimeScaleAsLarge", 100000, {4 * kHour, 4 * kHour, 4 * kHour, kHour / 2}, 1, 1, 1}),
    [](const testing::TestParamInfo<WideTimesCase>& info) { return std::string(info.param.name); });

// Edits past 32 bits: the list takes 64-bit values (the empty edit keeps its
// meaning) and the track header the duration of the edits at close, the movie
// header with it.
TEST(TrackWrite, EditsPastThirtyTwoBitsWidenTheListAndTheHeaders) {
    MP4File src;
    src.Read(kt::media::h264NoBFrames().c_str());
    const uint32_t srcId = src.FindTrackId(0, "vide");

    NewFile out;
    out.file.SetTimeScale(100000);
    MP4Track& to = out.addTrack("vide", 100000);
    copyAvc1Entry(out.file, to, src, srcId);
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    src.GetTrack(srcId)->ReadSample(1, &bytes, &size);
    to.WriteSample(bytes, size, 100000, 0, true);
    MP4Free(bytes);
    const uint32_t id = to.GetId();
    // Larger than 2^32 = 4294967296, so this edit alone forces the list to widen.
    const uint64_t delay = 13 * kHour;  // 4680000000
    ASSERT_EQ(out.file.AddTrackEdit(id, 0), 1u);
    // This media start marks the edit as empty: it delays the track without showing any media.
    out.file.SetTrackEditMediaStart(id, 1, MP4_NO_DURATION);
    out.file.SetTrackEditDuration(id, 1, 100000);
    EXPECT_EQ(out.file.GetTrackEditMediaStart(id, 1), 0xFFFFFFFFu);  // still version 0
    out.file.SetTrackEditDuration(id, 1, delay);
    ASSERT_EQ(out.file.AddTrackEdit(id, 0), 2u);
    out.file.SetTrackEditMediaStart(id, 2, 0);
    out.file.SetTrackEditDuration(id, 2, 100000);
    // After the widening the marker has to fill all 64 bits. Carried over as plain 0xFFFFFFFF, it
    // would have become an ordinary start time.
    EXPECT_EQ(out.file.GetTrackEditMediaStart(id, 1), MP4_NO_DURATION);
    EXPECT_EQ(to.GetEditTotalDuration(0), delay + 100000);
    out.file.Close();

    BoxTree tree = BoxTree::fromFile(out.path);
    ASSERT_TRUE(tree.sound()) << tree.dump(true);
    const std::vector<uint8_t> elst = tree.payload(*tree.find("moov.trak.edts.elst"));
    // Version, flags and count take 8 bytes. Each entry has an 8-byte duration, an 8-byte media
    // start and a 4-byte rate, 20 in all, so the second entry begins at byte 28.
    ASSERT_EQ(elst.size(), 8u + 2 * 20);
    EXPECT_EQ(elst[0], 1);
    EXPECT_EQ(be64(elst, 8), delay);
    EXPECT_EQ(be64(elst, 16), UINT64_MAX);
    EXPECT_EQ(be64(elst, 28), 100000u);
    EXPECT_EQ(be64(elst, 36), 0u);
    // The media itself lasts 100000 ticks, so its own header has no reason to widen.
    EXPECT_EQ(tree.payload(*tree.find("moov.trak.mdia.mdhd"))[0], 0);
    MP4File in;
    in.Read(out.path.c_str());
    EXPECT_EQ(in.GetTrackIntegerProperty(id, "tkhd.duration"), delay + 100000);
    EXPECT_EQ(in.GetDuration(), delay + 100000);
    // 4680000000 ticks at 100000 per second, the 13 hours of the empty edit.
    EXPECT_EQ(streamField(out.path, "start_time"), "46800.000000");
}

// Chunk offsets past 4 GiB: refused for 'stco', kept whole in 'co64' (the file
// is sparse: the media data jumps over a hole).
TEST(TrackWrite, ChunkOffsetsPastFourGigabytes) {
    // 5368709120, beyond the 4294967295 that a 32-bit offset can hold.
    const uint64_t far = uint64_t(5) << 30;
    {
        NewFile out(0, "stco.mp4");
        MP4Track& track = out.addTrack("vide", 1000);
        writeSample(track, 10, 100);  // buffered
        // Moves the place of the next write without writing anything in between.
        out.file.SetPosition(far);
        EXPECT_EQ(failureOf([&] { writeSample(track, 10, 100); }),
                  "chunk offset beyond 4 GiB does not fit the 32-bit offsets of 'stco'");
        // The second sample was refused before it was recorded, and the first is still waiting in
        // the buffer. Closing has to store that one at the same far position, so it fails too.
        EXPECT_EQ(track.GetNumberOfSamples(), 1u);
        EXPECT_EQ(failureOf([&] { out.file.Close(); }),
                  "chunk offset 5368709120 does not fit the 32-bit offsets of 'stco'");
    }
    NewFile out(kLargeData, "co64.mp4");
    MP4Track& track = out.addTrack("vide", 1000);
    // 1000 ticks complete a chunk by themselves, so this sample is stored at the start of the
    // media data before the jump.
    writeSample(track, 10, 1000);
    out.file.SetPosition(far);
    if (failureOf([&] { writeSample(track, 20, 1000); }) != "") GTEST_SKIP() << "no sparse file here";
    out.file.Close();
    BoxTree tree = BoxTree::fromFile(out.path);
    EXPECT_TRUE(tree.sound()) << tree.dump(true);
    const kt::TrackTables t = tablesOf(out.path);
    // The media data box has a 16-byte header here because its size is a 64-bit field, and the
    // first chunk follows it directly.
    EXPECT_EQ(t.chunkOffsets, (std::vector<uint64_t>{tree.find("mdat")->offset + 16, far}));
    EXPECT_EQ(tree.read(far, 20), numberedSample(20, 2));
    EXPECT_NE(tree.find("moov.trak.mdia.minf.stbl.co64"), nullptr);
}

// A field width, a source file to convert to it, sizes that fit and the smallest one that does
// not.
struct Stz2Case {
    const char* name;
    int fieldSize;
    std::string (*source)();
    std::vector<uint32_t> fits;  // appended: the first, then the others in a second modification
    uint32_t tooWide;
};

class TrackWriteStz2 : public testing::TestWithParam<Stz2Case> {};

TEST_P(TrackWriteStz2, AppendedSizesKeepTheFieldWidth) {
    const Stz2Case& c = GetParam();
    const std::string path = kt::scratchDir() + "/stz2.mp4";
    // The source is rewritten with its sizes in the given width, so that the library finds a
    // compact table already in place when it appends.
    kt::stszToStz2(c.source(), path, c.fieldSize);
    const kt::TrackTables before = tablesOf(path);
    Ids expected = before.sampleSizes;

    // Two rounds, the first of one sample, so that an odd count of 4-bit
    // sizes meets its partner in a later modification.
    for (size_t round = 0; round < 2; round++) {
        MP4File file;
        ASSERT_TRUE(file.Modify(path.c_str()));
        MP4Track& track = *file.GetTrack(file.FindTrackId(0));
        const uint32_t count = track.GetNumberOfSamples();
        // Tried first in each round, so that the sizes appended afterwards also show that the
        // refusal left the table as it was.
        EXPECT_EQ(failureOf([&] { writeSample(track, c.tooWide, 100); }),
                  "sample size " + std::to_string(c.tooWide) + " does not fit the " + std::to_string(c.fieldSize) +
                      "-bit sample sizes of 'stz2'");
        EXPECT_EQ(track.GetNumberOfSamples(), count);
        // The first round appends only the first size, the second round all the others.
        const size_t first = round == 0 ? 0 : 1, end = round == 0 ? 1 : c.fits.size();
        for (size_t i = first; i < end; i++) {
            writeSample(track, c.fits[i], 100);
            expected.push_back(c.fits[i]);
        }
        // Checks the old samples together with the new ones while the file is still open, because
        // a 4-bit size shares its byte with a neighbour that the append must not disturb.
        for (MP4SampleNumber id = 1; id <= track.GetNumberOfSamples(); id++)
            ASSERT_EQ(track.GetSampleSize(id), expected[id - 1]) << "sample " << id;
        file.Close();
    }
    EXPECT_EQ(tablesOf(path).sampleSizes, expected);
    EXPECT_EQ(probe(path).find("failed"), std::string::npos);
}

// The refused sizes are 2^4, 2^8 and 2^16. The accepted ones include the largest value of the
// 8-bit and 16-bit widths, and a size of 0.
INSTANTIATE_TEST_SUITE_P(Widths, TrackWriteStz2,
                         testing::Values(Stz2Case{"Bits4", 4, kt::media::movTextOnly, {5, 9, 3}, 16},
                                         Stz2Case{"Bits8", 8, kt::media::aacM4a, {200, 255, 0}, 256},
                                         Stz2Case{"Bits16", 16, kt::media::h264NoBFrames, {300, 65535}, 65536}),
                         [](const testing::TestParamInfo<Stz2Case>& info) { return std::string(info.param.name); });

// ---- Samples appended to a track read from a file ------------------------------------------------

TEST(TrackWrite, AppendedSamplesContinueTheTrack) {
    const std::string path = scratchCopy(kt::media::aacM4a());
    const kt::TrackTables before = tablesOf(path);
    // Preconditions of the test: the source must lack both tables, so that the appended samples
    // are what creates them and the old samples have to be filled in.
    ASSERT_FALSE(before.hasStss);
    ASSERT_TRUE(before.ctts.empty());
    const uint32_t n = uint32_t(before.sampleCount());
    const uint32_t delta = before.stts.back().second;

    MP4File file;
    ASSERT_TRUE(file.Modify(path.c_str()));
    MP4Track& track = *file.GetTrack(file.FindTrackId(0));
    const std::vector<Bytes> added = {numberedSample(40, 1), numberedSample(41, 2), numberedSample(42, 3)};
    track.WriteSample(added[0].data(), 40, delta, 0, true);
    // The one sample that is not sync makes the list of sync samples necessary; the offset of the
    // next one does the same for the composition offsets.
    track.WriteSample(added[1].data(), 41, delta, 0, false);
    track.WriteSample(added[2].data(), 42, delta, delta, true);
    // Read back at once (the chunk is stored for it) and after reopening:
    // the new samples have the ids after the old ones.
    auto readAdded = [&](MP4Track& t) {
        for (uint32_t i = 0; i < 3; i++) {
            uint8_t* bytes = nullptr;
            uint32_t size = 0;
            t.ReadSample(n + 1 + i, &bytes, &size);
            EXPECT_EQ(Bytes(bytes, bytes + size), added[i]) << "sample " << n + 1 + i;
            MP4Free(bytes);
        }
    };
    // The read before the close forces the buffered chunk out. The later count of just one new
    // chunk shows that the close did not store it again.
    readAdded(track);
    file.Close();
    const uint64_t chunks = before.chunkOffsets.size();

    const kt::TrackTables after = tablesOf(path);
    EXPECT_EQ(after.sampleCount(), n + 3u);
    EXPECT_EQ(after.chunkOffsets.size(), chunks + 1);
    // All the old samples and the first new one are sync, the second new one is not, the third is:
    // 1 to n + 1, then n + 3.
    Ids sync;
    for (uint32_t id = 1; id <= n + 1; id++) sync.push_back(id);
    sync.push_back(n + 3);
    EXPECT_EQ(after.syncSamples, sync);
    // The old samples and the first two new ones share one run of zeros; only the last sample has
    // an offset.
    EXPECT_EQ(after.ctts, (SignedRuns{{n + 2, 0}, {1, int32_t(delta)}}));

    MP4File in;
    in.Read(path.c_str());
    readAdded(*in.GetTrack(track.GetId()));
    const std::string p = packets(path, "a:0", true);
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), long(n + 3)) << p;
}

// ---- Real media copied sample by sample --------------------------------------------------------

class TrackWriteCopy : public testing::TestWithParam<uint32_t> {};

TEST_P(TrackWriteCopy, H264WithBFramesMatchesTheSource) {
    const uint32_t flags = GetParam();
    const std::string source = kt::media::h264BFrames();
    MP4File src;
    src.Read(source.c_str());
    const uint32_t srcId = src.FindTrackId(0, "vide");
    MP4Track& from = *src.GetTrack(srcId);

    NewFile out(flags);
    // The same time scale as the source, so durations and offsets can be copied without conversion
    // and the packet times compared directly.
    MP4Track& to = out.addTrack("vide", from.GetTimeScale());
    copyAvc1Entry(out.file, to, src, srcId);
    // The edits are copied too, since the start time compared below depends on them as well as on
    // the samples.
    copyEdits(src, from, out.file, to);
    copySamples(from, to);
    out.file.Close();

    EXPECT_EQ(packets(out.path), packets(source));
    EXPECT_EQ(streamField(out.path, "codec_name,profile,width,height,has_b_frames,start_time"),
              streamField(source, "codec_name,profile,width,height,has_b_frames,start_time"));
    kt::CommandResult decode = kt::run("ffmpeg -v error -i " + kt::quote(out.path) + " -f null -");
    // Decoding the whole file must print no error at all.
    EXPECT_EQ(decode.err, "");
    // One hash per stored frame, without decoding. The header lines starting with '#' are dropped,
    // which leaves only the frames to compare.
    auto hashes = [](const std::string& path) {
        return kt::runReadOnly(
                   "ffmpeg -v error -i " + kt::quote(path) + " -map 0:v -c copy -f framemd5 - | grep -v '^#'", path)
            .out;
    };
    EXPECT_EQ(hashes(out.path), hashes(source));

    // Chunks of about one second: each holds the samples up to the first that
    // completes a second, the last one what is left.
    const kt::TrackTables t = tablesOf(out.path);
    // Unfolds the runs into one sample count per chunk. A run lasts until the first chunk of the
    // next one, and the last run until the end of the offset table.
    std::vector<uint32_t> perChunk;
    for (size_t i = 0; i < t.stsc.size(); i++) {
        const uint32_t next = i + 1 < t.stsc.size() ? t.stsc[i + 1].firstChunk : uint32_t(t.chunkOffsets.size() + 1);
        for (uint32_t c = t.stsc[i].firstChunk; c < next; c++) perChunk.push_back(t.stsc[i].samplesPerChunk);
    }
    std::vector<uint32_t> deltas;
    for (auto [count, delta] : t.stts) deltas.insert(deltas.end(), count, delta);
    size_t sample = 0;
    for (size_t c = 0; c < perChunk.size(); c++) {
        uint64_t duration = 0;
        for (uint32_t k = 0; k < perChunk[c]; k++) duration += deltas.at(sample++);
        // A full chunk lasts at least a second, but less than one without its last sample, so it
        // closed with exactly the sample that completed the second. The last chunk may be shorter
        // and can be exactly a second long.
        if (c + 1 < perChunk.size()) {
            EXPECT_GE(duration, t.timescale) << "chunk " << c + 1;
            EXPECT_LT(duration - deltas[sample - 1], t.timescale) << "chunk " << c + 1;
        } else {
            EXPECT_LE(duration, t.timescale);
        }
    }
    // The chunks together account for each sample once.
    EXPECT_EQ(sample, t.sampleCount());

    BoxTree tree = BoxTree::fromFile(out.path);
    const Box* mdat = tree.find("mdat");
    // Large data needs the 64-bit size field, which makes the header 16 bytes instead of 8. The
    // first chunk must start right behind whichever header was written.
    EXPECT_EQ(mdat->largeSize, flags == kLargeData);
    EXPECT_EQ(mdat->headerSize, flags == kLargeData ? 16u : 8u);
    EXPECT_EQ(t.chunkOffsets.front(), mdat->payloadOffset());
    EXPECT_NE(tree.find(std::string("moov.trak.mdia.minf.stbl.") + (flags == kLargeData ? "co64" : "stco")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Flags, TrackWriteCopy, testing::Values(0u, kLargeData),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param ? "LargeData" : "Plain");
                         });

}  // namespace
