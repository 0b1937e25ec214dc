// Track utilities over ffmpeg-made files: format names, track names and
// languages, enabling, the movie header, chapter references, the pixel-aspect
// width, the start offset that ffprobe must read back, and the plain tables.
#include "trackUtilities.h"

#include "VXError.h"
#include "fileHandle.h"
#include "toolOutput.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kelvane::muxer;
using namespace kelvane::test;
using kelvane::test::Handle;

namespace {

TEST(TimeStrings, SrtAndSmpte) {
    // 3723500 / 1000 is 3723.5 seconds: 1 hour, 2 minutes, 3 seconds and 500 milliseconds.
    EXPECT_EQ(SRTStringFromTime(3723500, 1000, ','), "01:02:03,500");
    // 90061 seconds are 25 hours, 1 minute and 1 second, and hour 25 is written as 01.
    EXPECT_EQ(SRTStringFromTime(90061, 1, ','), "01:01:01,000");  // a day and more: hours modulo 24
    // 45045 / 90000 is 500.5 milliseconds; the half is dropped, not rounded up.
    EXPECT_EQ(SRTStringFromTime(45045, 90000, '.'), "00:00:00.500");
    // A time scale of 0 is read as 1000 units a second, so there is no division by zero and 1500
    // becomes one and a half seconds.
    EXPECT_EQ(SRTStringFromTime(1500, 0, ','), "00:00:01,500");
    // The last field counts hundredths of a second: the half second left over from 3723.5 is
    // written as 50. The hours are not padded.
    EXPECT_EQ(SMPTEStringFromTime(3723500, 1000), "1:02:03:50");
    EXPECT_EQ(TimeFromSMPTEString("1:02:03:50", 1000), 3723500);
    // Text that cannot be parsed gives 0, which a caller cannot tell from a real time of zero.
    EXPECT_EQ(TimeFromSMPTEString("nonsense", 1000), 0);
}

TEST(FormatNames, OfFfmpegFiles) {
    // The type is the handler type by which trackOf picks the track, so one file with video and
    // audio can serve two rows.
    const struct {
        const char* name;
        std::string file;
        const char* type;
        const char* format;
    } cases[] = {{"H.264", media::h264Aac(), "vide", "H.264"},
                 {"AAC", media::h264Aac(), "soun", "AAC"},
                 {"AC-3", media::ac3Mp4(), "soun", "AC-3"},
                 {"ALAC", media::alacM4a(), "soun", "ALAC"},
                 {"MPEG-4 Visual", media::mpeg4Part2(), "vide", "MPEG-4 Visual"},
                 {"mov_text", media::movText(), "sbtl", "3GPP Text"},
                 {"Motion JPEG", media::mjpegMov(), "vide", "Photo - JPEG"}};
    for (const auto& c : cases) {
        Handle h = readHandle(c.file);
        EXPECT_EQ(getHumanReadableTrackMediaDataName(h.get(), trackOf(h.get(), c.type)), c.format) << c.name;
    }
    Handle h = readHandle(media::h264Aac());
    // An id that no track has gives a name, not a failure.
    EXPECT_EQ(getHumanReadableTrackMediaDataName(h.get(), 99), "Unknown");
}

// Each name is put to both functions, so one that got into both lists, or into neither, would fail
// here.
TEST(FormatNames, TheTwoLists) {
    for (const char* f : {"Vorbis", "Flac", "Mp3", "True HD", "PCM", "ASS", "SSA", "Plain Text"}) {
        EXPECT_TRUE(trackNeedConversion(f)) << f;
        EXPECT_FALSE(isTrackMuxable(f)) << f;
    }
    for (const char* f : {"H.264", "MPEG-4 Visual", "Photo - JPEG", "AAC", "ALAC", "AC-3", "DTS", "3GPP Text", "Text",
                          "CEA-608", "VobSub"}) {
        EXPECT_TRUE(isTrackMuxable(f)) << f;
        EXPECT_FALSE(trackNeedConversion(f)) << f;
    }
    // The match is case-sensitive, so callers have to pass the format names exactly as they are
    // spelled above.
    EXPECT_FALSE(trackNeedConversion("vorbis"));
    EXPECT_FALSE(isTrackMuxable("h.264"));
}

TEST(TrackNames, DefaultsByHandlerAndStoredMacRomanNames) {
    // Works on a copy because the track name is written into the file; the shared source has to
    // stay unchanged for the other tests.
    const std::string path = scratchCopy(media::movText(), "names.mp4");
    {
        Handle h = modifyHandle(path);
        EXPECT_EQ(getTrackName(h.get(), trackOf(h.get(), "vide")), "Video Track");
        EXPECT_EQ(getTrackName(h.get(), trackOf(h.get(), "soun")), "Sound Track");
        EXPECT_EQ(getTrackName(h.get(), trackOf(h.get(), "sbtl")), "Subtitle Track");
        EXPECT_EQ(getTrackName(h.get(), 99), "Unknown Track");
        // The name is stored as raw Mac Roman bytes, where 0x8E is é and 0xA5 is a bullet. Neither
        // byte is valid UTF-8 where it stands here, so the reader has to convert the name. The
        // block then closes the handle, and the check below reads what was saved.
        ASSERT_TRUE(MP4SetTrackName(h.get(), trackOf(h.get(), "soun"), "Caf\x8E \xA5 Commentary"));
    }
    Handle h = readHandle(path);
    EXPECT_EQ(getTrackName(h.get(), trackOf(h.get(), "soun")), "Café • Commentary");
    // Three bytes from the upper half of the table, including 0xDB, which is the euro sign in the
    // current Mac Roman and was the currency sign before.
    EXPECT_EQ(macRomanToUtf8("\xFF\xDB\x80"), "ˇ€Ä");
}

TEST(Languages, OfTracksAndFileNames) {
    const std::string path = scratchCopy(media::movText(), "languages.mp4");
    {
        Handle h = modifyHandle(path);
        EXPECT_EQ(getHumanReadableTrackLanguage(h.get(), trackOf(h.get(), "sbtl")), "English");
        ASSERT_TRUE(MP4SetTrackLanguage(h.get(), trackOf(h.get(), "soun"), "deu"));
        // The code for an undetermined language is shown as "Unknown", just like a code in a file
        // name that is not recognised.
        ASSERT_TRUE(MP4SetTrackLanguage(h.get(), trackOf(h.get(), "vide"), "und"));
    }
    Handle h = readHandle(path);
    EXPECT_EQ(getHumanReadableTrackLanguage(h.get(), trackOf(h.get(), "soun")), "German");
    EXPECT_EQ(getHumanReadableTrackLanguage(h.get(), trackOf(h.get(), "vide")), "Unknown");

    // The language is the part between the last two dots of the file name. Two or three letters
    // are looked up without regard to case, and "Unknown" results when nothing matches, as for xx
    // and xyz. A longer part such as "german", or no such part at all, gives English. Dots in
    // folder names do not count: /films/a.de/movie.srt is English, not German.
    const struct {
        const char* file;
        const char* language;
    } names[] = {{"movie.en.srt", "English"},          {"movie.fre.srt", "French"},
                 {"movie.FR.srt", "French"},           {"movie.xx.srt", "Unknown"},
                 {"movie.xyz.srt", "Unknown"},         {"movie.srt", "English"},
                 {"movie.german.srt", "English"},      {"/films/a.b/movie.deu.srt", "German"},
                 {"/films/a.de/movie.srt", "English"}, {"", "English"}};
    for (const auto& c : names) EXPECT_EQ(getFilenameLanguage(c.file), c.language) << c.file;
}

TEST(Tracks, EnablingTheFirstOfAKind) {
    const std::string path = scratchDir() + "/enable.mp4";
    Handle h(MP4Create(path.c_str(), 0));
    ASSERT_TRUE(h);
    // The kinds are interleaved so that the first track of a kind is not simply the first track of
    // the file: a1 comes second but is the first audio track.
    const MP4TrackNumber s1 = MP4AddSubtitleTrack(h.get(), 1000, 320, 60);
    const MP4TrackNumber a1 = MP4AddAudioTrack(h.get(), 48000, 1024, 0x40);
    const MP4TrackNumber s2 = MP4AddSubtitleTrack(h.get(), 1000, 320, 60);
    const MP4TrackNumber a2 = MP4AddAudioTrack(h.get(), 48000, 1024, 0x40);
    // With every track disabled beforehand, an enabled flag found later can come only from the two
    // calls below.
    for (MP4TrackNumber id : {s1, s2, a1, a2}) ASSERT_TRUE(disableTrack(h.get(), id));
    enableFirstSubtitleTrack(h.get());
    enableFirstAudioTrack(h.get());
    // In the track header flags, bit 0 means enabled and bit 1 means used in the movie. So 3 is an
    // enabled track, and 2 one that stays in the movie but is off. A group of 0 in this table
    // means that the group is not checked.
    const struct {
        MP4TrackNumber id;
        uint64_t flags;
        uint64_t group;
    } expected[] = {{s1, 3, 0}, {s2, 2, 0}, {a1, 3, 1}, {a2, 2, 1}};
    for (const auto& e : expected) {
        uint64_t flags = 0, group = 99;
        ASSERT_TRUE(MP4GetTrackIntegerProperty(h.get(), e.id, "tkhd.flags", &flags));
        ASSERT_TRUE(MP4GetTrackIntegerProperty(h.get(), e.id, "tkhd.alternate_group", &group));
        EXPECT_EQ(flags, e.flags) << e.id;
        if (e.group) {
            EXPECT_EQ(group, e.group) << e.id;
        }
    }
}

TEST(Tracks, MovieHeaderCountAndDuration) {
    const std::string empty = scratchDir() + "/empty.mp4";
    {
        Handle h(MP4Create(empty.c_str(), 0));
        ASSERT_TRUE(h);
        updateTracksCount(h.get());
        updateMoovDuration(h.get());
        // The starting values differ from the expected 1 and 0, so a value that was not really
        // read cannot pass.
        uint64_t next = 0, duration = 99;
        ASSERT_TRUE(MP4GetIntegerProperty(h.get(), "moov.mvhd.nextTrackId", &next));
        ASSERT_TRUE(MP4GetIntegerProperty(h.get(), "moov.mvhd.duration", &duration));
        EXPECT_EQ(next, 1u);
        EXPECT_EQ(duration, 0u);
        EXPECT_EQ(findFirstVideoTrack(h.get()), MP4_NO_TRACK);
        EXPECT_EQ(findChapterTrackId(h.get()), MP4_NO_TRACK);
    }
    const std::string path = scratchCopy(media::h264Aac(), "header.mp4");
    Handle h = modifyHandle(path);
    // The header is first given wrong values, so the right ones at the end must come from the two
    // update calls.
    ASSERT_TRUE(MP4SetIntegerProperty(h.get(), "moov.mvhd.nextTrackId", 77));
    ASSERT_TRUE(MP4SetIntegerProperty(h.get(), "moov.mvhd.duration", 1));
    updateTracksCount(h.get());
    updateMoovDuration(h.get());
    uint64_t next = 0, duration = 0, longest = 0;
    MP4GetIntegerProperty(h.get(), "moov.mvhd.nextTrackId", &next);
    MP4GetIntegerProperty(h.get(), "moov.mvhd.duration", &duration);
    // Track header durations are counted in the movie time scale, like the movie header's own, so
    // the longest can be compared with it without conversion.
    for (uint16_t i = 0; i < MP4GetNumberOfTracks(h.get(), nullptr, 0); ++i) {
        uint64_t d = 0;
        MP4GetTrackIntegerProperty(h.get(), MP4FindTrackId(h.get(), i, nullptr, 0), "tkhd.duration", &d);
        longest = std::max(longest, d);
    }
    // The file has one video and one audio track, so the next free id is 3.
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(duration, longest);
    // The reads above are not checked one by one; if they had all left 0 behind, the comparison
    // before this would still hold.
    EXPECT_GT(duration, 0u);
}

TEST(Tracks, QueriesOfFfmpegFiles) {
    {
        Handle audioOnly = readHandle(media::aacM4a());
        EXPECT_EQ(findFirstVideoTrack(audioOnly.get()), MP4_NO_TRACK);
    }
    Handle h = readHandle(media::h264Aac());
    const MP4TrackNumber video = findFirstVideoTrack(h.get());
    EXPECT_EQ(video, trackOf(h.get(), "vide"));
    // The byte count of the track is what ffprobe counts in its packets.
    const auto sizes =
        run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + quote(media::h264Aac()));
    uint64_t total = 0;
    std::istringstream lines(sizes.out);
    // ffprobe prints one packet size per line. Empty lines are skipped because std::stoull throws
    // on text without a number.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) total += std::stoull(line);
    EXPECT_EQ(getTrackSize(h.get(), video), total);
    EXPECT_EQ(getFixedVideoWidth(h.get(), video), 320);

