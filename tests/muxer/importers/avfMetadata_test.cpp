// The importer's metadata conversion: the four tables in order (a later one's
// value wins), number items as numbers, cover art; and the tags of a file
// tagged by AtomicParsley as the importer reads them through libavformat.
#include "importers/avfMetadata.h"
#include "importers/VXAVFImporter.h"

#include "testsupport.h"

#include <gtest/gtest.h>

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// Both tests end at the same metadata object: the first builds it directly with convertAVFMetadata
// from a list of key and value items, the second gets it from an importer opened on a real tagged
// file. Text is checked with textForKey, numeric tags through tagsDict, and a few values through
// plain members such as mediaKind. A key that no table knows must leave no entry behind.
TEST(avfMetadata, TablesInOrderNumbersAndCoverArt) {
    const std::vector<AVFMetadataItem> items = {
        {"title", "Common Title"},
        {"com.apple.quicktime.keywords", "alpha, beta"},
        {"media_type", "10"},
        {"hd_video", "1"},
        {"gapless_playback", "yes?"},  // not a number: left out
        {"iTunEXTC", "us-tv|TV-14|500|"},
        {"show", "Kelvane Show"},
        {"season_number", "2"},
        {"\xA9"
         "ard",
         "An Art Director"},
        {"com.apple.quicktime.author", "Writer"},
        {"unknown_key", "ignored"},
        {"encoder", "Lavf"},
    };
    auto m = convertAVFMetadata(items, std::nullopt);
    EXPECT_EQ(m->textForKey("Name"), "Common Title");
    EXPECT_EQ(m->textForKey("Keywords"), "alpha, beta");
    EXPECT_EQ(m->mediaKind, 10);
    EXPECT_EQ(m->hdVideo, 1);
    EXPECT_EQ(m->gapless, 0);
    // The tag holds a row number as an int64_t, not the iTunEXTC text; for this input the expected
    // row is ratingUnratedRow.
    EXPECT_EQ(m->tagsDict().at("Rating"), VXTagValue(int64_t(ratingUnratedRow)));
    EXPECT_EQ(m->textForKey("TV Show"), "Kelvane Show");
    EXPECT_EQ(m->tagsDict().at("TV Season"), VXTagValue(int64_t(2)));
    EXPECT_EQ(m->textForKey("Art Director"), "An Art Director");
    EXPECT_EQ(m->textForKey("Lyricist"), "Writer");
    EXPECT_EQ(m->textForKey("Encoding Tool"), "Lavf");
    EXPECT_EQ(m->tagsDict().count("unknown_key"), 0u);
    EXPECT_FALSE(m->artwork().has_value());

    // The user data comes after the QuickTime metadata.
    auto later = convertAVFMetadata({{"com.apple.quicktime.title", "Movie"},
                                     {"keywords", "user data"},
                                     {"com.apple.quicktime.keywords", "metadata"}},
                                    readFile(media::coverJpeg()));
    EXPECT_EQ(later->textForKey("Name"), "Movie");
    // The "keywords" item stands before its QuickTime rival in the list and still wins, so
    // precedence follows the order of the tables and not the order of the items.
    EXPECT_EQ(later->textForKey("Keywords"), "user data");
    EXPECT_TRUE(later->artwork().has_value());
    // Three bytes that are no picture give no artwork, although the optional passed in holds a
    // value.
    EXPECT_FALSE(convertAVFMetadata({}, std::vector<uint8_t>{1, 2, 3})->artwork().has_value());
}

TEST(avfMetadata, ITunesItemsOfATaggedFileThroughTheImporter) {
    const std::string path = scratchCopy(media::taggedAtomicParsley(), "tagged.mov");
    VXReading<VXAVFImporter> importer(path, nullptr);
    ASSERT_TRUE(importer.isOpen());
    const auto m = importer.metadata();
    // A null pointer would mean the importer found no metadata, so this stops the test before the
    // first dereference.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->textForKey("Name"), "Pilot");
    EXPECT_EQ(m->textForKey("Artist"), "The Cast");
    EXPECT_EQ(m->textForKey("TV Show"), "Kelvane Show");
    EXPECT_EQ(m->textForKey("Genre"), "Drama");
    EXPECT_EQ(m->mediaKind, 10);
    // The file's season and episode arrive as text from libavformat and must come out as integers,
    // as in the hand-made list above.
    EXPECT_EQ(m->tagsDict().at("TV Season"), VXTagValue(int64_t(2)));
    EXPECT_EQ(m->tagsDict().at("TV Episode #"), VXTagValue(int64_t(5)));
    EXPECT_EQ(m->tagsDict().at("Rating"), VXTagValue(int64_t(ratingUnratedRow)));
    EXPECT_TRUE(m->artwork().has_value());
    // Cover art is metadata, not a track.
    for (const auto& track : importer.tracksArray()) EXPECT_NE(track->format(), "Photo - JPEG");
}

}  // namespace
