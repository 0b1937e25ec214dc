// The tag model: fields fetched from hand-made and tool-made item lists, the
// fixed layouts and the order a store writes, duplicates and short values,
// images, and the partial fetches of the application.
#include <gtest/gtest.h>

#include <cstring>

#include "boxwalk.h"
#include "bytes.h"
#include "failureOf.h"
#include "itmf/Tags.h"
#include "libraryFile.h"
#include "mp4craft.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using namespace mp4lib::impl;
using namespace mp4lib::impl::itmf;

namespace {

// A model with its record, released together.
struct TagSet {
    // The record points back at the model through its handle, and the destructor frees the record.
    // A TagSet is therefore used where it was made and not copied.
    Tags model;
    MP4Tags* record = nullptr;
    TagSet() { model.c_alloc(record); }
    ~TagSet() { model.c_free(record); }
    MP4Tags& r() { return *record; }
};

// Takes exactly the bytes of the value; the data box stores no terminating zero.
std::string walkedText(const WalkedData& d) { return std::string(d.value.begin(), d.value.end()); }

// Returns the first match as a pointer into items, which holds while the vector is alive and
// unchanged. A missing code gives null, so test the result before using it.
const WalkedItem* findItem(const std::vector<WalkedItem>& items, const std::string& code) {
    for (const WalkedItem& i : items)
        if (i.code == code) return &i;
    return nullptr;
}

}  // namespace

TEST(ItmfTags, NewModelShowsNothing) {
    TagSet t;
    // A null pointer in the record means that the field is absent, which keeps an absent number
    // apart from a stored 0. The artwork count is a plain number and starts at 0.
    EXPECT_EQ(t.record->handle, &t.model);
    EXPECT_EQ(t.record->name, nullptr);
    EXPECT_EQ(t.record->track, nullptr);
    EXPECT_EQ(t.record->playlistID, nullptr);
    EXPECT_EQ(t.record->xid, nullptr);
    EXPECT_EQ(t.record->artwork, nullptr);
    EXPECT_EQ(t.record->artworkCount, 0u);
    EXPECT_FALSE(t.model.hasMetadata);
}

