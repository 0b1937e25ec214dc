// The track's sample-table queries over 'trak' trees built in memory: sizes,
// sample-to-chunk, offsets, times, composition offsets, sync samples, and the
// failures of broken tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "failureOf.h"
#include "libraryFile.h"
#include "trakBuilder.h"

using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// Members are destroyed in reverse order, so the track goes first, then the atom tree it refers
// to, then the file. Reordering them would leave the track holding references to objects already
// gone.
struct Built {
    MP4File file;
    std::unique_ptr<MP4Atom> trak;
    std::unique_ptr<MP4Track> track;
};

// Lives on the heap because the track is given references to the file and the atom, whose
// addresses must stay the same when the result is handed back. The tree has to exist before the
// track, whose constructor checks the tables and throws on a tree it cannot use.
std::unique_ptr<Built> build(const TrakSpec& spec) {
    auto b = std::make_unique<Built>();
    b->trak = buildTrak(b->file, spec);
    b->track = std::make_unique<MP4Track>(b->file, *b->trak);
    return b;
}

}  // namespace

TEST(TrackTables, IdentityAndHeaderValues) {
    TrakSpec spec = smallSpec();
    spec.trackId = 7;
    spec.timeScale = 90000;
    spec.handler = "soun";
    auto b = build(spec);
    EXPECT_EQ(b->track->GetId(), 7u);
    EXPECT_STREQ(b->track->GetType(), "soun");
    EXPECT_EQ(b->track->GetTimeScale(), 90000u);
    // Compares addresses, not contents: the track must work on the very atom it was given, so that
    // edits through either one are seen by the other.
    EXPECT_EQ(&b->track->GetTrakAtom(), b->trak.get());
    // A longer type name is reduced to the four-character handler code, here "vide".
    b->track->SetType("video");
    EXPECT_STREQ(b->track->GetType(), "vide");
}

// Takes one required box out at a time and expects the constructor itself to throw. The box name
// is streamed into the check so that a failure tells which round broke.
TEST(TrackTables, MissingRequiredTablesMakeNoTrack) {
    for (const char* box : {"stco", "stts", "mdhd", "tkhd", "hdlr", "stsc", "stsz"}) {
        TrakSpec spec = smallSpec();
        spec.without = {box};
        // Chunk offsets may stand in either box, so both have to go before the track really lacks
        // an offset table.
        if (std::string(box) == "stco") spec.without.push_back("co64");
        MP4File file;
        auto trak = buildTrak(file, spec);
        EXPECT_EQ(failureOf([&] { MP4Track track(file, *trak); }), "invalid track") << box;
    }
    // A 'stz2' of a width without a size table.
    TrakSpec spec = smallSpec();
    spec.stz2 = true;
    // The other tests here use widths of 4, 8 and 16 bits. With 12 the box is present but no size
    // table can be found for it, which counts the same as a missing table.
    spec.fieldSize = 12;
    MP4File file;
    auto trak = buildTrak(file, spec);
    EXPECT_EQ(failureOf([&] { MP4Track track(file, *trak); }), "invalid track");
}

