// Edit lists through the flat interface, on an ffmpeg-made H.264 file opened
// for modification: the list's life (append, insert, change, delete), the
// failures of each function, the sample shown at an edit time, and the track
// header duration a list gives its track when the file is closed.
#include <gtest/gtest.h>

#include <string>

#include "fileHandle.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
namespace media = kelvane::test::media;
namespace kt = kelvane::test;

namespace {

// A modifiable copy of the 25 fps H.264 file (movie time scale 1000) whose
// video track has no edits; ffmpeg gives it one, removed here.
struct EditFile {
    std::string path;
    Handle h;
    MP4TrackNumber video = 0;

    explicit EditFile(const std::string& name) : path(scratchCopy(media::h264NoBFrames(), name)) {
        h.reset(MP4Modify(path.c_str(), 0));
        EXPECT_TRUE(h);
        video = MP4FindTrackId(h.get(), 0, "vide", 0);
        while (MP4HaveTrackAtom(h.get(), video, "edts"))
            if (!MP4DeleteTrackEdit(h.get(), video, 1)) break;
    }
    MP4FileRef f() const { return h.get(); }
};

TEST(FlatEdits, ListIsBuiltChangedAndRemoved) {
    EditFile e("edits.mp4");
    MP4FileRef f = e.f();
    const MP4TrackNumber t = e.video;
    LogLines lines;

    // Appending gives ids in call order; inserting at 1 moves the others back.
    EXPECT_EQ(MP4AddTrackEdit(f, t, 0, 100, 1000, false), 1u);
    EXPECT_EQ(MP4AddTrackEdit(f, t, 0, 200, 2500, false), 2u);
    EXPECT_EQ(MP4AddTrackEdit(f, t, 0, 300, 500, true), 3u);
    EXPECT_EQ(MP4AddTrackEdit(f, t, 1, MP4_NO_DURATION, 250, false), 1u);
    ASSERT_EQ(MP4GetTrackNumberOfEdits(f, t), 4u);
    EXPECT_TRUE(lines.take().empty());

    struct Expected {
        MP4TimeValue start;
        MP4DurationValue duration;
        int8_t dwell;
        MP4DurationValue total;
    };
    // The empty edit's -1 comes back as the 32 bits a version-0 list keeps.
    const Expected expected[] = {
        {0xFFFFFFFFu, 250, 0, 250}, {100, 1000, 0, 1250}, {200, 2500, 0, 3750}, {300, 500, 1, 4250}};
    for (MP4EditNumber id = 1; id <= 4; id++) {
        SCOPED_TRACE(id);
        EXPECT_EQ(MP4GetTrackEditMediaStart(f, t, id), expected[id - 1].start);
        EXPECT_EQ(MP4GetTrackEditDuration(f, t, id), expected[id - 1].duration);
        EXPECT_EQ(MP4GetTrackEditDwell(f, t, id), expected[id - 1].dwell);
        EXPECT_EQ(MP4GetTrackEditTotalDuration(f, t, id), expected[id - 1].total);
    }
    EXPECT_EQ(MP4GetTrackEditTotalDuration(f, t, 0), 4250u);
    EXPECT_EQ(MP4GetTrackEditTotalDuration(f, t, 5), MP4_NO_DURATION);
    EXPECT_TRUE(lines.take().empty());  // past the last edit is no failure

    // The setters, the dwell flag both ways.
    EXPECT_TRUE(MP4SetTrackEditMediaStart(f, t, 2, 7));
    EXPECT_TRUE(MP4SetTrackEditDuration(f, t, 2, 9));
    EXPECT_TRUE(MP4SetTrackEditDwell(f, t, 2, true));
    EXPECT_EQ(MP4GetTrackEditMediaStart(f, t, 2), 7u);
    EXPECT_EQ(MP4GetTrackEditDuration(f, t, 2), 9u);
    EXPECT_EQ(MP4GetTrackEditDwell(f, t, 2), 1);
    EXPECT_TRUE(MP4SetTrackEditDwell(f, t, 2, false));
    EXPECT_EQ(MP4GetTrackEditDwell(f, t, 2), 0);
    uint64_t rate = 9;
    ASSERT_TRUE(MP4GetTrackIntegerProperty(f, t, "edts.elst.entries[1].mediaRate", &rate));
    EXPECT_EQ(rate, 1u);

    // Edit id 0 and ids past the list fail with one line each.
    struct Failing {
        const char* what;
        bool failed;
        const char* line;
    };
    const Failing failing[] = {
        {"media start of 0", MP4GetTrackEditMediaStart(f, t, 0) == MP4_NO_DURATION, "no such property"},
        {"duration of 0", MP4GetTrackEditDuration(f, t, 0) == MP4_NO_DURATION, "no such property"},
        {"dwell of 0", MP4GetTrackEditDwell(f, t, 0) == -1, "no such property"},
        {"set duration of 5", !MP4SetTrackEditDuration(f, t, 5, 1), "no such property"},
        {"insert at 6", MP4AddTrackEdit(f, t, 6, 0, 1, false) == 0, "illegal array index"},
        {"delete 0", !MP4DeleteTrackEdit(f, t, 0), "edit id can't be zero"},
        {"unknown track", MP4GetTrackNumberOfEdits(f, 99) == 0, "Track id 99 doesn't exist"},
    };
    for (const Failing& c : failing) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.failed);
    }
    auto got = lines.take();
    ASSERT_EQ(got.size(), std::size(failing));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NE(got[i].message.find(failing[i].line), std::string::npos) << got[i].message;
        EXPECT_EQ(got[i].level, MP4_LOG_ERROR);
    }
    EXPECT_EQ(MP4GetTrackNumberOfEdits(f, t), 4u);

    // Deleting closes the gap; the last one takes 'edts' with it.
    EXPECT_TRUE(MP4DeleteTrackEdit(f, t, 1));
    EXPECT_EQ(MP4GetTrackEditMediaStart(f, t, 1), 7u);
    while (MP4GetTrackNumberOfEdits(f, t) > 0) ASSERT_TRUE(MP4DeleteTrackEdit(f, t, 1));
    EXPECT_FALSE(MP4HaveTrackAtom(f, t, "edts"));
    got = lines.take();
    ASSERT_EQ(got.size(), 1u);  // the count of a track without a list is a failed look-up
    EXPECT_NE(got[0].message.find("no such property"), std::string::npos);
    EXPECT_FALSE(MP4DeleteTrackEdit(f, t, 1));
    EXPECT_EQ(MP4GetTrackEditTotalDuration(f, t, 0), MP4_NO_DURATION);
    got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("no edits exist"), std::string::npos);

    // A failed insertion on a track without a list leaves an empty list.
    EXPECT_EQ(MP4AddTrackEdit(f, t, 2, 0, 1, false), 0u);
    EXPECT_TRUE(logged(lines.take(), "illegal array index"));
    EXPECT_EQ(MP4GetTrackNumberOfEdits(f, t), 0u);
    EXPECT_TRUE(lines.take().empty());
}

