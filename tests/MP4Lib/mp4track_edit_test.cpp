// Track edits and time mapping: adding and deleting edits, where edits start
// and how long they last, the sample at a media time and at a time of the
// edited timeline (time scales apart, dwells, empty edits), the conversion to
// the movie time scale, and edits written into real media as ffprobe sees them.
#include <gtest/gtest.h>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"

namespace kt = kelvane::test;
using namespace kelvane::test;
using namespace mp4lib::impl;

namespace {

// Appends one sample with a rendering offset of 0. Its bytes are built from the number it is about
// to get (the current count plus one), so the call has to come before WriteSample raises that
// count.
void write(MP4Track& track, uint64_t duration, bool sync = true, uint32_t size = 10) {
    const Bytes bytes = numberedSample(size, track.GetNumberOfSamples() + 1);
    track.WriteSample(bytes.data(), size, duration, 0, sync);
}

// The two times use different clocks: segmentDuration counts ticks of the movie's time scale,
// mediaTime ticks of the track's own. A mediaRate of 0 makes a dwell, which holds one sample for
// the whole segment.
struct Edit {
    uint64_t segmentDuration;
    uint64_t mediaTime;
    uint16_t mediaRate = 1;
};

// Appends to whatever edits the track already has. AddEdit returns an id that counts from 1 while
// the property path counts entries from 0, hence id - 1: the edit with id 1 is filled in through
// entries[0].
void setEdits(MP4File& file, MP4Track& track, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        const MP4EditNumber id = track.AddEdit();
        const std::string base = "edts.elst.entries[" + std::to_string(id - 1) + "].";
        file.SetTrackIntegerProperty(track.GetId(), (base + "segmentDuration").c_str(), int64_t(e.segmentDuration));
        file.SetTrackIntegerProperty(track.GetId(), (base + "mediaTime").c_str(), int64_t(e.mediaTime));
        file.SetTrackIntegerProperty(track.GetId(), (base + "mediaRate").c_str(), e.mediaRate);
    }
}

// Collects one field of every edit in list order, so that a single comparison checks values, order
// and count together.
std::vector<uint64_t> column(NewFile& out, MP4Track& track, const char* field) {
    std::vector<uint64_t> values;
    const uint64_t n = out.get(track, "edts.elst.entryCount");
    for (uint32_t i = 0; i < n; i++)
        values.push_back(out.get(track, ("edts.elst.entries[" + std::to_string(i) + "]." + field).c_str()));
    return values;
}

TEST(TrackEdit, AddAndDeleteEdits) {
    NewFile out;
    MP4Track& track = out.addTrack();
    MP4Atom& trak = track.GetTrakAtom();
    // A track starts without an edit list, so there is nothing to delete yet.
    EXPECT_EQ(failureOf([&] { track.DeleteEdit(1); }), "no edits exist");

    // An argument of 0 appends, and the new edit gets media time 0, duration 0 and rate 1.
    EXPECT_EQ(track.AddEdit(0), 1u);
    ASSERT_NE(trak.FindAtom("trak.edts.elst"), nullptr);
    EXPECT_EQ(column(out, track, "mediaTime"), (std::vector<uint64_t>{0}));
    EXPECT_EQ(column(out, track, "segmentDuration"), (std::vector<uint64_t>{0}));
    EXPECT_EQ(column(out, track, "mediaRate"), (std::vector<uint64_t>{1}));

    // Distinct media times mark the edits, so the later comparisons show which one moved or went
    // away.
    out.file.SetTrackIntegerProperty(track.GetId(), "edts.elst.entries[0].mediaTime", 11);
    EXPECT_EQ(track.AddEdit(0), 2u);
    out.file.SetTrackIntegerProperty(track.GetId(), "edts.elst.entries[1].mediaTime", 22);
    // A nonzero argument inserts before the edit with that id. The new edit takes id 1 and the
    // marked ones move up, which gives 0, 11, 22.
    EXPECT_EQ(track.AddEdit(1), 1u);  // before the first
    EXPECT_EQ(column(out, track, "mediaTime"), (std::vector<uint64_t>{0, 11, 22}));
    // With three edits, 5 is no valid position; the refused call must leave the count as it was.
    EXPECT_NE(failureOf([&] { track.AddEdit(5); }), "");
    EXPECT_EQ(out.get(track, "edts.elst.entryCount"), 3u);

    EXPECT_EQ(failureOf([&] { track.DeleteEdit(0); }), "edit id can't be zero");
    EXPECT_NE(failureOf([&] { track.DeleteEdit(4); }), "");
    // Removes the edit marked 11. Later ids then move down by one, so the remaining two are both
    // deleted as id 1 below.
    track.DeleteEdit(2);
    EXPECT_EQ(column(out, track, "mediaTime"), (std::vector<uint64_t>{0, 22}));
    track.DeleteEdit(1);
    track.DeleteEdit(1);
    EXPECT_EQ(trak.FindAtom("trak.edts"), nullptr) << "the last edit takes 'edts' with it";
    EXPECT_EQ(failureOf([&] { track.DeleteEdit(1); }), "no edits exist");

    // A new list again, written where readers expect it.
    EXPECT_EQ(track.AddEdit(), 1u);
    // Closing comes first because the box tree is read from the file on disk.
    out.file.Close();
    BoxTree tree = BoxTree::fromFile(out.path);
    const Box* trakBox = tree.find("moov.trak");
    ASSERT_GE(trakBox->children.size(), 2u);
    EXPECT_EQ(trakBox->children[0].type, "tkhd");
    EXPECT_EQ(trakBox->children[1].type, "edts");
    EXPECT_NE(tree.find("moov.trak.edts.elst"), nullptr);
}