TEST(ItmfTags, FixedLayoutsAndTypesOfAStore) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    {
        auto file = openModify(path);
        TagSet t;
        const MP4TagTrack track = {3, 12};
        const MP4TagDisk disk = {1, 2};
        // The eight bytes of the playlist number all differ, so a swapped or lost byte would show
        // in the stored value.
        const uint16_t genre = 18, tempo = 120;
        const uint64_t playlist = 0x0102030405060708ull;
        const uint32_t season = 2;
        const uint8_t stik = 10;
        // Each setter takes the new value, the model's field and the record's pointer to it, so
        // that both change together. The calls run in another order than the one expected in the
        // file, which shows that the store and not the caller decides the order.
        t.model.c_setTrack(&track, t.model.track, t.r().track);
        t.model.c_setDisk(&disk, t.model.disk, t.r().disk);
        t.model.c_setInteger(&genre, t.model.genreType, t.r().genreType);
        t.model.c_setInteger(&tempo, t.model.tempo, t.r().tempo);
        t.model.c_setInteger(&playlist, t.model.playlistID, t.r().playlistID);
        t.model.c_setInteger(&season, t.model.tvSeason, t.r().tvSeason);
        t.model.c_setInteger(&stik, t.model.mediaType, t.r().mediaType);
        t.model.c_setString("Pilot", t.model.name, t.r().name);
        t.model.c_store(t.r(), *file);
        file->Close();
    }
    std::vector<WalkedItem> items = walkItems(path);
    // Store order: name, gnre, trkn, disk, tmpo, tvsn, then the later fields.
    EXPECT_EQ(walkCodes(path),
              (std::vector<std::string>{"\251nam", "gnre", "trkn", "disk", "tmpo", "tvsn", "stik", "plID"}));
    struct Expect {
        const char* code;
        uint8_t type;
        Bytes value;
    };
    // Numbers are stored high byte first, in the width of their field: tempo 120 becomes 0, 120
    // and season 2 becomes 0, 0, 0, 2. In trkn the index 3 fills bytes 2 and 3 and the total 12
    // bytes 4 and 5, with two zero bytes after them. The disk value has the same start but ends
    // after its total, so it is 6 bytes long and not 8.
    for (const Expect& e : std::vector<Expect>{
             {"trkn", 0, {0, 0, 0, 3, 0, 12, 0, 0}},
             {"disk", 0, {0, 0, 0, 1, 0, 2}},
             {"gnre", 0, {0, 18}},
             {"tmpo", 21, {0, 120}},
             {"plID", 21, {1, 2, 3, 4, 5, 6, 7, 8}},
             {"tvsn", 21, {0, 0, 0, 2}},
             {"stik", 21, {10}},
             {"\251nam", 1, text("Pilot")},
         }) {
        const WalkedItem* item = findItem(items, e.code);
        // The item must exist and hold exactly one data box before data[0] is read. The code added
        // to each message tells which row of the table failed.
        ASSERT_NE(item, nullptr) << e.code;
        ASSERT_EQ(item->data.size(), 1u) << e.code;
        EXPECT_EQ(item->data[0].typeCode, e.type) << e.code;
        EXPECT_EQ(item->data[0].typeSet, 0) << e.code;
        EXPECT_EQ(item->data[0].locale, 0u) << e.code;
        EXPECT_EQ(item->data[0].value, e.value) << e.code;
    }

    // And back.
    auto file = openRead(path);
    // A fresh model and record, so that whatever is found here came from the file and not from the
    // setters above.
    TagSet t;
    t.model.c_fetch(t.r(), *file);
    EXPECT_TRUE(t.model.hasMetadata);
    ASSERT_NE(t.r().track, nullptr);
    EXPECT_EQ(t.r().track->index, 3);
    EXPECT_EQ(t.r().track->total, 12);
    ASSERT_NE(t.r().disk, nullptr);
    EXPECT_EQ(t.r().disk->total, 2);
    EXPECT_EQ(*t.r().genreType, 18);
    EXPECT_EQ(*t.r().tempo, 120);
    EXPECT_EQ(*t.r().playlistID, 0x0102030405060708ull);
    EXPECT_EQ(*t.r().tvSeason, 2u);
    EXPECT_EQ(*t.r().mediaType, 10);
    EXPECT_STREQ(t.r().name, "Pilot");
    // Fields that were not set before the store have no item in the file and come back as null.
    EXPECT_EQ(t.r().artist, nullptr);
    EXPECT_EQ(t.r().tvEpisode, nullptr);
    file->Close();
}

TEST(ItmfTags, ValuesShorterThanTheirLayoutAreAbsent) {
    // The short values stop just before their layout is complete: disk has 5 of 6 bytes, tvsn 3 of
    // 4 and plID 7 of 8. The four bytes of trkn do hold the index 3, but without the rest the
    // whole field is dropped and no half-filled track appears.
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {
                      itemBox("trkn", {dataBox(0, {0, 0, 0, 3})}), itemBox("disk", {dataBox(0, {0, 0, 0, 1, 0})}),
                      itemBox("gnre", {dataBox(0, {7})}), itemBox("tmpo", {dataBox(21, {1})}),
                      itemBox("tvsn", {dataBox(21, {0, 0, 2})}), itemBox("plID", {dataBox(21, {1, 2, 3, 4, 5, 6, 7})}),
                      itemBox("cpil", {dataBox(21, {})}), itemBox("\251nam", {dataBox(1, {})}),
                      // Longer values: their first bytes count.
                      itemBox("tves", {dataBox(21, {0, 0, 0, 5, 9, 9})}), itemBox("stik", {dataBox(21, {9, 1})}),
                      itemBox("hdvd", {dataBox(0, {1})}),  // type is not looked at
                  });
    auto file = openRead(path);
    TagSet t;
    t.model.c_fetch(t.r(), *file);
    EXPECT_EQ(t.r().track, nullptr);
    EXPECT_EQ(t.r().disk, nullptr);
    EXPECT_EQ(t.r().genreType, nullptr);
    EXPECT_EQ(t.r().tempo, nullptr);
    EXPECT_EQ(t.r().tvSeason, nullptr);
    EXPECT_EQ(t.r().playlistID, nullptr);
    EXPECT_EQ(t.r().compilation, nullptr);
    EXPECT_EQ(t.r().name, nullptr);
    ASSERT_NE(t.r().tvEpisode, nullptr);
    // Of 0, 0, 0, 5, 9, 9 the first four bytes give 5 and the rest is ignored. In the same way
    // stik takes the 9 of 9, 1.
    EXPECT_EQ(*t.r().tvEpisode, 5u);
    ASSERT_NE(t.r().mediaType, nullptr);
    EXPECT_EQ(*t.r().mediaType, 9);
    ASSERT_NE(t.r().hdVideo, nullptr);
    // The item was made with type 0, while a store gives its integers type 21; the byte is read
    // all the same.
    EXPECT_EQ(*t.r().hdVideo, 1);
    file->Close();
}

