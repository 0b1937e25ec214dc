// Chapters in both forms (the QuickTime chapter text track and the Nero
// 'chpl' list): written, read back, converted and deleted through the file
// object, checked with ffprobe and the box walker, and chapters written by
// ffmpeg read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "trackCopy.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
namespace kt = kelvane::test;

namespace {

// 16 seconds of AAC, long enough for the chapters of the tests.
std::string sixteenSeconds() {
    // The length matters to the Nero checks: that form stores no duration for its last chapter, so
    // the end of the movie, here 16 s, decides it.
    return kt::fixture("aac16.m4a",
                       "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=16:sample_rate=48000 "
                       "-c:a aac -b:a 32k -ac 1 {out}");
}

// The duration is in milliseconds. Zeroing the record leaves titleLength at 0, so whoever writes
// it out has to go by the zero byte in title. snprintf cuts a longer title to the size of the
// field less one and still terminates it.
MP4Chapter_t record(uint64_t duration, const std::string& title) {
    MP4Chapter_t r = {};
    r.duration = duration;
    std::snprintf(r.title, sizeof(r.title), "%s", title.c_str());
    return r;
}

// A comparable copy of a chapter that outlives the list it was read from.
struct FileChapter {
    uint64_t duration;
    std::string title;
    bool operator==(const FileChapter& o) const { return duration == o.duration && title == o.title; }
};

// Lets a failed comparison of chapter lists print durations and titles; without it gtest falls
// back to dumping the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FileChapter& c) {
    return os << "{" << c.duration << ", \"" << c.title << "\"}";
}

// GetChapters as a list; the kind read goes to *kind.
std::vector<FileChapter> chaptersOf(MP4File& file, MP4ChapterType from, MP4ChapterType* kind) {
    // Both start empty so that the loop and the MP4Free below also hold when no chapters are
    // found.
    MP4Chapter_t* list = nullptr;
    uint32_t count = 0;
    *kind = file.GetChapters(&list, &count, from);
    std::vector<FileChapter> out;
    for (uint32_t i = 0; i < count; i++) {
        // The stated length has to agree with the zero byte in title, because callers may use
        // either one.
        EXPECT_EQ(list[i].titleLength, std::strlen(list[i].title));
        out.push_back({list[i].duration, std::string(list[i].title, list[i].titleLength)});
    }
    // The list belongs to the caller. Titles lie inside the records, so one free releases
    // everything, and the copies above must be made before it.
    MP4Free(list);
    return out;
}

// The start times of the Nero list and the chapter track's sample durations
// as the walker finds them.
std::vector<uint64_t> neroStarts(const BoxTree& tree) {
    // Start times in the file count 100 ns units: a chapter that begins at 5000 ms is stored as
    // 50000000.
    std::vector<uint64_t> starts;
    const Box* chpl = tree.find("moov.udta.chpl");
    if (!chpl) return starts;
    const Bytes p = tree.payload(*chpl);
    kt::BeReader r(p);
    // Five bytes come before the 32-bit entry count.
    r.skip(5);
    const uint32_t count = r.u32();
    for (uint32_t i = 0; i < count; i++) {
        starts.push_back(r.u64());
        // A title is one length byte followed by that many bytes, so "Intro" with its start time
        // takes 8 + 1 + 5 = 14 bytes. The length is read before the skip, since an argument is
        // evaluated before the call.
        r.skip(r.u8());
    }
    return starts;
}

// Walks the same entries as neroStarts, but steps over the 8-byte start time and keeps the title.
std::vector<std::string> neroTitles(const BoxTree& tree) {
    std::vector<std::string> titles;
    const Box* chpl = tree.find("moov.udta.chpl");
    if (!chpl) return titles;
    const Bytes p = tree.payload(*chpl);
    kt::BeReader r(p);
    r.skip(5);
    const uint32_t count = r.u32();
    for (uint32_t i = 0; i < count; i++) {
        r.skip(8);
        titles.push_back(r.text(r.u8()));
    }
    return titles;
}

// The chapters start at 0, 5 and 12 s and end at 15 s, one second before the audio does. That gap
// tells the two forms apart: the QuickTime track stores 3000 ms for the last chapter, while the
// Nero list makes it run on to the end of the movie.
const std::vector<MP4Chapter_t> kThree = {record(5000, "Intro"), record(7000, "Main part"), record(3000, "Credits")};

// ---- Writing both forms ----------------------------------------------------------------------------------