    Handle pasp = readHandle(media::h264ColrPasp());
    // The width is stretched by the pixel shape: 320 * 4 / 3 is 426.67, cut to 426.
    EXPECT_EQ(getFixedVideoWidth(pasp.get(), findFirstVideoTrack(pasp.get())), 426);  // 4:3 pixels
}

TEST(Tracks, ChapterReferencesFoundAndRemoved) {
    const std::string path = scratchCopy(media::chapters(), "chapters.mp4");
    {
        Handle h = modifyHandle(path);
        const MP4TrackNumber chapters = findChapterTrackId(h.get());
        ASSERT_NE(chapters, MP4_NO_TRACK);
        EXPECT_STREQ(MP4GetTrackType(h.get(), chapters), "text");
        // findChapterTrackId goes by the references from other tracks, so it finds nothing once
        // they are removed. This is checked on the open file and again after it has been saved and
        // reopened.
        removeAllChapterTrackReferences(h.get());
        EXPECT_EQ(findChapterTrackId(h.get()), MP4_NO_TRACK);
    }
    Handle h = readHandle(path);
    EXPECT_EQ(findChapterTrackId(h.get()), MP4_NO_TRACK);
    // The reference atom itself has to be gone, not just emptied of its entries.
    EXPECT_FALSE(MP4HaveTrackAtom(h.get(), findFirstVideoTrack(h.get()), "tref.chap"));
}

