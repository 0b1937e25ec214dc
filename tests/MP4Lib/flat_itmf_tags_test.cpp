// The tag-set and generic item functions of the public interface, end to end:
// files tagged through MP4Modify ... MP4Close read by AtomicParsley and
// ffprobe, files tagged by those tools read back, tag sets carried from one
// file to another, and the argument checks and failure lines of the calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "libraryFile.h"
#include "logCapture.h"
#include "mp4craft.h"
#include "mp4lib/mp4lib.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;

namespace {

// Runs the tag-set calls and the generic item calls on MP4 files and compares the result with
// known values or with the output of outside tools. A typical test fetches a set from an open
// file, changes it through setters that touch memory alone, and writes it back with MP4TagsStore.
// Item calls skip the set and act on the open file. Tools look at the path after MP4Close, so
// checks on their output belong behind it. The fixture sends the library's log to Recorder, which
// errors() empties, so a check of errors() covers just the calls since the previous one.
class ItmfTagSet : public LogStateTest {
protected:
    // Error lines logged since the last call.
    static std::vector<std::string> errors() {
        // Taking the records removes those of other levels too; they are dropped here, and a later
        // call cannot get them back.
        std::vector<std::string> out;
        for (const auto& r : Recorder::take())
            if (r.level == MP4_LOG_ERROR) out.push_back(r.message);
        return out;
    }
    void SetUp() override {
        // The base set-up goes first, so that nothing it does to the log state can displace the
        // callback installed after it.
        LogStateTest::SetUp();
        MP4SetLogCallback(Recorder::callback);
    }
};

// Compares whole lines, not parts of them: an output of "3 of 120" does not satisfy an expected "3
// of 12".
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Ends each line with a newline and gives an empty string for an empty list. Serves the failure
// messages and, in the empty-cover test, a search across the whole output.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Copies the image out of the set's memory, so the result can still be compared once the set has
// been freed.
Bytes artBytes(const MP4TagArtwork& art) {
    return Bytes(static_cast<const uint8_t*>(art.data), static_cast<const uint8_t*>(art.data) + art.size);
}

// Replaces the freeform items of com.apple.iTunes and the name by one with the
// value, as the muxing framework does.
void putFreeform(MP4FileRef file, const char* name, const std::string& value) {
    // A file without a matching item gives an empty list, not null, so the removal loop simply
    // does not run. On null the ASSERT leaves this function alone; the calling test carries on to
    // its MP4Close.
    MP4ItmfItemList* old = MP4ItmfGetItemsByMeaning(file, "com.apple.iTunes", name);
    ASSERT_NE(old, nullptr);
    // Removal works through elements obtained from this same file, since an item without a handle
    // is refused. The loop also counts on the remaining elements staying usable after earlier ones
    // have been removed.
    for (uint32_t i = 0; i < old->size; i++) EXPECT_TRUE(MP4ItmfRemoveItem(file, &old->elements[i]));
    MP4ItmfItemListFree(old);

    // The second argument asks for one data element, which is what makes elements[0] below exist.
    MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
    ASSERT_NE(item, nullptr);
    // The strings and the value are heap copies put into the item, and nothing here but
    // MP4ItmfItemFree releases them. Pointing at name or at value's own buffer would hand over
    // memory the item does not own.
    item->mean = strdup("com.apple.iTunes");
    item->name = strdup(name);
    MP4ItmfData& data = item->dataList.elements[0];
    data.typeCode = MP4_ITMF_BT_UTF8;
    // The size is the byte count without a terminator: "us-tv|TV-14|500|" gives 16. The buffer
    // below has exactly that size, so it must not be read as a C string.
    data.valueSize = static_cast<uint32_t>(value.size());
    data.value = static_cast<uint8_t*>(malloc(value.size()));
    memcpy(data.value, value.data(), value.size());
    EXPECT_TRUE(MP4ItmfAddItem(file, item));
    // Freed before the caller closes the file, so the tools' later view of the value depends on
    // the file not needing this memory any more.
    MP4ItmfItemFree(item);
}

// A property list whose cast array holds a single name. The mediainfo check expects that name back
// as the actor, so the nesting of keys matters as well as the text.
const char kMovi[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>cast</key><array><dict>"
    "<key>name</key><string>Jane Doe</string></dict></array></dict></plist>";

}  // namespace

TEST_F(ItmfTagSet, TaggedFileIsReadByAtomicParsleyAndFfprobe) {
    // The source path is kept beside the copy, because the last check compares the tagged copy's
    // streams with the untouched source.
    const std::string source = kelvane::test::media::h264Aac();
    const std::string path = scratchCopy(source);
    const Bytes jpeg = kelvane::test::readFile(kelvane::test::media::coverJpeg());
    const Bytes png = kelvane::test::readFile(kelvane::test::media::coverPng());

    MP4FileRef file = MP4Modify(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    MP4Tags* tags = MP4TagsAlloc();
    ASSERT_NE(tags, nullptr);
    // Starts the set from what the file already holds, including the encoder item that a null
    // value takes out further down.
    ASSERT_TRUE(MP4TagsFetch(tags, file));
    // The numeric setters take pointers, since null is their way of clearing a tag; hence named
    // variables rather than literals.
    const uint32_t season = 2, episode = 5, contentID = 1234567;
    const uint8_t tvShow = 10, hd = 1, rating = 4;
    const uint16_t genreNumber = 18;
    const MP4TagTrack track = {3, 12};
    const MP4TagDisk disk = {1, 2};
    EXPECT_TRUE(MP4TagsSetName(tags, "Pilot"));
    EXPECT_TRUE(MP4TagsSetTVShow(tags, "Kelvane Show"));
    EXPECT_TRUE(MP4TagsSetTVSeason(tags, &season));
    EXPECT_TRUE(MP4TagsSetTVEpisode(tags, &episode));
    EXPECT_TRUE(MP4TagsSetTVEpisodeID(tags, "KS-205"));
    EXPECT_TRUE(MP4TagsSetTVNetwork(tags, "Kelvane TV"));
    EXPECT_TRUE(MP4TagsSetDescription(tags, "Short description"));
    EXPECT_TRUE(MP4TagsSetLongDescription(tags, "A much longer description of the episode."));
    EXPECT_TRUE(MP4TagsSetMediaType(tags, &tvShow));
    EXPECT_TRUE(MP4TagsSetHDVideo(tags, &hd));
    EXPECT_TRUE(MP4TagsSetTrack(tags, &track));
    EXPECT_TRUE(MP4TagsSetDisk(tags, &disk));
    EXPECT_TRUE(MP4TagsSetGenre(tags, "Drama"));
    // Set and then cleared at once, to show that clearing the numeric genre leaves the text one
    // alone. The search for "gnre" in the AtomicParsley output checks that nothing of it was
    // written.
    EXPECT_TRUE(MP4TagsSetGenreType(tags, &genreNumber));
    EXPECT_TRUE(MP4TagsSetGenreType(tags, nullptr));  // only the text genre stays
    EXPECT_TRUE(MP4TagsSetContentRating(tags, &rating));
    EXPECT_TRUE(MP4TagsSetContentID(tags, &contentID));
    EXPECT_TRUE(MP4TagsSetEncodingTool(tags, nullptr));  // ffmpeg's encoder item goes
    // The JPEG goes in with an undefined type and the PNG below with its type named, which covers
    // both ways of adding an image.
    MP4TagArtwork art = {const_cast<uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()), MP4_ART_UNDEFINED};
    EXPECT_TRUE(MP4TagsAddArtwork(tags, &art));
    // The same struct is reused for the second image, so the set must not lean on it after the
    // first call. The artwork check at the end expects both images, JPEG first.
    art = {const_cast<uint8_t*>(png.data()), static_cast<uint32_t>(png.size()), MP4_ART_PNG};
    EXPECT_TRUE(MP4TagsAddArtwork(tags, &art));
    EXPECT_TRUE(MP4TagsStore(tags, file));
    MP4TagsFree(tags);
    // These two are added as items straight to the open file, after the set was stored and before
    // the close that precedes the tools' reading.
    putFreeform(file, "iTunEXTC", "us-tv|TV-14|500|");
    putFreeform(file, "iTunMOVI", kMovi);
    EXPECT_TRUE(MP4Close(file, 0));
    EXPECT_EQ(errors(), std::vector<std::string>{});

    const std::vector<std::string> ap = atomicParsleyTags(path);
    for (const std::string& line : std::vector<std::string>{
             "Atom \"\xC2\xA9nam\" contains: Pilot",
             "Atom \"tvsh\" contains: Kelvane Show",
             "Atom \"tvsn\" contains: 2",
             "Atom \"tves\" contains: 5",
             "Atom \"tven\" contains: KS-205",
             "Atom \"tvnn\" contains: Kelvane TV",
             "Atom \"desc\" contains: Short description",
             "Atom \"ldes\" contains: A much longer description of the episode.",
             "Atom \"stik\" contains: TV Show",
             "Atom \"hdvd\" contains: 1",
             "Atom \"trkn\" contains: 3 of 12",
             "Atom \"disk\" contains: 1 of 2",
             "Atom \"\xC2\xA9gen\" contains: Drama",
             "Atom \"rtng\" contains: Explicit Content",
             "Atom \"cnID\" contains: 1234567",
             "Atom \"----\" [com.apple.iTunes;iTunEXTC] contains: us-tv|TV-14|500|",
             std::string("Atom \"----\" [com.apple.iTunes;iTunMOVI] contains: ") + kMovi,
         })
        EXPECT_TRUE(contains(ap, line)) << line << "\nin:\n" << joined(ap);
    // This rules out one exact line; an encoder item with different text is caught by the ffprobe
    // count further down.
    EXPECT_FALSE(contains(ap, "Atom \"\xC2\xA9too\" contains: Lavf59.27.100")) << joined(ap);
    // Searches for the code inside the lines, so a numeric genre is found whatever value the tool
    // prints for it.
    EXPECT_EQ(std::count_if(ap.begin(), ap.end(), [](const std::string& l) { return l.find("gnre") != l.npos; }), 0);

    std::map<std::string, std::string> ff = ffprobeTags(path);
    // Indexing the map adds an empty entry for a missing key, so a lost tag shows up as a mismatch
    // with "". Absence has to be tested with count, as for "encoder", on a key not indexed before.
    EXPECT_EQ(ff["title"], "Pilot");
    EXPECT_EQ(ff["show"], "Kelvane Show");
    EXPECT_EQ(ff["season_number"], "2");
    EXPECT_EQ(ff["episode_sort"], "5");
    EXPECT_EQ(ff["episode_id"], "KS-205");
    EXPECT_EQ(ff["network"], "Kelvane TV");
    EXPECT_EQ(ff["description"], "Short description");
    EXPECT_EQ(ff["synopsis"], "A much longer description of the episode.");
    // ffprobe gives the stored numbers where AtomicParsley gives words: 10 here is "TV Show"
    // above, and rating 4 is "Explicit Content".
    EXPECT_EQ(ff["media_type"], "10");
    EXPECT_EQ(ff["hd_video"], "1");
    EXPECT_EQ(ff["track"], "3/12");
    EXPECT_EQ(ff["disc"], "1/2");
    EXPECT_EQ(ff["genre"], "Drama");
    EXPECT_EQ(ff["rating"], "4");
    EXPECT_EQ(ff["iTunEXTC"], "us-tv|TV-14|500|");
    EXPECT_EQ(ff["iTunMOVI"], kMovi);
    EXPECT_EQ(ff.count("encoder"), 0u);

    // The fields are separated by bars, and the content rating contains bars itself. It stands
    // last in the template so that the rest of the line after the actor belongs to it.
    auto mi = kelvane::test::run(
        "mediainfo --Inform='General;%Track%|%Collection%|%Season%|%Part%|%Track/Position%|"
        "%Track/Position_Total%|%Genre%|%ContentType%|%Cover%|%Actor%|%ContentRating%' " +
        kelvane::test::quote(path));
    // "Yes / Yes" stands for the two covers, and the actor comes out of the property list in
    // iTunMOVI.
    EXPECT_EQ(mi.out, "Pilot|Kelvane Show|2|5|3|12|Drama|TV Show|Yes / Yes|Jane Doe|us-tv|TV-14|500|\n");

    EXPECT_EQ(extractedArtwork(path), (std::vector<Bytes>{jpeg, png}));
    // Tagging leaves the media as it was (the images show as attached pictures).
    EXPECT_EQ(streamHash(path, "-map 0:V -map 0:a"), streamHash(source));
}

TEST_F(ItmfTagSet, ToolTaggedFilesAreFetched) {
    MP4FileRef file = MP4Read(kelvane::test::media::taggedAtomicParsley().c_str());
    ASSERT_NE(file, nullptr);
    MP4Tags* tags = MP4TagsAlloc();
    // Starts as true, so the false expected below proves that the call wrote its output.
    bool has = true;
    EXPECT_TRUE(MP4TagsHasMetadata(tags, &has));
    EXPECT_FALSE(has);
    ASSERT_TRUE(MP4TagsFetch(tags, file));
    EXPECT_TRUE(MP4TagsHasMetadata(tags, &has));
    EXPECT_TRUE(has);
    EXPECT_TRUE(MP4Close(file, 0));  // the set outlives its file
    EXPECT_STREQ(tags->name, "Pilot");
    EXPECT_STREQ(tags->artist, "The Cast");
    EXPECT_STREQ(tags->tvShow, "Kelvane Show");
    // Optional numbers are pointers, null when the file has no such tag, so each is asserted
    // before it is read.
    ASSERT_NE(tags->tvSeason, nullptr);
    EXPECT_EQ(*tags->tvSeason, 2u);
    ASSERT_NE(tags->tvEpisode, nullptr);
    EXPECT_EQ(*tags->tvEpisode, 5u);
    EXPECT_STREQ(tags->genre, "Drama");
    ASSERT_NE(tags->mediaType, nullptr);
    EXPECT_EQ(*tags->mediaType, 10);
    ASSERT_EQ(tags->artworkCount, 2u);
    EXPECT_EQ(tags->artwork[0].type, MP4_ART_JPEG);
    EXPECT_EQ(tags->artwork[1].type, MP4_ART_PNG);
    EXPECT_EQ(artBytes(tags->artwork[0]), kelvane::test::readFile(kelvane::test::media::coverJpeg()));
    EXPECT_EQ(artBytes(tags->artwork[1]), kelvane::test::readFile(kelvane::test::media::coverPng()));
    // Null here gives the album check on the second file its meaning: the value found there cannot
    // be left over from this one.
    EXPECT_EQ(tags->album, nullptr);

    file = MP4Read(kelvane::test::media::taggedFfmpeg().c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(MP4TagsFetch(tags, file));  // replaces everything
    EXPECT_STREQ(tags->name, "Ffmpeg Title");
    EXPECT_STREQ(tags->artist, "Ffmpeg Artist");
    EXPECT_STREQ(tags->album, "Ffmpeg Album");
    EXPECT_STREQ(tags->genre, "Comedy");
    EXPECT_STREQ(tags->releaseDate, "2021");
    EXPECT_STREQ(tags->comments, "made by ffmpeg");
    ASSERT_NE(tags->track, nullptr);
    EXPECT_EQ(tags->track->index, 3);
    EXPECT_EQ(tags->track->total, 9);
    // The first file had filled the show and two covers. Null and 0 now show that a fetch also
    // empties what the new file lacks.
    EXPECT_EQ(tags->tvShow, nullptr);
    EXPECT_EQ(tags->artworkCount, 0u);
    EXPECT_EQ(tags->artwork, nullptr);
    MP4TagsFree(tags);
    EXPECT_TRUE(MP4Close(file, 0));

    // The application's partial fetches.
    file = MP4Read(kelvane::test::media::taggedAtomicParsley().c_str());
    tags = MP4TagsAlloc();
    // The file has an artist and two covers, as the full fetch showed, yet this call leaves both
    // unset. The artwork call after it then brings in the covers.
    EXPECT_TRUE(MP4TagsFetchMovieInfo(tags, file));
    EXPECT_STREQ(tags->name, "Pilot");
    EXPECT_STREQ(tags->genre, "Drama");
    EXPECT_EQ(tags->artist, nullptr);
    EXPECT_EQ(tags->artworkCount, 0u);
    EXPECT_TRUE(MP4TagsFetchArtwork(tags, file));
    EXPECT_EQ(tags->artworkCount, 2u);
    EXPECT_FALSE(MP4TagsFetchMovieInfo(nullptr, file));
    EXPECT_FALSE(MP4TagsFetchArtwork(tags, nullptr));
    MP4TagsFree(tags);
    EXPECT_TRUE(MP4Close(file, 0));
    // Covers the whole test, so the two refused null arguments just above must have been silent
    // too.
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(ItmfTagSet, SetFetchedFromOneFileIsStoredIntoAnother) {
    const std::string source = kelvane::test::media::h264Aac();
    const std::string target = scratchCopy(source);
    MP4FileRef from = MP4Read(kelvane::test::media::taggedAtomicParsley().c_str());
    MP4Tags* tags = MP4TagsAlloc();
    ASSERT_TRUE(MP4TagsFetch(tags, from));
    // The source file is closed before the store, so the set alone has to carry strings, numbers
    // and images across.
    EXPECT_TRUE(MP4Close(from, 0));

    MP4FileRef to = MP4Modify(target.c_str(), 0);
    ASSERT_NE(to, nullptr);
    EXPECT_TRUE(MP4TagsStore(tags, to));
    EXPECT_TRUE(MP4Close(to, 0));
    MP4TagsFree(tags);

    // The known tags and the images of the tagged file (its freeform rating is
    // not a tag of the set).
    std::vector<std::string> expected;
    for (const std::string& line : atomicParsleyTags(kelvane::test::media::taggedAtomicParsley()))
        if (line.find("\"----\"") == std::string::npos) expected.push_back(line);
    std::vector<std::string> got = atomicParsleyTags(target);
    // Both lists are sorted because the order of items is not part of the comparison. Equality
    // still works both ways: a tag left over in the target fails it just as a missing one does.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(extractedArtwork(target), extractedArtwork(kelvane::test::media::taggedAtomicParsley()));
    EXPECT_EQ(streamHash(target, "-map 0:V -map 0:a"), streamHash(source));
}

TEST_F(ItmfTagSet, DuplicatesOfAStoredCodeAllGo) {
    const std::string path = withItems(kelvane::test::media::h264Aac(), {itemBox("\251nam", {textData("old one")}),
                                                                         itemBox("\251nam", {textData("old two")}),
                                                                         itemBox("zzzz", {textData("kept")})});
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    MP4Tags* tags = MP4TagsAlloc();
    ASSERT_TRUE(MP4TagsFetch(tags, file));
    // Of several items with one code, the fetch reports the first.
    EXPECT_STREQ(tags->name, "old one");
    EXPECT_TRUE(MP4TagsSetName(tags, "new"));
    EXPECT_TRUE(MP4TagsStore(tags, file));
    MP4TagsFree(tags);
    EXPECT_TRUE(MP4Close(file, 0));
    EXPECT_EQ(ffprobeTags(path)["title"], "new");
    // The exact list in file order: both old names are gone, the unknown item has survived, and
    // the new name stands behind it.
    EXPECT_EQ(atomicParsleyTags(path),
              (std::vector<std::string>{"Atom \"zzzz\" contains: kept", "Atom \"\xC2\xA9nam\" contains: new"}));
    EXPECT_EQ(streamHash(path), streamHash(kelvane::test::media::h264Aac()));
}

TEST_F(ItmfTagSet, StoreAndItemChangesThroughAReadHandleFail) {
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {itemBox("\251nam", {textData("t")}), freeform("com.apple.iTunes", "iTunEXTC", "r")});
    // Taken before the file is opened, so that it can show a refused change leaving not one byte
    // different.
    const Bytes before = kelvane::test::readFile(path);
    MP4FileRef file = MP4Read(path.c_str());
    ASSERT_NE(file, nullptr);
    MP4Tags* tags = MP4TagsAlloc();
    ASSERT_TRUE(MP4TagsFetch(tags, file));
    // Succeeds on a read handle because it changes the set in memory; the refusal comes with the
    // store.
    EXPECT_TRUE(MP4TagsSetName(tags, "changed"));
    EXPECT_FALSE(MP4TagsStore(tags, file));
    MP4TagsFree(tags);

    // A null name matches whatever name stands under the meaning. The elements come from the file
    // and so carry a handle, which means the refusals below are due to the mode and not to the
    // silent check for a missing handle.
    MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(file, "com.apple.iTunes", nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size, 1u);
    EXPECT_FALSE(MP4ItmfRemoveItem(file, &list->elements[0]));
    EXPECT_FALSE(MP4ItmfSetItem(file, &list->elements[0]));
    MP4ItmfItemListFree(list);
    // An octal escape ends after three digits. Written as \xA9cmt, the c would be read as another
    // hex digit.
    MP4ItmfItem* item = MP4ItmfItemAlloc("\251cmt", 0);
    EXPECT_FALSE(MP4ItmfAddItem(file, item));
    MP4ItmfItemFree(item);

    std::vector<std::string> lines = errors();
    // One line for each refused call: store, remove, set and add.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& l : lines) EXPECT_NE(l.find("operation not permitted in read mode"), l.npos) << l;
    EXPECT_TRUE(MP4Close(file, 0));
    EXPECT_EQ(kelvane::test::readFile(path), before);
}

// An image with no bytes is no cover: adding it or putting it in place of
// another gives false, logs nothing and changes nothing, so the file holds
// only the real cover.
TEST_F(ItmfTagSet, AnEmptyCoverIsRefusedAndNotStored) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    MP4Tags* tags = MP4TagsAlloc();
    ASSERT_TRUE(MP4TagsFetch(tags, file));
    // Gives the first case a valid pointer with size 0. The others are null with size 0 and null
    // with size 100, so neither pointer nor size alone decides.
    char none[] = "";
    const MP4TagArtwork empties[] = {
        {none, 0, MP4_ART_JPEG}, {nullptr, 0, MP4_ART_UNDEFINED}, {nullptr, 100, MP4_ART_PNG}};
    for (const MP4TagArtwork& empty : empties) {
        SCOPED_TRACE(empty.size);
        EXPECT_FALSE(MP4TagsAddArtwork(tags, &empty));
        EXPECT_EQ(tags->artworkCount, 0u);
    }
    MP4TagArtwork gif = {const_cast<char*>("GIF89a"), 6, MP4_ART_UNDEFINED};
    ASSERT_TRUE(MP4TagsAddArtwork(tags, &gif));
    for (const MP4TagArtwork& empty : empties) {
        SCOPED_TRACE(empty.size);
        // The six GIF bytes must survive each refused replacement, so a version that cleared the
        // old image before checking the new one would fail here.
        EXPECT_FALSE(MP4TagsSetArtwork(tags, 0, &empty));
        ASSERT_EQ(tags->artworkCount, 1u);
        EXPECT_EQ(artBytes(tags->artwork[0]), Bytes({'G', 'I', 'F', '8', '9', 'a'}));
    }
    EXPECT_TRUE(MP4TagsStore(tags, file));
    MP4TagsFree(tags);
    EXPECT_TRUE(MP4Close(file, 0));
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // Reopened for reading to see what reached the file, rather than what the set held in memory.
    file = MP4Read(path.c_str());
    ASSERT_NE(file, nullptr);
    MP4ItmfItemList* covers = MP4ItmfGetItemsByCode(file, "covr");
    ASSERT_NE(covers, nullptr);
    // Checks the item count and the data count separately, since an empty image could appear as an
    // item of its own or as a further data element in the same item.
    ASSERT_EQ(covers->size, 1u);
    ASSERT_EQ(covers->elements[0].dataList.size, 1u);
    EXPECT_EQ(covers->elements[0].dataList.elements[0].valueSize, 6u);
    MP4ItmfItemListFree(covers);
    MP4Close(file, 0);
    EXPECT_NE(joined(atomicParsleyTags(path)).find("1 piece of artwork"), std::string::npos)
        << joined(atomicParsleyTags(path));
}

TEST_F(ItmfTagSet, ArgumentChecksLogNothing) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    MP4Tags* tags = MP4TagsAlloc();
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->handle != nullptr, true);
    EXPECT_EQ(tags->name, nullptr);
    EXPECT_EQ(tags->artwork, nullptr);
    EXPECT_EQ(tags->artworkCount, 0u);

    // A set that is not null but has a null handle, unlike one from MP4TagsAlloc. The loop below
    // expects it to be refused just like a null set.
    const MP4Tags noModel = {};
    const uint8_t one = 1;
    MP4TagArtwork art = {const_cast<char*>("GIF89a"), 6, MP4_ART_UNDEFINED};
    bool has = true;
    // The cast gives both elements one type; a bare nullptr beside &noModel would leave the list's
    // type undeducible.
    for (const MP4Tags* bad : {static_cast<const MP4Tags*>(nullptr), &noModel}) {
        EXPECT_FALSE(MP4TagsFetch(bad, file));
        EXPECT_FALSE(MP4TagsStore(bad, file));
        EXPECT_FALSE(MP4TagsHasMetadata(bad, &has));
        EXPECT_FALSE(MP4TagsAddArtwork(bad, &art));
        EXPECT_FALSE(MP4TagsSetArtwork(bad, 0, &art));
        EXPECT_FALSE(MP4TagsRemoveArtwork(bad, 0));
        EXPECT_FALSE(MP4TagsSetName(bad, "x"));
        EXPECT_FALSE(MP4TagsSetHDVideo(bad, &one));
        MP4TagsFree(bad);
    }
    EXPECT_FALSE(MP4TagsFetch(tags, nullptr));
    EXPECT_FALSE(MP4TagsStore(tags, nullptr));
    EXPECT_FALSE(MP4TagsFetch(nullptr, nullptr));
    EXPECT_FALSE(MP4TagsHasMetadata(tags, nullptr));
    EXPECT_FALSE(MP4TagsAddArtwork(tags, nullptr));
    EXPECT_FALSE(MP4TagsSetArtwork(tags, 0, nullptr));
    EXPECT_EQ(tags->artworkCount, 0u);

    // Values are copied; a null value clears; an index past the end is no error.
    char name[] = "caller's buffer";
    EXPECT_TRUE(MP4TagsSetName(tags, name));
    // The new text is shorter than the buffer, 8 bytes with its terminator against 16, so it fits
    // in place.
    std::strcpy(name, "changed");
    EXPECT_STREQ(tags->name, "caller's buffer");
    EXPECT_TRUE(MP4TagsSetName(tags, nullptr));
    EXPECT_EQ(tags->name, nullptr);
    const MP4TagTrack track = {3, 12};
    EXPECT_TRUE(MP4TagsSetTrack(tags, &track));
    EXPECT_EQ(tags->track->index, 3);
    EXPECT_EQ(tags->track->total, 12);
    EXPECT_TRUE(MP4TagsSetTrack(tags, nullptr));
    EXPECT_EQ(tags->track, nullptr);
    EXPECT_TRUE(MP4TagsAddArtwork(tags, &art));
    // The type was passed as undefined, so GIF was worked out from the leading bytes "GIF89a".
    EXPECT_EQ(tags->artwork[0].type, MP4_ART_GIF);
    // With one image the valid index is 0. Index 1 gives true in both calls, and the count stays
    // at 1.
    EXPECT_TRUE(MP4TagsSetArtwork(tags, 1, &art));
    EXPECT_TRUE(MP4TagsRemoveArtwork(tags, 1));
    EXPECT_EQ(tags->artworkCount, 1u);
    // The set holds a cover by now, but no fetch or store has succeeded with it. The answer is
    // still false, so it does not follow what the setters put in.
    EXPECT_TRUE(MP4TagsHasMetadata(tags, &has));
    EXPECT_FALSE(has);

    // Generic items.
    EXPECT_EQ(MP4ItmfGetItems(nullptr), nullptr);
    EXPECT_EQ(MP4ItmfGetItemsByCode(nullptr, "covr"), nullptr);
    EXPECT_EQ(MP4ItmfGetItemsByMeaning(nullptr, "com.apple.iTunes", nullptr), nullptr);
    EXPECT_EQ(MP4ItmfGetItemsByMeaning(file, nullptr, nullptr), nullptr);
    EXPECT_FALSE(MP4ItmfAddItem(nullptr, nullptr));
    EXPECT_FALSE(MP4ItmfAddItem(file, nullptr));
    MP4ItmfItem* fresh = MP4ItmfItemAlloc("\251nam", 1);
    ASSERT_NE(fresh, nullptr);
    // An item made by MP4ItmfItemAlloc has no handle, which is why changing or removing it in the
    // file is refused below.
    EXPECT_EQ(fresh->handle, nullptr);
    EXPECT_STREQ(fresh->code, "\251nam");
    EXPECT_EQ(fresh->dataList.size, 1u);
    EXPECT_FALSE(MP4ItmfSetItem(file, fresh));
    EXPECT_FALSE(MP4ItmfRemoveItem(file, fresh));
    MP4ItmfItemFree(fresh);
    MP4ItmfItemFree(nullptr);
    MP4ItmfItemListFree(nullptr);
    // With a valid file, finding nothing gives an empty list that still has to be freed; null is
    // kept for bad arguments and failures.
    for (MP4ItmfItemList* empty : {MP4ItmfGetItems(file), MP4ItmfGetItemsByCode(file, "covr"),
                                   MP4ItmfGetItemsByMeaning(file, "com.apple.iTunes", "iTunEXTC")}) {
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->size, 0u);
        EXPECT_EQ(empty->elements, nullptr);
        MP4ItmfItemListFree(empty);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // Failures inside are logged once each.
    EXPECT_EQ(MP4ItmfGetItemsByCode(file, nullptr), nullptr);
    MP4ItmfItem* noMean = MP4ItmfItemAlloc("----", 1);
    // A freeform item needs its meaning, and this one was left without it, so the add fails while
    // the item is being turned into its atom.
    EXPECT_FALSE(MP4ItmfAddItem(file, noMean));
    MP4ItmfItemFree(noMean);
    std::vector<std::string> lines = errors();
    ASSERT_EQ(lines.size(), 2u);
    // The lines come in the order of the two calls. The second is searched for the function and
    // the failed condition rather than compared as a whole.
    EXPECT_EQ(lines[0], "MP4ItmfGetItemsByCode: failed");
    EXPECT_NE(lines[1].find("__itemModelToAtom"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("assert failure: (model.mean)"), std::string::npos) << lines[1];

    MP4TagsFree(tags);
    EXPECT_TRUE(MP4Close(file, 0));
}