TEST(TrackTables, FixedAndCompactSampleSizes) {
    {
        TrakSpec spec;
        // One size for all samples and no list of sizes. Offsets then come from multiplication:
        // sample 3 starts after two samples, at 0 + 2 * 1000 = 2000.
        spec.fixedSize = 1000;
        spec.sampleCount = 3;
        spec.stsc = {{1, 3, 1}};
        spec.chunkOffsets = {0};
        spec.stts = {{3, 1}};
        auto b = build(spec);
        EXPECT_EQ(b->track->GetNumberOfSamples(), 3u);
        for (uint32_t id = 1; id <= 3; id++) EXPECT_EQ(b->track->GetSampleSize(id), 1000u);
        EXPECT_EQ(b->track->GetMaxSampleSize(), 1000u);
        EXPECT_EQ(b->track->GetTotalOfSampleSizes(), 3000u);
        EXPECT_EQ(b->track->GetSampleFileOffset(3), 2000u);
        EXPECT_EQ(b->track->GetChunkSize(1), 3000u);
    }
    // 4-bit sizes: 0x12, 0x30 hold the sizes 1, 2 and 3.
    {
        TrakSpec spec;
        spec.stz2 = true;
        // Two sizes share a byte, the earlier one in the high half. With an odd count the low half
        // of the last byte is padding, which must not be taken for a fourth sample.
        spec.fieldSize = 4;
        spec.sizes = {1, 2, 3};
        spec.stsc = {{1, 3, 1}};
        spec.chunkOffsets = {0};
        spec.stts = {{3, 1}};
        auto b = build(spec);
        EXPECT_EQ(b->track->GetNumberOfSamples(), 3u);
        EXPECT_EQ(b->track->GetSampleSize(1), 1u);
        EXPECT_EQ(b->track->GetSampleSize(2), 2u);
        EXPECT_EQ(b->track->GetSampleSize(3), 3u);
        EXPECT_EQ(b->track->GetMaxSampleSize(), 3u);
        EXPECT_EQ(b->track->GetTotalOfSampleSizes(), 6u);
        // The chunk starts at 0 and the samples before the third take 1 + 2 bytes.
        EXPECT_EQ(b->track->GetSampleFileOffset(3), 3u);
    }
    for (uint8_t bits : {uint8_t(8), uint8_t(16)}) {
        TrakSpec spec = smallSpec();
        spec.stz2 = true;
        spec.fieldSize = bits;
        // 200 and 255 would turn negative if a byte were read as signed, and 0 is a valid size.
        // The last value depends on the width: 65535 is the most 16 bits hold, while the 8-bit
        // round needs one that fits a byte.
        spec.sizes = {200, 1, 255, 7, 0, 9, 3, bits == 16 ? 65535u : 250u};
        auto b = build(spec);
        for (uint32_t id = 1; id <= 8; id++) EXPECT_EQ(b->track->GetSampleSize(id), spec.sizes[id - 1]) << id;
    }
}

TEST(TrackTables, UncompressedSoundCountsBytesPerFrame) {
    TrakSpec spec = smallSpec();
    spec.handler = "soun";
    // Two channels of 16 bits make 4 bytes per frame. The size table counts frames for such an
    // entry, so a stored 1024 means 1024 * 4 = 4096 bytes.
    spec.entries = {{"twos", 1, 2, 16}};
    spec.sizes = {1024, 1, 1, 1, 1, 1, 1, 1};
    auto b = build(spec);
    EXPECT_EQ(b->track->GetSampleSize(1), 4096u);
    // The first chunk starts at 100, so the second sample's offset shows that the scaled size, not
    // the stored one, is summed.
    EXPECT_EQ(b->track->GetSampleFileOffset(2), 100u + 4096u);

    // Any other entry keeps sizes in bytes; so does a 'sowt' of 4-bit samples.
    spec.entries = {{"sowt", 1, 2, 4}};
    EXPECT_EQ(build(spec)->track->GetSampleSize(1), 1024u);
    spec.entries = {{"mp4a", 1}};
    EXPECT_EQ(build(spec)->track->GetSampleSize(1), 1024u);
}