TEST(StartOffset, HalfASecondIsWhatFfprobeReads) {
    const std::string path = scratchCopy(media::h264NoBFrames(), "offset.mp4");
    {
        Handle h = modifyHandle(path);
        const MP4TrackNumber video = findFirstVideoTrack(h.get());
        const uint64_t before = getTrackDuration(h.get(), video);
        // The offset is in milliseconds. A late start is made by putting an empty edit in front of
        // the one that plays the media.
        setTrackStartOffset(h.get(), video, 500);
        EXPECT_EQ(getTrackStartOffset(h.get(), video), 500);
        ASSERT_EQ(MP4GetTrackNumberOfEdits(h.get(), video), 2u);
        // A media start of -1, all ones in 32 bits, marks an edit that shows nothing.
        EXPECT_EQ(MP4GetTrackEditMediaStart(h.get(), video, 1), 0xFFFFFFFFu);
        // Edit durations count in the movie time scale, so half a second is half that scale,
        // whatever the scale of the track.
        EXPECT_EQ(MP4GetTrackEditDuration(h.get(), video, 1), MP4GetTimeScale(h.get()) / 2);
        EXPECT_EQ(MP4GetTrackEditMediaStart(h.get(), video, 2), 0u);
        EXPECT_EQ(getTrackDuration(h.get(), video), before + MP4GetTimeScale(h.get()) / 2);
        // The movie duration has to follow the track that grew, or the end of the video would lie
        // past the end of the movie.
        EXPECT_EQ(MP4GetDuration(h.get()), getTrackDuration(h.get(), video));
    }
    // ffprobe opens the file by itself, so this has to come after the block that closes the
    // handle.
    EXPECT_EQ(streamField(path, "start_time", "v:0"), "0.500000");
    {
        Handle h = readHandle(path);
        EXPECT_EQ(getTrackStartOffset(h.get(), findFirstVideoTrack(h.get())), 500);
    }
    // Back to 0: the empty edit goes and nothing is added.
    {
        Handle h = modifyHandle(path);
        const MP4TrackNumber video = findFirstVideoTrack(h.get());
        setTrackStartOffset(h.get(), video, 0);
        EXPECT_EQ(MP4GetTrackNumberOfEdits(h.get(), video), 1u);
        EXPECT_EQ(getTrackStartOffset(h.get(), video), 0);
    }
    EXPECT_EQ(streamField(path, "start_time", "v:0"), "0.000000");
}