TEST(ItmfTags, StoreReplacesEveryItemOfAKnownCodeAndKeepsTheRest) {
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2};
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {
                      itemBox("\251nam", {textData("first")}),
                      freeform("com.apple.iTunes", "iTunMOVI", "plist"),
                      itemBox("covr", {dataBox(13, jpeg)}),
                      itemBox("tmpo", {dataBox(0, {0, 99})}),
                      itemBox("\251nam", {textData("second")}),
                      itemBox("zzzz", {textData("unknown")}),
                      itemBox("\251ART", {textData("artist")}),
                      itemBox("covr", {dataBox(14, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})}),
                  });
    {
        auto file = openModify(path);
        TagSet t;
        // The fetch comes before the store because the store writes what the model holds. Without
        // it the artist, the tempo and the image would be removed from the file.
        t.model.c_fetch(t.r(), *file);
        EXPECT_STREQ(t.r().name, "first");  // the first of duplicates
        EXPECT_EQ(t.r().artworkCount, 1u);  // the first cover-art item only
        t.model.c_setString("new title", t.model.name, t.r().name);
        // Both titles and both covr items are taken out before the model is written. The text
        // "second" and the PNG were not fetched, so they are gone from the file afterwards.
        t.model.c_store(t.r(), *file);
        file->Close();
    }
    // Unknown codes and freeform items keep their places; the known ones follow
    // in store order; one cover-art item, last.
    EXPECT_EQ(walkCodes(path), (std::vector<std::string>{"----", "zzzz", "\251nam", "\251ART", "tmpo", "covr"}));
    std::vector<WalkedItem> items = walkItems(path);
    EXPECT_EQ(walkedText(items[2].data[0]), "new title");
    EXPECT_EQ(items[4].data[0].typeCode, 21);  // rewritten with its table type
    // The one image left is the JPEG of the first covr item, the only one that the fetch had put
    // into the model.
    ASSERT_EQ(items[5].data.size(), 1u);
    EXPECT_EQ(items[5].data[0].value, jpeg);

    auto file = openRead(path);
    TagSet t;
    t.model.c_fetch(t.r(), *file);
    EXPECT_STREQ(t.r().name, "new title");
    // The tempo came from an item of type 0 and was written back with type 21; its value 99 is
    // unchanged.
    EXPECT_EQ(*t.r().tempo, 99);
    file->Close();
}

TEST(ItmfTags, NeverFetchedModelClearsKnownItemsOnly) {
    const std::string path = withItems(
        kelvane::test::media::h264Aac(),
        {itemBox("\251nam", {textData("t")}), itemBox("\251nam", {textData("t2")}),
         freeform("com.apple.iTunes", "iTunEXTC", "us-tv|TV-14|500|"), itemBox("covr", {dataBox(13, {1})}),
         itemBox("covr", {dataBox(13, {2})}), itemBox("xid ", {textData("x")}), itemBox("yyyy", {textData("y")})});
    {
        auto file = openModify(path);
        TagSet t;
        // An empty model has nothing to write, but the store still removes the items of the codes
        // it knows. Both titles, both covers and 'xid ', whose fourth character is a space,
        // disappear. The freeform item and yyyy are not known to the model and stay.
        t.model.c_store(t.r(), *file);
        file->Close();
    }
    EXPECT_EQ(walkCodes(path), (std::vector<std::string>{"----", "yyyy"}));
}

