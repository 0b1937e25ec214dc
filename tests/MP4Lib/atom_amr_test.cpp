// The AMR sample entries: 'samr' and 'sawb' entries the library makes are
// the AMR-NB and AMR-WB streams ffprobe reports.
#include <gtest/gtest.h>

#include <string>

#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;

namespace {

TEST(AmrEntries, GeneratedEntriesAreRecognisedByFfprobe) {
    struct Case {
        bool wideband;
        uint32_t rate;
        const char* codec;
        const char* tag;
    };
    for (const Case& c : {Case{false, 8000, "amr_nb", "samr"}, Case{true, 16000, "amr_wb", "sawb"}}) {
        SCOPED_TRACE(c.codec);
        const std::string path = scratchPath(std::string(c.tag) + ".3gp");
        {
            Handle h(MP4Create(path.c_str(), 0));
            ASSERT_TRUE(h);
            const MP4TrackNumber id = MP4AddAmrAudioTrack(h.get(), c.rate, 0x81FF, 0, 1, c.wideband);
            ASSERT_NE(id, MP4_NO_TRACK);
            // Frames of "no data" (frame type 15), 20 ms each.
            const uint8_t noData = 0x7C;
            for (int i = 0; i < 50; i++) ASSERT_TRUE(MP4WriteSample(h.get(), id, &noData, 1, c.rate / 50, 0, true));
        }
        const std::vector<ProbedStream> streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["codec_name"], c.codec);
        EXPECT_EQ(streams[0]["codec_tag_string"], c.tag);
        EXPECT_EQ(streams[0]["sample_rate"], std::to_string(c.rate));
    }
}

}  // namespace