TEST(Chapters, BothFormsWrittenReadAndShownByTheTools) {
    const std::string path = scratchCopy(sixteenSeconds(), "both.m4a");
    {
        // The file object is closed and destroyed before the walker and ffprobe open the path, so
        // they see the finished file.
        auto file = openModify(path);
        EXPECT_EQ(file->SetChapters(kThree.data(), 3, MP4ChapterBoth), MP4ChapterBoth);
        file->Close();
    }

    const BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    // Starts are the running sum of the durations: 5000 ms and 5000 + 7000 = 12000 ms, times
    // 10000.
    EXPECT_EQ(neroStarts(tree), (std::vector<uint64_t>{0, 50000000, 120000000}));
    EXPECT_EQ(neroTitles(tree), (std::vector<std::string>{"Intro", "Main part", "Credits"}));
    const Box* text = tree.track("text");
    ASSERT_NE(text, nullptr);
    const kt::TrackTables t = kt::readTrackTables(tree, *text);
    EXPECT_EQ(t.timescale, 1000u);
    // With a time scale of 1000 the sample durations are the milliseconds of the records, one
    // sample for each chapter.
    EXPECT_EQ(t.stts, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 5000}, {1, 7000}, {1, 3000}}));
    // A sample is a 2-byte title length, the title and a 12-byte 'encd' box, hence 14 bytes on top
    // of the title.
    EXPECT_EQ(t.sampleSizes, (std::vector<uint32_t>{5 + 14, 9 + 14, 7 + 14}));
    const Box* audio = tree.track("soun");
    // The reference runs from the audio track to the chapter track: the audio's tref.chap holds
    // the text track's id and nothing else.
    const Box* chap = BoxTree::find(*audio, "tref.chap");
    ASSERT_NE(chap, nullptr);
    EXPECT_EQ(tree.payload(*chap), u32s({t.trackId}));
    // The chapter track is in the movie but not enabled: flags 0xE.
    EXPECT_EQ(kt::be32(tree.payload(*BoxTree::find(*text, "tkhd")), 0) & 0xFFFFFF, 0xEu);

    // The last chapter ends at 15 s, as the chapter track says; the Nero list alone would give the
    // end of the movie.
    EXPECT_EQ(chapters(path), "0.000000,5.000000,Intro\n5.000000,12.000000,Main part\n12.000000,15.000000,Credits\n");
    EXPECT_EQ(decodeErrors(path), "");

    auto file = openRead(path);
    MP4ChapterType kind;
    EXPECT_EQ(chaptersOf(*file, MP4ChapterBoth, &kind),
              (std::vector<FileChapter>{{5000, "Intro"}, {7000, "Main part"}, {3000, "Credits"}}));
    // Asked for both forms, GetChapters returns one list, and the QuickTime track wins over the
    // Nero list.
    EXPECT_EQ(kind, MP4ChapterQuickTime);
    // The movie duration in milliseconds, multiplied before the division so that the fraction of a
    // second is kept. The last Nero chapter lasts from 12000 ms to this point.
    const uint64_t movieMs = file->GetDuration() * 1000 / file->GetTimeScale();
    EXPECT_EQ(chaptersOf(*file, MP4ChapterNero, &kind),
              (std::vector<FileChapter>{{5000, "Intro"}, {7000, "Main part"}, {movieMs - 12000, "Credits"}}));
    EXPECT_EQ(kind, MP4ChapterNero);
}

TEST(Chapters, EachFormAloneReachesFfprobe) {
    for (MP4ChapterType type : {MP4ChapterQuickTime, MP4ChapterNero}) {
        SCOPED_TRACE(type);
        // A new copy for each pass, or the form written in the first pass would still be there in
        // the second.
        const std::string path = scratchCopy(sixteenSeconds(), "one.m4a");
        {
            auto file = openModify(path);
            EXPECT_EQ(file->SetChapters(kThree.data(), 3, type), type);
            file->Close();
        }
        const BoxTree tree = BoxTree::fromFile(path);
        // Writing one form must not create the other, so exactly one of the two is present.
        EXPECT_EQ(tree.find("moov.udta.chpl") != nullptr, type == MP4ChapterNero);
        EXPECT_EQ(tree.track("text") != nullptr, type == MP4ChapterQuickTime);
        // Nero's last chapter runs to the end of the movie.
        const std::string last = type == MP4ChapterNero ? "16.000000" : "15.000000";
        const std::string shown = chapters(path);
        // The inner rfind finds the comma before "Credits", the outer one the comma before the
        // last end time. The text up to there is the same for both forms; the end time after it
        // differs and is checked on its own.
        EXPECT_EQ(shown.substr(0, shown.rfind(',', shown.rfind(',') - 1)),
                  "0.000000,5.000000,Intro\n5.000000,12.000000,Main part\n12.000000");
        EXPECT_EQ(shown.substr(shown.rfind(',', shown.rfind(',') - 1) + 1), last + ",Credits\n");
    }
}

