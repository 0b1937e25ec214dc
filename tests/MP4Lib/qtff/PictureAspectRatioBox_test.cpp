// The pixel-aspect routines: what they list agrees with ffprobe on files of
// ffmpeg and HandBrake, a box they add or change is what ffprobe then reads,
// their failures, and the text form.
#include "qtff/PictureAspectRatioBox.h"

#include <gtest/gtest.h>

#include <numeric>

#include "fileHandle.h"
#include "qtffTest.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using mp4lib::impl::qtff::PictureAspectRatioBox;
using qtfftest::raised;
using PaspItem = PictureAspectRatioBox::Item;

namespace {

// Brings a pair to lowest terms before it is compared with ffprobe's text: 32 and 30 have the
// divisor 2 and give "16:15". The divisor is 0 only when both numbers are 0, and that case is
// answered as "0:0" without dividing.
std::string reduced(uint32_t h, uint32_t v) {
    const uint32_t g = std::gcd(h, v);
    return g ? std::to_string(h / g) + ":" + std::to_string(v / g) : "0:0";
}

TEST(PictureAspectRatioBox, ListAgreesWithFfprobe) {
    for (const std::string& path : {media::h264ColrPasp(), media::handBrake()}) {
        SCOPED_TRACE(path);
        Handle file = readHandle(path);
        PictureAspectRatioBox::ItemList list;
        // A routine that succeeds returns false here; failures arrive as thrown exceptions, which
        // the other tests catch with raised.
        EXPECT_FALSE(PictureAspectRatioBox::list(file.get(), list));
        // Stops the test on a wrong count, because list[0] is read straight after.
        ASSERT_EQ(list.size(), 1u);
        const uint32_t video = MP4FindTrackId(file.get(), 0, "vide", 0);
        EXPECT_EQ(list[0].trackIndex, MP4FindTrackIndex(file.get(), video));
        EXPECT_EQ(list[0].trackId, video);
        EXPECT_EQ(reduced(list[0].item.hSpacing, list[0].item.vSpacing), streamField(path, "sample_aspect_ratio"));
    }
}

TEST(PictureAspectRatioBox, AddSetRemoveAsFfprobeSeesThem) {
    // The test changes the file, so it works on a scratch copy and leaves the shared fixture as it
    // was.
    const std::string path = scratchCopy(media::h264Aac(), "pasp.mp4");
    {
        // This handle lives only to the end of the block, so that ffprobe opens the path after the
        // library has let go of it.
        Handle file = modifyHandle(path);
        const uint32_t video = MP4FindTrackId(file.get(), 0, "vide", 0);
        const uint32_t sound = MP4FindTrackId(file.get(), 0, "soun", 0);
        PaspItem item;
        item.hSpacing = 5;
        // A sound track is refused by every routine and skipped by list.
        const std::string notVideo = "findCoding: video-track required";
        // The "findCoding" prefix shows that the four routines share one track check, made before
        // any of them looks for the box.
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::add(file.get(), sound, item); }), notVideo);
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::get(file.get(), sound, item); }), notVideo);
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::set(file.get(), sound, item); }), notVideo);
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::remove(file.get(), sound); }), notVideo);
        // The width of the argument picks the overload: uint16_t is a track index, uint32_t a
        // track id. The casts here and on the next call are therefore part of the test.
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::get(file.get(), uint16_t(0xFFFF), item); }),
                  "findCoding: invalid track-index: 65535");
        // Only the fact of a throw is checked, since raised returns "" when nothing was thrown.
        EXPECT_NE(raised([&] { PictureAspectRatioBox::get(file.get(), uint32_t(77), item); }), "");
        // Here the prefix is "add" and not "findCoding", so the handle is checked in the routine
        // itself, before the track lookup.
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::add(nullptr, video, item); }), "add: invalid file handle");

        // ffmpeg wrote a square-pixel box; without it get leaves the defaults.
        EXPECT_FALSE(PictureAspectRatioBox::get(file.get(), video, item));
        EXPECT_EQ(item.convertToCSV(), "1,1");
        EXPECT_FALSE(PictureAspectRatioBox::remove(file.get(), video));
        // Put back to 5 so that the "1,1" below proves that a failing get resets the caller's item
        // before it throws.
        item.hSpacing = 5;
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::get(file.get(), video, item); }), "get: pasp-box not found");
        EXPECT_EQ(item.convertToCSV(), "1,1");
        PictureAspectRatioBox::ItemList list;
        PictureAspectRatioBox::list(file.get(), list);
        EXPECT_TRUE(list.empty());

        // 16 and 15 have no common divisor, so ffprobe's reduced ratio can be compared with the
        // text directly, without reduced.
        item.hSpacing = 16;
        item.vSpacing = 15;
        EXPECT_FALSE(PictureAspectRatioBox::add(file.get(), video, item));
        // The refused add carries 1,15. If it had overwritten the box, the get that follows would
        // give that and not 16,15.
        item.hSpacing = 1;
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::add(file.get(), video, item); }), "add: pasp-box already exists");
        EXPECT_FALSE(PictureAspectRatioBox::get(file.get(), video, item));
        EXPECT_EQ(item.convertToCSV(), "16,15");
        // The new box is the last child of the 'avc1' entry.
        const uint16_t index = MP4FindTrackIndex(file.get(), video);
        EXPECT_TRUE(MP4HaveAtom(file.get(),
                                ("moov.trak[" + std::to_string(index) + "].mdia.minf.stbl.stsd.avc1.pasp").c_str()));
    }
    EXPECT_EQ(streamField(path, "sample_aspect_ratio"), "16:15");
    EXPECT_EQ(decodeErrors(path), "");

    {
        Handle file = modifyHandle(path);
        const uint32_t video = MP4FindTrackId(file.get(), 0, "vide", 0);
        PaspItem item;
        // 70000 does not fit in 16 bits: a field cut to that width would come back as 4464. The
        // check thus proves that the full 32-bit value is stored.
        item.hSpacing = 70000;
        item.vSpacing = 3;
        EXPECT_FALSE(PictureAspectRatioBox::set(file.get(), video, item));
        // Clears the item so that the 70000 checked below has to come from the file and not from
        // the value just passed in.
        item.reset();
        PictureAspectRatioBox::get(file.get(), video, item);
        EXPECT_EQ(item.hSpacing, 70000u);
        EXPECT_FALSE(PictureAspectRatioBox::remove(file.get(), video));
        // Removing a missing box is an error and not a silent success.
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::remove(file.get(), video); }), "remove: pasp-box not found");
        // set changes an existing box and does not create one; that is left to add.
        EXPECT_EQ(raised([&] { PictureAspectRatioBox::set(file.get(), video, item); }), "set: pasp-box not found");
    }
    // Opened afresh, so the empty list describes what was saved and not the state of the earlier
    // handle.
    Handle file = readHandle(path);
    PictureAspectRatioBox::ItemList list;
    PictureAspectRatioBox::list(file.get(), list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(decodeErrors(path), "");
}