// An edit starts at the sum of the durations before it, and the total for an id includes that
// edit: edit 3 starts at 1000 + 2000 = 3000, which is also the total up to edit 2. For the total,
// id 0 means the whole list (3500); for the start it is invalid.
TEST(TrackEdit, StartsAndTotalDurations) {
    NewFile out;
    MP4Track& track = out.addTrack();
    EXPECT_EQ(track.GetEditTotalDuration(0), MP4_NO_DURATION);
    setEdits(out.file, track, {{1000, 0}, {2000, 0}, {500, 0}});
    EXPECT_EQ(track.GetEditStart(0), MP4_NO_DURATION);
    EXPECT_EQ(track.GetEditStart(1), 0u);
    EXPECT_EQ(track.GetEditStart(2), 1000u);
    EXPECT_EQ(track.GetEditStart(3), 3000u);
    EXPECT_EQ(track.GetEditTotalDuration(0), 3500u);
    EXPECT_EQ(track.GetEditTotalDuration(2), 3000u);
    EXPECT_EQ(track.GetEditTotalDuration(4), MP4_NO_DURATION);
}

TEST(TrackEdit, SampleAtMediaTime) {
    NewFile out;
    MP4Track& track = out.addTrack();
    // Ten samples of 1001 ticks fill 0 to 10010 and five of 2002 end at 20020. Only samples 1 and
    // 11 are sync samples.
    for (int i = 0; i < 10; i++) write(track, 1001, i == 0);
    for (int i = 0; i < 5; i++) write(track, 2002, i == 0);
    struct Case {
        uint64_t when;
        bool wantSync;
        MP4SampleNumber sample;
    };
    // Time 5000 lies in sample 5 (4004 to 5004); asking for a sync sample moves forward to 11, not
    // back to 1. Time 12100 lies in sample 12, with no sync sample from there on, so the result is
    // 0. The exact end, 20020, gives 16, one past the last sample.
    for (const Case& c : {Case{0, false, 1}, Case{1000, false, 1}, Case{1001, false, 2}, Case{10010, false, 11},
                          Case{20020, false, 16}, Case{5000, false, 5}, Case{5000, true, 11}, Case{12100, true, 0}}) {
        EXPECT_EQ(track.GetSampleIdFromTime(c.when, c.wantSync), c.sample) << c.when << " " << c.wantSync;
    }
    EXPECT_EQ(failureOf([&] { track.GetSampleIdFromTime(20021); }), "time out of range");
}

// One look-up on the edited timeline. The time asked for and the expected start and duration are
// in movie ticks, while delta is in media ticks.
struct EditTimeCase {
    const char* name;
    uint32_t mediaTimeScale;
    uint64_t delta;  // of 20 samples
    std::vector<Edit> edits;
    uint64_t when;
    MP4SampleNumber sample;  // 0: the look-up fails with `failure`
    uint64_t start;
    uint64_t duration;
    const char* failure = "";
};

class TrackEditTime : public testing::TestWithParam<EditTimeCase> {};