TEST(StartOffset, NegativeOffsetsSkipMedia) {
    const std::string path = scratchCopy(media::h264NoBFrames(), "negative.mp4");
    Handle h = modifyHandle(path);
    const MP4TrackNumber video = findFirstVideoTrack(h.get());
    const uint64_t whole = getTrackDuration(h.get(), video);
    const uint32_t movieScale = MP4GetTimeScale(h.get());

    // A negative offset adds no empty edit; the single edit starts 200 milliseconds into the
    // media, and the track gets shorter by a fifth of a second.
    setTrackStartOffset(h.get(), video, -200);  // no edits yet
    EXPECT_EQ(getTrackStartOffset(h.get(), video), -200);
    EXPECT_EQ(MP4GetTrackNumberOfEdits(h.get(), video), 1u);
    EXPECT_EQ(getTrackDuration(h.get(), video), whole - movieScale / 5);

    // Offsets are absolute and do not add up: after -200 and then -400 the track has lost 400
    // milliseconds, not 600.
    setTrackStartOffset(h.get(), video, -400);  // with an edit: it moves
    EXPECT_EQ(getTrackStartOffset(h.get(), video), -400);
    EXPECT_EQ(getTrackDuration(h.get(), video), whole - 2 * movieScale / 5);

    setTrackStartOffset(h.get(), video, 300);  // late start: the skipped media comes back
    EXPECT_EQ(getTrackStartOffset(h.get(), video), 300);
    // Measured from the whole length: with a movie scale of 1000 the track is 300 units longer
    // than at the start, so nothing of the earlier cut remains.
    EXPECT_EQ(getTrackDuration(h.get(), video), whole + 3 * movieScale / 10);

    // More than the whole track skipped leaves an edit of nothing, not a wrapped length.
    const std::string other = scratchCopy(media::h264NoBFrames(), "toolong.mp4");
    Handle o = modifyHandle(other);
    // 100 seconds is longer than the clip. Subtracting it from an unsigned duration would wrap
    // round to a huge number, so the length stops at 0.
    setTrackStartOffset(o.get(), findFirstVideoTrack(o.get()), -100000);
    EXPECT_EQ(MP4GetTrackEditDuration(o.get(), findFirstVideoTrack(o.get()), 1), 0u);
}

