// Reading frames from hand-built files: lacing, times, key flags, masks, damage
// and seeking back to the start.
#include <gtest/gtest.h>

#include "MatroskaFile.h"
#include "matroskaTestSupport.h"

using namespace kelvane::test;
using namespace kelvane::test::ebml;
using namespace kelvane::mkv;

namespace {

Bytes oneTrack(const Bytes& clusters, const Bytes& trackExtra = {}, uint64_t type = 2) {
    return file({info(), tracks({track(1, type, "A_TEST", trackExtra)}), clusters});
}

}  // namespace

TEST(MatroskaFrames, XiphLacing) {
    // sizes 300 (255, 45), 255 (255, 0) and the rest (7)
    Bytes lace = cat({Bytes{2, 255, 45, 255, 0}, ramp(300 + 255 + 7, 0)});
    MemoryMatroska m(oneTrack(cluster(0, {simpleBlock(1, 0, 0x80 | 0x02, lace)})));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size, 300u);
    EXPECT_EQ(frames[1].size, 255u);
    EXPECT_EQ(frames[2].size, 7u);
    EXPECT_EQ(frames[1].pos, frames[0].pos + 300);
    EXPECT_EQ(frames[2].pos, frames[1].pos + 255);
    EXPECT_EQ(m.stream.data[frames[1].pos], uint8_t(300));
    EXPECT_EQ(frames[0].flags & FRAME_UNKNOWN_START, 0u);
    EXPECT_NE(frames[1].flags & FRAME_UNKNOWN_START, 0u);
}

TEST(MatroskaFrames, EbmlLacing) {
    // three frames: 10, 10 + 3 = 13, rest 5; a count of one takes the whole block
    Bytes three = cat({Bytes{2}, vint(10), Bytes{uint8_t(0x80 | (63 + 3))}, ramp(28, 0)});
    Bytes one = cat({Bytes{0}, ramp(9, 0)});
    MemoryMatroska m(
        oneTrack(cluster(0, {simpleBlock(1, 0, 0x80 | 0x06, three), simpleBlock(1, 10, 0x80 | 0x06, one)})));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].size, 10u);
    EXPECT_EQ(frames[1].size, 13u);
    EXPECT_EQ(frames[2].size, 5u);
    EXPECT_EQ(frames[3].size, 9u);
}

TEST(MatroskaFrames, FixedLacingSpacedByDefaultDuration) {
    const uint64_t dd = 21'333'333;
    MemoryMatroska m(
        oneTrack(cluster(100, {simpleBlock(1, 0, 0x80 | 0x04, cat({Bytes{3}, ramp(40, 0)}))}), u(0x23E383, dd)));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(frames[k].size, 10u);
        EXPECT_EQ(frames[k].start, k * dd);
        EXPECT_EQ(frames[k].end, (k + 1) * dd);
        EXPECT_EQ(frames[k].flags & (FRAME_UNKNOWN_START | FRAME_UNKNOWN_END), 0u);
        EXPECT_TRUE(frames[k].key());
    }
}

// A laced block whose sizes do not fit it is dropped alone: the blocks after
// it in its cluster and the next cluster are read, and the parser keeps the
// block's track and time for the caller to tell.
TEST(MatroskaFrames, HostileLacesDropTheirBlockAlone) {
    struct Case {
        const char* name;
        uint8_t lacing;
        Bytes data;
    };
    const Case cases[] = {
        {"Xiph sizes beyond the block", 0x02, cat({Bytes{1, 200}, ramp(50, 0)})},
        {"Xiph count of 256", 0x02, cat({Bytes{255}, Bytes(40, 255), ramp(30, 0)})},
        {"fixed, more frames than bytes", 0x04, cat({Bytes{255}, ramp(10, 0)})},
        {"fixed, frames that do not divide the data", 0x04, cat({Bytes{3}, ramp(42, 0)})},
        {"EBML size going negative", 0x06, cat({Bytes{2}, vint(4), Bytes{uint8_t(0x80 | 0)}, ramp(20, 0)})},
        {"EBML size of a zero byte", 0x06, cat({Bytes{255}, Bytes(30, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMatroska m(oneTrack(
            cat({cluster(0, {simpleBlock(1, 0, 0x80, Bytes(3, 9)), simpleBlock(1, 20, uint8_t(0x80 | c.lacing), c.data),
                             simpleBlock(1, 40, 0x80, Bytes(4, 9))}),
                 cluster(100, {simpleBlock(1, 0, 0x80, Bytes(5, 9))})})));
        ASSERT_NE(m.mf, nullptr) << m.error;
        const auto frames = readAll(m.mf);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].size, 3u);
        EXPECT_EQ(frames[1].start, 40'000'000u);
        EXPECT_EQ(frames[2].start, 100'000'000u);
        DamageSummary summary{1, 0, 0};
        const std::vector<Damage> damage = mkv_TakeDamage(m.mf, &summary);
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0].kind, Damage::BadLace);
        EXPECT_EQ(damage[0].track, 0u);
        EXPECT_EQ(damage[0].time, 20'000'000u);
        EXPECT_EQ(summary.untold, 0u);
        EXPECT_TRUE(mkv_TakeDamage(m.mf).empty());
        EXPECT_FALSE(mkv_EndsInsideACluster(m.mf));
    }
}