TEST(FlatEdits, ReadModeAndNullHandleFail) {
    LogLines lines;
    Handle h = readHandle(media::h264NoBFrames());
    MP4FileRef f = h.get();
    const MP4TrackNumber t = MP4FindTrackId(f, 0, "vide", 0);
    ASSERT_EQ(MP4GetTrackNumberOfEdits(f, t), 1u);  // ffmpeg's one edit
    const MP4DurationValue duration = MP4GetTrackEditDuration(f, t, 1);

    EXPECT_EQ(MP4AddTrackEdit(f, t, 0, 0, 1, false), 0u);
    EXPECT_FALSE(MP4DeleteTrackEdit(f, t, 1));
    EXPECT_FALSE(MP4SetTrackEditDuration(f, t, 1, 1));
    EXPECT_FALSE(MP4SetTrackEditMediaStart(f, t, 1, 1));
    EXPECT_FALSE(MP4SetTrackEditDwell(f, t, 1, true));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 5u);
    for (const auto& line : got)
        EXPECT_NE(line.message.find("operation not permitted in read mode"), std::string::npos) << line.message;
    EXPECT_EQ(MP4GetTrackNumberOfEdits(f, t), 1u);
    EXPECT_EQ(MP4GetTrackEditDuration(f, t, 1), duration);
    EXPECT_EQ(MP4GetTrackEditDwell(f, t, 1), 0);

    MP4TimeValue start = 7;
    MP4DurationValue length = 7;
    EXPECT_EQ(MP4AddTrackEdit(nullptr, 1, 0, 0, 1, false), 0u);
    EXPECT_FALSE(MP4DeleteTrackEdit(nullptr, 1, 1));
    EXPECT_EQ(MP4GetTrackNumberOfEdits(nullptr, 1), 0u);
    EXPECT_EQ(MP4GetTrackEditMediaStart(nullptr, 1, 1), MP4_NO_DURATION);
    EXPECT_FALSE(MP4SetTrackEditMediaStart(nullptr, 1, 1, 0));
    EXPECT_EQ(MP4GetTrackEditDuration(nullptr, 1, 1), MP4_NO_DURATION);
    EXPECT_FALSE(MP4SetTrackEditDuration(nullptr, 1, 1, 0));
    EXPECT_EQ(MP4GetTrackEditDwell(nullptr, 1, 1), -1);
    EXPECT_FALSE(MP4SetTrackEditDwell(nullptr, 1, 1, false));
    EXPECT_EQ(MP4GetTrackEditTotalDuration(nullptr, 1, 0), MP4_NO_DURATION);
    EXPECT_EQ(MP4GetSampleIdFromEditTime(nullptr, 1, 0, &start, &length), 0u);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(length, 7u);
    EXPECT_TRUE(lines.take().empty());
}

