// The closed-caption track over an ffmpeg-made CEA-608 movie: its kind and
// format, and its write, which fails only without an id.
#include "VXClosedCaptionTrack.h"

#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

TEST(VXClosedCaptionTrack, ReadAndWritten) {
    const std::string path = scratchCopy(media::captionsMov(), "captions.mov");
    VXClosedCaptionTrack fresh;
    EXPECT_FALSE(fresh.writeToFile(nullptr, nullptr));
    {
        Handle h = modifyHandle(path);
        const MP4TrackNumber id = trackOf(h.get(), "clcp");
        ASSERT_NE(id, MP4_NO_TRACK);
        VXClosedCaptionTrack captions(path, id, h.get());
        EXPECT_EQ(captions.format(), "CEA-608");
        EXPECT_EQ(captions.width, 0u);  // the video size routine is not asked
        EXPECT_TRUE(captions.muxed());
        captions.setLanguage("Spanish");
        EXPECT_TRUE(captions.writeToFile(h.get(), nullptr));

        fresh.setName("Captions");
        EXPECT_FALSE(fresh.writeToFile(h.get(), nullptr));  // no id yet
        EXPECT_TRUE(fresh.muxed());
    }
    EXPECT_EQ(streamField(path, "codec_name", "s:0"), "eia_608");
    Handle h = readHandle(path);
    EXPECT_EQ(VXClosedCaptionTrack(path, trackOf(h.get(), "clcp"), h.get()).language(), "Spanish");
}

}  // namespace