TEST(MatroskaFrames, KeyFlagsAndDurations) {
    Bytes group = el(0xA0, cat({block(1, 40, 0, ramp(4, 0)), u(0xFB, 1), u(0x9B, 20)}));
    Bytes keyGroup = el(0xA0, cat({u(0x9B, 30), block(1, 80, 0, ramp(4, 0))}));
    MemoryMatroska m(oneTrack(
        cluster(0, {simpleBlock(1, 0, 0x80, ramp(3, 0)), group, keyGroup, simpleBlock(1, 120, 0x00, ramp(3, 0))}), {},
        1));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[0].key());
    EXPECT_FALSE(frames[1].key());
    EXPECT_EQ(frames[1].end, 60'000'000u);
    EXPECT_EQ(frames[1].flags & FRAME_UNKNOWN_END, 0u);
    EXPECT_TRUE(frames[2].key());
    EXPECT_EQ(frames[2].end, 110'000'000u);
    EXPECT_FALSE(frames[3].key());
    EXPECT_NE(frames[3].flags & FRAME_UNKNOWN_END, 0u);
}

TEST(MatroskaFrames, NegativeTimesClampToZero) {
    // the first block sets the time base; a later block 40 ms before it starts at 0, not at 40 ms
    MemoryMatroska m(oneTrack(cluster(1000, {simpleBlock(1, 0, 0x80, ramp(3, 0)), simpleBlock(1, -40, 0x80, ramp(3, 0)),
                                             simpleBlock(1, 40, 0x80, ramp(3, 0))})));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].start, 0u);
    EXPECT_EQ(frames[1].start, 0u);
    EXPECT_EQ(frames[2].start, 40'000'000u);
}

TEST(MatroskaFrames, TimecodeScalesAreHonoured) {
    // 100 us per tick, and a track timecode scale of 2.0
    MemoryMatroska m(file({info(100000), tracks({track(1, 2, "A_TEST", f8(0x23314F, 2.0))}),
                           cluster(10, {simpleBlock(1, 0, 0x80, ramp(2, 0)), simpleBlock(1, 5, 0x80, ramp(2, 0))})}));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, 5u * 100000 * 2);
}

TEST(MatroskaFrames, MasksAndOrderAcrossTracks) {
    Bytes f = file({info(), tracks({track(1, 1, "V_TEST"), track(2, 2, "A_TEST")}),
                    cluster(0, {simpleBlock(2, 0, 0x80, ramp(2, 0)), simpleBlock(1, 0, 0x80, ramp(3, 0)),
                                simpleBlock(2, 1000, 0x80, ramp(4, 0)), simpleBlock(1, 1000, 0x80, ramp(5, 0))})});
    {
        MemoryMatroska m(f);
        ASSERT_NE(m.mf, nullptr) << m.error;
        auto frames = readAll(m.mf);
        ASSERT_EQ(frames.size(), 4u);
        // equal times: the lower track index first
        EXPECT_EQ(frames[0].track, 0u);
        EXPECT_EQ(frames[1].track, 1u);
        EXPECT_EQ(frames[2].track, 0u);
        EXPECT_EQ(frames[2].start, 1000'000'000u);
    }
    {
        MemoryMatroska m(f);
        auto frames = readAll(m.mf, 1);
        ASSERT_EQ(frames.size(), 2u);
        for (const Frame& fr : frames) EXPECT_EQ(fr.track, 1u);
    }
    {
        MemoryMatroska m(f);
        mkv_SetTrackMask(m.mf, 2);
        auto frames = readAll(m.mf);
        ASSERT_EQ(frames.size(), 2u);
        for (const Frame& fr : frames) EXPECT_EQ(fr.track, 0u);
    }
}

TEST(MatroskaFrames, TruncatedClusterGivesEveryCompleteFrame) {
    Bytes f = oneTrack(cat({cluster(0, {simpleBlock(1, 0, 0x80, ramp(100, 0)), simpleBlock(1, 20, 0x80, ramp(100, 1)),
                                        simpleBlock(1, 40, 0x80, ramp(100, 2))})}));
    // cut inside the third block's data
    f.erase(f.end() - 50, f.end());
    MemoryMatroska m(f);
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, 20'000'000u);
    Frame extra;
    EXPECT_EQ(mkv_ReadFrame(m.mf, 0, &extra.track, &extra.start, &extra.end, &extra.pos, &extra.size, &extra.flags),
              -1);
    EXPECT_TRUE(mkv_EndsInsideACluster(m.mf));
}

