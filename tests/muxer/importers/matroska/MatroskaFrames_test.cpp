// Reading frames from hand-built files: lacing, times, key flags, masks, damage
// and seeking back to the start.
#include <gtest/gtest.h>

#include "MatroskaFile.h"
#include "matroskaTestSupport.h"

using namespace kelvane::test;
using namespace kelvane::test::ebml;
using namespace kelvane::mkv;

namespace {

Bytes ramp(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i);
    return b;
}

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
    MemoryMatroska m(oneTrack(cluster(0, {simpleBlock(1, 0, 0x80 | 0x06, three), simpleBlock(1, 10, 0x80 | 0x06, one)})));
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
    MemoryMatroska m(oneTrack(cluster(100, {simpleBlock(1, 0, 0x80 | 0x04, cat({Bytes{3}, ramp(40, 0)}))}),
                              u(0x23E383, dd)));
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

TEST(MatroskaFrames, HostileLacesAreRefused) {
    // sizes beyond the block, a fixed lace of more frames than bytes, an EBML size going negative
    const Bytes cases[] = {
        cat({Bytes{1, 200}, ramp(50, 0)}),                          // Xiph, flags 0x02
        cat({Bytes{255}, ramp(10, 0)}),                              // fixed, flags 0x04
        cat({Bytes{2}, vint(4), Bytes{uint8_t(0x80 | 0)}, ramp(20, 0)}),  // EBML, flags 0x06
    };
    const uint8_t lacing[] = {0x02, 0x04, 0x06};
    for (size_t i = 0; i < 3; ++i) {
        MemoryMatroska m(oneTrack(cluster(0, {simpleBlock(1, 0, 0x80, Bytes(3, 9)), simpleBlock(1, 0, uint8_t(0x80 | lacing[i]), cases[i])})));
        ASSERT_NE(m.mf, nullptr) << m.error;
        auto frames = readAll(m.mf);
        EXPECT_EQ(frames.size(), 1u) << i;  // the good block only
    }
}

TEST(MatroskaFrames, KeyFlagsAndDurations) {
    Bytes group = el(0xA0, cat({block(1, 40, 0, ramp(4, 0)), u(0xFB, 1), u(0x9B, 20)}));
    Bytes keyGroup = el(0xA0, cat({u(0x9B, 30), block(1, 80, 0, ramp(4, 0))}));
    MemoryMatroska m(oneTrack(cluster(0, {simpleBlock(1, 0, 0x80, ramp(3, 0)), group, keyGroup,
                                          simpleBlock(1, 120, 0x00, ramp(3, 0))}),
                              {}, 1));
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
    f.resize(f.size() - 50);
    MemoryMatroska m(f);
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, 20'000'000u);
    Frame extra;
    EXPECT_EQ(mkv_ReadFrame(m.mf, 0, &extra.track, &extra.start, &extra.end, &extra.pos, &extra.size, &extra.flags), -1);
}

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
    }
}

TEST(MatroskaFrames, SeekToZeroStartsAgain) {
    MemoryMatroska m(oneTrack(cat({cluster(0, {simpleBlock(1, 0, 0x80, ramp(10, 0))}),
                                   cluster(1000, {simpleBlock(1, 0, 0x80, ramp(11, 0))})})));
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto once = readAll(m.mf);
    ASSERT_EQ(once.size(), 2u);
    mkv_Seek(m.mf, 0, 0);
    auto again = readAll(m.mf);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].pos, once[0].pos);
}
