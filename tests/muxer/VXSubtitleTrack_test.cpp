// The subtitle track over an ffmpeg-made mov_text file: its text box and
// display flags, the first write after muxing, the flags and forced-track
// reference its later writes store.
#include "VXSubtitleTrack.h"

#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The tx3g sample entry's display flags word: one test sets it directly and storedFlags reads it
// back.
constexpr const char* flagsPath = "mdia.minf.stbl.stsd.tx3g.displayFlags";

// Opens its own read handle, so call it only after the scope holding the modify handle has ended.
// A failed lookup returns 0, which is also the value the all-false case expects; the EXPECT_TRUE
// inside is what tells the two apart.
uint64_t storedFlags(const std::string& path) {
    Handle h = readHandle(path);
    uint64_t flags = 0;
    EXPECT_TRUE(MP4GetTrackIntegerProperty(h.get(), trackOf(h.get(), "sbtl"), flagsPath, &flags));
    return flags;
}

TEST(VXSubtitleTrackRead, TextBoxNotVideoSizeAndDisplayFlags) {
    const std::string path = scratchCopy(media::movText(), "subs.mp4");
    uint64_t bottom = 0, right = 0;
    {
        // Confined to this scope so that the edits are written and the handle is gone before the
        // file is opened again for reading.
        Handle h = modifyHandle(path);
        const MP4TrackNumber id = trackOf(h.get(), "sbtl");
        ASSERT_TRUE(MP4SetTrackIntegerProperty(h.get(), id, "mdia.minf.stbl.stsd.tx3g.defTextBoxBottom", 60));
        ASSERT_TRUE(MP4SetTrackIntegerProperty(h.get(), id, "mdia.minf.stbl.stsd.tx3g.defTextBoxRight", 300));
        // 0xC0000000 is 0x80000000 (all samples forced) plus 0x40000000 (some samples forced). The
        // vertical bit, 0x20000000, stays clear, hence the EXPECT_FALSE below.
        ASSERT_TRUE(MP4SetTrackIntegerProperty(h.get(), id, flagsPath, 0xC0000000));
        ASSERT_TRUE(MP4AddTrackReference(h.get(), "tref.forc", 1, id));
    }
    Handle h = readHandle(path);
    VXSubtitleTrack subtitle(path, trackOf(h.get(), "sbtl"), h.get());
    MP4GetTrackIntegerProperty(h.get(), subtitle.id(), "mdia.minf.stbl.stsd.tx3g.defTextBoxBottom", &bottom);
    MP4GetTrackIntegerProperty(h.get(), subtitle.id(), "mdia.minf.stbl.stsd.tx3g.defTextBoxRight", &right);
    EXPECT_EQ(subtitle.format(), "3GPP Text");
    EXPECT_EQ(subtitle.language(), "English");
    // The bottom and right edges were given different values, 60 and 300, so swapping height and
    // width would fail here.
    EXPECT_EQ(subtitle.height, 60u);
    EXPECT_EQ(subtitle.width, 300u);
    EXPECT_TRUE(subtitle.someSamplesAreForced);
    EXPECT_TRUE(subtitle.allSamplesAreForced);
    EXPECT_FALSE(subtitle.verticalPlacement);
    EXPECT_EQ(subtitle.forcedTrackId(), 1u);
}

TEST(VXSubtitleTrackWrite, FlagsEachOnItsOwnAndTheForcedReference) {
    // Between them the rows show which bit belongs to which member: all alone gives 0x80000000,
    // while vertical with some gives 0x20000000 + 0x40000000 = 0x60000000.
    const struct {
        bool vertical, some, all;
        uint64_t flags;
    } cases[] = {{false, false, true, 0x80000000}, {true, true, false, 0x60000000}, {false, false, false, 0}};
    for (const auto& c : cases) {
        const std::string path = scratchCopy(media::movText(), "flags.mp4");
        {
            Handle h = modifyHandle(path);
            VXSubtitleTrack subtitle(path, trackOf(h.get(), "sbtl"), h.get());
            subtitle.verticalPlacement = c.vertical;
            subtitle.someSamplesAreForced = c.some;
            subtitle.allSamplesAreForced = c.all;
            // The rows with flags refer to track 2; the row without passes 0, which must read back
            // as no forced track.
            subtitle.setForcedTrackId(c.flags ? 2 : 0);
            ASSERT_TRUE(subtitle.writeToFile(h.get(), nullptr));
        }
        EXPECT_EQ(storedFlags(path), c.flags);
        Handle h = readHandle(path);
        VXSubtitleTrack reread(path, trackOf(h.get(), "sbtl"), h.get());
        EXPECT_EQ(reread.forcedTrackId(), c.flags ? 2u : 0u);
        EXPECT_EQ(reread.height, uint64_t(reread.trackHeight));  // the box follows the presentation size
        EXPECT_EQ(decodeErrors(path), "");
    }
}

TEST(VXSubtitleTrackWrite, TheFirstWriteAfterMuxingKeepsTheMuxersFlags) {
    VXSubtitleTrack fresh;
    fresh.setLanguage("French");
    std::optional<VXError> error;
    // With no file to write to, the write must fail, fill in the error and leave the track
    // unmuxed, so that the same object can be written again below.
    EXPECT_FALSE(fresh.writeToFile(nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "Error: couldn't mux subtitle track");
    EXPECT_EQ(error->code, VXError::trackCode);
    EXPECT_FALSE(fresh.muxed());

    const std::string path = scratchCopy(media::movText(), "muxed.mp4");
    {
        Handle h = modifyHandle(path);
        // Ties the object to a track already in the file, as if the muxer had just added it.
        fresh.setId(trackOf(h.get(), "sbtl"));
        ASSERT_TRUE(MP4SetTrackIntegerProperty(h.get(), fresh.id(), "tkhd.alternate_group", 2));
        // The value 2 leaves the enabled bit (1) clear, so enabled() at the end can only come from
        // the write.
        ASSERT_TRUE(MP4SetTrackIntegerProperty(h.get(), fresh.id(), "tkhd.flags", 2));
        ASSERT_TRUE(MP4SetTrackFloatProperty(h.get(), fresh.id(), "tkhd.width", 320));  // as the muxer sizes it
        ASSERT_TRUE(MP4SetTrackFloatProperty(h.get(), fresh.id(), "tkhd.height", 60));
        ASSERT_TRUE(fresh.writeToFile(h.get(), nullptr));
        EXPECT_TRUE(fresh.muxed());
        // Nothing here assigned trackWidth on this object, so 320 must have come from the track
        // header set above.
        EXPECT_EQ(fresh.trackWidth, 320.0f);  // read back from the file
    }
    Handle h = readHandle(path);
    VXSubtitleTrack reread(path, trackOf(h.get(), "sbtl"), h.get());
    EXPECT_EQ(reread.language(), "French");
    // The group was set only in the file, never on the object, so reading 2 shows that the first
    // write did not overwrite it.
    EXPECT_EQ(reread.alternate_group(), 2u);
    EXPECT_TRUE(reread.enabled());  // the file's first subtitle track is enabled
}

}  // namespace
