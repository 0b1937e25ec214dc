// The sound track over ffmpeg-made files: channel counts and layouts of AAC,
// AC-3 and Apple Lossless tracks as ffprobe reads them, and the volume and the
// fallback and follows references its write stores or removes.
#include "VXAudioTrack.h"

#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Each file is read through an open handle, and the channel count is checked twice: against the
// table and against ffprobe, so a wrong expectation here cannot agree with a wrong reader
// unnoticed.
TEST(VXAudioTrackRead, ChannelsAndLayoutOfEachCodec) {
    const struct {
        std::string file;
        const char* format;
        uint32_t channels, layout;
    } cases[] = {
        {media::h264Aac(), "AAC", 2, 0},         // from the AudioSpecificConfig
        {media::ac3Mp4(), "AC-3", 6, 0x790006},  // acmod 7 with LFE
        {media::alacM4a(), "ALAC", 1, 0},
    };
    for (const auto& c : cases) {
        Handle h = readHandle(c.file);
        // Stops the test here, because the track is built from this handle.
        ASSERT_TRUE(h);
        VXAudioTrack audio(c.file, trackOf(h.get(), "soun"), h.get());
        EXPECT_EQ(audio.format(), c.format);
        EXPECT_EQ(audio.channels, c.channels) << c.format;
        EXPECT_EQ(audio.channels, std::stoul(streamField(c.file, "channels", "a:0"))) << c.format;
        EXPECT_EQ(audio.channelLayoutTag, c.layout) << c.format;
        EXPECT_EQ(audio.volume(), 1.0f) << c.format;
        // An id of 0 means that the track has no such reference.
        EXPECT_EQ(audio.fallbackTrackId(), 0u) << c.format;
        EXPECT_EQ(audio.formatSummary(), std::string(c.format) + ", " + std::to_string(c.channels) + " ch");
    }
}

// Takes one file through four openings. Each block ends its handle before the next opens the file,
// so every check sees what was stored and not what an earlier track object still holds.
TEST(VXAudioTrackWrite, VolumeAndReferencesAreAddedChangedAndRemoved) {
    const std::string path = scratchCopy(media::h264Aac(), "refs.mp4");
    {
        Handle h = modifyHandle(path);
        VXAudioTrack audio(path, trackOf(h.get(), "soun"), h.get());
        // 0.5 has an exact binary form and fits the 8.8 fixed-point volume of the track header, so
        // the later comparison can be exact.
        audio.setVolume(0.5f);
        audio.setFallbackTrackId(7);  // the track has none: one is added
        audio.setFollowsTrackId(1);
        ASSERT_TRUE(audio.writeToFile(h.get(), nullptr));
    }
    {
        Handle h = modifyHandle(path);
        VXAudioTrack audio(path, trackOf(h.get(), "soun"), h.get());
        EXPECT_EQ(audio.volume(), 0.5f);
        EXPECT_EQ(audio.fallbackTrackId(), 7u);
        EXPECT_EQ(audio.followsTrackId(), 1u);
        audio.setFallbackTrackId(1);  // changed in place
        audio.setFollowsTrackId(0);   // removed
        ASSERT_TRUE(audio.writeToFile(h.get(), nullptr));
    }
    {
        Handle h = readHandle(path);
        const MP4TrackNumber id = trackOf(h.get(), "soun");
        VXAudioTrack audio(path, id, h.get());
        EXPECT_EQ(audio.fallbackTrackId(), 1u);
        EXPECT_EQ(audio.followsTrackId(), 0u);
        // Setting 0 takes the whole box away; it does not leave an entry with id 0.
        EXPECT_FALSE(MP4HaveTrackAtom(h.get(), id, "tref.folw"));
        uint32_t count = 0;
        uint64_t entries = 0;
        // If the property cannot be read, count stays 0 and the check fails. One entry shows that
        // 1 replaced 7 and was not appended after it.
        if (MP4GetTrackIntegerProperty(h.get(), id, "tref.fall.entryCount", &entries)) count = uint32_t(entries);
        EXPECT_EQ(count, 1u);
    }
    {
        Handle h = modifyHandle(path);
        VXAudioTrack audio(path, trackOf(h.get(), "soun"), h.get());
        audio.setFallbackTrackId(0);
        ASSERT_TRUE(audio.writeToFile(h.get(), nullptr));
    }
    Handle h = readHandle(path);
    // With its last reference gone, the enclosing tref box goes too.
    EXPECT_FALSE(MP4HaveTrackAtom(h.get(), trackOf(h.get(), "soun"), "tref"));
    EXPECT_EQ(decodeErrors(path), "");
    EXPECT_EQ(probe(path), probe(media::h264Aac()));
}

// The order matters: the reference is in the file before the track object is built, and the volume
// is changed behind the object's back afterwards.
TEST(VXAudioTrackWrite, UneditedFieldsAreLeftAlone) {
    const std::string path = scratchCopy(media::h264Aac(), "untouched.mp4");
    {
        Handle h = modifyHandle(path);
        const MP4TrackNumber id = trackOf(h.get(), "soun");
        ASSERT_TRUE(MP4AddTrackReference(h.get(), "tref.fall", 1, id));
        VXAudioTrack audio(path, id, h.get());
        // Had the write stored every field, the volume the object read earlier would overwrite
        // this 0.25.
        ASSERT_TRUE(MP4SetTrackFloatProperty(h.get(), id, "tkhd.volume", 0.25f));
        // The only edit made through the object, so the write has something to store.
        audio.setName("Main");
        ASSERT_TRUE(audio.writeToFile(h.get(), nullptr));
    }
    Handle h = readHandle(path);
    VXAudioTrack audio(path, trackOf(h.get(), "soun"), h.get());
    EXPECT_EQ(audio.volume(), 0.25f);
    // The reference was read but not edited, and the write neither removed nor changed it.
    EXPECT_EQ(audio.fallbackTrackId(), 1u);
    EXPECT_EQ(audio.name(), "Main");
}

}  // namespace