TEST(ItmfTags, EmptyTextIsStoredAndReadsAsAbsent) {
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    {
        auto file = openModify(path);
        TagSet t;
        // An empty string is a value of its own: the record's pointer is not null but points at
        // "". Only a null pointer stands for an absent field.
        t.model.c_setString("", t.model.comments, t.r().comments);
        ASSERT_NE(t.r().comments, nullptr);
        EXPECT_STREQ(t.r().comments, "");
        t.model.c_store(t.r(), *file);
        file->Close();
    }
    std::vector<WalkedItem> items = walkItems(path);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].code, "\251cmt");
    ASSERT_EQ(items[0].data.size(), 1u);
    // The item is written with a data box that holds no bytes.
    EXPECT_TRUE(items[0].data[0].value.empty());
    auto file = openRead(path);
    TagSet t;
    t.model.c_fetch(t.r(), *file);
    // A value of no bytes is fetched as absent, so empty text does not survive a store and a
    // fetch. The item itself is still in the list, which is enough for hasMetadata to be true.
    EXPECT_EQ(t.r().comments, nullptr);
    EXPECT_TRUE(t.model.hasMetadata);
    file->Close();
}

TEST(ItmfTags, HasMetadataFollowsTheLastFetch) {
    const std::string freeformOnly =
        withItems(kelvane::test::media::h264Aac(), {freeform("com.apple.iTunes", "iTunMOVI", "p")});
    const std::string bare = bareCopy(kelvane::test::media::h264Aac());
    TagSet t;
    const uint8_t one = 1;
    // Set before the fetch, to show that a fetch starts from an empty model and does not merge the
    // file into values already there.
    t.model.c_setInteger(&one, t.model.hdVideo, t.r().hdVideo);
    {
        auto file = openRead(freeformOnly);
        t.model.c_fetch(t.r(), *file);
        file->Close();
    }
    // The file's one item is freeform and fills none of the fields checked here, yet the flag is
    // set: it tells that the file has items, not that a field was filled.
    EXPECT_TRUE(t.model.hasMetadata);
    EXPECT_EQ(t.r().hdVideo, nullptr);  // the setting is lost
    EXPECT_EQ(t.r().name, nullptr);
    {
        auto file = openRead(bare);
        t.model.c_fetch(t.r(), *file);
        file->Close();
    }
    // The same model is used again on purpose. The flag was true after the first file and has to
    // fall back to false for a file without items.
    EXPECT_FALSE(t.model.hasMetadata);
}