TEST(MatroskaFrames, OnlyAFileCutInsideAClusterOrABlockEndsInsideOne) {
    const Bytes blocks[] = {simpleBlock(1, 0, 0x80, ramp(100, 0)), simpleBlock(1, 20, 0x80, ramp(100, 1))};
    const Bytes whole = oneTrack(cat({cluster(0, {blocks[0], blocks[1]})}));
    struct Case {
        Bytes file;
        size_t frames;
        bool inside;
    };
    const Case cases[] = {
        {whole, 2, false},
        // Between the blocks: the cluster says it goes on.
        {Bytes(whole.begin(), whole.end() - long(blocks[1].size())), 1, true},
        // Inside the first block's header.
        {Bytes(whole.begin(), whole.end() - long(blocks[1].size() + blocks[0].size() - 3)), 0, true},
        // A cluster of unknown size ends with the file after any block.
        {oneTrack(elUnknown(0x1F43B675, cat({el(0xE7, {0}), blocks[0]}))), 1, false},
        // Cut after the last cluster, inside what follows it.
        {oneTrack(cat({cluster(0, {blocks[0], blocks[1]}), Bytes{0x1C, 0x53, 0xBB, 0x6B, 0x88}})), 2, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        MemoryMatroska m(cases[i].file);
        ASSERT_NE(m.mf, nullptr) << i << m.error;
        EXPECT_EQ(readAll(m.mf).size(), cases[i].frames) << i;
        EXPECT_EQ(mkv_EndsInsideACluster(m.mf), cases[i].inside) << i;
    }
}

// Damage that reads as no element is skipped up to the next cluster, and
// kept as such: from the last block read before it to that cluster's time.
// Damage after the last cluster loses the rest; a file without damage has none.
TEST(MatroskaFrames, GarbageBetweenClustersResyncsToTheNextCluster) {
    Bytes first = cluster(0, {simpleBlock(1, 0, 0x80, ramp(10, 0))});
    Bytes second = cluster(1000, {simpleBlock(1, 0, 0x80, ramp(11, 0)), simpleBlock(1, 20, 0x80, ramp(12, 0))});
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0x55), uint8_t(0xFF), uint8_t(0x1F)}) {
        MemoryMatroska m(oneTrack(cat({first, Bytes(100, fill), second})));
        ASSERT_NE(m.mf, nullptr) << m.error;
        auto frames = readAll(m.mf);
        ASSERT_EQ(frames.size(), 3u) << int(fill);
        EXPECT_EQ(frames[1].start, 1000'000'000u);
        EXPECT_EQ(frames[2].size, 12u);
        const std::vector<Damage> damage = mkv_TakeDamage(m.mf);
        ASSERT_EQ(damage.size(), 1u) << int(fill);
        EXPECT_EQ(damage[0].kind, Damage::Skipped);
        EXPECT_EQ(damage[0].time, 0u);
        EXPECT_EQ(damage[0].resumePosition, m.stream.data.size() - second.size());
        EXPECT_EQ(damage[0].resumeTime, 1000'000'000u);
    }
    MemoryMatroska after(oneTrack(cat({first, second, Bytes(100, 0x00)})));
    ASSERT_NE(after.mf, nullptr) << after.error;
    EXPECT_EQ(readAll(after.mf).size(), 3u);
    std::vector<Damage> damage = mkv_TakeDamage(after.mf);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].time, 1020'000'000u);
    EXPECT_EQ(damage[0].resumePosition, ~uint64_t(0));

    // Cues after the clusters, however large, are no damage.
    const Bytes cues = el(0x1C53BB6B, Bytes(0x500000, 0xEC));
    MemoryMatroska whole(oneTrack(cat({first, second, cues})));
    ASSERT_NE(whole.mf, nullptr) << whole.error;
    EXPECT_EQ(readAll(whole.mf).size(), 3u);
    EXPECT_TRUE(mkv_TakeDamage(whole.mf).empty());
}

// Damage met before the first block of a cluster lies after that cluster's
// start, never after a block read before a seek back to the start (a second
// pass met it at the last time of the first); damage that takes the
// cluster's own time with it lies at no time known.
TEST(MatroskaFrames, DamageBeforeAClustersFirstBlockLiesAtTheClusterStart) {
    const Bytes garbage(20, 0x55);
    const Bytes later = cluster(1000, {simpleBlock(1, 0, 0x80, ramp(11, 0)), simpleBlock(1, 20, 0x80, ramp(12, 0))});
    const Bytes first = cluster(0, {simpleBlock(1, 0, 0x80, ramp(10, 0))});
    struct Case {
        const char* name;
        Bytes clusters;
        uint64_t time;
    };
    const Case cases[] = {
        {"at the film's start", cat({cluster(0, {garbage, simpleBlock(1, 0, 0x80, ramp(10, 0))}), later}), 0},
        {"in a later cluster", cat({first, cluster(500, {garbage, simpleBlock(1, 0, 0x80, ramp(10, 0))}), later}),
         500'000'000},
        {"before the cluster's time", cat({el(0x1F43B675, cat({garbage, u(0xE7, 0)})), later}), ~uint64_t(0)},
    };
    for (const Case& c : cases) {
        MemoryMatroska m(oneTrack(c.clusters));
        ASSERT_NE(m.mf, nullptr) << c.name << m.error;
        // Read to the end, then again from the start.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(c.name) + (pass ? ", read again" : ""));
            EXPECT_FALSE(readAll(m.mf).empty());
            const std::vector<Damage> damage = mkv_TakeDamage(m.mf);
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(damage[0].kind, Damage::Skipped);
            EXPECT_EQ(damage[0].time, c.time);
            EXPECT_EQ(damage[0].resumeTime, 1000'000'000u);
            mkv_Seek(m.mf, 0, 0);
        }
    }
}

