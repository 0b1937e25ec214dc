// The muxing framework's metadata model: the code tables, the rules of the tag
// setter, cover art, merging, copying and the archive; tags read from files an
// independent tagger wrote, and written so that AtomicParsley and ffprobe read
// them back; hostile tag values.
#include "VXMetadata.h"

#include "fileHandle.h"
#include "metadataText.h"
#include "ratingCastItems.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The numbers here are a contract: the setter tests below store a rating as its row position, so a
// row added or moved in the middle of a table would change what stored numbers mean.
TEST(VXMetadataTables, SizesAndLookUps) {
    EXPECT_EQ(VXMetadata::writableMetadata().size(), 68u);
    EXPECT_EQ(VXMetadata::writableMetadata().front(), "Name");
    EXPECT_EQ(VXMetadata::writableMetadata().back(), "Sort TV Show");
    EXPECT_EQ(VXMetadata::availableGenres().size(), 10u);
    // The genre table ends in a row with a null name rather than carrying a length. The 127 rows
    // are the indexes 1 to 126 plus "none", which has the index 255.
    int genres = 0;
    for (const VXCodeRow* row = genreType_strings; row->name; ++row) ++genres;
    EXPECT_EQ(genres, 127);

    EXPECT_EQ(VXMetadata::genreIndexFromString("none"), 255);
    EXPECT_EQ(VXMetadata::genreFromIndex(255), "none");
    EXPECT_EQ(VXMetadata::genreIndexFromString("Hop-Hop"), 8);
    EXPECT_EQ(VXMetadata::genreIndexFromString("Comedy"), 58);
    // Look-ups are case-sensitive, and 0 means "not found": no genre has that index, so the result
    // cannot be mistaken for a match.
    EXPECT_EQ(VXMetadata::genreIndexFromString("comedy"), 0);
    EXPECT_EQ(VXMetadata::genreIndexFromString(std::nullopt), 0);
    EXPECT_EQ(VXMetadata::genreFromIndex(1), "Blues");
    EXPECT_EQ(VXMetadata::genreFromIndex(126), "Dance Hall");
    // These are the neighbours of the valid values: 0 and 127 lie just outside 1 to 126, and 254
    // and 256 on either side of 255.
    for (int id : {0, 127, 254, 256, -1}) EXPECT_FALSE(VXMetadata::genreFromIndex(id).has_value()) << id;

    EXPECT_EQ(VXMetadata::ratingIndexFromString("PG"), 3);
    EXPECT_EQ(VXMetadata::ratingIndexFromString("TV-MA"), 14);
    EXPECT_EQ(VXMetadata::ratingIndexFromString(""), 8);  // the first spacer
    EXPECT_EQ(VXMetadata::ratingIndexFromString("Foo"), 0);
    // Row 95 is the last one, and an index past it gives an empty string, where the genre look-up
    // gives no value.
    EXPECT_EQ(VXMetadata::ratingFromIndex(95), "Unknown");
    EXPECT_EQ(VXMetadata::ratingFromIndex(96), "");
    // For ratings the index is the row position itself: "PG" is found at 3, so PG-13 sits at 4.
    // The code string of a row is what ends up in the file, followed by the annotation.
    EXPECT_STREQ(rating_strings[4].code, "mpaa|PG-13|300|");
    EXPECT_STREQ(rating_strings[46].code, "au-movie|MA15+|375|");
    EXPECT_STREQ(rating_strings[46].label, "MA 15+");
    EXPECT_STREQ(rating_strings[93].code, "ch-movie|18|400|");
}