// The 2000 characters shrink twice: to 1023 in the record, and in the Nero list further to 255,
// the most its length byte can state. The chapter track has a 2-byte length and keeps all 1023.
TEST(Chapters, LongTitlesAreCutPerForm) {
    const std::string path = scratchCopy(sixteenSeconds(), "long.m4a");
    const std::string title(2000, 'x');
    std::vector<MP4Chapter_t> one = {record(1000, title)};
    // A record is 1024 title bytes: the writer reads up to its zero byte.
    ASSERT_EQ(std::strlen(one[0].title), 1023u);
    {
        auto file = openModify(path);
        file->SetChapters(one.data(), 1, MP4ChapterBoth);
        file->Close();
    }
    const BoxTree tree = BoxTree::fromFile(path);
    EXPECT_EQ(neroTitles(tree), std::vector<std::string>{std::string(255, 'x')});
    const kt::TrackTables t = kt::readTrackTables(tree, *tree.track("text"));
    EXPECT_EQ(t.sampleSizes, std::vector<uint32_t>{1023 + 14});

    // A record whose title field holds no zero byte is taken to its end.
    MP4Chapter_t full = record(1000, "");
    // All 1024 bytes become 'y', the terminating zero included, while titleLength stays 0. Reading
    // gives back 1023 characters because the returned record needs its last byte for the zero.
    std::memset(full.title, 'y', sizeof(full.title));
    auto file = openModify(path);
    // The file still holds the chapter written above; reading back a single chapter shows that
    // SetChapters replaces the old track and does not append to it.
    EXPECT_EQ(file->SetChapters(&full, 1, MP4ChapterQuickTime), MP4ChapterQuickTime);
    MP4ChapterType kind;
    EXPECT_EQ(chaptersOf(*file, MP4ChapterQuickTime, &kind),
              (std::vector<FileChapter>{{1000, std::string(1023, 'y')}}));
}

// ---- Single chapters -------------------------------------------------------------------------------------

TEST(Chapters, SingleChaptersAndDefaultTitles) {
    const std::string path = scratchPath("single.mp4");
    auto file = createFile(path);
    const uint32_t audio = file->AddAudioTrack(48000, 1024, 0x40);
    EXPECT_EQ(failureOf([&] { file->AddChapterTextTrack(9); }), "Track id 9 doesn't exist");
    // Without a time scale argument the chapter track takes that of the track it belongs to, here
    // 48000.
    const uint32_t chapterTrack = file->AddChapterTextTrack(audio);
    EXPECT_EQ(file->GetTrackTimeScale(chapterTrack), 48000u);
    EXPECT_EQ(file->FindChapterTrack(), chapterTrack);
    char trefName[16];
    // The size passed leaves out the terminating zero: 15 characters plus the zero fill the
    // 16-byte array. A caller that passed the full array size would leave no room for it.
    EXPECT_EQ(file->FindChapterReferenceTrack(chapterTrack, trefName, sizeof(trefName) - 1), audio);
    EXPECT_STREQ(trefName, "moov.trak[0].tr");  // cut at the size given

    // Four named chapters come first so that the untitled fifth shows where its number comes from:
    // its position in the track.
    for (int i = 0; i < 4; i++) file->AddChapter(chapterTrack, 48000, "Named");
    file->AddChapter(chapterTrack, 48000);
    // Track id 0 is refused here; it does not mean "find the chapter track" as it does for
    // DeleteChapters.
    EXPECT_EQ(failureOf([&] { file->AddChapter(0, 1000, "x"); }), "No chapter track given");
    uint8_t* sample = nullptr;
    uint32_t size = 0;
    // Sample ids count from 1, so 5 is the untitled chapter. The null pointer makes ReadSample
    // allocate the buffer, which the caller frees.
    file->ReadSample(chapterTrack, 5, &sample, &size);
    // Title length 11 in two bytes, the default title, then the 'encd' box: 2 + 11 + 12 = 25
    // bytes.
    EXPECT_EQ(Bytes(sample, sample + size),
              cat({Bytes{0, 11}, Bytes{'C', 'h', 'a', 'p', 't', 'e', 'r', ' ', '0', '0', '5'},
                   Bytes{0, 0, 0, 12, 'e', 'n', 'c', 'd', 0, 0, 1, 0}}));
    EXPECT_EQ(size, 25u);
    MP4Free(sample);

    // Nero chapters are given by start time in 100 ns units, not by duration: 10000000 is one
    // second.
    file->AddNeroChapter(0, "One");
    file->AddNeroChapter(10000000, "Two");
    file->AddNeroChapter(20000000);
    // The default title counts the entries of the Nero list itself, so it is 003 although the
    // chapter track already holds five chapters.
    EXPECT_STREQ(file->GetStringProperty("moov.udta.chpl.chapters[2].title"), "Chapter 003");
    EXPECT_EQ(file->GetIntegerProperty("moov.udta.chpl.chaptercount"), 3u);
}