TEST(ItmfTags, ArtworkFormatsAndIndexes) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0};
    const std::string path = bareCopy(kelvane::test::media::h264Aac());
    {
        auto file = openModify(path);
        TagSet t;
        // MP4_ART_UNDEFINED asks for the format to be found from the bytes, here the PNG
        // signature. The cast is needed because the data pointer is not const.
        MP4TagArtwork art = {const_cast<uint8_t*>(png.data()), static_cast<uint32_t>(png.size()), MP4_ART_UNDEFINED};
        t.model.c_addArtwork(t.r(), art);
        ASSERT_EQ(t.r().artworkCount, 1u);
        EXPECT_EQ(t.r().artwork[0].type, MP4_ART_PNG);
        EXPECT_NE(t.r().artwork[0].data, png.data());  // a copy
        art.type = MP4_ART_JPEG;                       // a given format wins over the bytes
        t.model.c_addArtwork(t.r(), art);
        // The number 9 is not kept as the format of the image. It comes back as GIF, found from
        // the leading bytes "GIF89a".
        art = {const_cast<uint8_t*>(gif.data()), static_cast<uint32_t>(gif.size()), static_cast<MP4ArtworkFormat>(9)};
        t.model.c_addArtwork(t.r(), art);
        ASSERT_EQ(t.r().artworkCount, 3u);
        EXPECT_EQ(t.r().artwork[1].type, MP4_ART_JPEG);
        EXPECT_EQ(t.r().artwork[2].type, MP4_ART_GIF);

        // With three images, index 5 lies past the end. The unchanged address of the array shows
        // that the call returned without building it again.
        const MP4TagArtwork* before = t.r().artwork;
        t.model.c_setArtwork(t.r(), 5, art);  // past the end: nothing, not even a rebuild
        EXPECT_EQ(t.r().artwork, before);
        // Index 3 is the first one past the end, so this call does nothing and the count stays at
        // 3.
        t.model.c_removeArtwork(t.r(), 3);
        EXPECT_EQ(t.r().artworkCount, 3u);
        // The images behind the removed one move down by one place. The new image 0 is the one
        // with PNG bytes that was added as JPEG.
        t.model.c_removeArtwork(t.r(), 0);
        ASSERT_EQ(t.r().artworkCount, 2u);
        EXPECT_EQ(t.r().artwork[0].type, MP4_ART_JPEG);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(t.r().artwork[0].data),
                        static_cast<uint8_t*>(t.r().artwork[0].data) + t.r().artwork[0].size),
                  png);
        t.model.c_store(t.r(), *file);
        file->Close();
    }
    std::vector<WalkedItem> items = walkItems(path);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].data.size(), 2u);
    // The format kept in the model decides the stored type, not the bytes: 13 (JPEG) is written
    // over PNG content. The GIF found from its bytes is stored as 12.
    EXPECT_EQ(items[0].data[0].typeCode, 13);
    EXPECT_EQ(items[0].data[0].value, png);
    EXPECT_EQ(items[0].data[1].typeCode, 12);

    // Removing every image empties the array.
    TagSet t;
    // The array can be changed without any file, since adding and removing artwork work on the
    // model and the record alone.
    MP4TagArtwork art = {const_cast<uint8_t*>(gif.data()), static_cast<uint32_t>(gif.size()), MP4_ART_GIF};
    t.model.c_addArtwork(t.r(), art);
    t.model.c_removeArtwork(t.r(), 0);
    // With the last image gone the pointer is null, just as in a new record, and does not point at
    // an array of no entries.
    EXPECT_EQ(t.r().artwork, nullptr);
    EXPECT_EQ(t.r().artworkCount, 0u);
}

TEST(ItmfTags, StoreThroughAReadHandleIsRefusedBeforeAnythingChanges) {
    const std::string path = withItems(kelvane::test::media::h264Aac(), {itemBox("\251nam", {textData("t")})});
    auto file = openRead(path);
    TagSet t;
    // A store of this empty model would remove the title if it went through. The fetch below still
    // finds "t", so the refusal came before the first removal.
    const std::string failure = failureTextOf([&] { t.model.c_store(t.r(), *file); });
    EXPECT_NE(failure.find("operation not permitted in read mode"), std::string::npos) << failure;
    t.model.c_fetch(t.r(), *file);
    EXPECT_STREQ(t.r().name, "t");
    file->Close();
}