TEST_P(TrackEditTime, SampleAtEditTime) {
    const EditTimeCase& c = GetParam();
    NewFile out;  // movie time scale 1000
    MP4Track& track = out.addTrack("vide", c.mediaTimeScale);
    for (int i = 0; i < 20; i++) write(track, c.delta);
    setEdits(out.file, track, c.edits);
    MP4TimeValue start = 0;
    MP4DurationValue duration = 0;
    MP4SampleNumber sample = 0;
    // A look-up that throws leaves sample at 0, and the failure text is compared even for cases
    // that should succeed, where it must be empty.
    const std::string failure = failureOf([&] { sample = track.GetSampleIdFromEditTime(c.when, &start, &duration); });
    EXPECT_EQ(failure, c.failure);
    // The outputs have no expected values when the look-up fails, so they are compared only for
    // cases that name a sample.
    if (c.sample) {
        EXPECT_EQ(sample, c.sample);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(duration, c.duration);
        EXPECT_EQ(track.GetSampleIdFromEditTime(c.when), c.sample) << "without the outputs";
    }
}

// The file format marks an empty edit with a media time of -1, which has all bits set in a 32-bit
// field.
const uint64_t kEmpty = 0xFFFFFFFF;  // the media time of an empty edit (32-bit list)

// Start and duration describe the part of the sample visible inside its edit. In
// SampleBeganBeforeTheEdit, time 100 is media time 1600, in sample 2 (1001 to 2002); the edit
// begins at 1500, so 502 ticks remain, starting at 0. In TimeScalesApartNextFrame, a frame lasts
// 33.33 ms, so the fifth starts at 33 once rounded down. Converting 33 ms back gives media time
// 9000 + 2970 = 11970, still inside the fourth frame, yet the fifth is expected because frame
// boundaries are judged in movie ticks.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackEditTime,
    testing::Values(EditTimeCase{"NoEdits", 1000, 1001, {}, 1500, 2, 1001, 1001},
                    EditTimeCase{"SecondEdit", 1000, 1001, {{1000, 0}, {1000, 5005}}, 1500, 6, 1000, 1000},
                    EditTimeCase{"SampleCutAtEditEnd", 1000, 1001, {{1000, 0}, {1000, 5005}}, 500, 1, 0, 1000},
                    EditTimeCase{
                        "PastTheLastEdit", 1000, 1001, {{1000, 0}, {1000, 5005}}, 2000, 0, 0, 0, "time out of range"},
                    EditTimeCase{"EditStartsInTheMedia", 1000, 1001, {{1000, 2002}}, 0, 3, 0, 1000},
                    EditTimeCase{"SampleBeganBeforeTheEdit", 1000, 1001, {{3000, 1500}}, 100, 2, 0, 502},
                    EditTimeCase{"Dwell", 1000, 1001, {{3000, 2002, 0}}, 2500, 3, 0, 3000},
                    EditTimeCase{"AfterEmptyEdit", 1000, 1001, {{500, kEmpty}, {2000, 0}}, 600, 1, 500, 1001},
                    EditTimeCase{"InEmptyEdit",
                                 1000,
                                 1001,
                                 {{500, kEmpty}, {2000, 0}},
                                 200,
                                 0,
                                 0,
                                 0,
                                 "no media at edit time 200: the time lies in an empty edit"},
                    // Media at 90 kHz, 30 frames a second, on a millisecond timeline: an
                    // edit that starts 0.1 s into the media shows the fourth frame first;
                    // each frame keeps its place on the timeline.
                    EditTimeCase{"TimeScalesApartFirst", 90000, 3000, {{500, 9000}}, 0, 4, 0, 33},
                    EditTimeCase{"TimeScalesApartLastTickOfFrame", 90000, 3000, {{500, 9000}}, 32, 4, 0, 33},
                    EditTimeCase{"TimeScalesApartNextFrame", 90000, 3000, {{500, 9000}}, 33, 5, 33, 33},
                    EditTimeCase{"TimeScalesApartLater", 90000, 3000, {{1000, 0}, {500, 9000}}, 1100, 7, 1100, 33}),
    [](const testing::TestParamInfo<EditTimeCase>& info) { return std::string(info.param.name); });