// ---- Reading odd chapters ---------------------------------------------------------------------------------

TEST(Chapters, OddQuickTimeSamplesGiveShortOrEmptyTitles) {
    auto file = createFile(scratchPath("odd.mp4"));
    const uint32_t audio = file->AddAudioTrack(1000, 1000, 0x40);
    // A time scale of 1000 makes the sample durations below read back as the same number of
    // milliseconds.
    const uint32_t chapterTrack = file->AddChapterTextTrack(audio, 1000);
    const Bytes samples[] = {
        {0, 50, 'a', 'b', 'c'},  // the length promises more than the sample holds
        {0},                     // too short for a length
        {},                      // empty
        {0, 0},                  // an empty title
    };
    // The empty sample passes a size of 0, and data() of an empty vector may be null.
    for (const Bytes& s : samples) file->WriteSample(chapterTrack, s.data(), uint32_t(s.size()), 1000);
    MP4ChapterType kind;
    // In the first sample the length says 50 but three bytes follow it, so the title is "abc".
    // Samples without a usable title still give a chapter; dropping one would move the start of
    // those after it.
    EXPECT_EQ(chaptersOf(*file, MP4ChapterQuickTime, &kind),
              (std::vector<FileChapter>{{1000, "abc"}, {1000, ""}, {1000, ""}, {1000, ""}}));
    EXPECT_EQ(kind, MP4ChapterQuickTime);
}

// At the limit the list already takes 65536 * 1040 bytes, 65 MiB, for 128 KiB of samples.
TEST(Chapters, AChapterListTooLongToHoldIsAFailure) {
    // Records take 1040 bytes each while a chapter sample may take 2: the
    // count a file states never sizes memory beyond 65536 records.
    auto file = createFile(scratchPath("many.mp4"));
    const uint32_t audio = file->AddAudioTrack(1000, 1000, 0x40);
    const uint32_t chapterTrack = file->AddChapterTextTrack(audio, 1000);
    const uint8_t empty[2] = {0, 0};
    // One sample more than the limit allows.
    for (uint32_t i = 0; i < 65537; i++) file->WriteSample(chapterTrack, empty, 2, 1);
    MP4Chapter_t* list = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(failureOf([&] { file->GetChapters(&list, &count, MP4ChapterQuickTime); }),
              "too many chapters: 65537, more than 65536");
    // The failure comes before a list is handed out, so the caller has nothing to free.
    EXPECT_EQ(list, nullptr);
}

// Durations count from the end reached so far, not from a chapter's own start. "a" takes 5 s; "b"
// would end at 2 s, before that, and gets 0; "c" runs from 5 s to 20 s, 15000 ms; "d" would end
// with the movie at 16 s, already passed, and gets 0.
TEST(Chapters, NeroStartsBackwardsOrPastTheEndGiveEmptyChapters) {
    const std::string path = scratchCopy(sixteenSeconds(), "nero.m4a");
    auto file = openModify(path);
    file->AddNeroChapter(0, "a");
    file->AddNeroChapter(50000000, "b");   // 5 s
    file->AddNeroChapter(20000000, "c");   // 2 s: backwards
    file->AddNeroChapter(200000000, "d");  // 20 s: past the end
    MP4ChapterType kind;
    EXPECT_EQ(chaptersOf(*file, MP4ChapterNero, &kind),
              (std::vector<FileChapter>{{5000, "a"}, {0, "b"}, {15000, "c"}, {0, "d"}}));
    EXPECT_EQ(kind, MP4ChapterNero);
}

