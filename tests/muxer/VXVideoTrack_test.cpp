// The video track over ffmpeg-made files: its size, aspect ratio and H.264
// profile and level as ffprobe reads them, and what its write stores; a plain
// video track is told apart by its exact class.
#include "VXVideoTrack.h"

#include "VXClosedCaptionTrack.h"
#include "VXSubtitleTrack.h"
#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The header matrix's translation in whole pixels, as stored.
std::pair<uint32_t, uint32_t> storedTranslation(MP4FileRef file, MP4TrackNumber id) {
    // MP4GetTrackBytesProperty allocates the buffer and the caller frees it. Starting from null
    // lets the check below tell whether there are bytes to read.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(MP4GetTrackBytesProperty(file, id, "tkhd.matrix", &bytes, &size));
    std::pair<uint32_t, uint32_t> xy{};
    // The matrix is nine 32-bit numbers, 36 bytes. With any other size the pair stays 0, 0 and no
    // byte is read.
    if (bytes && size == 36) {
        auto at = [&](int i) {
            return uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
        };
        // Horizontal and vertical translation are the seventh and eighth numbers, at bytes 24 and
        // 28. They are big-endian 16.16 fixed point, so 12 pixels are stored as 000C0000 and the
        // shift by 16 gives back 12.
        xy = {at(24) >> 16, at(28) >> 16};
    }
    MP4Free(bytes);
    return xy;
}

TEST(VXVideoTrackRead, SizeAspectProfileAndLevelAsFfprobeSeesThem) {
    const struct {
        std::string file;
        // A pair of zeros marks a file whose ratio is not fixed here and is compared with
        // ffprobe's instead.
        uint64_t h, v;
    } cases[] = {{media::h264ColrPasp(), 4, 3}, {media::h264NoBFrames(), 1, 1}, {media::handBrake(), 0, 0}};
    for (const auto& c : cases) {
        Handle h = readHandle(c.file);
        ASSERT_TRUE(h);
        VXVideoTrack video(c.file, trackOf(h.get(), "vide"), h.get());
        const ProbedStream v = probeStreams(c.file).at(video.id() - 1);
        EXPECT_EQ(video.width, v.number("width")) << c.file;
        EXPECT_EQ(video.height, v.number("height")) << c.file;
        EXPECT_EQ(video.trackHeight, float(video.height)) << c.file;
        // The presentation width may differ from the coded width when pixels are not square, so it
        // is only required to be positive, while the height must match exactly.
        EXPECT_GT(video.trackWidth, 0.0f) << c.file;
        EXPECT_EQ(video.origLevel, v.number("level")) << c.file;
        // The new values start out equal to the original ones, so a track that was just read asks
        // for no change of profile or level.
        EXPECT_EQ(video.newProfile, video.origProfile) << c.file;
        EXPECT_EQ(video.newLevel, video.origLevel) << c.file;
        EXPECT_EQ(video.offsetX, 0u);
        const std::string sar = v["sample_aspect_ratio"];
        if (c.h != 0) {
            EXPECT_EQ(video.hSpacing(), c.h) << c.file;
            EXPECT_EQ(video.vSpacing(), c.v) << c.file;
        } else {  // whatever HandBrake chose, ffprobe shows the same
            EXPECT_EQ(std::to_string(video.hSpacing()) + ":" + std::to_string(video.vSpacing()), sar);
        }
    }
    Handle h = readHandle(media::h264NoBFrames());
    // The path is empty on purpose: the profile is read through the open handle.
    VXVideoTrack video("", 1, h.get());
    EXPECT_EQ(video.origProfile, 66);  // Constrained Baseline
}

TEST(VXVideoTrackWrite, AspectProfileLevelAndPlacementReachTheFile) {
    // Both files carry a ratio already, and neither is 32:27, so the value found afterwards must
    // come from the write.
    const struct {
        std::string file;
        const char* name;
    } cases[] = {{media::h264NoBFrames(), "1:1"}, {media::h264ColrPasp(), "4:3"}};
    for (const auto& c : cases) {
        const std::string path = scratchCopy(c.file, "video.mp4");
        {
            Handle h = modifyHandle(path);
            VXVideoTrack video(path, trackOf(h.get(), "vide"), h.get());
            video.setHSpacing(32);
            video.setVSpacing(27);
            video.newLevel = 31;
            // newLevel is a plain field and assigning it records nothing, so the key has to be
            // marked by hand. The spacing setters above record their own keys.
            video.markUpdated("level");
            video.offsetX = 12;
            video.offsetY = 7;
            ASSERT_TRUE(video.writeToFile(h.get(), nullptr)) << c.name;
            // A successful write moves the original level up to the new one, so the model agrees
            // with the file again.
            EXPECT_EQ(video.origLevel, 31) << c.name;
        }
        const ProbedStream v = probeStreams(path).at(0);
        EXPECT_EQ(v["sample_aspect_ratio"], "32:27") << c.name;
        // The extradata is the avcC record, which begins with version, profile, compatibility and
        // level, so at least four bytes are needed before index 3 is read.
        ASSERT_GT(v.extradata.size(), 3u) << c.name;
        EXPECT_EQ(v.extradata[3], 31) << c.name;  // the avcC's level indication
        Handle h = readHandle(path);
        EXPECT_EQ(storedTranslation(h.get(), 1), std::make_pair(12u, 7u)) << c.name;
        VXVideoTrack reread(path, 1, h.get());
        EXPECT_EQ(reread.hSpacing(), 32u);
        EXPECT_EQ(reread.offsetY, 7u);
        // The picture data was not encoded again, so the stream must still decode without
        // complaint after its declared level has changed.
        EXPECT_EQ(decodeErrors(path), "") << c.name;
    }
}

