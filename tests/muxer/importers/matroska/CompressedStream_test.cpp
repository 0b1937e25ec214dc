// Streaming the inflated bytes of zlib-compressed frames.
#include "CompressedStream.h"

#include <gtest/gtest.h>

#include "matroskaTestSupport.h"

using namespace kelvane::test;
using namespace kelvane::test::ebml;
using namespace kelvane::mkv;

// Compressed frames are located with readAll and then inflated by a CompressedStream made for one
// track, given by its zero-based index. cs_NextFrame selects a frame by position and size, and
// cs_ReadData is called until it returns 0 at the end or -1 on an error. A stream that cannot be
// created is null, with the reason in the caller's buffer.
TEST(CompressedStream, InflatesAFrameInPieces) {
    MemoryMatroska m(encodedTracksFile());
    ASSERT_NE(m.mf, nullptr) << m.error;
    auto frames = readAll(m.mf);
    ASSERT_EQ(frames.size(), 3u);
    char err[64] = {};
    CompressedStream* cs = cs_Create(m.mf, 0, err, sizeof err);
    ASSERT_NE(cs, nullptr) << err;
    for (int pass = 0; pass < 2; ++pass) {  // a stream serves frame after frame
        cs_NextFrame(cs, frames[0].pos, frames[0].size);
        std::string out;
        // Three bytes are less than the text, so inflating has to resume across calls.
        char piece[3];
        for (int n; (n = cs_ReadData(cs, piece, sizeof piece)) > 0;) out.append(piece, size_t(n));
        Bytes hello = helloText();
        EXPECT_EQ(out, std::string(hello.begin(), hello.end()));
        EXPECT_EQ(cs_GetLastError(cs), nullptr);
    }
    // the plain frame of another track is no zlib stream
    cs_NextFrame(cs, frames[2].pos, frames[2].size);
    char buf[64];
    // Creation succeeded for this track, so the bad data shows up only when reading.
    EXPECT_EQ(cs_ReadData(cs, buf, sizeof buf), -1);
    EXPECT_STREQ(cs_GetLastError(cs), "ZLib error.");
    cs_Destroy(cs);
}

TEST(CompressedStream, RefusesTracksItCannotInflate) {
    MemoryMatroska m(encodedTracksFile());
    ASSERT_NE(m.mf, nullptr) << m.error;
    const std::pair<unsigned, const char*> cases[] = {
        {1, "Unsupported compression method."}, {2, "Track is not compressed."}, {7, "No such track."}};
    for (auto [track, message] : cases) {
        char err[64] = {};
        EXPECT_EQ(cs_Create(m.mf, track, err, sizeof err), nullptr);
        EXPECT_STREQ(err, message);
    }
}