TEST(Chapters, NothingToReadGivesNone) {
    auto file = openRead(kt::media::h264Aac());
    for (MP4ChapterType type : {MP4ChapterBoth, MP4ChapterQuickTime, MP4ChapterNero, MP4ChapterType(3)}) {
        // Both outputs start with junk, so the test fails unless GetChapters resets them even when
        // it finds nothing. The pointer is compared and never followed.
        MP4Chapter_t* list = reinterpret_cast<MP4Chapter_t*>(1);
        uint32_t count = 9;
        EXPECT_EQ(file->GetChapters(&list, &count, type), MP4ChapterNone);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0u);
    }

    // A Nero list without entries is reported.
    auto created = createFile(scratchPath("empty.mp4"));
    // Creates the box with its parents but adds no entries to it.
    created->AddDescendantAtoms(created->FindAtom(nullptr), "moov.udta.chpl");
    // Capturing starts after the file is set up, so the count covers the read alone.
    LogCapture logs(MP4_LOG_WARNING);
    MP4ChapterType kind;
    EXPECT_TRUE(chaptersOf(*created, MP4ChapterNero, &kind).empty());
    EXPECT_EQ(kind, MP4ChapterNone);
    EXPECT_EQ(logs.count(MP4_LOG_WARNING, "No Nero chapters available"), 1u) << logs.all();
}

// ---- Chapters of ffmpeg ---------------------------------------------------------------------------------

TEST(Chapters, ChaptersWrittenByFfmpegAreRead) {
    auto file = openRead(kt::media::chapters());
    MP4ChapterType kind;
    const std::vector<FileChapter> expected = {{1000, "Opening"}, {1000, "Middle"}, {1000, "Ending"}};
    EXPECT_EQ(chaptersOf(*file, MP4ChapterQuickTime, &kind), expected);
    EXPECT_EQ(kind, MP4ChapterQuickTime);
    const std::vector<FileChapter> nero = chaptersOf(*file, MP4ChapterNero, &kind);
    EXPECT_EQ(kind, MP4ChapterNero);
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(nero.size(), 3u);
    EXPECT_EQ(nero[0], expected[0]);
    EXPECT_EQ(nero[1], expected[1]);
    // Only the title is compared: the duration of the last Nero chapter comes from the movie's end
    // and is not stored in the list.
    EXPECT_EQ(nero[2].title, "Ending");
}

// ---- Converting and deleting -----------------------------------------------------------------------------

TEST(Chapters, ConvertingWritesTheOtherForm) {
    {
        const std::string path = scratchCopy(sixteenSeconds(), "convert.m4a");
        auto file = openModify(path);
        LogCapture logs(MP4_LOG_WARNING);
        // With no chapters at all, the result is MP4ChapterNone and a warning names the source
        // form that was looked for, the opposite of the one asked for.
        EXPECT_EQ(file->ConvertChapters(MP4ChapterQuickTime), MP4ChapterNone);
        EXPECT_EQ(logs.count(MP4_LOG_WARNING, "Could not find Nero chapter markers"), 1u) << logs.all();
        EXPECT_EQ(file->ConvertChapters(MP4ChapterNero), MP4ChapterNone);
        EXPECT_EQ(logs.count(MP4_LOG_WARNING, "Could not find QuickTime chapter markers"), 1u) << logs.all();
        // Both forms at once is no target for a conversion.
        EXPECT_EQ(file->ConvertChapters(MP4ChapterBoth), MP4ChapterNone);

        file->SetChapters(kThree.data(), 3, MP4ChapterNero);
        EXPECT_EQ(file->ConvertChapters(MP4ChapterQuickTime), MP4ChapterQuickTime);
        file->Close();
        const BoxTree tree = BoxTree::fromFile(path);
        EXPECT_NE(tree.find("moov.udta.chpl"), nullptr);  // the source form stays
        // The last chapter lasts to the end of the movie (ffprobe ends it with the stream).
        EXPECT_EQ(chapters(path),
                  "0.000000,5.000000,Intro\n5.000000,12.000000,Main part\n12.000000,"
                  "16.000000,Credits\n");
    }
    {
        const std::string path = scratchCopy(sixteenSeconds(), "convert2.m4a");
        auto file = openModify(path);
        file->SetChapters(kThree.data(), 3, MP4ChapterQuickTime);
        EXPECT_EQ(file->ConvertChapters(MP4ChapterNero), MP4ChapterNero);
        file->Close();
        // The starts are rebuilt from the sample durations of the chapter track, which gives the
        // same values as writing the Nero form directly.
        EXPECT_EQ(neroStarts(BoxTree::fromFile(path)), (std::vector<uint64_t>{0, 50000000, 120000000}));
    }
}