// The two flags read the same text differently. "HD Video" takes the number in it, so "YES" gives
// 0 and "2" gives 2, while "Gapless" turns "YES" or a non-zero number into 1. An integer goes into
// both as it is, cut to a byte: 0x101 is 257 and comes out as 1. An empty value or raw bytes reset
// both to 0.
TEST(VXMetadataSetTag, HdVideoAndGapless) {
    const struct {
        VXTagValue value;
        uint8_t hd;
        uint8_t gapless;
    } cases[] = {{std::string("YES"), 0, 1}, {std::string("2"), 2, 1}, {std::string("1"), 1, 1},
                 {std::string("no"), 0, 0},  {std::string(""), 0, 0},  {int64_t(2), 2, 2},
                 {int64_t(0x101), 1, 1},     {std::monostate{}, 0, 0}, {u8s({1}), 0, 0}};
    for (const auto& c : cases) {
        VXMetadata m;
        // Starting from 9, which no case expects, shows that a result of 0 was really written and
        // is not just the default.
        m.hdVideo = m.gapless = 9;
        EXPECT_TRUE(m.setTag(c.value, "HD Video"));
        EXPECT_TRUE(m.setTag(c.value, "Gapless"));
        EXPECT_EQ(m.hdVideo, c.hd);
        EXPECT_EQ(m.gapless, c.gapless);
        EXPECT_TRUE(m.isEdited);
        // The flags live in fields of their own and must not show up in the dictionary as well.
        EXPECT_TRUE(m.tagsDict().empty());
    }
}

TEST(VXMetadataSetTag, RatingGenreNumbersAndData) {
    VXMetadata m;
    m.setTag(std::string("PG"), "Rating");
    EXPECT_EQ(m.tagsDict().at("Rating"), VXTagValue(int64_t(3)));
    // The setter does not store the look-up's result for these two: the look-up gives 8 for the
    // empty string and 0 for "Foo", yet both are stored as 7.
    for (const char* text : {"", "Foo"}) {
        m.setTag(std::string(text), "Rating");
        EXPECT_EQ(m.tagsDict().at("Rating"), VXTagValue(int64_t(7))) << text;
    }
    // An integer skips the look-up and is stored unchanged.
    m.setTag(int64_t(42), "Rating");
    EXPECT_EQ(m.tagsDict().at("Rating"), VXTagValue(int64_t(42)));

    // Two bytes are read as a big-endian genre index, so {0, 8} is 8, the row "Hop-Hop". The
    // dictionary holds the name, not the number.
    m.setTag(u8s({0, 8}), "Genre");
    EXPECT_EQ(m.textForKey("Genre"), "Hop-Hop");
    m.setTag(int64_t(58), "Genre");
    EXPECT_EQ(m.textForKey("Genre"), "Comedy");
    m.setTag(std::string("Drama"), "Genre");
    EXPECT_EQ(m.textForKey("Genre"), "Drama");
    // No genre has the index 0, so setting it removes the "Drama" stored just before.
    m.setTag(int64_t(0), "Genre");
    EXPECT_FALSE(m.tagsDict().contains("Genre"));
    // A single byte is too short for an index. The call still returns true but changes nothing, so
    // for this key the edited flag, not the return value, tells whether something happened.
    m.isEdited = false;
    EXPECT_TRUE(m.setTag(u8s({8}), "Genre"));
    EXPECT_FALSE(m.isEdited);

    // The number is in bytes 2 and 3 and the total in bytes 4 and 5, both big-endian: {0, 3} and
    // {0, 12} make "3/12".
    m.setTag(u8s({0, 0, 0, 3, 0, 12, 0, 0}), "Track #");
    EXPECT_EQ(m.textForKey("Track #"), "3/12");
    m.setTag(u8s({0, 0, 0, 5}), "Disk #");  // too short: ignored
    EXPECT_FALSE(m.tagsDict().contains("Disk #"));
    EXPECT_TRUE(m.isEdited);
    m.setTag(std::string("1/2"), "Disk #");
    EXPECT_EQ(m.textForKey("Disk #"), "1/2");

    // Known names are turned into codes held in fields. An unknown name leaves the old code
    // standing, and a number is taken without being checked against the names.
    m.setTag(std::string("TV Show"), "Media Kind");
    m.setTag(std::string("Explicit"), "Content Rating");
    EXPECT_EQ(m.mediaKind, 10);
    EXPECT_EQ(m.contentRating, 4);
    m.setTag(std::string("Nonsense"), "Media Kind");
    EXPECT_EQ(m.mediaKind, 10);
    m.setTag(int64_t(23), "Media Kind");
    EXPECT_EQ(m.mediaKind, 23);
    EXPECT_FALSE(m.setMediaKindFromString("tv show"));
    EXPECT_TRUE(m.setContentRatingFromString("None"));
    EXPECT_EQ(m.contentRating, 0);
    for (const char* key : {"HD Video", "Gapless", "Content Rating", "Media Kind", "Artwork"})
        EXPECT_FALSE(m.tagsDict().contains(key)) << key;
}

