// Properties by path through the flat interface, file-level and per track:
// values read from real files, values written through a modification and
// read back by ffprobe, and the movie time scale change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boxwalk.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using kelvane::test::BoxTree;
namespace media = kelvane::test::media;
namespace kt = kelvane::test;

namespace {

// Where a dedicated getter exists, its result is compared with the value read by path, so the two
// ways into the same box cannot drift apart. The rest is checked against known facts of the sample
// file.
TEST(FlatProperties, ReadFromRealFiles) {
    LogLines lines;
    Handle h = readHandle(media::h264Aac());
    MP4FileRef f = h.get();

    uint64_t timeScale = 0;
    ASSERT_TRUE(MP4GetIntegerProperty(f, "moov.mvhd.timeScale", &timeScale));
    EXPECT_EQ(timeScale, MP4GetTimeScale(f));
    uint64_t duration = 0;
    ASSERT_TRUE(MP4GetIntegerProperty(f, "moov.mvhd.duration", &duration));
    EXPECT_EQ(duration, MP4GetDuration(f));
    const char* brand = nullptr;
    ASSERT_TRUE(MP4GetStringProperty(f, "ftyp.majorBrand", &brand));
    EXPECT_STREQ(brand, "isom");  // ffmpeg's brand for .mp4
    float rate = 0;
    ASSERT_TRUE(MP4GetFloatProperty(f, "moov.mvhd.rate", &rate));
    EXPECT_EQ(rate, 1.0f);

    // The index counts within the given type, so 0 is the first video track.
    const MP4TrackNumber video = MP4FindTrackId(f, 0, "video", 0);
    uint64_t flags = 0;
    ASSERT_TRUE(MP4GetTrackIntegerProperty(f, video, "tkhd.flags", &flags));
    EXPECT_EQ(flags & 1, 1u);  // enabled
    float width = 0;
    ASSERT_TRUE(MP4GetTrackFloatProperty(f, video, "tkhd.width", &width));
    EXPECT_EQ(width, 320.0f);
    uint64_t profile = 0;
    // The step *[0] takes the first sample entry whatever its type, so the path works without
    // knowing the codec. The bytes property further down names 'avc1' and reaches the same entry.
    ASSERT_TRUE(MP4GetTrackIntegerProperty(f, video, "mdia.minf.stbl.stsd.*[0].avcC.AVCProfileIndication", &profile));
    EXPECT_EQ(profile, 100u);  // High
    const char* handler = nullptr;
    ASSERT_TRUE(MP4GetTrackStringProperty(f, video, "mdia.hdlr.handlerType", &handler));
    const char* again = nullptr;
    ASSERT_TRUE(MP4GetTrackStringProperty(f, video, "mdia.hdlr.handlerType", &again));
    // Equal pointers show that no copy is made per call, so the caller must not free the string.
    // The bytes property below differs: it hands out a buffer that has to go back through MP4Free.
    EXPECT_EQ(handler, again);  // the property's own text
    EXPECT_STREQ(handler, "vide");
    uint8_t* sps = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(MP4GetTrackBytesProperty(
        f, video, "mdia.minf.stbl.stsd.avc1.avcC.sequenceEntries.sequenceParameterSetNALUnit", &sps, &size));
    ASSERT_GT(size, 4u);
    // The low five bits of the first byte are the NAL unit type, and 7 is a sequence parameter
    // set.
    EXPECT_EQ(sps[0] & 0x1F, 7);  // an SPS NAL unit
    MP4Free(sps);
    EXPECT_TRUE(lines.take().empty());

    // Box presence by path, in any letter case.
    Handle ac3 = readHandle(media::ac3Mp4());
    const MP4TrackNumber sound = MP4FindTrackId(ac3.get(), 0, "soun", 0);
    EXPECT_TRUE(MP4HaveTrackAtom(ac3.get(), sound, "mdia.minf.stbl.stsd.ac-3.dac3"));
    Handle chapters = readHandle(media::chapters());
    bool found = false;
    // With a null type the index runs over all the tracks. It is enough that one of them has the
    // box, since only the track the chapters belong to refers to them.
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(chapters.get(), nullptr, 0); i++)
        found |= MP4HaveTrackAtom(chapters.get(), MP4FindTrackId(chapters.get(), uint16_t(i), nullptr, 0), "TREF.CHAP");
    EXPECT_TRUE(found);
    EXPECT_TRUE(lines.take().empty());
}

