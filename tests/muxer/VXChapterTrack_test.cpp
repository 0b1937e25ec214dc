// The chapter track: the records it writes (clipped at the end of the video),
// chapters read from an ffmpeg file and written into a HandBrake file as both a
// QuickTime text track and a Nero list, as ffprobe reads them, and the export.
#include "VXChapterTrack.h"

#include "VXFile.h"
#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

std::vector<QXTextSample> at(std::initializer_list<uint64_t> starts) {
    std::vector<QXTextSample> chapters;
    for (uint64_t start : starts) chapters.push_back({start, "Chapter " + std::to_string(start)});
    return chapters;
}

std::vector<uint64_t> durationsOf(const std::vector<MP4Chapter_t>& records) {
    std::vector<uint64_t> durations;
    for (const auto& record : records) durations.push_back(record.duration);
    return durations;
}

// ffprobe's "start,end,title" lines without their ends.
std::string startsAndTitles(const std::string& lines) {
    std::string out;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(','), second = line.find(',', first + 1);
        out += line.substr(0, first) + line.substr(second) + "\n";
    }
    return out;
}

}  // namespace

TEST(VXChapterTrack, RecordsEndAtTheVideosEnd) {
    struct Case {
        std::vector<QXTextSample> chapters;
        uint32_t end;
        std::vector<uint64_t> durations;
    } cases[] = {
        {at({0, 60000, 120000}), 150000, {60000, 60000, 30000}},
        {at({0, 60000, 200000}), 150000, {60000, 90000}},  // the one past the end is dropped
        {at({0, 150000}), 150000, {150000, 0}},            // starting at the end: no length
        {at({200000}), 150000, {}},                        // nothing starts before the end
        {at({}), 150000, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(durationsOf(chapterRecords(c.chapters, c.end)), c.durations);

    // Titles are cut to 1023 bytes without splitting a character.
    std::string euros;
    while (euros.size() < 2000) euros += "\xE2\x82\xAC";
    const auto records = chapterRecords({{0, std::string(2000, 'x')}, {10, euros}}, 100);
    EXPECT_EQ(std::string(records[0].title), std::string(1023, 'x'));
    EXPECT_EQ(std::string(records[1].title), euros.substr(0, 1023 / 3 * 3));
}

TEST(VXChapterTrack, EditsKeepTheListInOrder) {
    VXChapterTrack track;
    EXPECT_EQ(track.name(), "Chapter Track");
    EXPECT_EQ(track.format(), "Text");
    EXPECT_EQ(track.language(), "English");
    EXPECT_FALSE(track.enabled());
    EXPECT_TRUE(track.isEdited());
    track.addChapter("Main", 90500);
    track.addChapter("Intro", 0);  // before the others: first
    ASSERT_EQ(track.chapterCount(), 2u);
    EXPECT_EQ(track.chapterAtIndex(0).title, "Intro");

    const std::string path = scratchPath("chapters.txt");
    ASSERT_TRUE(track.exportToURL(path, nullptr));
    const auto bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "CHAPTER00=00:00:00.000\nCHAPTER00NAME=Intro\nCHAPTER01=00:01:30.500\nCHAPTER01NAME=Main\n");
    std::optional<VXError> error;
    EXPECT_FALSE(track.exportToURL(scratchDir() + "/missing/chapters.txt", &error));
    EXPECT_TRUE(error);
}

TEST(VXChapterTrack, ReadsTheQuickTimeChaptersOfAFile) {
    auto model = VXFile::openExistingFile(media::chapters());
    ASSERT_TRUE(model);
    VXChapterTrack* track = model->chapters();
    ASSERT_TRUE(track);
    ASSERT_EQ(track->chapterCount(), 3u);
    EXPECT_EQ(track->chapterAtIndex(0).title, "Opening");
    EXPECT_EQ(track->chapterAtIndex(0).timestamp, 0u);
    EXPECT_EQ(track->chapterAtIndex(2).title, "Ending");
    EXPECT_EQ(track->name(), "Chapter Track");
    EXPECT_TRUE(track->muxed());
}

TEST(VXChapterTrack, WritesBothKindsClippedAtTheVideosEnd) {
    const std::string path = scratchCopy(media::handBrake(), "movie.m4v");
    auto model = VXFile::openExistingFile(path);
    ASSERT_TRUE(model);
    auto chapters = std::make_unique<VXChapterTrack>();
    chapters->addChapter("Start", 0);
    chapters->addChapter("Later", 1000);
    chapters->addChapter("Past the end", 5000);
    model->addTrack(std::move(chapters));
    std::optional<VXError> error;
    ASSERT_TRUE(model->writeToUrl(path, {}, &error)) << error->description;

    // The video of the HandBrake file lasts about 2 s: the second chapter ends there.
    const std::string shown = kelvane::test::chapters(path);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "0.000000,1.000000,Start") << shown;
    EXPECT_NE(shown.find("1.000000,2."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Past the end"), std::string::npos) << shown;
    // Either kind alone gives ffprobe the same chapters (a Nero list stores
    // starts only: ffprobe ends its last chapter with the longest track).
    for (MP4ChapterType other : {MP4ChapterQuickTime, MP4ChapterNero}) {
        const std::string single = scratchCopy(path, "single.m4v");
        {
            Handle h = modifyHandle(single);
            EXPECT_EQ(MP4DeleteChapters(h.get(), other, 0), other);
        }
        EXPECT_EQ(startsAndTitles(kelvane::test::chapters(single)), startsAndTitles(shown)) << other;
    }
    auto reread = VXFile::openExistingFile(path);
    ASSERT_TRUE(reread && reread->chapters());
    EXPECT_EQ(reread->chapters()->chapterCount(), 2u);
    EXPECT_EQ(reread->chapters()->chapterAtIndex(1).title, "Later");
}

TEST(VXChapterTrack, FromAChapterTextFile) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::pair<uint64_t, std::string>> chapters;
    } cases[] = {
        {"key pairs, out of order",
         "CHAPTER02=00:01:30.500\nCHAPTER02NAME=Main\nCHAPTER01=00:00:00.000\nCHAPTER01NAME=\n",
         {{0, "Chapter 2"}, {90500, "Main"}}},
        {"time and title lines, CRLF",
         "00:00:10.000 Second\r\n00:00:00.000 First\r\n",
         {{0, "First"}, {10000, "Second"}}},
    };
    for (const auto& c : cases) {
        const std::string path = scratchPath("chapters.txt");
        writeFile(path, c.text);
        VXChapterTrack track(path);
        EXPECT_EQ(track.sourceURL(), path);
        EXPECT_EQ(track.name(), "Chapter Track");
        EXPECT_TRUE(track.isEdited());
        std::vector<std::pair<uint64_t, std::string>> got;
        for (const auto& chapter : track.chapters()) got.emplace_back(chapter.timestamp, chapter.title);
        EXPECT_EQ(got, c.chapters) << c.what;
        const auto made = VXChapterTrack::chapterTrackFromFile(path);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->chapterCount(), c.chapters.size());
    }
    // A file that cannot be read: an empty track, and no track from the class routine.
    VXChapterTrack none(scratchPath("no such chapters.txt"));
    EXPECT_EQ(none.chapterCount(), 0u);
    EXPECT_FALSE(VXChapterTrack::chapterTrackFromFile(scratchPath("no such chapters.txt")));
}