TEST(TrackTables, SampleToChunkRuns) {
    // firstChunk 1 with 3 samples per chunk, firstChunk 4 with 2: firstSample 1 and 10.
    TrakSpec spec;
    for (uint32_t i = 0; i < 16; i++) spec.sizes.push_back(100 + i);
    // The first run covers chunks 1 to 3, so it holds 3 * 3 = 9 samples and the next run begins
    // with sample 10. Chunks 4 to 7 could take 8 more, but only 7 samples are left, so the last
    // chunk is partly filled.
    spec.stsc = {{1, 3, 1}, {4, 2, 1}};
    spec.chunkOffsets = {1000, 2000, 3000, 4000, 5000, 6000, 7000};
    spec.stts = {{16, 10}};
    auto b = build(spec);
    MP4Track& t = *b->track;
    EXPECT_EQ(t.GetSampleStscIndex(9), 0u);
    EXPECT_EQ(t.GetSampleStscIndex(10), 1u);
    EXPECT_EQ(t.GetSampleFileOffset(10), 4000u);
    // Sample 11 is the second one in chunk 4, so it lies one sample size after the chunk's start:
    // 4000 + 109.
    EXPECT_EQ(t.GetSampleFileOffset(11), 4000u + t.GetSampleSize(10));
    EXPECT_EQ(t.GetSampleFileOffset(12), 5000u);
    EXPECT_EQ(t.GetChunkSize(4), t.GetSampleSize(10) + t.GetSampleSize(11));
    EXPECT_EQ(t.GetChunkSize(1), 100u + 101u + 102u);
    EXPECT_EQ(t.GetChunkStscIndex(3), 0u);
    EXPECT_EQ(t.GetChunkStscIndex(4), 1u);
    // Nine samples of 10 ticks come before chunk 4.
    EXPECT_EQ(t.GetChunkTime(4), 90u);
    EXPECT_EQ(t.GetNumberOfChunks(), 7u);
    // Chunk ids count from 1.
    EXPECT_EQ(failureOf([&] { t.GetChunkStscIndex(0); }), "assert failure: (chunkId)");
}

// Offsets asked for in any order (forwards, backwards, shuffled) agree with a
// plain computation from the tables, whatever the caches hold: chunks of a few
// samples, chunks of thousands (where far jumps go through running totals of
// the sizes), 4-bit sizes, and a size too large to read (4 bytes per stored
// unit), which fails the samples after it in its chunk only.
struct OffsetShape {
    const char* name;
    // Upper bounds for the random table: each entry draws its samples per chunk and its number of
    // chunks from 1 up to these.
    uint32_t maxPerChunk;
    uint32_t maxChunksPerEntry;
    bool stz2;
    bool oversized;
};

class TrackTablesOffsets : public testing::TestWithParam<OffsetShape> {};