// The conversion rounds down: 47999 * 600 / 48000 is 599.99 and gives 599.
TEST(TrackEdit, ToMovieDuration) {
    NewFile out;
    out.file.SetTimeScale(600);
    MP4Track& track = out.addTrack("soun", 48000);
    EXPECT_EQ(track.ToMovieDuration(48000), 600u);
    EXPECT_EQ(track.ToMovieDuration(47999), 599u);
    // No overflow on the way: ten years of 90 kHz media in a 90 kHz movie.
    out.file.SetTimeScale(90000);
    MP4Track& video = out.addTrack("vide", 90000);
    // The cast makes the whole product 64-bit; 90000 * 3600 * 24 alone is 7776000000, too large
    // for 32 bits.
    const uint64_t tenYears = uint64_t(90000) * 3600 * 24 * 3650;
    EXPECT_EQ(video.ToMovieDuration(tenYears), tenYears);
    // The track's time scale is the divisor, so a zero there must surface as an error from the
    // conversion.
    out.file.SetTrackIntegerProperty(track.GetId(), "mdia.mdhd.timeScale", 0);
    EXPECT_EQ(failureOf([&] { track.ToMovieDuration(1); }), "division by zero");
}

// Edits written by the library move the media on ffprobe's timeline.
TEST(TrackEdit, FfprobeSeesTheEdits) {
    const std::string source = kt::media::h264NoBFrames();
    MP4File src;
    src.Read(source.c_str());
    const uint32_t srcId = src.FindTrackId(0, "vide");
    MP4Track& from = *src.GetTrack(srcId);
    const uint32_t ts = from.GetTimeScale();
    MP4TimeValue frame = 0;
    // Only the duration of the first sample is wanted, as the length of a frame in media ticks;
    // the start time is skipped with a null pointer.
    from.GetSampleTimes(1, nullptr, &frame);
    const uint64_t media = from.GetDuration();

    struct Case {
        const char* name;
        std::vector<Edit> edits;  // segment durations in the movie's milliseconds
        const char* startTime;
    };
    // Segment lengths are converted from media ticks to milliseconds with * 1000 / ts, while media
    // times stay in media ticks. The second case skips two frames, so its segment is shorter by
    // the same two frames.
    for (const Case& c : {Case{"EmptyEditFirst", {{500, kEmpty}, {media * 1000 / ts, 0}}, "0.500000"},
                          Case{"MediaFromTheThirdFrame", {{(media - 2 * frame) * 1000 / ts, 2 * frame}}, "0.000000"}}) {
        SCOPED_TRACE(c.name);
        NewFile out;
        // The copy uses the source's time scale, so sample durations and the edits' media times
        // keep their meaning without conversion.
        MP4Track& to = out.addTrack("vide", ts);
        copyAvc1Entry(out.file, to, src, srcId);
        copySamples(from, to);
        setEdits(out.file, to, c.edits);
        out.file.Close();

        EXPECT_EQ(streamField(out.path, "start_time"), c.startTime);
        const std::string p = packets(out.path);
        // The first field of the packet listing is the first packet's presentation time, in ticks
        // of the track's time scale.
        const std::string firstPts = p.substr(0, p.find(','));
        // Only the case with the empty edit has two edits. Its 500 ms are half a second, so the
        // first packet is expected at ts / 2.
        if (c.edits.size() == 2) {
            // The first frame is shown after the empty edit.
            EXPECT_EQ(std::stoll(firstPts), int64_t(ts / 2)) << p.substr(0, 200);
        } else {
            // The two frames before the edit start before the timeline.
            EXPECT_EQ(std::stoll(firstPts), -2 * int64_t(frame)) << p.substr(0, 200);
        }
        // At this log level ffmpeg prints errors only, so empty error output means the edited file
        // decoded without complaint.
        kt::CommandResult decode = kt::run("ffmpeg -v error -i " + kt::quote(out.path) + " -f null -");
        EXPECT_EQ(decode.err, "");

        // The library reads the same list back.
        MP4File in;
        in.Read(out.path.c_str());
        MP4Track& back = *in.GetTrack(to.GetId());
        uint64_t total = 0;
        for (const Edit& e : c.edits) total += e.segmentDuration;
        EXPECT_EQ(back.GetEditTotalDuration(0), total);
        // For the single-edit case, id 2 is one past the last edit, and its start is then the end
        // of the list.
        EXPECT_EQ(back.GetEditStart(2), c.edits[0].segmentDuration);
    }
}

}  // namespace