// Three tracks, the second an 'mp4v' video track with the box: one entry, index 1.
TEST(PictureAspectRatioBox, ListFindsTheVideoTrackAmongOthers) {
    Handle file(MP4Create(scratchPath("three.mp4").c_str(), 0));
    MP4AddAudioTrack(file.get(), 48000, 1024, 0x40);
    const uint32_t video = MP4AddVideoTrack(file.get(), 90000, 3600, 320, 240, 0x20);
    MP4AddAudioTrack(file.get(), 48000, 1024, 0x40);
    PaspItem item;
    item.hSpacing = 4;
    item.vSpacing = 3;
    PictureAspectRatioBox::add(file.get(), video, item);
    PictureAspectRatioBox::ItemList list;
    PictureAspectRatioBox::list(file.get(), list);
    ASSERT_EQ(list.size(), 1u);
    // The index is the zero-based place among all tracks, with the sound tracks counted, although
    // list reports only the video track.
    EXPECT_EQ(list[0].trackIndex, 1);
    EXPECT_EQ(list[0].trackId, video);
    EXPECT_EQ(list[0].item.convertToCSV(), "4,3");

    // A video track of another coding ('jpeg').
    Handle jpeg = readHandle(media::mjpegMov());
    // Index 0 is named through the uint16_t overload; a plain 0 is an int and would match neither
    // overload exactly.
    EXPECT_EQ(raised([&] { PictureAspectRatioBox::get(jpeg.get(), uint16_t(0), item); }),
              "get: supported coding not found");
    EXPECT_EQ(raised([&] { PictureAspectRatioBox::add(jpeg.get(), uint16_t(0), item); }),
              "add: supported coding not found");
}

TEST(PictureAspectRatioBox, TextForm) {
    // Either a comma or a colon separates the numbers, and spaces may stand before a number or the
    // separator. The text written back has the comma and no spaces.
    for (const char* good : {"16,15", "16:15", " 16 , 15", "16 ,15"}) {
        PaspItem item;
        EXPECT_EQ(raised([&] { item.convertFromCSV(good); }), "") << good;
        EXPECT_EQ(item.convertToCSV(), "16,15") << good;
    }
    // A space after the last number is refused although leading ones are accepted. 4294967296 is 2
    // to the power of 32, one more than a uint32_t holds, and must fail rather than wrap to 0.
    for (const char* bad : {"16,15 ", "16", "", "16,", "a,b", "4294967296,1", "16,15,14"}) {
        PaspItem item;
        // A value other than the default, so that "1,1" after the failure shows that the item was
        // reset and not left alone.
        item.hSpacing = 9;
        EXPECT_EQ(raised([&] { item.convertFromCSV(bad); }),
                  std::string("convertFromCSV: invalid PcitureAspectRatioBox format (expecting: hSpacing,vSpacing) "
                              "got: ") +
                      bad);
        EXPECT_EQ(item.convertToCSV(), "1,1") << bad;
    }
    std::string buffer = "old";
    PaspItem item;
    // The overload with a buffer returns that same string by reference, and it replaces the old
    // content instead of appending to it.
    EXPECT_EQ(&item.convertToCSV(buffer), &buffer);
    EXPECT_EQ(buffer, "1,1");
}

}  // namespace