// A first cluster whose id is gone (zeros, or bytes that read as another
// element too large for the file) is damage like any other: the reading
// starts where it stood, steps over it to the next cluster and keeps it,
// at no time known (the cluster's own time went with it), also when read
// again from the start. Before, the file did not open, or gave no frame. An
// element no segment has before its clusters is no such damage.
TEST(MatroskaFrames, AFirstClusterWhoseIdIsGoneIsSteppedOverToTheNext) {
    const Bytes first = cluster(0, {simpleBlock(1, 0, 0x80, ramp(10, 0))});
    const Bytes second = cluster(1000, {simpleBlock(1, 0, 0x80, ramp(11, 0)), simpleBlock(1, 20, 0x80, ramp(12, 0))});
    for (const uint8_t fill : {uint8_t(0x00), uint8_t(0x55)}) {
        SCOPED_TRACE(int(fill));
        Bytes bytes = oneTrack(cat({first, second}));
        const size_t at = bytes.size() - second.size() - first.size();
        ASSERT_EQ(Bytes(bytes.begin() + long(at), bytes.begin() + long(at + 4)), (Bytes{0x1F, 0x43, 0xB6, 0x75}));
        std::fill_n(bytes.begin() + long(at), 4, fill);
        MemoryMatroska m(bytes);
        ASSERT_NE(m.mf, nullptr) << m.error;
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<Frame> frames = readAll(m.mf);
            ASSERT_EQ(frames.size(), 2u) << pass;
            EXPECT_EQ(frames[0].start, 1000'000'000u);
            EXPECT_EQ(frames[1].size, 12u);
            const std::vector<Damage> damage = mkv_TakeDamage(m.mf);
            ASSERT_EQ(damage.size(), 1u) << pass;
            EXPECT_EQ(damage[0].kind, Damage::Skipped);
            EXPECT_EQ(damage[0].time, ~uint64_t(0));
            EXPECT_EQ(damage[0].position, at);
            EXPECT_EQ(damage[0].resumePosition, at + first.size());
            EXPECT_EQ(damage[0].resumeTime, 1000'000'000u);
            EXPECT_EQ(damage[0].bytes, first.size());
            mkv_Seek(m.mf, 0, 0);
        }
    }
    // An element of an id no segment part has, before the clusters, is no damage.
    MemoryMatroska unknown(oneTrack(cat({el(0x1A2B3C4D, Bytes(40, 0x55)), first, second})));
    ASSERT_NE(unknown.mf, nullptr) << unknown.error;
    EXPECT_EQ(readAll(unknown.mf).size(), 3u);
    EXPECT_TRUE(mkv_TakeDamage(unknown.mf).empty());
}

// An input that stops giving what it held at the opening (a file cut while it
// is read) is no damage to step over: reading ends, frames of the bytes it no
// longer holds cannot be read, and mkv_InputFailure says where it failed.
TEST(MatroskaFrames, AnInputCutAfterTheOpeningFails) {
    std::vector<Bytes> clusters;
    for (int16_t k = 0; k < 8; ++k)
        clusters.push_back(cluster(uint64_t(k) * 1000, {simpleBlock(1, 0, 0x80, ramp(3000, uint8_t(k)))}));
    const Bytes f = oneTrack(
        cat({clusters[0], clusters[1], clusters[2], clusters[3], clusters[4], clusters[5], clusters[6], clusters[7]}));
    MemoryMatroska m(f);
    ASSERT_NE(m.mf, nullptr) << m.error;
    EXPECT_EQ(mkv_InputFailure(m.mf), "");
    const size_t cut = f.size() / 2;
    m.stream.data.resize(cut);
    const auto frames = readAll(m.mf);
    EXPECT_LT(frames.size(), 8u);
    EXPECT_NE(mkv_InputFailure(m.mf).find("short of the " + std::to_string(f.size()) + " bytes"), std::string::npos)
        << mkv_InputFailure(m.mf);
    EXPECT_TRUE(mkv_TakeDamage(m.mf).empty());
    // A frame read before the cut whose bytes lay past it.
    MemoryMatroska whole(f);
    ASSERT_NE(whole.mf, nullptr) << whole.error;
    const auto all = readAll(whole.mf);
    ASSERT_EQ(all.size(), 8u);
    whole.stream.data.resize(cut);
    std::vector<uint8_t> data;
    std::string err;
    EXPECT_FALSE(mkv_ReadFrameData(whole.mf, 0, all[7].pos, all[7].size, data, err));
    EXPECT_NE(mkv_InputFailure(whole.mf), "");
}

TEST(MatroskaFrames, SeekToZeroStartsAgain) {
    MemoryMatroska m(oneTrack(cat(
        {cluster(0, {simpleBlock(1, 0, 0x80, ramp(10, 0))}), cluster(1000, {simpleBlock(1, 0, 0x80, ramp(11, 0))})})));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto once = readAll(m.mf);
    ASSERT_EQ(once.size(), 2u);
    mkv_Seek(m.mf, 0, 0);
    auto again = readAll(m.mf);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].pos, once[0].pos);
}