// Keys without special handling return true only when the dictionary changes, and the edited flag
// follows. An empty value removes the key, and removing a key that is not there counts as no
// change.
TEST(VXMetadataSetTag, PlainKeysOnlyChangeOnANewValue) {
    VXMetadata m;
    EXPECT_TRUE(m.setTag(std::string("Someone"), "Artist"));
    m.isEdited = false;
    EXPECT_FALSE(m.setTag(std::string("Someone"), "Artist"));
    EXPECT_FALSE(m.isEdited);
    EXPECT_TRUE(m.setTag(std::monostate{}, "Artist"));
    EXPECT_FALSE(m.tagsDict().contains("Artist"));
    EXPECT_TRUE(m.isEdited);
    m.isEdited = false;
    EXPECT_FALSE(m.setTag(std::monostate{}, "Artist"));
    m.setTag(std::string("x"), "Name");
    // The flag is cleared after "Name" is stored, so only the removal can have set it again.
    m.isEdited = false;
    m.removeTagForKey("Name");
    EXPECT_TRUE(m.isEdited);
    EXPECT_TRUE(m.tagsDict().empty());
}

TEST(VXMetadataArtwork, ImagesOnly) {
    VXMetadata m;
    EXPECT_TRUE(m.setArtworkFromFilePath(media::coverJpeg()));
    ASSERT_TRUE(m.artwork().has_value());
    EXPECT_EQ(m.artwork()->kind, VXImage::Kind::jpeg);
    EXPECT_TRUE(m.isArtworkEdited);
    for (const auto& [path, kind] :
         {std::pair{media::coverPng(), VXImage::Kind::png}, std::pair{media::coverGif(), VXImage::Kind::gif},
          std::pair{media::coverBmp(), VXImage::Kind::bmp}}) {
        ASSERT_TRUE(m.setArtworkFromFilePath(path)) << path;
        EXPECT_EQ(m.artwork()->kind, kind);
    }
    // Not an image, or no file: false and the art stays.
    const std::string text = scratchDir() + "/not-an-image.png";
    writeFile(text, std::string("hello, this is text"));
    // Both flags are cleared first, since the successful loads above have set them. The art that
    // has to survive the failures is the BMP from the end of the loop.
    m.isEdited = m.isArtworkEdited = false;
    // The name ends in .png but the content is text, so the content decides and not the extension.
    EXPECT_FALSE(m.setArtworkFromFilePath(text));
    EXPECT_FALSE(m.setArtworkFromFilePath(scratchDir() + "/missing.jpg"));
    EXPECT_TRUE(m.artwork().has_value());
    EXPECT_FALSE(m.isEdited || m.isArtworkEdited);
    // The "Artwork" key takes a path; an empty one removes the art.
    EXPECT_TRUE(m.setTag(std::string(), "Artwork"));
    EXPECT_FALSE(m.artwork().has_value());
    EXPECT_TRUE(m.isEdited && m.isArtworkEdited);
}