TEST(FlatEdits, SampleAtEditTime) {
    EditFile e("edit_time.mp4");
    MP4FileRef f = e.f();
    const MP4TrackNumber t = e.video;
    ASSERT_EQ(MP4GetTimeScale(f), 1000u);
    const uint64_t scale = MP4GetTrackTimeScale(f, t);
    const uint64_t frame = MP4GetTrackFixedSampleDuration(f, t);  // 40 ms in track ticks
    ASSERT_EQ(frame * 25, scale);
    LogLines lines;

    // Without edits a time is a media time: sample 3 holds 2.5 frames.
    MP4TimeValue start = 0;
    MP4DurationValue length = 0;
    EXPECT_EQ(MP4GetSampleIdFromEditTime(f, t, frame * 5 / 2, &start, &length), 3u);
    EXPECT_EQ(start, frame * 2);
    EXPECT_EQ(length, frame);

    // One second from the start of the media, then one second from frame 5
    // on (200 ms in): at 1500 ms the media time is 700 ms, in frame 17
    // (680-720 ms), which shows from 1480 ms on the edit timeline.
    ASSERT_EQ(MP4AddTrackEdit(f, t, 0, 0, 1000, false), 1u);
    ASSERT_EQ(MP4AddTrackEdit(f, t, 0, frame * 5, 1000, false), 2u);
    struct Case {
        MP4TimeValue when;  // ms
        MP4SampleNumber sample;
        MP4TimeValue start;  // ms
    };
    const Case cases[] = {{0, 1, 0}, {999, 25, 960}, {1000, 6, 1000}, {1500, 18, 1480}, {1999, 30, 1960}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        start = length = 0;
        EXPECT_EQ(MP4GetSampleIdFromEditTime(f, t, c.when, &start, &length), c.sample);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, 40u);
        EXPECT_EQ(MP4GetSampleIdFromEditTime(f, t, c.when, nullptr, nullptr), c.sample);
    }
    EXPECT_TRUE(lines.take().empty());

    // At the end of the last edit there is nothing to show; outputs stay.
    start = length = 7;
    EXPECT_EQ(MP4GetSampleIdFromEditTime(f, t, 2000, &start, &length), 0u);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(length, 7u);
    EXPECT_TRUE(logged(lines.take(), "time out of range"));
}