TEST(MatroskaFrames, FrameDataComesBackAsTheCodecWroteIt) {
    // zlib frames are inflated and stripped header bytes put back, for every kind of
    // track; an encoding that names no compression leaves the frames as they are
    const Bytes plain = helloText();
    Bytes f = encodedTracksFile();
    MemoryMatroska m(f);
    ASSERT_NE(m.mf, nullptr) << m.error;
    EXPECT_FALSE(mkv_GetTrackInfo(m.mf, 2)->CompressionEnabled);
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 3u);
    for (const Frame& fr : frames) {
        std::vector<uint8_t> data;
        std::string err;
        ASSERT_TRUE(mkv_ReadFrameData(m.mf, fr.track, fr.pos, fr.size, data, err)) << err;
        EXPECT_EQ(data, plain) << "track " << fr.track;
        // the same into the caller's memory, asked for once at the frame's
        // size and written over whole
        std::vector<uint8_t> given;
        int asked = 0;
        const auto room = [&](size_t n) {
            ++asked;
            given.assign(n, 0xEE);
            return given.data();
        };
        ASSERT_TRUE(mkv_ReadFrameData(m.mf, fr.track, fr.pos, fr.size, room, err)) << err;
        EXPECT_EQ(given, plain) << "track " << fr.track;
        EXPECT_EQ(asked, 1) << "track " << fr.track;
    }
    // a zlib frame whose size the caller knows is inflated once: its stored
    // bytes are read once, instead of twice (to count, then to fill)
    std::vector<uint8_t> data;
    std::string err;
    const auto read = [&](std::optional<uint64_t> known) {
        const uint64_t before = m.stream.given;
        EXPECT_TRUE(mkv_ReadFrameData(
            m.mf, 0, frames[0].pos, frames[0].size, [&](size_t n) { return (data.resize(n), data.data()); }, err,
            MAX_FRAME_DATA, known))
            << err;
        EXPECT_EQ(data, plain);
        return m.stream.given - before;
    };
    EXPECT_EQ(read(plain.size()), frames[0].size);
    EXPECT_EQ(read(std::nullopt), 2 * frames[0].size);
    // damaged zlib data is an error, not a corrupt sample, as is a zlib
    // stream cut before its end; so is a plain frame the file holds only part
    // of, whichever way it is read
    EXPECT_FALSE(mkv_ReadFrameData(m.mf, 0, frames[2].pos, frames[2].size, data, err));
    EXPECT_EQ(err, "ZLib error.");
    err.clear();
    EXPECT_FALSE(mkv_ReadFrameData(m.mf, 0, frames[0].pos, frames[0].size - 4, data, err));
    EXPECT_EQ(err, "ZLib error.");
    const uint64_t cut = f.size() - 2;
    EXPECT_FALSE(mkv_ReadFrameData(m.mf, 2, cut, 10, data, err));
    EXPECT_EQ(err, "Frame lies beyond the end of the file");
    err.clear();
    EXPECT_FALSE(mkv_ReadFrameData(
        m.mf, 2, cut, 10, [&](size_t n) { return (data.resize(n), data.data()); }, err));
    EXPECT_EQ(err, "Frame lies beyond the end of the file");
}

// ---- files made by mkvmerge and ffmpeg, checked against ffprobe ----

#include <cmath>
#include <map>
#include <sstream>

#include "StdIoStream.h"
#include "testsupport.h"

namespace {

// One frame as an independent reader sees it.
struct Packet {
    int64_t ptsNs = 0;
    bool havePts = false;
    uint32_t size = 0;
    bool key = false;
};

std::string field(const std::string& line, const std::string& key) {
    std::string k = "|" + key + "=";
    size_t at = line.find(k);
    if (at == std::string::npos) return "";
    size_t start = at + k.size();
    return line.substr(start, line.find('|', start) - start);
}

// ffprobe's packets per stream, in file order, with the pts of the first packet in the file.
std::map<int, std::vector<Packet>> probePackets(const std::string& path, int64_t* firstPtsNs) {
    auto r = kelvane::test::run(
        "ffprobe -v error -show_entries packet=stream_index,pts,size,flags:stream=index,time_base "
        "-of compact=nk=0 " +
        kelvane::test::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<int, std::pair<int64_t, int64_t>> timeBase;
    std::map<int, int64_t> delay;  // ffmpeg moves audio with a codec delay (Opus) back by it
    // the codec delays as mkvinfo reads them, per track in order
    std::map<int, int64_t> codecDelay;
    {
        auto info = kelvane::test::run("mkvinfo -v -v " + kelvane::test::quote(path));
        std::istringstream lines(info.out);
        int track = -1;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("| + Track", 0) == 0 && line.rfind("| + Track ", 0) == 0 &&
                line.find("number") == std::string::npos)
                ++track;
            size_t at = line.find("Codec-inherent delay: ");
            if (at != std::string::npos && track >= 0) {
                int h, m, sec;
                long long ns;
                if (std::sscanf(line.c_str() + at + 22, "%d:%d:%d.%lld", &h, &m, &sec, &ns) == 4)
                    codecDelay[track] = ((int64_t(h) * 60 + m) * 60 + sec) * 1000000000 + ns;
            }
        }
    }
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("stream|", 0) == 0) {
            std::string tb = field(line, "time_base");
            int index = std::stoi(field(line, "index"));
            int64_t num = std::stoll(tb.substr(0, tb.find('/'))), den = std::stoll(tb.substr(tb.find('/') + 1));
            timeBase[index] = {num, den};
            if (codecDelay.count(index)) {
                // in whole time-base units, rounded as the demuxer rounds it
                double ticks = double(codecDelay[index]) * double(den) / (1e9 * double(num));
                delay[index] = int64_t(std::llround(ticks)) * num * 1000000000 / den;
            }
        } else if (line.rfind("packet|", 0) == 0) {
            lines.emplace_back(std::stoi(field(line, "stream_index")), line);
        }
    }
    std::map<int, std::vector<Packet>> out;
    bool first = true;
    for (const auto& [stream, line] : lines) {
        Packet p;
        std::string pts = field(line, "pts");
        auto [num, den] = timeBase[stream];
        if (pts != "N/A" && !pts.empty()) {
            p.havePts = true;
            p.ptsNs = int64_t((__int128(std::stoll(pts)) * num * 1000000000) / den) + delay[stream];
        }
        if (first && p.havePts) {
            *firstPtsNs = p.ptsNs;
            first = false;
        }
        p.size = uint32_t(std::stoul(field(line, "size")));
        p.key = field(line, "flags").find('K') != std::string::npos;
        out[stream].push_back(p);
    }
    return out;
}