TEST(Chapters, DeletingLeavesOtherTrackReferences) {
    const std::string path = scratchCopy(kt::media::chapters(), "delete.mp4");
    {
        auto file = openModify(path);
        // The video track refers to the audio track as well.
        const uint32_t video = file->FindTrackId(0, "vide");
        const uint32_t audio = file->FindTrackId(0, "soun");
        // The track referred to comes first, the one that holds the reference second: the entry
        // lands in the video track's tref, beside the 'chap' reference.
        file->AddTrackReference2("tref.sync", audio, video);
        EXPECT_NE(file->FindChapterTrack(), 0u);

        // Converting keeps them too: the new chapter track replaces the old.
        EXPECT_EQ(file->ConvertChapters(MP4ChapterQuickTime), MP4ChapterQuickTime);
        // The result is 1 for the only entry in the list.
        EXPECT_EQ(file->FindTrackReference(file->MakeTrackName(video, "tref.sync"), audio), 1u);

        // The return value names the forms actually removed, so repeating the call below gives
        // MP4ChapterNone and no failure.
        EXPECT_EQ(file->DeleteChapters(MP4ChapterBoth), MP4ChapterBoth);
        EXPECT_EQ(file->FindChapterTrack(), 0u);
        EXPECT_EQ(file->DeleteChapters(MP4ChapterBoth), MP4ChapterNone);
        file->Close();
    }
    const BoxTree tree = BoxTree::fromFile(path);
    ASSERT_TRUE(tree.sound()) << tree.problems()[0];
    EXPECT_EQ(tree.track("text"), nullptr);
    EXPECT_EQ(tree.find("moov.udta.chpl"), nullptr);
    const Box* video = tree.track("vide");
    // Just the 'chap' entry goes; the tref box has to stay because 'sync' still lives in it.
    EXPECT_EQ(BoxTree::find(*video, "tref.chap"), nullptr);
    ASSERT_NE(BoxTree::find(*video, "tref.sync"), nullptr);
    EXPECT_EQ(chapters(path), "");
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(Chapters, DeletingRemovesOnlyTheGivenChapterTrack) {
    const std::string path = scratchPath("two.mp4");
    auto file = createFile(path);
    const uint32_t audio = file->AddAudioTrack(1000, 1000, 0x40);
    const uint32_t first = file->AddChapterTextTrack(audio, 1000);
    const uint32_t second = file->AddChapterTextTrack(audio, 1000);
    // With an id given, that track and the reference to it go, while the first chapter track keeps
    // its own.
    EXPECT_EQ(file->DeleteChapters(MP4ChapterQuickTime, second), MP4ChapterQuickTime);
    EXPECT_EQ(file->FindChapterReferenceTrack(first), audio);
    EXPECT_EQ(failureOf([&] { file->GetTrack(second); }), "Track id " + std::to_string(second) + " doesn't exist");

    // A chapter track no track refers to is not deleted.
    const uint32_t orphan = file->AddTextTrack(audio);
    // What makes a chapter track is the reference from another track, not its type: this one is
    // also "text" but stays.
    EXPECT_EQ(file->DeleteChapters(MP4ChapterQuickTime, orphan), MP4ChapterNone);
    EXPECT_STREQ(file->GetTrackType(orphan), "text");

    // Id 0 lets the function find the chapter track itself, here the first one. Only QuickTime is
    // reported, as the file has no Nero list.
    EXPECT_EQ(file->DeleteChapters(MP4ChapterBoth, 0), MP4ChapterQuickTime);
    // Once the last reference is gone the emptied tref box is removed too.
    EXPECT_EQ(file->FindTrackAtom(audio, "tref"), nullptr);
}

// The mode has to be checked before old chapters are removed, or a refused SetChapters could leave
// the file object without its chapter track.
TEST(Chapters, ReadModeRefusesWritingThem) {
    auto file = openRead(kt::media::chapters());
    EXPECT_EQ(failureOf([&] { file->SetChapters(kThree.data(), 3, MP4ChapterQuickTime); }),
              "operation not permitted in read mode");
    EXPECT_EQ(failureOf([&] { file->DeleteChapters(MP4ChapterQuickTime); }), "operation not permitted in read mode");
    EXPECT_NE(file->FindChapterTrack(), 0u);  // nothing was removed before the refusal
}

}  // namespace