TEST(ItmfTags, PartialFetchesOfTheApplication) {
    // The last byte tells the two JPEG images apart; c starts with the letters BM of a bitmap and
    // is stored with type 27.
    const Bytes a = {0xFF, 0xD8, 0xFF, 1}, b = {0xFF, 0xD8, 0xFF, 2}, c = {'B', 'M', 3};
    const std::string path =
        withItems(kelvane::test::media::h264Aac(),
                  {itemBox("\251nam", {textData("Movie")}), itemBox("sonm", {textData("Movie, The")}),
                   itemBox("gnre", {dataBox(0, {0, 5})}), itemBox("\251ART", {textData("artist")}),
                   itemBox("covr", {dataBox(13, a), dataBox(13, b), dataBox(27, c)})});
    auto file = openRead(path);
    {
        TagSet t;
        // This fetch fills the title, the sort title and the genre number, and leaves out the
        // artist and the images although the file has both. It sets hasMetadata as a full fetch
        // does.
        t.model.fetchMovieInfo(t.r(), *file);
        EXPECT_STREQ(t.r().name, "Movie");
        EXPECT_STREQ(t.r().sortName, "Movie, The");
        EXPECT_EQ(*t.r().genreType, 5);
        // The file has a gnre number but no genre text. The number goes to genreType and is not
        // turned into text.
        EXPECT_EQ(t.r().genre, nullptr);
        EXPECT_EQ(t.r().artist, nullptr);
        EXPECT_EQ(t.r().artworkCount, 0u);
        EXPECT_TRUE(t.model.hasMetadata);
    }
    {
        TagSet t;
        // A new TagSet, so nothing of the fetch above is left in it. The artwork fetch brings in
        // all three images but leaves the other fields and hasMetadata as they were, so the flag
        // stays false even though the file has items.
        t.model.fetchArtwork(t.r(), *file);
        ASSERT_EQ(t.r().artworkCount, 3u);
        EXPECT_EQ(t.r().artwork[2].type, MP4_ART_BMP);
        EXPECT_EQ(t.r().name, nullptr);
        EXPECT_FALSE(t.model.hasMetadata);
    }
    file->Close();
    const std::string bare = bareCopy(kelvane::test::media::h264Aac());
    auto empty = openRead(bare);
    TagSet t;
    // Both partial fetches accept a file without an item list: they return normally and leave the
    // new record empty.
    t.model.fetchMovieInfo(t.r(), *empty);
    t.model.fetchArtwork(t.r(), *empty);
    EXPECT_EQ(t.r().name, nullptr);
    EXPECT_EQ(t.r().artwork, nullptr);
    EXPECT_FALSE(t.model.hasMetadata);
    empty->Close();
}

TEST(ItmfTags, FetchOfToolTaggedFiles) {
    {
        // Opened in place without a copy, since the test only reads it.
        auto file = openRead(kelvane::test::media::taggedAtomicParsley());
        TagSet t;
        t.model.c_fetch(t.r(), *file);
        EXPECT_STREQ(t.r().name, "Pilot");
        EXPECT_STREQ(t.r().artist, "The Cast");
        EXPECT_STREQ(t.r().tvShow, "Kelvane Show");
        ASSERT_NE(t.r().tvSeason, nullptr);
        EXPECT_EQ(*t.r().tvSeason, 2u);
        ASSERT_NE(t.r().tvEpisode, nullptr);
        EXPECT_EQ(*t.r().tvEpisode, 5u);
        EXPECT_STREQ(t.r().genre, "Drama");
        ASSERT_NE(t.r().mediaType, nullptr);
        EXPECT_EQ(*t.r().mediaType, 10);
        // The count must hold before the entries are read. Their types show that the JPEG comes
        // before the PNG.
        ASSERT_EQ(t.r().artworkCount, 2u);
        EXPECT_EQ(t.r().artwork[0].type, MP4_ART_JPEG);
        EXPECT_EQ(t.r().artwork[1].type, MP4_ART_PNG);
        const Bytes jpeg = kelvane::test::readFile(kelvane::test::media::coverJpeg());
        // The image is compared byte for byte with the cover picture it was made from, so a wrong
        // size would show too.
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(t.r().artwork[0].data),
                        static_cast<uint8_t*>(t.r().artwork[0].data) + t.r().artwork[0].size),
                  jpeg);
        file->Close();
    }
    {
        auto file = openRead(kelvane::test::media::taggedFfmpeg());
        TagSet t;
        t.model.c_fetch(t.r(), *file);
        EXPECT_STREQ(t.r().name, "Ffmpeg Title");
        EXPECT_STREQ(t.r().artist, "Ffmpeg Artist");
        EXPECT_STREQ(t.r().album, "Ffmpeg Album");
        EXPECT_STREQ(t.r().genre, "Comedy");
        EXPECT_STREQ(t.r().releaseDate, "2021");
        EXPECT_STREQ(t.r().comments, "made by ffmpeg");
        ASSERT_NE(t.r().track, nullptr);
        EXPECT_EQ(t.r().track->index, 3);
        EXPECT_EQ(t.r().track->total, 9);
        // The text written here depends on the ffmpeg build that made the file, so only its
        // presence is checked.
        EXPECT_NE(t.r().encodingTool, nullptr);
        file->Close();
    }
}