TEST(StartOffset, OnlyEmptyEditsLeftPlaysTheWholeTrack) {
    const std::string path = scratchCopy(media::h264NoBFrames(), "onlyempty.mp4");
    Handle h = modifyHandle(path);
    const MP4TrackNumber video = findFirstVideoTrack(h.get());
    // Edits are renumbered after a deletion, so deleting number 1 repeatedly empties the list. The
    // atom is tested first so that the count is not asked of a track without an edit list.
    while (MP4HaveTrackAtom(h.get(), video, "edts.elst") && MP4GetTrackNumberOfEdits(h.get(), video) > 0)
        MP4DeleteTrackEdit(h.get(), video, 1);
    // Adds one second of nothing: MP4_NO_DURATION is all ones, which as a media start is the mark
    // of an empty edit.
    ASSERT_NE(MP4AddTrackEdit(h.get(), video, 0, MP4_NO_DURATION, MP4GetTimeScale(h.get()), false), 0u);
    // The second pass starts from the list that the first one left, so it also covers going from
    // an early start to a late one.
    for (int64_t offset : {int64_t(-250), int64_t(250)}) {
        setTrackStartOffset(h.get(), video, offset);
        EXPECT_EQ(getTrackStartOffset(h.get(), video), offset);
        // Some edit plays media.
        bool plays = false;
        // Edit numbers start at 1, so the last one equals the count and the bound is inclusive.
        for (MP4EditNumber i = 1; i <= MP4GetTrackNumberOfEdits(h.get(), video); ++i)
            plays |= MP4GetTrackEditMediaStart(h.get(), video, i) != 0xFFFFFFFFu;
        EXPECT_TRUE(plays) << offset;
    }
}