TEST_P(TrackTablesOffsets, InAnyOrderMatchThePlainComputation) {
    const OffsetShape shape = GetParam();
    // A fixed seed gives the same tables and the same shuffle in each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    TrakSpec spec;
    spec.co64 = true;
    if (shape.stz2) spec.stz2 = true, spec.fieldSize = 4;
    uint32_t bytesPerUnit = 1;
    if (shape.oversized) {
        spec.handler = "soun";
        spec.entries = {TrakSpec::Entry{"twos", 1, 2, 16}};
        bytesPerUnit = 4;
    }
    // Starts beyond 32 bits, which is why the spec asks for 64-bit chunk offsets. A sum cut to 32
    // bits on the way would show at once.
    uint64_t pos = uint64_t(5) << 32;
    uint32_t chunk = 1;
    // Per sample: its offset, or nothing when an earlier sample of its chunk
    // cannot be read.
    std::vector<std::optional<uint64_t>> expected;
    // Whole entries are added until there are at least 12000 samples, so the final count is
    // usually a little higher. The checks below therefore use the track's own count.
    while (spec.sizes.size() < 12000) {
        const uint32_t perChunk = 1 + rng() % shape.maxPerChunk;
        const uint32_t chunks = 1 + rng() % shape.maxChunksPerEntry;
        spec.stsc.push_back({chunk, perChunk, 1});
        for (uint32_t c = 0; c < chunks; c++, chunk++) {
            pos += rng() % 50;  // gaps between chunks
            spec.chunkOffsets.push_back(pos);
            bool readable = true;
            for (uint32_t s = 0; s < perChunk; s++) {
                uint32_t size = rng() % (shape.stz2 ? 16 : 2000);
                // One oversized sample in the middle of the second chunk.
                if (shape.oversized && chunk == 2 && s == perChunk / 2) size = 0x50000000;
                spec.sizes.push_back(size);
                // Recorded before the size is judged: the oversized sample still has a known
                // start, and only the samples after it in the chunk lose theirs. At 4 bytes per
                // unit, 0x50000000 units are 0x140000000 bytes, past 32 bits. The next chunk
                // starts readable again because it has its own offset.
                expected.push_back(readable ? std::optional<uint64_t>(pos) : std::nullopt);
                if (uint64_t(size) * bytesPerUnit > UINT32_MAX) readable = false;
                pos += uint64_t(size) * bytesPerUnit;
            }
        }
    }
    spec.stts = {{uint32_t(spec.sizes.size()), 1}};
    auto b = build(spec);
    MP4Track& t = *b->track;
    const uint32_t n = t.GetNumberOfSamples();
    ASSERT_EQ(n, expected.size());

    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++) order[i] = i + 1;
    // The order carries over from pass to pass: ascending first, then reversed to descending, then
    // shuffled. All passes query the same track, so each one begins with whatever the previous one
    // left in its caches.
    for (int pass = 0; pass < 3; pass++) {
        if (pass == 1) std::reverse(order.begin(), order.end());
        if (pass == 2) std::shuffle(order.begin(), order.end(), rng);
        for (uint32_t id : order) {
            if (expected[id - 1])
                ASSERT_EQ(t.GetSampleFileOffset(id), *expected[id - 1]) << "sample " << id << " pass " << pass;
            else
                ASSERT_EQ(failureOf([&] { t.GetSampleFileOffset(id); }), "invalid sample size")
                    << "sample " << id << " pass " << pass;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrackTablesOffsets,
                         testing::Values(OffsetShape{"SmallChunks", 9, 4, false, false},
                                         OffsetShape{"LargeChunks", 3000, 2, false, false},
                                         OffsetShape{"LargeChunksOf4BitSizes", 3000, 2, true, false},
                                         OffsetShape{"OversizedSampleInALargeChunk", 3000, 1, false, true}),
                         [](const testing::TestParamInfo<OffsetShape>& info) { return info.param.name; });

TEST(TrackTables, DecodingTimes) {
    TrakSpec spec = smallSpec();
    spec.sizes.assign(15, 1);
    spec.stsc = {{1, 15, 1}};
    spec.chunkOffsets = {0};
    // Ten samples of 1001 ticks come first, so sample 11, the first of the second run, starts at
    // 10 * 1001 = 10010.
    spec.stts = {{10, 1001}, {5, 2002}};
    auto b = build(spec);
    MP4Track& t = *b->track;
    uint64_t start = 0, duration = 0;
    t.GetSampleTimes(11, &start, &duration);
    EXPECT_EQ(start, 10010u);
    EXPECT_EQ(duration, 2002u);
    EXPECT_EQ(failureOf([&] { t.GetSampleTimes(16, &start, &duration); }), "sample id out of range");
    EXPECT_EQ(failureOf([&] { t.GetSampleTimes(0, &start, &duration); }), "sample id out of range");

    uint64_t first = 0, again = 0;
    t.GetSampleTimes(12, &first, nullptr);
    // Both outputs may be null. This call moves the lookup on past sample 12, so that asking for
    // 12 again has to go backwards.
    t.GetSampleTimes(14, nullptr, nullptr);
    t.GetSampleTimes(12, &again, nullptr);
    EXPECT_EQ(first, again);
    // There is a fixed duration only while a single run covers the track; two runs with different
    // deltas give none.
    EXPECT_EQ(t.GetFixedSampleDuration(), MP4_NO_DURATION);

    // Times past 32 bits.
    spec.stts = {{100000, 90000}, {10, 1000}};
    spec.sizes.assign(100010, 1);
    spec.stsc = {{1, 100010, 1}};
    auto big = build(spec);
    big->track->GetSampleTimes(100001, &start, &duration);
    // 100000 * 90000 ticks, more than twice what 32 bits can hold.
    EXPECT_EQ(start, 9000000000u);
    EXPECT_EQ(duration, 1000u);

    spec.stts = {{100010, 512}};
    EXPECT_EQ(build(spec)->track->GetFixedSampleDuration(), 512u);
}

TEST(TrackTables, CompositionOffsets) {
    TrakSpec spec = smallSpec();
    EXPECT_EQ(build(spec)->track->GetSampleRenderingOffset(5), 0u);  // no ctts

    // Run-length pairs of count and offset: sample 1 has 80, samples 2 and 3 have 0, samples 4 to
    // 8 have 40.
    spec.ctts = std::vector<std::pair<uint32_t, uint32_t>>{{1, 80}, {2, 0}, {5, 40}};
    auto b = build(spec);
    MP4Track& t = *b->track;
    const uint64_t expected[] = {80, 0, 0, 40, 40, 40, 40, 40};
    for (uint32_t id = 1; id <= 8; id++) EXPECT_EQ(t.GetSampleRenderingOffset(id), expected[id - 1]) << id;
    // The same answers going backwards, where a lookup that only moves on from its last run would
    // go wrong.
    for (uint32_t id = 8; id >= 1; id--) EXPECT_EQ(t.GetSampleRenderingOffset(id), expected[id - 1]) << id;
    MP4SampleNumber firstId = 0;
    // Sample 3 lies in the second run, index 1, and that run starts with sample 2.
    EXPECT_EQ(t.GetSampleCttsIndex(3, &firstId), 1u);
    EXPECT_EQ(firstId, 2u);
    EXPECT_EQ(failureOf([&] { t.GetSampleRenderingOffset(9); }), "sample id out of range");

    // The offsets of a version-0 table are unsigned; those of a version-1
    // table signed (a negative one in two's complement).
    spec.ctts = std::vector<std::pair<uint32_t, uint32_t>>{{8, uint32_t(-1001)}};
    EXPECT_EQ(build(spec)->track->GetSampleRenderingOffset(1), 0xFFFFFFFFu - 1000u);
    {
        auto b1 = std::make_unique<Built>();
        b1->trak = buildTrak(b1->file, spec);
        // The version is changed between building the tree and making the track, which is why this
        // case does not go through build().
        b1->trak->FindAtom("trak.mdia.minf.stbl.ctts")->SetVersion(1);
        b1->track = std::make_unique<MP4Track>(b1->file, *b1->trak);
        // The unsigned result carries the sign through all 64 bits, so a plain cast gives the
        // negative offset back.
        EXPECT_EQ(static_cast<int64_t>(b1->track->GetSampleRenderingOffset(8)), -1001);
    }
}

TEST(TrackTables, SyncSamples) {
    TrakSpec spec = smallSpec();
    {
        auto b = build(spec);  // no stss: every sample
        EXPECT_TRUE(b->track->IsSyncSample(3));
        EXPECT_EQ(b->track->GetNextSyncSample(5), 5u);
    }
    // The ids run past the eight samples of the small track on purpose: the sync queries answer
    // from this table alone.
    spec.stss = std::vector<uint32_t>{1, 31, 61};
    {
        auto b = build(spec);
        MP4Track& t = *b->track;
        EXPECT_TRUE(t.IsSyncSample(31));
        EXPECT_TRUE(t.IsSyncSample(1));
        EXPECT_TRUE(t.IsSyncSample(61));
        EXPECT_FALSE(t.IsSyncSample(30));
        EXPECT_FALSE(t.IsSyncSample(62));
        EXPECT_EQ(t.GetNextSyncSample(32), 61u);
        // 0 means that no sync sample follows, which is unambiguous because sample ids start at 1.
        EXPECT_EQ(t.GetNextSyncSample(62), 0u);
        // The search includes the sample asked for.
        EXPECT_EQ(t.GetNextSyncSample(31), 31u);
    }
    spec.stss = std::vector<uint32_t>{5, 9};
    EXPECT_FALSE(build(spec)->track->IsSyncSample(1));
    // A table that is present but empty means no sync samples at all, the opposite of a missing
    // table, where each sample is one.
    spec.stss = std::vector<uint32_t>{};
    EXPECT_FALSE(build(spec)->track->IsSyncSample(1));
}

// Broken sample-to-chunk tables fail clearly, never with a division by zero or
// a read outside a table.
TEST(TrackTables, BrokenSampleToChunkTablesFail) {
    struct Case {
        const char* what;
        std::vector<TrakSpec::Stsc> stsc;
        uint32_t sampleId;  // the sample whose offset is asked for; 0: the size of chunk 2
    };
    // The wrapping case: chunks 1 and 2 with 0x80000000 samples each add up to 2^32, so in 32 bits
    // the second run would seem to start at sample 1 again. A repeated firstChunk leaves its run
    // no chunks, and one going back would give it a negative number of them.
    const Case cases[] = {
        {"samplesPerChunk 0", {{1, 0, 1}}, 1},
        {"samplesPerChunk 0 in a later run", {{1, 3, 1}, {2, 0, 1}, {3, 2, 1}}, 0},
        {"firstChunk 0", {{0, 3, 1}}, 1},
        {"firstChunk going back", {{1, 3, 1}, {3, 2, 1}, {2, 2, 1}}, 8},
        {"firstChunk repeated", {{1, 3, 1}, {1, 2, 1}}, 2},
        {"more chunks than the offset table", {{1, 1, 1}}, 5},
        {"runs whose first samples wrap", {{1, 0x80000000, 1}, {3, 1, 1}}, 3},
        {"a run longer than the samples", {{1, 0xFFFFFFFF, 1}, {3, 1, 1}}, 0},
    };
    for (const Case& c : cases) {
        TrakSpec spec = smallSpec();
        spec.stsc = c.stsc;
        // Making the track succeeds even with these entries; the failure is expected from the
        // lookup that needs them.
        auto b = build(spec);
        MP4Track& t = *b->track;
        // 0 is no valid sample id, so it can stand for the chunk query.
        if (c.sampleId)
            EXPECT_EQ(failureOf([&] { t.GetSampleFileOffset(c.sampleId); }), "invalid stsc entry") << c.what;
        else
            EXPECT_EQ(failureOf([&] { t.GetChunkSize(2); }), "invalid stsc entry") << c.what;
    }

    // Chunk queries over samplesPerChunk 0 and over runs that claim more
    // samples than the track has.
    TrakSpec spec = smallSpec();
    spec.stsc = {{1, 0, 1}};
    auto zero = build(spec);
    EXPECT_EQ(failureOf([&] { zero->track->GetChunkSize(1); }), "invalid stsc entry");
    EXPECT_EQ(failureOf([&] { zero->track->GetChunkTime(2); }), "invalid stsc entry");

    // Chunks 1 and 2 hold samples 1 to 6, and chunk 3 claims a million where two are left. Only
    // the query that touches the bad run fails; chunk 2 still adds up samples 4 to 6.
    spec.stsc = {{1, 3, 1}, {3, 1000000, 1}};
    auto longRun = build(spec);
    EXPECT_EQ(failureOf([&] { longRun->track->GetChunkSize(3); }), "invalid stsc entry");
    EXPECT_EQ(longRun->track->GetChunkSize(2), 13u + 14u + 15u);

    spec.stsc = {};
    auto empty = build(spec);
    EXPECT_EQ(failureOf([&] { empty->track->GetSampleFileOffset(1); }), "No data chunks exist");
    EXPECT_EQ(failureOf([&] { empty->track->GetChunkSize(1); }), "assert failure: (numStscs > 0)");
}

// Size and sample tables that disagree with their counts fail in the lookup
// instead of reading past a table.
TEST(TrackTables, CountsThatDisagreeWithTheTablesFail) {
    TrakSpec spec = smallSpec();
    auto b = build(spec);
    // Only some failure is required here, so the wording for an id outside the size table is left
    // open.
    EXPECT_NE(failureOf([&] { b->track->GetSampleSize(9); }), "");
    EXPECT_NE(failureOf([&] { b->track->GetSampleSize(0); }), "");
    EXPECT_EQ(failureOf([&] { b->track->GetSampleFileOffset(9); }), "invalid stsc entry");

    // A sound entry whose unit would make sizes overflow 32 bits.
    spec.entries = {{"twos", 1, 65535, 65535}};
    spec.sizes = {0xFFFF, 1, 1, 1, 1, 1, 1, 1};
    auto huge = build(spec);
    EXPECT_EQ(failureOf([&] { huge->track->GetSampleSize(1); }), "invalid sample size");
}