TEST(VXVideoTrackWrite, ANewTrackWithoutAspectBoxGetsOne) {
    const std::string path = scratchPath("new.mp4");
    {
        Handle h(MP4Create(path.c_str(), 0));
        ASSERT_TRUE(h);
        VXVideoTrack video;
        // 3600 ticks at 90000 a second make 25 frames a second. The last argument is the size of
        // the sample length field less one, so 3 means four-byte lengths.
        video.setId(MP4AddH264VideoTrack(h.get(), 90000, 3600, 320, 240, 0x64, 0, 0x1E, 3));
        ASSERT_NE(video.id(), MP4_NO_TRACK);
        // Without this precondition, a ratio found later might have come from the library and not
        // from the track's write.
        ASSERT_FALSE(MP4HaveTrackAtom(h.get(), video.id(), "mdia.minf.stbl.stsd.*.pasp"));
        video.setFormat("H.264");
        // 320 coded pixels at 4:3 make 320 x 4 / 3 = 426.67, rounded to 427.
        video.trackWidth = 427;
        video.trackHeight = 240;
        video.setHSpacing(4);
        video.setVSpacing(3);
        ASSERT_TRUE(video.writeToFile(h.get(), nullptr));
    }
    Handle h = readHandle(path);
    VXVideoTrack video(path, 1, h.get());
    EXPECT_EQ(video.hSpacing(), 4u);
    EXPECT_EQ(video.vSpacing(), 3u);
    EXPECT_EQ(video.trackWidth, 427.0f);
    EXPECT_EQ(video.language(), "Unknown");
}

TEST(VXVideoTrackWrite, WithoutPresentationSizeOnlyTheBasePropertiesAreWritten) {
    const std::string path = scratchCopy(media::h264NoBFrames(), "nosize.mp4");
    {
        Handle h = modifyHandle(path);
        VXVideoTrack video(path, 1, h.get());
        // A zero width switches off the presentation part of the write. Ratio, level and offset
        // are set below and must all be left out, while the language, a base property, is still
        // stored and the call still returns true.
        video.trackWidth = 0;
        video.setHSpacing(2);
        video.setVSpacing(1);
        video.newLevel = 40;
        video.markUpdated("level");
        video.offsetX = 5;
        video.setLanguage("German");
        ASSERT_TRUE(video.writeToFile(h.get(), nullptr));
    }
    Handle h = readHandle(path);
    EXPECT_EQ(storedTranslation(h.get(), 1), std::make_pair(0u, 0u));
    const ProbedStream v = probeStreams(path).at(0);
    EXPECT_EQ(v["sample_aspect_ratio"], "1:1");
    ASSERT_GT(v.extradata.size(), 3u);
    // The fixture's own level is up to its encoder, so the check is just that the requested 40 did
    // not arrive.
    EXPECT_NE(v.extradata[3], 40);
    EXPECT_EQ(v["TAG:language"], "deu");
}

TEST(VXVideoTrackModel, APlainVideoTrackIsToldByItsExactClass) {
    VXVideoTrack video;
    VXSubtitleTrack subtitle;
    VXClosedCaptionTrack captions;
    VXTrack base;
    EXPECT_TRUE(isPlainVideoTrack(video));
    EXPECT_FALSE(isPlainVideoTrack(subtitle));
    EXPECT_FALSE(isPlainVideoTrack(captions));
    EXPECT_FALSE(isPlainVideoTrack(base));
    // The pointer is first converted to the base class so that the cast is a real run-time check.
    // It succeeds for a subtitle, which is why such a cast cannot stand in for isPlainVideoTrack.
    EXPECT_NE(dynamic_cast<VXVideoTrack*>(static_cast<VXTrack*>(&subtitle)), nullptr);  // a kind of video all the same
}

}  // namespace
