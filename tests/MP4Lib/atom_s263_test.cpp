// The H.263 sample entry 's263' of an ffmpeg-made .3gp file: read and written
// again, the file is still the H.263 stream ffprobe and mediainfo report.
#include <gtest/gtest.h>

#include <string>

#include "roundtrip.h"
#include "testsupport.h"

using namespace kelvane::test;
namespace media = kelvane::test::media;

namespace {

TEST(H263Entry, AnFfmpeg3gpReadsAndWritesBack) {
    const std::string path = media::h263ThreeGp();
    EXPECT_TRUE(boxesRoundTrip(path, BoxSelection::ofTypes({"s263", "d263"})));
    EXPECT_TRUE(rewrittenFileReadsTheSame(path, scratchPath("rewritten.3gp")));
}

}  // namespace