TEST(FlatProperties, WrittenThroughAModification) {
    LogLines lines;
    // The work is done on a copy, because the modification rewrites the file and other tests read
    // the same sample.
    const std::string path = scratchCopy(media::h264Aac(), "props.mp4");
    {
        MP4FileRef f = MP4Modify(path.c_str(), 0);
        ASSERT_TRUE(f);
        const MP4TrackNumber audio = MP4FindTrackId(f, 0, "audio", 0);
        const MP4TrackNumber video = MP4FindTrackId(f, 0, "video", 0);
        EXPECT_TRUE(MP4SetTrackIntegerProperty(f, audio, "tkhd.alternate_group", 1));
        // 0.5 is exact in the 8.8 fixed point of the volume field (128 / 256), so it can be
        // compared for equality after the round trip.
        EXPECT_TRUE(MP4SetTrackFloatProperty(f, audio, "tkhd.volume", 0.5f));
        EXPECT_TRUE(MP4SetTrackStringProperty(f, video, "mdia.hdlr.name", "Kelvane Video"));
        EXPECT_TRUE(MP4SetIntegerProperty(f, "moov.mvhd.nextTrackId", 9));
        // An integer is cut to the property's width.
        EXPECT_TRUE(MP4SetTrackIntegerProperty(f, video, "tkhd.layer", 0x10002));
        uint64_t layer = 0;
        ASSERT_TRUE(MP4GetTrackIntegerProperty(f, video, "tkhd.layer", &layer));
        // The layer is 16 bits wide: 0x10002 loses its bit 16 and leaves 2. The setter still
        // reports success, so a caller learns of the cut only by reading the value back.
        EXPECT_EQ(layer, 2u);
        EXPECT_TRUE(MP4Close(f, 0));
    }
    EXPECT_TRUE(lines.take().empty());

    // The name is read by a second program too, so a mistake shared by the library's writer and
    // reader would still show.
    auto r = kt::run("ffprobe -v error -show_entries stream_tags=handler_name -of default=nw=1 " + kt::quote(path));
    EXPECT_NE(r.out.find("handler_name=Kelvane Video"), std::string::npos) << r.out;

    Handle h = readHandle(path);
    uint64_t next = 0;
    ASSERT_TRUE(MP4GetIntegerProperty(h.get(), "moov.mvhd.nextTrackId", &next));
    EXPECT_EQ(next, 9u);
    const MP4TrackNumber audio = MP4FindTrackId(h.get(), 0, "audio", 0);
    uint64_t group = 0;
    ASSERT_TRUE(MP4GetTrackIntegerProperty(h.get(), audio, "tkhd.alternate_group", &group));
    EXPECT_EQ(group, 1u);
    float volume = 0;
    ASSERT_TRUE(MP4GetTrackFloatProperty(h.get(), audio, "tkhd.volume", &volume));
    EXPECT_EQ(volume, 0.5f);
}

// The handle is open for reading, yet the change is accepted without a line: it acts on the movie
// in memory. Track header durations are counted in the movie time scale, so they have to be
// rescaled together with the movie duration.
TEST(FlatProperties, ChangeMovieTimeScale) {
    LogLines lines;
    Handle h = readHandle(media::movText());
    MP4FileRef f = h.get();
    const uint32_t oldScale = MP4GetTimeScale(f);
    const MP4DurationValue oldDuration = MP4GetDuration(f);
    std::vector<uint64_t> trackDurations;
    for (uint32_t i = 0; i < MP4GetNumberOfTracks(f, nullptr, 0); i++) {
        uint64_t d = 0;
        ASSERT_TRUE(MP4GetTrackIntegerProperty(f, MP4FindTrackId(f, uint16_t(i), nullptr, 0), "tkhd.duration", &d));
        trackDurations.push_back(d);
    }
    // Pins the factor for the checks below: 90000 / 1000 is exactly 90, so no duration is rounded
    // and equality can be demanded.
    ASSERT_EQ(oldScale, 1000u);

    MP4ChangeMovieTimeScale(f, 90000);
    EXPECT_EQ(MP4GetTimeScale(f), 90000u);
    EXPECT_EQ(MP4GetDuration(f), oldDuration * 90);
    for (uint32_t i = 0; i < trackDurations.size(); i++) {
        uint64_t d = 0;
        ASSERT_TRUE(MP4GetTrackIntegerProperty(f, MP4FindTrackId(f, uint16_t(i), nullptr, 0), "tkhd.duration", &d));
        EXPECT_EQ(d, trackDurations[i] * 90);
    }
    // The same time scale again changes nothing.
    MP4ChangeMovieTimeScale(f, 90000);
    // A second round of scaling would show here as 90 * 90 = 8100 times the old duration.
    EXPECT_EQ(MP4GetDuration(f), oldDuration * 90);
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace
