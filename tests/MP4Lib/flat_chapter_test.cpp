// Chapters through the flat interface: ffmpeg's chapters read back in both
// forms, lists written in each form and shown by ffprobe and mediainfo,
// conversion, deletion that keeps the other track references, single
// chapters, and Nero start times that run backwards or past the movie's end.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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

using Titles = std::vector<std::string>;

struct Chapter {
    std::string title;
    uint64_t duration;  // ms
    // Compares title and duration, which lets EXPECT_EQ compare whole chapter lists at once.
    bool operator==(const Chapter&) const = default;
};
using Chapters = std::vector<Chapter>;

// Lets GoogleTest print a chapter as {title, duration} when a comparison fails, instead of raw
// bytes. It is found by argument-dependent lookup, so it has to stay in the namespace of Chapter.
std::ostream& operator<<(std::ostream& out, const Chapter& c) {
    return out << "{" << c.title << ", " << c.duration << "}";
}

// The chapters of one kind through MP4GetChapters; checks the title lengths.
Chapters getChapters(MP4FileRef f, MP4ChapterType kind, MP4ChapterType expected) {
    // The count starts at 99 so that a call which leaves it untouched cannot pass for one that
    // reports no chapters; the check for 0 below needs a real write.
    MP4Chapter_t* list = nullptr;
    uint32_t count = 99;
    EXPECT_EQ(MP4GetChapters(f, &list, &count, kind), expected);
    Chapters out;
    for (uint32_t i = 0; i < count; i++) {
        // The length is in bytes, not characters: "Caf\xC3\xA9" counts 5, because its last letter
        // takes two bytes in UTF-8.
        EXPECT_EQ(list[i].titleLength, std::strlen(list[i].title));
        // The title is copied into a std::string here, so the result stays valid after the
        // library's list is freed below.
        out.push_back({list[i].title, list[i].duration});
    }
    if (expected == MP4ChapterNone) {
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0u);
    }
    MP4Free(list);
    return out;
}

// Builds the array that MP4SetChapters takes. titleLength stays 0, and a title too long for the
// record's fixed buffer is cut by snprintf, which still ends it with a zero byte.
std::vector<MP4Chapter_t> records(const Chapters& chapters) {
    std::vector<MP4Chapter_t> out(chapters.size());
    for (size_t i = 0; i < chapters.size(); i++) {
        out[i] = {};
        out[i].duration = chapters[i].duration;
        std::snprintf(out[i].title, sizeof(out[i].title), "%s", chapters[i].title.c_str());
    }
    return out;
}

// "start_ms title" per chapter, as ffprobe sees them.
std::vector<std::string> probeChapters(const std::string& path) {
    // The compact writer prints a chapter on one line with its fields separated by '|', which is
    // what the searches below rely on.
    auto r = kt::run("ffprobe -v error -show_chapters -of compact " + kt::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) {
        // "...|start_time=1.000000|...|tag:title=Middle"
        const size_t start = text.find("|start_time="), title = text.find("|tag:title=");
        if (start == std::string::npos || title == std::string::npos) continue;
        // 12 is the length of "|start_time=", so this takes the text up to the next '|', such as
        // "1.000000". In the same way 11 below is the length of "|tag:title="; the title is taken
        // to the end of the line.
        const std::string seconds = text.substr(start + 12, text.find('|', start + 1) - start - 12);
        const size_t dot = seconds.find('.');
        // Three digits must follow the point, since they are read as milliseconds. A value without
        // a point is skipped too, and the missing entry then shows up in the caller's comparison.
        if (dot == std::string::npos || seconds.size() < dot + 4) continue;
        // Whole seconds and the first three decimals are read as integers, which avoids
        // floating-point rounding: "1.200000" gives 1 * 1000 + 200 = 1200.
        const unsigned long ms = std::stoul(seconds.substr(0, dot)) * 1000 + std::stoul(seconds.substr(dot + 1, 3));
        out.push_back(std::to_string(ms) + " " + text.substr(title + 11));
    }
    return out;
}

// The menus mediainfo lists, each as its "hh:mm:ss.mmm title" lines.
std::vector<std::vector<std::string>> mediainfoMenus(const std::string& path) {
    auto r = kt::run("mediainfo " + kt::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> menus;
    // An entry is "hh:mm:ss.mmm", spaces, ": " and the title.
    const auto isEntry = [](const std::string& t) {
        // In this pattern 'd' stands for any digit; the other characters must match exactly.
        static const char form[] = "dd:dd:dd.ddd";
        if (t.size() < 12) return false;
        // The cast is needed because isdigit is undefined for negative values, which bytes of
        // UTF-8 text have where char is signed.
        for (size_t i = 0; i < 12; i++)
            if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != form[i]) return false;
        // Both searches must end at the same place: nothing but spaces may stand between the time
        // and ": ". The search starts at 12, so the colons inside the time are not taken for the
        // separator.
        return t.find(": ", 12) != std::string::npos && t.find_first_not_of(' ', 12) == t.find(": ", 12);
    };
    std::istringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) {
        // A section heading has no colon, while a "name : value" line does. Entries that come
        // before the first Menu heading are dropped.
        if (text.rfind("Menu", 0) == 0 && text.find(':') == std::string::npos)
            menus.emplace_back();
        else if (!menus.empty() && isEntry(text))
            menus.back().push_back(text.substr(0, 12) + " " + text.substr(text.find(": ", 12) + 2));
    }
    return menus;
}

TEST(FlatChapters, FfmpegChaptersReadBackInBothForms) {
    // Created before the file is opened, so that messages from opening count in the check for an
    // empty log as well.
    LogLines lines;
    Handle h = readHandle(media::chapters());
    MP4FileRef f = h.get();
    const Chapters expected = {{"Opening", 1000}, {"Middle", 1000}, {"Ending", 1000}};
    EXPECT_EQ(getChapters(f, MP4ChapterBoth, MP4ChapterQuickTime), expected);
    EXPECT_EQ(getChapters(f, MP4ChapterQuickTime, MP4ChapterQuickTime), expected);
    // The last Nero chapter runs to the end of the movie.
    const uint64_t movieMs = MP4GetDuration(f) * 1000 / MP4GetTimeScale(f);
    // The Nero form keeps start times, not durations, so a length is the gap to the next start.
    // The last chapter starts at 2000 ms and gets what is left of the movie, which need not be
    // exactly 1000 ms.
    EXPECT_EQ(getChapters(f, MP4ChapterNero, MP4ChapterNero),
              (Chapters{{"Opening", 1000}, {"Middle", 1000}, {"Ending", movieMs - 2000}}));
    EXPECT_EQ(probeChapters(media::chapters()), (std::vector<std::string>{"0 Opening", "1000 Middle", "2000 Ending"}));

    // Kinds that select nothing, and a null handle that leaves the outputs.
    for (int kind : {0, 3, 6, 8}) getChapters(f, static_cast<MP4ChapterType>(kind), MP4ChapterNone);
    // The sentinel gives the pointer a known non-null value to compare afterwards. getChapters
    // cannot serve here, because it expects the outputs to be cleared and frees the list.
    MP4Chapter_t sentinel{};
    MP4Chapter_t* list = &sentinel;
    uint32_t count = 7;
    EXPECT_EQ(MP4GetChapters(nullptr, &list, &count, MP4ChapterBoth), MP4ChapterNone);
    EXPECT_EQ(list, &sentinel);
    EXPECT_EQ(count, 7u);
    EXPECT_TRUE(lines.take().empty());

    // The chapter track is changed only in a file open for writing; the
    // chapters stay.
    const auto written = records(expected);
    EXPECT_EQ(MP4SetChapters(f, written.data(), 3, MP4ChapterQuickTime), MP4ChapterNone);
    EXPECT_EQ(MP4DeleteChapters(f, MP4ChapterQuickTime, 0), MP4ChapterNone);
    EXPECT_EQ(MP4ConvertChapters(f, MP4ChapterQuickTime), MP4ChapterNone);
    auto got = lines.take();
    // One message for each of the three refused calls: set, delete and convert.
    ASSERT_EQ(got.size(), 3u);
    for (const auto& line : got)
        EXPECT_NE(line.message.find("operation not permitted in read mode"), std::string::npos) << line.message;
    EXPECT_EQ(getChapters(f, MP4ChapterQuickTime, MP4ChapterQuickTime), expected);
}

// Each kind written into a file without chapters, as ffprobe and mediainfo
// show it after the file is closed.
TEST(FlatChapters, ListsWrittenInEachFormShowInTheTools) {
    // The durations add up to the starts expected below: 0, then 500, then 500 + 700 = 1200. The
    // accented title checks that UTF-8 comes through unchanged.
    const Chapters written = {{"Intro", 500}, {"Caf\xC3\xA9", 700}, {"End credits", 800}};
    const std::vector<std::string> probed = {"0 Intro", "500 Caf\xC3\xA9", "1200 End credits"};
    const std::vector<std::string> menu = {"00:00:00.000 Intro", "00:00:00.500 Caf\xC3\xA9",
                                           "00:00:01.200 End credits"};
    struct Case {
        MP4ChapterType kind;
        // Which forms the file must hold after writing that kind; the form not asked for must be
        // absent.
        bool quickTime, nero;
    };
    const Case cases[] = {
        {MP4ChapterQuickTime, true, false}, {MP4ChapterNero, false, true}, {MP4ChapterBoth, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = scratchCopy(media::h264Aac(), "set" + std::to_string(c.kind) + ".mp4");
        {
            LogLines lines;
            Handle h(MP4Modify(path.c_str(), 0));
            ASSERT_TRUE(h);
            const auto list = records(written);
            EXPECT_EQ(MP4SetChapters(h.get(), list.data(), 3, c.kind), c.kind);
            // release() hands the handle over, so that h does not close it a second time. Closing
            // explicitly lets the test check the result, and the file is complete before it is
            // opened again below.
            ASSERT_TRUE(MP4Close(h.release(), 0));
            EXPECT_TRUE(lines.take().empty());
        }

        Handle h = readHandle(path);
        MP4FileRef f = h.get();
        EXPECT_EQ(getChapters(f, MP4ChapterQuickTime, c.quickTime ? MP4ChapterQuickTime : MP4ChapterNone),
                  c.quickTime ? written : Chapters{});
        const uint64_t movieMs = MP4GetDuration(f) * 1000 / MP4GetTimeScale(f);
        Chapters nero = written;
        // The 800 ms given for the last chapter are not kept in the Nero form: it starts at 1200
        // and reads back as running to the movie's end.
        nero.back().duration = movieMs - 1200;
        EXPECT_EQ(getChapters(f, MP4ChapterNero, c.nero ? MP4ChapterNero : MP4ChapterNone), c.nero ? nero : Chapters{});
        if (c.quickTime) {
            // A disabled text track at time scale 1000, named by the video's 'chap'.
            const MP4TrackNumber video = MP4FindTrackId(f, 0, "vide", 0);
            const MP4TrackNumber text = MP4FindTrackId(f, 0, "text", 0);
            uint64_t id = 0, flags = 0;
            ASSERT_TRUE(MP4GetTrackIntegerProperty(f, video, "tref.chap.entries[0].trackId", &id));
            EXPECT_EQ(id, text);
            EXPECT_EQ(MP4GetTrackTimeScale(f, text), 1000u);
            ASSERT_TRUE(MP4GetTrackIntegerProperty(f, text, "tkhd.flags", &flags));
            // Bit 0 of the track header's flags marks a track as enabled; it is clear here, so
            // players do not show the chapter titles as a text track of their own.
            EXPECT_EQ(flags & 1, 0u);
        }

        EXPECT_EQ(probeChapters(path), probed);
        const auto menus = mediainfoMenus(path);
        // MediaInfo shows a separate menu for each form, so a file with both must list two, and
        // the loop below expects the same entries in either.
        ASSERT_EQ(menus.size(), size_t(c.quickTime) + size_t(c.nero));
        for (const auto& m : menus) EXPECT_EQ(m, menu);
        auto check = kt::run("ffmpeg -v error -i " + kt::quote(path) + " -map 0 -f null -");
        EXPECT_EQ(check.out + check.err, "");
    }
}

// Steps through one open file in order: the Nero list left by the first deletion is the source of
// the conversion, and the final deletion leaves nothing for the last two conversions to read.
TEST(FlatChapters, ConvertAndDeleteKeepWhatTheyShould) {
    const std::string path = scratchCopy(media::chapters(), "convert.mp4");
    {
        LogLines lines;
        Handle h(MP4Modify(path.c_str(), 0));
        ASSERT_TRUE(h);
        MP4FileRef f = h.get();
        const MP4TrackNumber video = MP4FindTrackId(f, 0, "vide", 0);
        const MP4TrackNumber audio = MP4FindTrackId(f, 0, "soun", 0);

        // Nero only: deleting QuickTime chapters takes the text track, then
        // converting writes it anew from the Nero list.
        EXPECT_EQ(MP4DeleteChapters(f, MP4ChapterQuickTime, 0), MP4ChapterQuickTime);
        EXPECT_EQ(MP4GetNumberOfTracks(f, "text", 0), 0u);
        EXPECT_EQ(MP4ConvertChapters(f, MP4ChapterQuickTime), MP4ChapterQuickTime);
        EXPECT_EQ(MP4GetNumberOfTracks(f, "text", 0), 1u);
        EXPECT_EQ(getChapters(f, MP4ChapterQuickTime, MP4ChapterQuickTime).size(), 3u);
        // A conversion needs a single target form. Asking for both is turned down without a log
        // message, as the next check shows.
        EXPECT_EQ(MP4ConvertChapters(f, MP4ChapterBoth), MP4ChapterNone);
        EXPECT_TRUE(lines.take().empty());

        // Deleting chapters removes the chapter reference only: the video's
        // fallback reference stays.
        ASSERT_TRUE(MP4AddTrackReference(f, "tref.fall", audio, video));
        EXPECT_EQ(MP4DeleteChapters(f, MP4ChapterBoth, 0), MP4ChapterBoth);
        // Repeating the deletion is harmless: it reports that nothing was removed and logs
        // nothing.
        EXPECT_EQ(MP4DeleteChapters(f, MP4ChapterBoth, 0), MP4ChapterNone);
        EXPECT_FALSE(MP4HaveTrackAtom(f, video, "tref.chap"));
        EXPECT_TRUE(MP4HaveTrackAtom(f, video, "tref.fall"));
        EXPECT_EQ(MP4GetNumberOfTracks(f, "text", 0), 0u);
        EXPECT_TRUE(lines.take().empty());

        // Nothing left to convert.
        EXPECT_EQ(MP4ConvertChapters(f, MP4ChapterNero), MP4ChapterNone);
        EXPECT_EQ(MP4ConvertChapters(f, MP4ChapterQuickTime), MP4ChapterNone);
        auto got = lines.take();
        ASSERT_EQ(got.size(), 2u);
        // The message names the source that is missing, not the target asked for: converting to
        // Nero looks for QuickTime chapters, and the other way round.
        EXPECT_NE(got[0].message.find("Could not find QuickTime chapter markers"), std::string::npos);
        EXPECT_NE(got[1].message.find("Could not find Nero chapter markers"), std::string::npos);
        EXPECT_EQ(got[0].level, MP4_LOG_WARNING);
        ASSERT_TRUE(MP4Close(h.release(), 0));
    }
    // From here on the closed file is examined from outside the library, so the checks cover what
    // was really written and not the state in memory.
    EXPECT_TRUE(probeChapters(path).empty());
    EXPECT_TRUE(mediainfoMenus(path).empty());
    BoxTree tree = BoxTree::fromFile(path);
    EXPECT_TRUE(tree.find("moov.trak.tref.fall"));
    EXPECT_FALSE(tree.find("moov.trak.tref.chap"));
    EXPECT_FALSE(tree.find("moov.udta.chpl"));
    // The video and audio tracks remain; the chapter text track is gone.
    EXPECT_EQ(tree.findAll("moov.trak").size(), 2u);
}

TEST(FlatChapters, SingleChaptersAndUnorderedNeroStarts) {
    const std::string path = scratchCopy(media::h264Aac(), "single.mp4");
    LogLines lines;
    Handle h(MP4Modify(path.c_str(), 0));
    ASSERT_TRUE(h);
    MP4FileRef f = h.get();
    const MP4TrackNumber video = MP4FindTrackId(f, 0, "vide", 0);

    // An empty QuickTime list still makes the chapter track; samples follow.
    EXPECT_EQ(MP4SetChapters(f, nullptr, 0, MP4ChapterQuickTime), MP4ChapterQuickTime);
    uint64_t chapterTrack = 0;
    // The chapter track's id is read from the video's reference, because MP4SetChapters returns
    // the kind written and not a track.
    ASSERT_TRUE(MP4GetTrackIntegerProperty(f, video, "tref.chap.entries[0].trackId", &chapterTrack));
    const MP4TrackNumber text = static_cast<MP4TrackNumber>(chapterTrack);
    // Longer than either form can return, so it shows both limits: 1023 bytes for a QuickTime
    // title and 255 for a Nero title.
    const std::string longTitle(1500, 'x');
    MP4AddChapter(f, text, 400, "One");
    // A null title is replaced by a numbered default. The number is the chapter's place in the
    // list counted from 1, so this second chapter becomes "Chapter 002" although the first has a
    // name of its own.
    MP4AddChapter(f, text, 600, nullptr);
    MP4AddChapter(f, text, 500, nullptr);
    MP4AddChapter(f, text, 500, longTitle.c_str());
    EXPECT_TRUE(lines.take().empty());
    EXPECT_EQ(getChapters(f, MP4ChapterQuickTime, MP4ChapterQuickTime),
              (Chapters{{"One", 400}, {"Chapter 002", 600}, {"Chapter 003", 500}, {longTitle.substr(0, 1023), 500}}));
    MP4AddChapter(f, 0, 100, "lost");
    MP4AddChapter(nullptr, text, 100, "lost");
    auto got = lines.take();
    // Two calls but one message: track 0 is reported, while the null handle is ignored silently.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("No chapter track given"), std::string::npos);

    // Nero starts as given, unsorted and past the end: no chapter runs
    // backwards, none wraps around to an enormous length.
    const uint64_t movieMs = MP4GetDuration(f) * 1000 / MP4GetTimeScale(f);
    // The expected lengths below hold only if the movie ends before the start at 10 s.
    ASSERT_LT(movieMs, 10000u);
    // Nero starts are given in units of 100 nanoseconds, so 10000000 is one second.
    MP4AddNeroChapter(f, 0, "A");
    MP4AddNeroChapter(f, 15000000, nullptr);   // 1.5 s
    MP4AddNeroChapter(f, 5000000, nullptr);    // 0.5 s: before the one above
    MP4AddNeroChapter(f, 100000000, nullptr);  // 10 s: past the end
    MP4AddNeroChapter(f, 20000000, longTitle.c_str());
    MP4AddNeroChapter(nullptr, 0, "lost");
    // A start earlier than one before it counts as the latest start so far, and a length is the
    // gap to the next start or 0. The starts 0, 1500, 500, 10000 and 2000 ms thus act as 0, 1500,
    // 1500, 10000 and 10000. That gives 1500, 0, 10000 - 1500 = 8500, 0, and 0 for the last, since
    // the movie ends before 10000.
    EXPECT_EQ(getChapters(f, MP4ChapterNero, MP4ChapterNero), (Chapters{{"A", 1500},
                                                                        {"Chapter 002", 0},
                                                                        {"Chapter 003", 8500},
                                                                        {"Chapter 004", 0},
                                                                        {longTitle.substr(0, 255), 0}}));
    // MP4ChapterBoth prefers the QuickTime list.
    EXPECT_EQ(getChapters(f, MP4ChapterBoth, MP4ChapterQuickTime).size(), 4u);
    EXPECT_TRUE(lines.take().empty());
    ASSERT_TRUE(MP4Close(h.release(), 0));

    // A file without audio or video carries only the Nero form.
    const std::string textOnly = scratchCopy(media::movTextOnly(), "textonly.mp4");
    Handle t(MP4Modify(textOnly.c_str(), 0));
    ASSERT_TRUE(t);
    const auto list = records({{"Only", 100}});
    // The return value names what was really written: asking for both yields Nero alone, and
    // asking for QuickTime alone yields none. Neither call logs a message or adds a text track.
    EXPECT_EQ(MP4SetChapters(t.get(), list.data(), 1, MP4ChapterBoth), MP4ChapterNero);
    EXPECT_EQ(MP4SetChapters(t.get(), list.data(), 1, MP4ChapterQuickTime), MP4ChapterNone);
    EXPECT_EQ(MP4GetNumberOfTracks(t.get(), "text", 0), 0u);
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace
