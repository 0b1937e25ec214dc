// The muxing framework's metadata model: the code tables, the rules of the tag
// setter, cover art, merging, copying and the archive.
#include "VXMetadata.h"

#include "probe.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

TEST(VXMetadataTables, SizesAndLookUps) {
    EXPECT_EQ(VXMetadata::writableMetadata().size(), 68u);
    EXPECT_EQ(VXMetadata::writableMetadata().front(), "Name");
    EXPECT_EQ(VXMetadata::writableMetadata().back(), "Sort TV Show");
    EXPECT_EQ(VXMetadata::availableGenres().size(), 10u);
    int genres = 0;
    for (const VXCodeRow* row = genreType_strings; row->name; ++row) ++genres;
    EXPECT_EQ(genres, 127);

    EXPECT_EQ(VXMetadata::genreIndexFromString("none"), 255);
    EXPECT_EQ(VXMetadata::genreFromIndex(255), "none");
    EXPECT_EQ(VXMetadata::genreIndexFromString("Hop-Hop"), 8);
    EXPECT_EQ(VXMetadata::genreIndexFromString("Comedy"), 58);
    EXPECT_EQ(VXMetadata::genreIndexFromString("comedy"), 0);
    EXPECT_EQ(VXMetadata::genreIndexFromString(std::nullopt), 0);
    EXPECT_EQ(VXMetadata::genreFromIndex(1), "Blues");
    EXPECT_EQ(VXMetadata::genreFromIndex(126), "Dance Hall");
    for (int id : {0, 127, 254, 256, -1}) EXPECT_FALSE(VXMetadata::genreFromIndex(id).has_value()) << id;

    EXPECT_EQ(VXMetadata::ratingIndexFromString("PG"), 3);
    EXPECT_EQ(VXMetadata::ratingIndexFromString("TV-MA"), 14);
    EXPECT_EQ(VXMetadata::ratingIndexFromString(""), 8);  // the first spacer
    EXPECT_EQ(VXMetadata::ratingIndexFromString("Foo"), 0);
    EXPECT_EQ(VXMetadata::ratingFromIndex(95), "Unknown");
    EXPECT_EQ(VXMetadata::ratingFromIndex(96), "");
    EXPECT_STREQ(rating_strings[4].code, "mpaa|PG-13|300|");
    EXPECT_STREQ(rating_strings[46].code, "au-movie|MA15+|375|");
    EXPECT_STREQ(rating_strings[46].label, "MA 15+");
    EXPECT_STREQ(rating_strings[93].code, "ch-movie|18|400|");
}

TEST(VXMetadataSetTag, HdVideoAndGapless) {
    const struct { VXTagValue value; uint8_t hd; uint8_t gapless; } cases[] = {
        {std::string("YES"), 0, 1}, {std::string("2"), 2, 1}, {std::string("1"), 1, 1},
        {std::string("no"), 0, 0},  {std::string(""), 0, 0},  {int64_t(2), 2, 2},
        {int64_t(0x101), 1, 1},     {std::monostate{}, 0, 0}, {bytesOf({1}), 0, 0}};
    for (const auto& c : cases) {
        VXMetadata m;
        m.hdVideo = m.gapless = 9;
        EXPECT_TRUE(m.setTag(c.value, "HD Video"));
        EXPECT_TRUE(m.setTag(c.value, "Gapless"));
        EXPECT_EQ(m.hdVideo, c.hd);
        EXPECT_EQ(m.gapless, c.gapless);
        EXPECT_TRUE(m.isEdited);
        EXPECT_TRUE(m.tagsDict().empty());
    }
}