// The dictionary is merged key by key: "Name" is replaced, "Album" stays because the source lacks
// it, and "Purchase Date" is left behind because it is not among the writable tags. Fields follow
// their own rules: media kind and the HD flag are overwritten, while podcast and the raw rating
// string are not taken.
TEST(VXMetadataMerge, TakesTheWritableTagsArtAndFlags) {
    VXMetadata target;
    target.setTag(std::string("Old"), "Name");
    target.setTag(std::string("Keep"), "Album");
    target.mediaKind = 10;
    target.podcast = 1;
    // Clearing the flag left by the setters above makes sure that the merge itself marks the
    // target as edited.
    target.isEdited = false;

    VXMetadata source;
    source.setTag(std::string("New"), "Name");
    source.setTag(std::string("2020-01-01"), "Purchase Date");
    source.setTag(std::string("PG"), "Rating");
    source.setArtworkFromFilePath(media::coverPng());
    source.mediaKind = 0;
    source.hdVideo = 2;
    source.podcast = 0;
    source.rating = "mpaa|PG|200|";

    EXPECT_TRUE(target.mergeMetadata(source));
    EXPECT_EQ(target.textForKey("Name"), "New");
    EXPECT_EQ(target.textForKey("Album"), "Keep");
    EXPECT_FALSE(target.tagsDict().contains("Purchase Date"));
    EXPECT_EQ(target.tagsDict().at("Rating"), VXTagValue(int64_t(3)));
    EXPECT_EQ(target.mediaKind, 0);  // reset, also to 0
    EXPECT_EQ(target.hdVideo, 2);
    EXPECT_EQ(target.podcast, 1);  // not taken
    EXPECT_FALSE(target.rating.has_value());
    EXPECT_TRUE(target.artwork().has_value());
    EXPECT_TRUE(target.isEdited && target.isArtworkEdited);
}

TEST(VXMetadataCopy, IndependentWithPresetAndFlags) {
    VXMetadata m;
    EXPECT_EQ(m.presetName(), "Unnamed Set");
    m.setPresetName("Series");
    m.setTag(std::string("Title"), "Name");
    m.podcast = 1;
    m.contentRating = 2;
    auto copy = m.copy();
    EXPECT_EQ(copy->presetName(), "Series");
    EXPECT_EQ(copy->textForKey("Name"), "Title");
    EXPECT_EQ(copy->podcast, 1);
    EXPECT_EQ(copy->contentRating, 2);
    // Changing the copy must not reach the original, so the two cannot share one dictionary.
    copy->setTag(std::string("Changed"), "Name");
    EXPECT_EQ(m.textForKey("Name"), "Title");
}

// There is one label for each rating row, 0 to 95. The list is asked of an object because its last
// label depends on that object: it shows the raw rating string, when there is one, behind
// "Unknown".
TEST(VXMetadataRatings, UnknownCarriesTheRawValue) {
    VXMetadata m;
    auto labels = m.availableRatings();
    ASSERT_EQ(labels.size(), 96u);
    EXPECT_EQ(labels.front(), "-- United States");
    EXPECT_EQ(labels.back(), "Unknown");
    m.rating = "xx-tv|Z|999|";
    EXPECT_EQ(m.availableRatings().back(), "Unknown (xx-tv|Z|999|)");
}

// One thread replaces the fields while the other reads them. A reader may see the old or the new
// value but never a mixture: an image equals one of the two whole pictures, and the URL list is
// empty or has both entries.
TEST(VXMetadataFields, PresetAndArtworkReadWhileAnotherThreadReplacesThem) {
    VXMetadata m;
    const auto png = VXImage::fromFile(media::coverPng());
    const auto jpeg = VXImage::fromFile(media::coverJpeg());
    // This has to be checked before the thread starts. A fatal assertion returns from the test,
    // and destroying a thread that has not been joined ends the whole program.
    ASSERT_TRUE(png && jpeg);
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            m.setArtwork(i % 2 ? png : jpeg);
            m.setPresetName("Set " + std::to_string(i));
            m.setArtworkThumbURLs({"a", "b"});
        }
    });
    for (int i = 0; i < 200; ++i) {
        const auto art = m.artwork();
        // Until the writer's first pass there is no art, so an absent image is a valid result. The
        // preset name needs no such exception because a new object already has "Unnamed Set".
        if (art) {
            EXPECT_TRUE(*art == *png || *art == *jpeg);
        }
        EXPECT_TRUE(m.presetName().has_value());
        const auto urls = m.artworkThumbURLs();
        EXPECT_TRUE(urls.empty() || urls.size() == 2);
    }
    // Only after the join is the last value certain: i ends at 199, hence "Set 199".
    writer.join();
    EXPECT_EQ(m.presetName(), "Set 199");
}