// The parser's frames per track, with the sizes of their bytes as the codec gets them.
std::map<int, std::vector<Frame>> parserFrames(const std::string& path, unsigned* numTracks) {
    StdIoStream stream;
    MatroskaFile* mf = openMatroskaFile(path, stream);
    EXPECT_NE(mf, nullptr);
    std::map<int, std::vector<Frame>> out;
    if (!mf) return out;
    *numTracks = mkv_GetNumTracks(mf);
    std::vector<uint8_t> data;
    std::string err;
    for (Frame f : readAll(mf)) {
        if (f.flags & FRAME_STREAM_MASK) continue;  // block additions are no frames
        EXPECT_TRUE(mkv_ReadFrameData(mf, f.track, f.pos, f.size, data, err)) << err;
        f.size = uint32_t(data.size());
        out[int(f.track)].push_back(f);
    }
    mkv_Close(mf);
    return out;
}

struct MadeFile {
    const char* name;
    std::string recipe;
    int64_t ptsToleranceNs;  // laced frames: ffprobe rounds their times to the timecode unit
};

std::string avSource(const std::string& video, const std::string& audio, const std::string& more = "") {
    return "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i sine=f=440:d=2 " + more +
           " -c:v " + video + " -g 12 -c:a " + audio + " ";
}

std::vector<MadeFile> madeFiles() {
    const std::string srt = kelvane::test::quote(kelvane::test::dataDir() + "/subtitles.srt");
    const std::string h264Aac = avSource("libx264", "aac -b:a 32k", "-i " + srt) + " -c:s srt -map 0 -map 1 -map 2";
    const std::string chapters =
        "printf 'CHAPTER01=00:00:00.000\\nCHAPTER01NAME=Opening\\nCHAPTER02=00:00:01.000\\nCHAPTER02NAME=Middle\\n' > {out}.ch.txt && "
        "printf '<?xml version=\"1.0\"?>\\n<Tags><Tag><Simple><Name>TITLE</Name><String>Kelvane</String></Simple></Tag></Tags>\\n' > {out}.tags.xml && "
        "printf 'attached' > {out}.att.txt && ";
    auto viaMkvmerge = [&](const std::string& source, const std::string& options, const std::string& before = "") {
        return before + source + " {out}.src.mkv && mkvmerge -q -o {out} " + options +
               " {out}.src.mkv; rc=$?; rm -f {out}.src.mkv {out}.ch.txt {out}.tags.xml {out}.att.txt; test $rc -le 1";
    };
    return {
        {"ffmpeg_h264_aac_srt.mkv", h264Aac + " {out}", 0},
        {"ffmpeg_vp9_opus.webm", avSource("libvpx-vp9 -deadline realtime", "libopus -b:a 32k") + " {out}", 0},
        {"ffmpeg_vp9_vorbis_ass.mkv",
         avSource("libvpx-vp9 -deadline realtime", "libvorbis", "-i " + srt) + " -c:s ass -map 0 -map 1 -map 2 {out}",
         0},
        {"ffmpeg_h264_ac3.mkv", avSource("libx264", "ac3 -b:a 96k") + " {out}", 0},
        {"mkvmerge_no_lacing.mkv", viaMkvmerge(h264Aac, "--disable-lacing"), 0},
        {"mkvmerge_xiph_lacing.mkv", viaMkvmerge(avSource("libx264", "libvorbis"), "--engage lacing_xiph"), 2000000},
        {"mkvmerge_ebml_lacing.mkv", viaMkvmerge(h264Aac, "--engage lacing_ebml"), 2000000},
        // mkvmerge laces the equal-sized AC-3 frames with EBML lacing; it writes no fixed
        // lacing at all, which the hand-built files cover
        {"mkvmerge_ac3_lacing.mkv", viaMkvmerge(avSource("libx264", "ac3 -b:a 96k"), ""), 2000000},
        {"mkvmerge_zlib.mkv", viaMkvmerge(h264Aac, "--compression 0:zlib --compression 1:zlib --compression 2:zlib"),
         2000000},
        {"mkvmerge_timestamp_scale.mkv", viaMkvmerge(h264Aac, "--timestamp-scale 100000 --disable-lacing"), 0},
        {"mkvmerge_metadata.mkv",
         viaMkvmerge(h264Aac, "--chapters {out}.ch.txt --global-tags {out}.tags.xml --attach-file {out}.att.txt",
                     chapters),
         2000000},
    };
}

}  // namespace

class MatroskaMadeFiles : public ::testing::TestWithParam<MadeFile> {};

TEST_P(MatroskaMadeFiles, FramesMatchFfprobe) {
    const MadeFile& made = GetParam();
    std::string path = kelvane::test::fixture(made.name, made.recipe);
    int64_t firstPts = 0;
    auto expected = probePackets(path, &firstPts);
    unsigned numTracks = 0;
    auto got = parserFrames(path, &numTracks);
    ASSERT_GT(numTracks, 0u);
    for (unsigned t = 0; t < numTracks; ++t) {
        const auto& e = expected[int(t)];
        const auto& g = got[int(t)];
        ASSERT_EQ(g.size(), e.size()) << "track " << t;
        ASSERT_FALSE(e.empty()) << "track " << t;
        for (size_t k = 0; k < e.size(); ++k) {
            SCOPED_TRACE("track " + std::to_string(t) + " frame " + std::to_string(k));
            EXPECT_EQ(g[k].size, e[k].size);
            EXPECT_EQ(g[k].key(), e[k].key);
            // frames of a lace after the first have no time of their own in the file
            if (e[k].havePts && !(g[k].flags & FRAME_UNKNOWN_START)) {
                int64_t want = std::max<int64_t>(0, e[k].ptsNs - firstPts);
                EXPECT_LE(std::llabs(int64_t(g[k].start) - want), made.ptsToleranceNs) << g[k].start << " vs " << want;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Made, MatroskaMadeFiles, ::testing::ValuesIn(madeFiles()), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// ---- seeking in files made by mkvmerge ----

namespace {

std::string seekSource(const std::string& mkvmergeOptions) {
    return "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=f=440:d=3 "
           "-c:v libx264 -bf 0 -g 10 -c:a aac -b:a 32k {out}.src.mkv && mkvmerge -q -o {out} --cluster-length 500ms " +
           mkvmergeOptions + " {out}.src.mkv; rc=$?; rm -f {out}.src.mkv; test $rc -le 1";
}

// The start of the last video key frame at or before `t` (the first one when none is),
// from a full read.
uint64_t keyFrameBefore(const std::vector<Frame>& frames, uint64_t t) {
    uint64_t best = 0, first = UINT64_MAX;
    for (const Frame& f : frames) {
        if (f.track != 0 || !f.key()) continue;
        first = std::min(first, f.start);
        if (f.start <= t) best = std::max(best, f.start);
    }
    return best ? best : first;
}

void expectSeeksLandOnKeyFrames(const std::string& path, bool hasCues) {
    StdIoStream stream;
    MatroskaFile* mf = openMatroskaFile(path, stream);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mkv_GetCues(mf).empty(), !hasCues);
    auto all = readAll(mf);
    ASSERT_GT(all.size(), 100u);
    for (uint64_t t : {1'230'000'000ull, 450'000'000ull, 2'610'000'000ull, 10'000'000ull}) {
        SCOPED_TRACE("seek to " + std::to_string(t));
        mkv_Seek(mf, t, MKVF_SEEK_TO_PREV_KEYFRAME | MKVF_SEEK_TO_PREV_KEYFRAME_STRICT);
        auto after = readAll(mf);
        auto video = std::find_if(after.begin(), after.end(), [](const Frame& f) { return f.track == 0; });
        ASSERT_NE(video, after.end());
        EXPECT_TRUE(video->key());
        EXPECT_EQ(video->start, keyFrameBefore(all, t));
        // every frame from there on is read, to the end
        EXPECT_EQ(after.back().pos, std::max_element(all.begin(), all.end(), [](const Frame& a, const Frame& b) {
                                        return a.pos < b.pos;
                                    })->pos);
    }
    // built by scanning when the file had none: one cue per cluster but the last
    EXPECT_GE(mkv_GetCues(mf).size(), 4u);
    mkv_Close(mf);
}

}  // namespace

TEST(MatroskaFrames, SeekingLandsOnTheKeyFrameBeforeTheTime) {
    expectSeeksLandOnKeyFrames(kelvane::test::fixture("mkvmerge_seek.mkv", seekSource("")), true);
}

TEST(MatroskaFrames, AFileWithoutCuesIsReindexed) {
    expectSeeksLandOnKeyFrames(kelvane::test::fixture("mkvmerge_seek_no_cues.mkv", seekSource("--no-cues")), false);
}

TEST(MatroskaFrames, MkvmergeChaptersTagsAndAttachmentsAreRead) {
    std::string path;
    for (const MadeFile& made : madeFiles())
        if (std::string(made.name) == "mkvmerge_metadata.mkv") path = kelvane::test::fixture(made.name, made.recipe);
    StdIoStream stream;
    MatroskaFile* mf = openMatroskaFile(path, stream);
    ASSERT_NE(mf, nullptr);
    const auto& editions = mkv_GetChapters(mf);
    ASSERT_EQ(editions.size(), 1u);
    ASSERT_EQ(editions[0].Children.size(), 2u);
    EXPECT_EQ(editions[0].Children[0].Display.at(0).String, "Opening");
    EXPECT_EQ(editions[0].Children[1].Display.at(0).String, "Middle");
    EXPECT_EQ(editions[0].Children[1].Start, 1'000'000'000u);
    bool titleFound = false;
    for (const Tag& t : mkv_GetTags(mf))
        for (const SimpleTag& st : t.SimpleTags) titleFound |= st.Name == "TITLE" && st.Value == "Kelvane";
    EXPECT_TRUE(titleFound);
    ASSERT_EQ(mkv_GetAttachments(mf).size(), 1u);
    const Attachment& a = mkv_GetAttachments(mf)[0];
    EXPECT_EQ(a.MimeType, "text/plain");
    ASSERT_EQ(a.Length, 8u);
    auto bytes = kelvane::test::readFile(path);
    EXPECT_EQ(std::string(bytes.begin() + int64_t(a.Position), bytes.begin() + int64_t(a.Position + a.Length)),
              "attached");
    EXPECT_GT(mkv_GetFileInfo(mf)->Duration, 1'900'000'000u);
    mkv_Close(mf);
}

TEST(MatroskaFrames, ADamagedClusterIsSkippedForTheOneAfterIt) {
    // the middle cluster's first block claims a track number of two bytes that is out of range
    Bytes good1 = cluster(0, {simpleBlock(1, 0, 0x80, ramp(10, 0))});
    Bytes bad = el(0x1F43B675, cat({u(0xE7, 500), el(0xA3, Bytes{0x41, 0x00, 0, 0, 0x80, 1, 2})}));
    Bytes good2 = cluster(1000, {simpleBlock(1, 0, 0x80, ramp(11, 0))});
    MemoryMatroska m(oneTrack(cat({good1, bad, bad, good2})));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, 1000'000'000u);
}

TEST(MatroskaFrames, BlockAdditionsFollowTheirFrame) {
    auto more = [](uint64_t addId, const Bytes& data) { return el(0xA6, cat({u(0xEE, addId), el(0xA5, data)})); };
    Bytes group =
        el(0xA0, cat({block(1, 40, 0, ramp(4, 0)), el(0x75A1, cat({more(2, ramp(3, 7)), more(5, ramp(6, 1))}))}));
    // additions before the block are not the block's
    Bytes early = el(0xA0, cat({el(0x75A1, more(2, ramp(3, 7))), block(1, 80, 0, ramp(4, 0))}));
    MemoryMatroska m(oneTrack(cluster(0, {group, early}), {}, 1));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].flags & FRAME_STREAM_MASK, 0u);
    EXPECT_EQ(frames[1].flags, (2u << 24) | 3u);
    EXPECT_EQ(frames[1].size, 3u);
    EXPECT_EQ(frames[1].start, frames[0].start);
    EXPECT_EQ(m.stream.data[frames[1].pos], 7);
    EXPECT_EQ(frames[2].flags >> 24, 5u);
    EXPECT_EQ(frames[3].flags & FRAME_STREAM_MASK, 0u);
}

TEST(MatroskaFrames, SkipToKeyframeDropsFramesUpToTheNextKeyFrame) {
    MemoryMatroska m(oneTrack(cluster(0, {simpleBlock(1, 0, 0x80, ramp(3, 0)), simpleBlock(1, 40, 0, ramp(3, 0)),
                                          simpleBlock(1, 80, 0, ramp(3, 0)), simpleBlock(1, 120, 0x80, ramp(3, 0))}),
                              {}, 1));
    ASSERT_NE(m.mf, nullptr) << m.error;
    EXPECT_EQ(mkv_GetLowestQTimecode(m.mf), ~uint64_t(0));  // nothing queued yet
    Frame f;
    ASSERT_EQ(mkv_ReadFrame(m.mf, 0, &f.track, &f.start, &f.end, &f.pos, &f.size, &f.flags), 0);
    EXPECT_EQ(mkv_GetLowestQTimecode(m.mf), 40'000'000u);
    EXPECT_EQ(mkv_SkipToKeyframe(m.mf), 0);
    EXPECT_EQ(mkv_GetLowestQTimecode(m.mf), 120'000'000u);
    auto rest = readAll(m.mf);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].key());
}

// A block larger than the 4 MiB other cluster elements may have (a lossless
// frame) is read whole where its cluster holds it, also as the cluster's
// first block, at any size (what a reader can carry is its own to tell); one
// outside its cluster is damage, skipped up to the next cluster, and so is
// another element that large, but for a Void, which may stand anywhere.
TEST(MatroskaFrames, BlocksPastFourMiBAreReadWithinTheirCluster) {
    constexpr size_t MiB = size_t{1} << 20;
    const Bytes large(5 * MiB, 0x5A), small = ramp(10, 0);
    const Bytes after = cluster(2000, {simpleBlock(1, 0, 0x80, small)});
    struct Case {
        const char* name;
        Bytes clusters;
        std::vector<uint32_t> sizes;  // of the frames read
        bool damage;
    };
    const Case cases[] = {
        {"among others",
         cat({cluster(0, {simpleBlock(1, 0, 0x80, small), simpleBlock(1, 20, 0x80, large),
                          simpleBlock(1, 40, 0x80, small)}),
              after}),
         {10, uint32_t(5 * MiB), 10, 10},
         false},
        {"first of its cluster",
         cat({cluster(0, {simpleBlock(1, 0, 0x80, large)}), after}),
         {uint32_t(5 * MiB), 10},
         false},
        {"past its cluster's end",
         cat({cluster(0, {simpleBlock(1, 0, 0x80, small)}), simpleBlock(1, 20, 0x80, large), after}),
         {10, 10},
         true},
        {"past 32 MiB",
         cat({cluster(0, {simpleBlock(1, 0, 0x80, small), simpleBlock(1, 20, 0x80, Bytes(33 * MiB, 1))}), after}),
         {10, uint32_t(33 * MiB), 10},
         false},
        {"a Void between clusters and in one",
         cat({cluster(0, {simpleBlock(1, 0, 0x80, small), voidEl(5 * MiB)}), voidEl(5 * MiB), after}),
         {10, 10},
         false},
        {"another element that large",
         cat({cluster(0, {simpleBlock(1, 0, 0x80, small), el(0xA7, large)}), after}),
         {10, 10},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMatroska m(oneTrack(c.clusters));
        ASSERT_NE(m.mf, nullptr) << m.error;
        std::vector<uint32_t> sizes;
        for (const Frame& frame : readAll(m.mf)) sizes.push_back(frame.size);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(mkv_TakeDamage(m.mf).empty(), !c.damage);
    }
}