TEST(VXMetadataSetTag, RatingGenreNumbersAndData) {
    VXMetadata m;
    m.setTag(std::string("PG"), "Rating");
    EXPECT_EQ(m.tagsDict().at("Rating"), VXTagValue(int64_t(3)));
    for (const char* text : {"", "Foo"}) {
        m.setTag(std::string(text), "Rating");
        EXPECT_EQ(m.tagsDict().at("Rating"), VXTagValue(int64_t(7))) << text;
    }
    m.setTag(int64_t(42), "Rating");
    EXPECT_EQ(m.tagsDict().at("Rating"), VXTagValue(int64_t(42)));

    m.setTag(bytesOf({0, 8}), "Genre");
    EXPECT_EQ(m.textForKey("Genre"), "Hop-Hop");
    m.setTag(int64_t(58), "Genre");
    EXPECT_EQ(m.textForKey("Genre"), "Comedy");
    m.setTag(std::string("Drama"), "Genre");
    EXPECT_EQ(m.textForKey("Genre"), "Drama");
    m.setTag(int64_t(0), "Genre");
    EXPECT_FALSE(m.tagsDict().contains("Genre"));
    m.isEdited = false;
    EXPECT_TRUE(m.setTag(bytesOf({8}), "Genre"));
    EXPECT_FALSE(m.isEdited);

    m.setTag(bytesOf({0, 0, 0, 3, 0, 12, 0, 0}), "Track #");
    EXPECT_EQ(m.textForKey("Track #"), "3/12");
    m.setTag(bytesOf({0, 0, 0, 5}), "Disk #");  // too short: ignored
    EXPECT_FALSE(m.tagsDict().contains("Disk #"));
    EXPECT_TRUE(m.isEdited);
    m.setTag(std::string("1/2"), "Disk #");
    EXPECT_EQ(m.textForKey("Disk #"), "1/2");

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
    for (const auto& [path, kind] : {std::pair{media::coverPng(), VXImage::Kind::png},
                                     std::pair{media::coverGif(), VXImage::Kind::gif},
                                     std::pair{media::coverBmp(), VXImage::Kind::bmp}}) {
        ASSERT_TRUE(m.setArtworkFromFilePath(path)) << path;
        EXPECT_EQ(m.artwork()->kind, kind);
    }
    // Not an image, or no file: false and the art stays.
    const std::string text = scratchDir() + "/not-an-image.png";
    writeFile(text, std::string("hello, this is text"));
    m.isEdited = m.isArtworkEdited = false;
    EXPECT_FALSE(m.setArtworkFromFilePath(text));
    EXPECT_FALSE(m.setArtworkFromFilePath(scratchDir() + "/missing.jpg"));
    EXPECT_TRUE(m.artwork().has_value());
    EXPECT_FALSE(m.isEdited || m.isArtworkEdited);
    // The "Artwork" key takes a path; an empty one removes the art.
    EXPECT_TRUE(m.setTag(std::string(), "Artwork"));
    EXPECT_FALSE(m.artwork().has_value());
    EXPECT_TRUE(m.isEdited && m.isArtworkEdited);
}

TEST(VXMetadataMerge, TakesTheWritableTagsArtAndFlags) {
    VXMetadata target;
    target.setTag(std::string("Old"), "Name");
    target.setTag(std::string("Keep"), "Album");
    target.mediaKind = 10;
    target.podcast = 1;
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
    copy->setTag(std::string("Changed"), "Name");
    EXPECT_EQ(m.textForKey("Name"), "Title");
}

TEST(VXMetadataRatings, UnknownCarriesTheRawValue) {
    VXMetadata m;
    auto labels = m.availableRatings();
    ASSERT_EQ(labels.size(), 96u);
    EXPECT_EQ(labels.front(), "-- United States");
    EXPECT_EQ(labels.back(), "Unknown");
    m.rating = "xx-tv|Z|999|";
    EXPECT_EQ(m.availableRatings().back(), "Unknown (xx-tv|Z|999|)");
}

TEST(VXMetadataFields, PresetAndArtworkReadWhileAnotherThreadReplacesThem) {
    VXMetadata m;
    const auto png = VXImage::fromFile(media::coverPng());
    const auto jpeg = VXImage::fromFile(media::coverJpeg());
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
        if (art) {
            EXPECT_TRUE(*art == *png || *art == *jpeg);
        }
        EXPECT_TRUE(m.presetName().has_value());
        const auto urls = m.artworkThumbURLs();
        EXPECT_TRUE(urls.empty() || urls.size() == 2);
    }
    writer.join();
    EXPECT_EQ(m.presetName(), "Set 199");
}

TEST(VXMetadataArchive, RoundTripsThroughAPropertyList) {
    VXMetadata m;
    m.setPresetName("My Set");
    m.setTag(std::string("Title"), "Name");
    m.setTag(int64_t(5), "Rating");
    m.setTag(bytesOf({1, 2, 3}), "Custom Data");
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
    EXPECT_TRUE(back->isEdited);
    EXPECT_TRUE(back->isArtworkEdited);
    for (const char* bad : {"", "not a plist", "<plist><array/></plist>"})
        EXPECT_EQ(VXMetadata::fromArchive(bad), nullptr) << bad;
}

}  // namespace