// The three tags cover a string, an integer and raw bytes. Comparing the dictionaries as a whole
// also compares the type of each value, so an integer that came back as text would fail.
TEST(VXMetadataArchive, RoundTripsThroughAPropertyList) {
    VXMetadata m;
    m.setPresetName("My Set");
    m.setTag(std::string("Title"), "Name");
    m.setTag(int64_t(5), "Rating");
    m.setTag(u8s({1, 2, 3}), "Custom Data");
    m.setArtworkFromFilePath(media::coverPng());
    m.mediaKind = 9;
    m.hdVideo = 1;
    m.gapless = 1;
    m.podcast = 1;
    m.contentRating = 4;
    const std::string xml = m.archive();
    EXPECT_NE(xml.find("<key>VXTagEncodeVersion</key>"), std::string::npos);
    const auto back = VXMetadata::fromArchive(xml);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->presetName(), "My Set");
    EXPECT_EQ(back->tagsDict(), m.tagsDict());
    EXPECT_EQ(back->artwork(), m.artwork());
    EXPECT_EQ(back->mediaKind, 9);
    EXPECT_EQ(back->hdVideo, 1);
    EXPECT_EQ(back->gapless, 1);
    EXPECT_EQ(back->podcast, 1);
    EXPECT_EQ(back->contentRating, 4);
    // A restored set has to count as edited, art included: while isArtworkEdited is false, a write
    // leaves the art already in the file alone.
    EXPECT_TRUE(back->isEdited);
    EXPECT_TRUE(back->isArtworkEdited);
    // Input that cannot be used gives a null pointer. The last case is well formed but has an
    // array at its root, where the archive needs a dictionary.
    for (const char* bad : {"", "not a plist", "<plist><array/></plist>"})
        EXPECT_EQ(VXMetadata::fromArchive(bad), nullptr) << bad;
}

}  // namespace

// ---- MP4 files ----

namespace {

// The tags of a file, read through a handle of its own.
std::shared_ptr<VXMetadata> tagsOf(const std::string& path) {
    Handle h = readHandle(path);
    return VXMetadata::fromFile(path, h.get());
}

// Writes the object into a file through MP4Modify.
void writeTags(const VXMetadata& metadata, const std::string& path) {
    Handle h = modifyHandle(path);
    ASSERT_TRUE(metadata.writeMetadataWithFileHandle(h.get()));
}

// The whole line has to match, which is why the expected plist lines below carry their leading
// tabs.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The values of the freeform items of a name.
std::vector<std::string> itemValues(const std::string& path, const char* name) {
    Handle h = readHandle(path);
    std::vector<std::string> values;
    MP4ItmfItemList* items = MP4ItmfGetItemsByMeaning(h.get(), iTunesItemMean, name);
    for (uint32_t i = 0; items && i < items->size; ++i)
        for (uint32_t d = 0; d < items->elements[i].dataList.size; ++d) {
            const MP4ItmfData& data = items->elements[i].dataList.elements[d];
            // The value is raw bytes with a length and no promised terminator, so the size must be
            // passed. The string copies the bytes, which lets the list be freed before returning.
            values.emplace_back(reinterpret_cast<const char*>(data.value), data.valueSize);
        }
    MP4ItmfItemListFree(items);
    return values;
}

}  // namespace