// At close a track with edits lasts as long as its edits, unless the caller
// stated its duration itself; the tools place the track on the movie timeline
// by them.
TEST(FlatEdits, TrackHeaderDurationFollowsTheEditsAtClose) {
    struct Case {
        const char* name;
        MP4DurationValue emptyEdit;  // ms before the media, 0 for none
        MP4DurationValue shown;      // ms of media shown from its start
        uint64_t stated;             // tkhd duration the caller sets, 0 for none
        uint64_t tkhd;               // ms
    };
    const Case cases[] = {
        {"delayed", 500, 2000, 0, 2500}, {"trimmed", 0, 1200, 0, 1200}, {"stated", 0, 1200, 1300, 1300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        {
            EditFile e(std::string(c.name) + ".mp4");
            path = e.path;
            if (c.emptyEdit) {
                ASSERT_EQ(MP4AddTrackEdit(e.f(), e.video, 0, MP4_NO_DURATION, c.emptyEdit, false), 1u);
            }
            ASSERT_NE(MP4AddTrackEdit(e.f(), e.video, 0, 0, c.shown, false), 0u);
            if (c.stated) {
                ASSERT_TRUE(MP4SetTrackIntegerProperty(e.f(), e.video, "tkhd.duration", int64_t(c.stated)));
            }
            ASSERT_TRUE(MP4Close(e.h.release(), 0));
        }
        Handle h = readHandle(path);
        const MP4TrackNumber t = MP4FindTrackId(h.get(), 0, "vide", 0);
        uint64_t tkhd = 0;
        ASSERT_TRUE(MP4GetTrackIntegerProperty(h.get(), t, "tkhd.duration", &tkhd));
        EXPECT_EQ(tkhd, c.tkhd);
        EXPECT_EQ(MP4GetTrackDuration(h.get(), t), MP4GetTrackTimeScale(h.get(), t) * 2);  // media unchanged
        if (c.emptyEdit) {
            EXPECT_EQ(MP4GetDuration(h.get()), c.tkhd);  // the movie grows with the track
        }

        auto probe = kt::run("ffprobe -v error -select_streams v -show_entries stream=start_time -of default=nw=1 " +
                             kt::quote(path));
        ASSERT_EQ(probe.status, 0) << probe.err;
        const std::string start = c.emptyEdit ? "0.500000" : "0.000000";
        EXPECT_NE(probe.out.find("start_time=" + start), std::string::npos) << probe.out;
        auto info = kt::run("mediainfo --Inform='Video;%Duration%' " + kt::quote(path));
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(std::stoull(info.out), c.tkhd) << info.out;
        auto check = kt::run("ffmpeg -v error -i " + kt::quote(path) + " -f null -");
        EXPECT_EQ(check.out + check.err, "");
    }

    // A file whose track header already differs from its media (ffmpeg's
    // audio, shortened by its priming edit) follows its edits once they
    // change.
    const std::string path = scratchCopy(media::h264Aac(), "audio_edits.mp4");
    {
        Handle h(MP4Modify(path.c_str(), 0));
        ASSERT_TRUE(h);
        const MP4TrackNumber audio = MP4FindTrackId(h.get(), 0, "soun", 0);
        ASSERT_EQ(MP4GetTrackNumberOfEdits(h.get(), audio), 1u);
        ASSERT_TRUE(MP4SetTrackEditDuration(h.get(), audio, 1, 1500));
        ASSERT_TRUE(MP4Close(h.release(), 0));
    }
    Handle h = readHandle(path);
    uint64_t tkhd = 0;
    ASSERT_TRUE(MP4GetTrackIntegerProperty(h.get(), MP4FindTrackId(h.get(), 0, "soun", 0), "tkhd.duration", &tkhd));
    EXPECT_EQ(tkhd, 1500u);
}

}  // namespace