TEST(EditLists, CopiedOrMadeFromTheSource) {
    const std::string path = scratchCopy(media::h264NoBFrames(), "copyedits.mp4");
    Handle h = modifyHandle(path);
    const MP4TrackNumber video = findFirstVideoTrack(h.get());
    setTrackStartOffset(h.get(), video, 500);
    const MP4TrackNumber target = MP4AddAudioTrack(h.get(), 48000, 1024, 0x40);
    ASSERT_TRUE(copyTrackEditLists(h.get(), video, target));
    ASSERT_EQ(MP4GetTrackNumberOfEdits(h.get(), target), 2u);
    for (MP4EditNumber i = 1; i <= 2; ++i) {
        // The target counts media time at 48000 a second, but the starts copied here are the empty
        // mark and 0, so no conversion between track time scales is exercised.
        EXPECT_EQ(MP4GetTrackEditMediaStart(h.get(), target, i), MP4GetTrackEditMediaStart(h.get(), video, i));
        EXPECT_EQ(MP4GetTrackEditDuration(h.get(), target, i), MP4GetTrackEditDuration(h.get(), video, i));
    }
    uint64_t duration = 0;
    MP4GetTrackIntegerProperty(h.get(), target, "tkhd.duration", &duration);
    // Copying the edits also has to update the duration in the target's header, which was made
    // before there were any.
    EXPECT_EQ(duration, getTrackDuration(h.get(), video));

    const MP4TrackNumber plainSource = MP4AddAudioTrack(h.get(), 48000, 1024, 0x40);
    const MP4TrackNumber second = MP4AddAudioTrack(h.get(), 48000, 1024, 0x40);
    // A source without edits still leaves the target with one, made for it.
    ASSERT_TRUE(copyTrackEditLists(h.get(), plainSource, second));
    EXPECT_EQ(MP4GetTrackNumberOfEdits(h.get(), second), 1u);
}

// A picture kept beside a transcode: the frames before its key frame left
// out (nothing shows before it) and, with a place, the key frame shown there.
TEST(EditLists, APlacedPictureStartsWithItsKeyFrameWhereItIsToShow) {
    using Edits = std::vector<VXEdit>;
    // An edit without a media start shows nothing for its duration, which is in movie units.
    const auto empty = [](uint64_t d) { return VXEdit{std::nullopt, d, false}; };
    // Plays media from m, in track units, for d movie units. The last row of the table has both:
    // (900000 - 3600) / 90000 is 9.96 seconds, or 5976 at a movie scale of 600.
    const auto shown = [](int64_t m, uint64_t d) { return VXEdit{m, d, false}; };
    // dropped, keyShown and mediaEnd are in track units, the last two counted after the dropped
    // frames are gone; at is in movie units. In the second row the key frame lay at 1000 + 80 =
    // 1080 of the old media and was shown after the 500 empty units, at 1580. Without a place it
    // stays there, and 9000 - 80 = 8920 units of media follow.
    const struct {
        const char* name;
        Edits edits;
        int64_t dropped, keyShown, mediaEnd;
        std::optional<int64_t> at;
        uint32_t trackScale, movieScale;
        Edits expected;
    } cases[] = {
        {"no list, key frame shown late by its offset", {}, 0, 80, 10000, {}, 1000, 1000, {empty(80), shown(80, 9920)}},
        {"frames dropped keep the rest in place",
         {empty(500), shown(0, 10000)},
         1000,
         80,
         9000,
         {},
         1000,
         1000,
         {empty(1580), shown(80, 8920)}},
        {"moved later",
         {empty(500), shown(0, 10000)},
         1000,
         80,
         9000,
         2000,
         1000,
         1000,
         {empty(2000), shown(80, 8920)}},
        {"moved earlier, into the empty edit",
         {empty(500), shown(0, 10000)},
         0,
         0,
         10000,
         200,
         1000,
         1000,
         {empty(200), shown(0, 10000)}},
        {"moved before the movie's start: cut", {}, 0, 0, 5000, -300, 1000, 1000, {shown(300, 4700)}},
        {"an edit that never shows the key frame",
         {shown(0, 50)},
         0,
         80,
         5000,
         100,
         1000,
         1000,
         {empty(100), shown(80, 4920)}},
        {"a frame held before the key frame shows nothing",
         {VXEdit{0, 40, true}, shown(0, 5000)},
         0,
         80,
         5000,
         {},
         1000,
         1000,
         {empty(120), shown(80, 4920)}},
        {"time scales of a transport stream", {}, 0, 3600, 900000, 300, 90000, 600, {empty(300), shown(3600, 5976)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A place before the movie's start cuts into the media: at -300 the edit begins at 300 and
        // 5000 - 300 = 4700 units remain. A held frame takes up time but shows no key frame, so 40
        // units of holding plus 80 of media put the key frame at 120.
        EXPECT_EQ(placedPictureEdits(c.edits, c.dropped, c.keyShown, c.mediaEnd, c.at, c.trackScale, c.movieScale),
                  c.expected);
    }
}

TEST(Ac3Config, EveryModeWithAndWithoutLfe) {
    // Indexed by acmod. The low 16 bits of a tag are the number of channels and the high bits name
    // the layout. The low-frequency channel adds one: acmod 7 has 5 channels without it and 6 with
    // it. Mode 0, two separate mono channels, gets the same tags as stereo, mode 2.
    const uint32_t withLfe[8] = {0x850003, 0x950002, 0x850003, 0x880004, 0x860004, 0x890005, 0x870005, 0x790006};
    const uint32_t withoutLfe[8] = {0x650002, 0x640001, 0x650002, 0x710003, 0x830003, 0x730004, 0x840004, 0x750005};
    for (uint32_t acmod = 0; acmod < 8; ++acmod)
        for (uint32_t lfe : {0u, 1u}) {
            uint32_t channels = 0, tag = 0;
            EXPECT_TRUE(readAC3Config(acmod, lfe, &channels, &tag));
            EXPECT_EQ(tag, (lfe ? withLfe : withoutLfe)[acmod]) << acmod << " " << lfe;
            // The count is checked against the tag itself, so the two outputs cannot disagree.
            EXPECT_EQ(channels, tag & 0xFFFF);
        }
    uint32_t channels = 0, tag = 0;
    // Mode 1 is mono, written out in plain numbers so that one result does not depend on the
    // tables above.
    readAC3Config(1, 0, &channels, &tag);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(tag, 0x640001u);
}

TEST(VXErrorValue, CarriesDomainCodeAndTexts) {
    const VXError error("The track could not be muxed.", std::nullopt, VXError::trackCode);
    // Pins the number behind trackCode as well as its name, so renumbering the codes would fail
    // here.
    EXPECT_EQ(error.code, 120);
    EXPECT_STREQ(VXError::domain, "VXError");
    EXPECT_FALSE(error.suggestion.has_value());
}

}  // namespace