TEST(VXMetadataFile, ReadsWhatAtomicParsleyWrote) {
    const std::string path = media::taggedAtomicParsley();
    const auto tags = tagsOf(path);
    EXPECT_EQ(tags->textForKey("Name"), "Pilot");
    EXPECT_EQ(tags->textForKey("Artist"), "The Cast");
    EXPECT_EQ(tags->textForKey("TV Show"), "Kelvane Show");
    EXPECT_EQ(tags->textForKey("TV Season"), "2");
    EXPECT_EQ(tags->textForKey("TV Episode #"), "5");
    EXPECT_EQ(tags->textForKey("Genre"), "Drama");
    EXPECT_EQ(tags->mediaKind, 10);
    // Reading a rating fills two places: the raw string in the field, and the row position in the
    // dictionary. TV-14 is 13, one before TV-MA at 14.
    EXPECT_EQ(tags->rating, "us-tv|TV-14|500|");
    EXPECT_EQ(tags->tagsDict().at("Rating"), VXTagValue(int64_t{13}));
    ASSERT_TRUE(tags->artwork());
    EXPECT_EQ(tags->artwork()->kind, VXImage::Kind::jpeg);  // the first of the two
    EXPECT_EQ(tags->sourceURL, path);
    // Metadata read from a file has no preset name, unlike a newly made object with its default.
    // Reading does not count as editing either, so writing it straight back keeps the file's own
    // covers.
    EXPECT_FALSE(tags->presetName());
    EXPECT_FALSE(tags->isEdited);
    EXPECT_FALSE(tags->isArtworkEdited);
}

TEST(VXMetadataFile, WritesWhatAtomicParsleyAndFfprobeRead) {
    const std::string path = scratchCopy(media::h264Aac(), "tags.m4v");
    VXMetadata tags;
    tags.setTag(std::string("Written Name"), "Name");
    tags.setTag(std::string("Caf\xC3\xA9 Artist"), "Artist");
    tags.setTag(std::string("Comedy"), "Genre");
    // The blanks around the slash are there on purpose. The file stores two numbers, so the text
    // comes back as "3/12", and the key is checked by itself below instead of in the loop over
    // unchanged values.
    tags.setTag(std::string("3 / 12"), "Track #");
    tags.setTag(std::string("4"), "TV Season");
    // "R" is stored as row 5 and written as that row's code with the annotation appended:
    // "mpaa|R|400|" and "for language" become one freeform item. Reading splits them into two tags
    // again.
    tags.setTag(std::string("R"), "Rating");
    tags.setTag(std::string("for language"), "Rating Annotation");
    // Only a comma followed by a blank separates names, so this is two people, "A" and "B,C".
    // Joined again on reading, they give the same text.
    tags.setTag(std::string("A, B,C"), "Cast");
    tags.setTag(std::string("Studio Nine"), "Studio");
    tags.mediaKind = 9;
    tags.hdVideo = 1;
    ASSERT_TRUE(tags.setArtworkFromFilePath(media::coverPng()));
    writeTags(tags, path);

    const auto lines = atomicParsleyTags(path);
    for (const char* line :
         {"Atom \"\xC2\xA9nam\" contains: Written Name", "Atom \"gnre\" contains: Comedy",
          "Atom \"trkn\" contains: 3 of 12", "Atom \"tvsn\" contains: 4", "Atom \"stik\" contains: Movie",
          "Atom \"hdvd\" contains: 1", "Atom \"----\" [com.apple.iTunes;iTunEXTC] contains: mpaa|R|400|for language",
          "\t\t\t<string>B,C</string>", "\t<string>Studio Nine</string>"})
        EXPECT_TRUE(hasLine(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
    const auto probed = ffprobeTags(path);
    EXPECT_EQ(probed.at("title"), "Written Name");
    EXPECT_EQ(probed.at("artist"), "Caf\xC3\xA9 Artist");
    EXPECT_EQ(probed.at("genre"), "Comedy");
    EXPECT_EQ(probed.at("track"), "3/12");
    const auto art = extractedArtwork(path);
    ASSERT_EQ(art.size(), 1u);
    // The picture has to be embedded byte for byte, not encoded again.
    EXPECT_EQ(art[0], readFile(media::coverPng()));

    EXPECT_EQ(itemValues(path, ratingItemName), std::vector<std::string>{"mpaa|R|400|for language"});
    const auto back = tagsOf(path);
    for (const char* key : {"Name", "Artist", "Genre", "TV Season", "Rating Annotation", "Cast", "Studio"})
        EXPECT_EQ(back->textForKey(key), tags.textForKey(key)) << key;
    EXPECT_EQ(back->textForKey("Track #"), "3/12");
    EXPECT_EQ(back->tagsDict().at("Rating"), VXTagValue(int64_t{5}));
    EXPECT_EQ(back->mediaKind, 9);
    EXPECT_EQ(back->hdVideo, 1);
    EXPECT_EQ(back->artwork(), tags.artwork());
}

// The starting file already has a text genre, a media kind, a rating and two covers, so the cases
// also show what a write removes. A genre goes out either as text (Drama) or as a number (Comedy,
// 58), never both. Media kind 23 also sets the iTunes U flag, and 0 drops both, whereas a content
// rating of 0 is still written. Art put in with setArtwork does not count as edited, so both
// covers stay; removing the art takes away one of the two.
TEST(VXMetadataFile, WriteRules) {
    const std::string path = scratchCopy(media::taggedAtomicParsley(), "rules.m4v");
    struct Case {
        std::function<void(VXMetadata&)> edit;
        std::function<void(const MP4Tags&)> check;
        const char* what;
    } cases[] = {
        {[](VXMetadata& m) { m.setTag(std::string("7"), "Track #"); },
         [](const MP4Tags& t) { EXPECT_TRUE(t.track && t.track->index == 7 && t.track->total == 0); }, "7"},
        {[](VXMetadata& m) { m.setTag(std::string("none"), "Track #"); },
         [](const MP4Tags& t) { EXPECT_TRUE(t.track && t.track->index == 0 && t.track->total == 0); }, "no digits"},
        {[](VXMetadata& m) { m.setTag(std::string("Drama"), "Genre"); },
         [](const MP4Tags& t) { EXPECT_TRUE(t.genre && std::string(t.genre) == "Drama" && !t.genreType); }, "Drama"},
        {[](VXMetadata& m) { m.setTag(std::string("Comedy"), "Genre"); },
         [](const MP4Tags& t) { EXPECT_TRUE(!t.genre && t.genreType && *t.genreType == 58); }, "Comedy"},
        {[](VXMetadata& m) { m.mediaKind = 23; },
         [](const MP4Tags& t) { EXPECT_TRUE(t.mediaType && *t.mediaType == 23 && t.iTunesU && *t.iTunesU == 1); },
         "iTunes U"},
        {[](VXMetadata& m) {
             m.mediaKind = 0;
             m.contentRating = 0;
         },
         [](const MP4Tags& t) {
             EXPECT_TRUE(!t.mediaType && !t.iTunesU);
             EXPECT_TRUE(t.contentRating && *t.contentRating == 0);
         },
         "no media kind"},
        {[](VXMetadata& m) { m.setArtwork(VXImage::fromFile(media::coverPng())); },  // set, not edited
         [](const MP4Tags& t) { EXPECT_EQ(t.artworkCount, 2u); }, "artwork not edited"},
        {[](VXMetadata& m) { m.setArtworkFromFilePath(""); }, [](const MP4Tags& t) { EXPECT_EQ(t.artworkCount, 1u); },
         "artwork removed"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh copy, so one edit cannot influence the next check.
        const std::string copy = scratchCopy(path, "case.m4v");
        auto tags = tagsOf(copy);
        c.edit(*tags);
        writeTags(*tags, copy);
        Handle h = readHandle(copy);
        // The check goes through the library's own structure, where a null pointer means that the
        // tag is absent, a difference the metadata object could hide. Those pointers belong to the
        // structure, so the check runs before it is freed.
        MP4Tags* read = MP4TagsAlloc();
        ASSERT_TRUE(MP4TagsFetch(read, h.get()));
        SCOPED_TRACE(c.what);
        c.check(*read);
        MP4TagsFree(read);
    }

    // Without "Rating" every rating item goes; cast lists split only at ", ".
    const std::string copy = scratchCopy(path, "cast.m4v");
    auto tags = tagsOf(copy);
    tags->removeTagForKey("Rating");
    tags->setTag(std::string("A, B,C"), "Cast");
    writeTags(*tags, copy);
    EXPECT_TRUE(itemValues(copy, ratingItemName).empty());
    const auto cast = itemValues(copy, castCrewItemName);
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_NE(cast[0].find("<string>B,C</string>"), std::string::npos) << cast[0];
    EXPECT_FALSE(VXMetadata().writeMetadataWithFileHandle(nullptr));
}

// A regular write comes first, then the library's own calls put in values that the metadata class
// did not produce. Reading must turn them all into valid UTF-8 within the size limit.
TEST(VXMetadataFile, HostileValuesReadBoundedAndValid) {
    const std::string path = scratchCopy(media::h264Aac(), "hostile.m4v");
    {
        Handle h = modifyHandle(path);
        VXMetadata garbage;
        garbage.setTag(std::string("PG"), "Rating");
        garbage.setTag(std::string("\xFF\xFE\xFD"), "Cast");
        ASSERT_TRUE(garbage.writeMetadataWithFileHandle(h.get()));
        MP4Tags* tags = MP4TagsAlloc();
        // Fetching before setting keeps the tags already in the file, since the store writes the
        // structure as a whole.
        MP4TagsFetch(tags, h.get());
        const std::string invalid(401, '\xFF');  // odd length: not UTF-8, not UTF-16
        const std::string huge(maxTagTextBytes + 5000, 'x');
        MP4TagsSetName(tags, invalid.c_str());
        MP4TagsSetArtist(tags, huge.c_str());
        // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
        MP4TagsSetGenre(tags, "\xC3\x28");
        MP4TagsStore(tags, h.get());
        MP4TagsFree(tags);
        // A studio spelled with an escaped lone surrogate, which UTF-8 cannot hold.
        const std::string plist =
            "<plist version=\"1.0\"><dict><key>studio</key><string>&#xD800;x</string></dict></plist>";
        MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
        // The strings and the value are allocated with strdup because MP4ItmfItemFree releases
        // them together with the item. The size is that of the plist without strdup's terminating
        // null.
        item->mean = strdup(iTunesItemMean);
        item->name = strdup(castCrewItemName);
        item->dataList.elements[0].typeCode = MP4_ITMF_BT_UTF8;
        item->dataList.elements[0].value = reinterpret_cast<uint8_t*>(strdup(plist.c_str()));
        item->dataList.elements[0].valueSize = static_cast<uint32_t>(plist.size());
        EXPECT_TRUE(MP4ItmfAddItem(h.get(), item));
        MP4ItmfItemFree(item);
    }
    const auto tags = tagsOf(path);
    EXPECT_TRUE(tags->textForKey("Studio"));
    // Every text tag is checked, not only those set above, so a tag derived from the broken plist
    // is covered too. Values of other types are skipped.
    for (const auto& [key, value] : tags->tagsDict())
        if (const auto* text = std::get_if<std::string>(&value)) {
            EXPECT_TRUE(isValidUtf8(*text)) << key;
            EXPECT_LE(text->size(), maxTagTextBytes) << key;
        }
    // A name that cannot be decoded stays present as an empty string instead of vanishing.
    EXPECT_EQ(tags->textForKey("Name"), "");
    // The artist was 5000 bytes over the limit and is cut to exactly the limit. It is plain ASCII,
    // so the cut cannot fall inside a character. A missing tag would count as size 0 and fail.
    EXPECT_EQ(tags->textForKey("Artist").value_or("").size(), maxTagTextBytes);
}
