/*
 * Checks the metadata class and its helpers, from stored tag lists and genre codes to tags,
 * artwork, merging and archiving. The list tests write group dictionaries into MDB_Defaults and
 * read them back through static calls of MDB_Metadata, so what one step stores remains in force
 * for later steps of the same test. The object tests write small PNG files under the fixture's
 * path, load them by index, URL, path, bytes or resource name, and then compare image size,
 * address and the two edited flags. Because a new object starts as edited, a test clears that flag
 * before it checks what sets it.
 */
#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "eventLoop.h"
#include "metadatatest.h"

#include <QDir>

namespace {

class MetadataLists : public MetadataTest {};

// Iterating the dictionary yields its keys, so the range constructor keeps their order and a
// comparison checks sequence as well as content.
QStringList keysOf(const OrderedDictionary<QString, bool>& d) { return QStringList(d.begin(), d.end()); }

TEST_F(MetadataLists, OrderedListWalksTheEnabledGroupsInTheirOrder) {
    MDB_Defaults::setValue("Metadata List", QVariantMap{{"Misc Metadata List", true}});
    // The keys differ in case and are given unsorted. Uppercase sorts before lowercase, so the
    // expected order is B, a, b, and a tag whose flag is false is still listed.
    MDB_Defaults::setValue("Misc Metadata List", QVariantMap{{"b", true}, {"B", false}, {"a", true}});
    auto list = MDB_Metadata::orderedMetadataList();
    EXPECT_EQ(keysOf(list), QStringList({"B", "a", "b"}));
    EXPECT_FALSE(list.value("B"));

    // A QVariantMap iterates sorted by key, here Extra, Misc, Music, TV. The result must
    // nevertheless start with the TV tags and end with the Misc ones, so the group order cannot
    // come from this map.
    MDB_Defaults::setValue("Metadata List", QVariantMap{{"TV Metadata List", true},
                                                        {"Music Metadata List", true},
                                                        {"Extra Metadata List", true},
                                                        {"Misc Metadata List", true}});
    MDB_Defaults::setValue("TV Metadata List", QVariantMap{{"zzz", true}, {"TV Show", true}});
    list = MDB_Metadata::orderedMetadataList();
    // An assertion rather than an expectation, because the keyAtIndex calls below need entries to
    // read.
    ASSERT_GE(list.count(), 3);
    EXPECT_EQ(list.keyAtIndex(0), "TV Show");
    EXPECT_EQ(list.keyAtIndex(1), "zzz");
    EXPECT_TRUE(list.contains("Artist"));  // the shipped Music group
    // The Misc group still holds the three tags stored at the start of the test, and b is the last
    // of them.
    EXPECT_EQ(list.keyAtIndex(list.count() - 1), "b");

    // A tag in two enabled groups is listed once, with the first group's flag.
    MDB_Defaults::setValue("Misc Metadata List", QVariantMap{{"TV Show", false}});
    list = MDB_Metadata::orderedMetadataList();
    EXPECT_EQ(list.indexOfKey("TV Show"), 0);
    // The TV group says true and Misc now says false, so true shows that the later group did not
    // overwrite the flag.
    EXPECT_TRUE(list.value("TV Show"));

    MDB_Defaults::setValue("Metadata List", QVariantMap{{"Music Metadata List", true}});
    // A group whose stored value is not a dictionary adds no tags. Music is the only enabled group
    // here, so the whole list must come out empty.
    MDB_Defaults::setValue("Music Metadata List", QVariant(QStringLiteral("not a dictionary")));
    EXPECT_EQ(MDB_Metadata::orderedMetadataList().count(), 0);
}

TEST_F(MetadataLists, SettingAFlagChangesTheFirstGroupThatHoldsTheTag) {
    // Shared starts as false in both groups, so a write to either one would be visible. Only the
    // TV copy may change, as TV comes before Misc.
    MDB_Defaults::setValue("TV Metadata List", QVariantMap{{"Shared", false}});
    MDB_Defaults::setValue("Misc Metadata List", QVariantMap{{"Shared", false}, {"Other", false}});
    MDB_Metadata::setMetadataListValue(true, "Shared");
    EXPECT_TRUE(MDB_Defaults::dictionaryValue("TV Metadata List").value("Shared").toBool());
    EXPECT_FALSE(MDB_Defaults::dictionaryValue("Misc Metadata List").value("Shared").toBool());
    MDB_Metadata::setMetadataListValue(true, "Other");
    EXPECT_TRUE(MDB_Defaults::dictionaryValue("Misc Metadata List").value("Other").toBool());
    // The snapshot covers all user values, so a tag that no group holds must neither alter a group
    // nor create an entry.
    const QVariantMap before = MDB_Defaults::userValues();
    MDB_Metadata::setMetadataListValue(true, "Nowhere");
    EXPECT_EQ(MDB_Defaults::userValues(), before);
}

TEST_F(MetadataLists, MediaKindsRatingsAndGenres) {
    const auto& kinds = MDB_Metadata::mediaTypes();
    // The whole key list is compared, so a kind added, removed or moved fails here, not only a
    // renamed one.
    EXPECT_EQ(kinds.allKeys(), QList<quint8>({0, 1, 2, 6, 9, 10, 11, 14, 21, 23}));
    EXPECT_EQ(kinds.value(23), "iTunes U");
    EXPECT_EQ(kinds.value(10), "TV Show");
    EXPECT_EQ(MDB_Metadata::contentRatings().allValues(), QList<QString>({"None", "Clean", "Explicit"}));
    EXPECT_EQ(MDB_Metadata::contentRatings().value(4), "Explicit");

    EXPECT_EQ(MDB_Metadata::getGenreFromID(1), "Blues");
    // Spelled as AtomicParsley, ffprobe and mediainfo show them; the numbers stay.
    const std::pair<qint32, const char*> spelled[] = {
        {8, "Hip-Hop"}, {93, "Progressive Rock"}, {95, "Symphonic Rock"}, {103, "Chanson"}, {101, "Humour"}};
    for (const auto& [code, name] : spelled) EXPECT_EQ(MDB_Metadata::getGenreFromID(code), name) << code;
    EXPECT_EQ(MDB_Metadata::getGenreFromID(126), "Dance Hall");
    // Code 255 has the literal name "none", which is a real result and differs from the missing
    // result checked next.
    EXPECT_EQ(MDB_Metadata::getGenreFromID(255), "none");
    // These codes sit just outside the known ones: 0 and -1 lie below 1, 127 follows 126, and 254
    // and 256 surround 255. Each must give a result that tests false, not a text.
    for (qint32 none : {0, 127, 254, 256, -1}) EXPECT_FALSE(MDB_Metadata::getGenreFromID(none)) << none;
}

}  // namespace

namespace {

class Metadata : public MetadataTest {
protected:
    // A small PNG file of the given colour and size, and its URL.
    QUrl image(const QString& name, Qt::GlobalColor colour, int width = 16, int height = 12) {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(colour);
        const QString file = path("img/" + name);
        // QImage::save does not create directories, so the folder must exist before the file is
        // written.
        QDir().mkpath(path("img"));
        // The ASSERT macros can only be used in functions returning void, so a failed save is
        // reported here and the URL is still returned.
        EXPECT_TRUE(img.save(file, "PNG"));
        return QUrl::fromLocalFile(file);
    }
    // The file exists and begins with the PNG signature but has no image data, so loading it fails
    // in decoding and not because the file is missing.
    QUrl notAnImage() {
        writeFile(path("img/broken.png"), "\x89PNG\r\n\x1a\n but then nothing");
        return QUrl::fromLocalFile(path("img/broken.png"));
    }
    // Forces the alpha byte to opaque so the value can be compared with QColor::rgb(). One pixel
    // is enough because image() fills the whole picture with one colour.
    static QRgb colourOf(const QImage& img) { return img.pixel(0, 0) | 0xFF000000u; }
};

TEST_F(Metadata, NewObjectsCarryTheirDefaults) {
    MDB_Metadata m;
    EXPECT_EQ(m.presetName(), "Unnamed Set");
    // These twelve tags exist with an empty text, which is not the same as being absent. With
    // Encoding Tool they make up the 13 entries counted below.
    for (const char* key : {"Name", "Sort Name", "Release Date", "Description", "Long Description", "Rating",
                            "contentID", "Genre", "Cast", "Director", "Producers", "Screenwriters"})
        EXPECT_EQ(m.getTag(key), QString("")) << key;
    EXPECT_EQ(m.getTag("Encoding Tool"), "Kelvane (0.1)");
    EXPECT_EQ(m.tagsDict().size(), 13);
    EXPECT_EQ(m.contentRating(), 0);
    EXPECT_EQ(m.mediaKind(), 0);
    EXPECT_EQ(m.getArtworkIndex(), 0);
    EXPECT_TRUE(m.isEdited());
    EXPECT_FALSE(m.isArtworkEdited());

    MDB_TvMetadata tv;
    EXPECT_EQ(tv.mediaKind(), 10);
    EXPECT_EQ(tv.tagsDict().size(), 21);
    // The eight tags that a TV object adds to the 13 common ones, giving 21.
    for (const char* key : {"Series Description", "TV Show", "TV Episode #", "TV Network", "TV Season",
                            "First Air Date", "playlistID", "artistID"})
        EXPECT_EQ(tv.getTag(key), QString("")) << key;
    tv.setTag("Lost", "TV Show");
    tv.setMediaKind(9);
    // Running initTags again must undo both changes above: the show name becomes empty and the
    // kind goes from 9 back to 10.
    tv.initTags();
    EXPECT_EQ(tv.getTag("TV Show"), QString(""));
    EXPECT_EQ(tv.mediaKind(), 10);
}

TEST_F(Metadata, TagsAndCodes) {
    MDB_Metadata m;
    m.setIsEdited(false);
    EXPECT_FALSE(m.setTag("", "Name"));
    EXPECT_FALSE(m.isEdited()) << "the same value changes nothing";
    EXPECT_TRUE(m.setTag("Apollo 13", "Name"));
    EXPECT_TRUE(m.isEdited());
    EXPECT_EQ(m.getTag("Name"), "Apollo 13");

    // For HD Video, yes matches in either case and 2 is a value of its own. Gapless only turns on
    // for yes here, so both "2" and "true" give 0.
    struct Code {
        const char* key;
        const char* value;
        int expected;
    } codes[] = {
        {"HD Video", "NO", 0},  {"HD Video", "2", 2},  {"HD Video", "yes", 1},
        {"HD Video", "YES", 1}, {"HD Video", "1", 1},  {"HD Video", "", 0},
        {"Gapless", "2", 0},    {"Gapless", "Yes", 1}, {"Gapless", "true", 0},
    };
    for (const Code& c : codes) {
        m.setIsEdited(false);
        // Unlike an ordinary tag, these keys report a change even when the code stays the same:
        // three rows in a row set HD Video to 1, and each must return true and mark the object
        // edited.
        EXPECT_TRUE(m.setTag(c.value, c.key));
        EXPECT_TRUE(m.isEdited());
        EXPECT_EQ(QString(c.key) == "HD Video" ? m.hdVideo() : m.gapless(), c.expected) << c.key << "=" << c.value;
        // The value lives in its own field and must not also appear as a text tag.
        EXPECT_FALSE(m.getTag(c.key));
    }
    // The return value is false although the kind does change to 10, so for this key it cannot be
    // read as success or failure. Content Rating below behaves the same way.
    EXPECT_FALSE(m.setTag("TV Show", "Media Kind"));
    EXPECT_EQ(m.mediaKind(), 10);
    EXPECT_FALSE(m.setTag("tv show", "Media Kind"));
    EXPECT_EQ(m.mediaKind(), 10);
    m.setMediaType("iTunes U");
    EXPECT_EQ(m.mediaKind(), 23);
    EXPECT_FALSE(m.setTag("Explicit", "Content Rating"));
    EXPECT_EQ(m.contentRating(), 4);
    // An unknown rating name leaves the current code, 4, in place instead of resetting it to 0.
    m.setContentRatingType("Dirty");
    EXPECT_EQ(m.contentRating(), 4);

    m.setIsEdited(false);
    m.setRatingForCountry("GB", "mpaa|R|400|");
    EXPECT_EQ(m.getTag("Rating"), "mpaa|R|400|");
    // Both countries end up in the one Rating tag, so passing no value for US removes the text set
    // for GB. Neither call marks the object edited.
    m.setRatingForCountry("US", std::nullopt);
    EXPECT_FALSE(m.getTag("Rating"));
    EXPECT_FALSE(m.isEdited());
    m.deleteTag("Name");
    EXPECT_FALSE(m.getTag("Name"));
    EXPECT_TRUE(m.isEdited());
    EXPECT_TRUE(m.setTag("x", "Comments"));
    // A null string removes the tag and counts as a change, whereas an empty string is a value
    // that a tag can hold.
    EXPECT_TRUE(m.setTag(QString(), "Comments"));
    EXPECT_FALSE(m.getTag("Comments"));
}

TEST_F(Metadata, WebValuesBecomeText) {
    MDB_Metadata m;
    // Whole doubles lose their fraction, so 7.0 becomes 7, while 7.25 keeps it. 1e20 is beyond the
    // range of a 64-bit integer, so it must not pass through one. A list of maps becomes its names
    // joined by a comma and a space.
    const std::pair<QVariant, const char*> cases[] = {
        {QVariant(qint64(7)), "7"},
        {QVariant(7.0), "7"},
        {QVariant(7.25), "7.25"},
        {QVariant(-0.5), "-0.5"},
        {QVariant(1e20), "100000000000000000000"},
        {QVariant(int(2019)), "2019"},
        {QVariant(QString("Drama")), "Drama"},
        {QVariant(QVariantList{QVariantMap{{"name", "Ann"}}, QVariantMap{{"name", "Bob"}}}), "Ann, Bob"},
    };
    for (const auto& [value, text] : cases) {
        m.setTagValue(value, "Tempo");
        EXPECT_EQ(m.getTag("Tempo"), QString(text)) << text;
    }
    // Tempo still holds "Ann, Bob" from the last case, so an invalid variant has to remove an
    // existing tag.
    m.setTagValue(QVariant(), "Tempo");
    EXPECT_FALSE(m.getTag("Tempo"));
}

TEST_F(Metadata, CoverArtChoices) {
    MDB_Metadata m;
    // Index 0 is 16 by 12, index 1 cannot be decoded and index 2 is 30 by 20, so the size alone
    // tells which picture was loaded.
    m.setArtworkFullsizeURLs({image("a.png", Qt::red), notAnImage(), image("c.png", Qt::blue, 30, 20)});
    m.setIsEdited(false);

    EXPECT_TRUE(m.setArtworkFromIndex(2));
    EXPECT_EQ(m.artwork().size(), QSize(30, 20));
    EXPECT_EQ(m.getArtworkIndex(), 2);
    // A successful choice by index leaves the stored address empty, and getArtworkURL finds the
    // address through the list instead.
    EXPECT_TRUE(m.artworkURL().isEmpty());
    EXPECT_EQ(m.getArtworkURL(), m.artworkFullsizeURLs().at(2));
    EXPECT_TRUE(m.isEdited() && m.isArtworkEdited());

    // An invalid image keeps the old one but records the choice.
    EXPECT_FALSE(m.setArtworkFromIndex(1));
    EXPECT_EQ(m.artwork().size(), QSize(30, 20));
    EXPECT_EQ(m.getArtworkIndex(), 1);
    EXPECT_EQ(m.artworkURL(), m.artworkFullsizeURLs().at(1));

    m.setIsEdited(false);
    m.setIsArtworkEdited(false);
    // One position before the list and one past its end. Both drop the image and set the index to
    // -1, yet leave the edited flags clear.
    for (qint64 outside : {qint64(-1), qint64(3)}) {
        EXPECT_FALSE(m.setArtworkFromIndex(outside));
        EXPECT_EQ(m.getArtworkIndex(), -1);
        EXPECT_TRUE(m.artwork().isNull());
        EXPECT_FALSE(m.getArtworkURL());
        EXPECT_FALSE(m.isEdited() || m.isArtworkEdited());
    }

    const QUrl red = image("red.png", Qt::red);
    EXPECT_TRUE(m.setArtworkFromURL(red));
    EXPECT_EQ(m.getArtworkURL(), red);
    EXPECT_EQ(m.getArtworkIndex(), -1);
    // A failed load by URL keeps the earlier address, unlike the failed choice by index above,
    // which recorded the address of the broken file.
    EXPECT_FALSE(m.setArtworkFromURL(notAnImage()));
    EXPECT_EQ(m.artworkURL(), red);
    // A web address is read on a worker thread (the main thread's requests are refused).
    EXPECT_FALSE(
        kelvane::test::onWorkerThread([&] { return m.setArtworkFromURL(QUrl("http://127.0.0.1:1/poster.jpg")); }));
    EXPECT_FALSE(m.setArtworkFromPath(path("img/missing.png")));
    EXPECT_TRUE(m.setArtworkFromPath(path("img/c.png")));
    EXPECT_EQ(m.artwork().size(), QSize(30, 20));
    EXPECT_EQ(m.artworkURL(), QUrl::fromLocalFile(path("img/c.png")));
    // Raw bytes have no address, so the one left by the previous load must be cleared.
    EXPECT_TRUE(m.setArtworkFromData(readFile(path("img/a.png"))));
    EXPECT_TRUE(m.artworkURL().isEmpty());
    EXPECT_FALSE(m.setArtworkFromData(QByteArray("junk")));
    // No data is a request to clear the artwork and succeeds, while bytes that cannot be decoded
    // are a failure.
    EXPECT_TRUE(m.setArtworkFromData(std::nullopt));
    EXPECT_TRUE(m.artwork().isNull());

    writeFile(path("res/Poster.png"), readFile(path("img/c.png")));
    qputenv("KELVANE_RESOURCE_DIR", path("res").toUtf8());
    EXPECT_TRUE(m.setArtworkFromBundle("Poster", "png"));
    EXPECT_EQ(m.artworkURL(), QUrl::fromLocalFile(path("res/Poster.png")));
    EXPECT_FALSE(m.setArtworkFromBundle("Absent", "png"));
    // From the res folder this name would lead to img/a.png, which exists. The failure therefore
    // has to come from refusing a name that leaves the resource directory, not from a missing
    // file.
    EXPECT_FALSE(m.setArtworkFromBundle("../img/a", "png"));
    EXPECT_TRUE(m.setArtworkFromBundle("", "png"));
    EXPECT_TRUE(m.artwork().isNull());

    EXPECT_EQ(m.getArtworkIndexFromURL(m.artworkFullsizeURLs().at(2)), 2);
    EXPECT_EQ(m.getArtworkIndexFromURL(red), NotFound);

    // Copying the choice: by index (resolved in the receiver's own list) or by URL.
    MDB_Metadata other;
    other.setArtworkFullsizeURLs({image("b.png", Qt::green), image("d.png", Qt::blue)});
    m.setArtworkFullsizeURLs(other.artworkFullsizeURLs());
    other.setArtworkFromIndex(1);
    m.copyArtwork(other);
    EXPECT_EQ(m.getArtworkIndex(), 1);
    // Blue is d.png at index 1, while index 0 is green, so the colour proves that the right entry
    // was loaded.
    EXPECT_EQ(colourOf(m.artwork()), QColor(Qt::blue).rgb());
    // Choosing by URL sets the index of other to -1, so this copy has to go by the address.
    other.setArtworkFromURL(red);
    m.copyArtwork(other);
    EXPECT_EQ(m.getArtworkURL(), red);
}

TEST_F(Metadata, Backdrops) {
    MDB_Metadata m;
    m.setIsEdited(false);
    const QUrl red = image("red.png", Qt::red);
    EXPECT_TRUE(m.setBackdropFromURL(red));
    EXPECT_EQ(m.backdropURL(), red);
    EXPECT_FALSE(m.setBackdropFromURL(notAnImage()));
    EXPECT_EQ(m.backdropURL(), red);
    EXPECT_TRUE(m.setBackdropFromPath(path("img/red.png")));
    EXPECT_FALSE(m.setBackdropFromPath(path("img/none.png")));
    // An empty path clears the backdrop and reports success, in contrast to the missing file just
    // before it.
    EXPECT_TRUE(m.setBackdropFromPath(""));
    EXPECT_TRUE(m.backdrop().isNull());
    qputenv("KELVANE_RESOURCE_DIR", path("img").toUtf8());
    EXPECT_TRUE(m.setBackdropFromBundle("red"));
    EXPECT_FALSE(m.backdrop().isNull());
    // A backdrop from the resource directory leaves its address empty, whereas artwork loaded that
    // way records the file's URL.
    EXPECT_TRUE(m.backdropURL().isEmpty());
    // broken.png was written by notAnImage() above, so the file is found and it is the decoding
    // that fails.
    EXPECT_FALSE(m.setBackdropFromBundle("broken"));
    EXPECT_TRUE(m.setBackdropFromURL(QUrl()));
    EXPECT_TRUE(m.backdrop().isNull());
    // Setting, failing to set and clearing a backdrop all leave both flags untouched.
    EXPECT_FALSE(m.isEdited() || m.isArtworkEdited());
}

TEST_F(Metadata, MergeCopyAndReplace) {
    MDB_TvMetadata source;
    source.setTag("Lost", "TV Show");
    source.setTag("Pilot", "Name");
    source.setTag("123", "TMDb ID");
    source.setTag("9", "artistID");  // available, not writable
    source.setTag("HD", "HD Video");
    source.setContentRatingType("Clean");
    source.setPodcast(1);
    source.setGapless(1);
    source.setArtworkFromURL(image("src.png", Qt::green));
    source.setArtworkFullsizeURLs({image("s1.png", Qt::green)});
    source.setPresetName("Series set");

    MDB_Metadata merged;
    merged.setIsEdited(false);
    // Merging brings over the show name, media kind and artwork. The content rating stays 0
    // although the source has 2, and artistID and TMDb ID are left out.
    EXPECT_TRUE(merged.mergeMetadata(source));
    EXPECT_EQ(merged.getTag("TV Show"), "Lost");
    EXPECT_FALSE(merged.getTag("artistID"));
    EXPECT_FALSE(merged.getTag("TMDb ID"));
    EXPECT_EQ(merged.mediaKind(), 10);
    EXPECT_EQ(merged.contentRating(), 0);
    EXPECT_FALSE(merged.artwork().isNull());
    EXPECT_TRUE(merged.isArtworkEdited() && merged.isEdited());

    // A copy also takes the preset name, content rating, podcast and gapless values, but not the
    // list of artwork addresses or TMDb ID.
    MDB_Metadata copy = source.copy();
    EXPECT_EQ(copy.presetName(), "Series set");
    EXPECT_EQ(copy.getTag("Name"), "Pilot");
    EXPECT_EQ(copy.contentRating(), 2);
    EXPECT_EQ(copy.podcast(), 1);
    EXPECT_EQ(copy.gapless(), 1);
    EXPECT_TRUE(copy.artworkFullsizeURLs().isEmpty());
    EXPECT_FALSE(copy.getTag("TMDb ID"));
    EXPECT_FALSE(copy.getTag("First Air Date"));
    EXPECT_EQ(copy.getTag("Encoding Tool"), "Kelvane (0.1)");

    MDB_Metadata target;
    target.setTag("Keep me", "Comments");
    target.setIsEdited(false);
    // Unlike merging, this carries TMDb ID and artistID across and takes the content rating, while
    // podcast stays 0. The receiver's own Comments tag survives, and only the artwork flag is set.
    target.copyMetadata(source);
    EXPECT_EQ(target.getTag("TMDb ID"), "123");
    EXPECT_EQ(target.getTag("artistID"), "9");
    EXPECT_EQ(target.getTag("Comments"), "Keep me");
    EXPECT_EQ(target.contentRating(), 2);
    EXPECT_EQ(target.podcast(), 0);
    EXPECT_FALSE(target.isEdited());
    EXPECT_TRUE(target.isArtworkEdited());

    // Copying from itself only re-stores the id.
    MDB_Metadata self;
    self.setTag("5", "TMDb ID");
    const TagMap before = self.tagsDict();
    // Source and receiver are the same object, so clearing its tags before reading them would lose
    // them all, and the full comparison would show it.
    self.copyMetadata(self);
    EXPECT_EQ(self.tagsDict(), before);

    MDB_Metadata replaced;
    replaced.setArtworkFullsizeURLs({image("r1.png", Qt::red)});
    replaced.setArtworkFromIndex(0);
    replaced.setBackdropFromURL(image("bd.png", Qt::red));
    // The source has artwork and an address list, but the receiver ends up with neither. Its own
    // backdrop goes too, and the index returns to its default of 0, while the tags are taken over.
    replaced.replaceMetadata(source);
    EXPECT_TRUE(replaced.artwork().isNull());
    EXPECT_TRUE(replaced.backdrop().isNull());
    EXPECT_TRUE(replaced.artworkFullsizeURLs().isEmpty());
    EXPECT_FALSE(replaced.isArtworkEdited());
    EXPECT_EQ(replaced.getArtworkIndex(), 0);
    EXPECT_EQ(replaced.getTag("Name"), "Pilot");
}

TEST_F(Metadata, ConversionsAndKeyLists) {
    // Commas separate the names, and whitespace around each, including the line break after Bob,
    // is trimmed away.
    const auto list = MDB_Metadata::dictArrayFromString(QString("Ann Smith, Bob\n,  Cy"));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].value("name"), "Bob");
    EXPECT_EQ(MDB_Metadata::stringFromArray(list), "Ann Smith, Bob, Cy");
    // No nameless credits: "A,B,C," from an older look-up, doubled or blank separators.
    EXPECT_TRUE(MDB_Metadata::dictArrayFromString(QString("")).isEmpty());
    EXPECT_EQ(MDB_Metadata::stringFromArray(MDB_Metadata::dictArrayFromString(QString("A,B,C,"))), "A, B, C");
    EXPECT_EQ(MDB_Metadata::stringFromArray(MDB_Metadata::dictArrayFromString(QString(",A,, ,B"))), "A, B");
    // An entry with an empty name and one with no name key at all are both skipped, so no doubled
    // separator appears.
    EXPECT_EQ(MDB_Metadata::stringFromArray({{{"name", "A"}}, {{"name", ""}}, {}, {{"name", "B"}}}), "A, B");
    // One way to write a list of names: a comma and a space between them, nothing after
    // the last; and one way to read one.
    const struct {
        QStringList names;
        const char* text;
    } lists[] = {
        {{"Alice Actor", "Bob Player", "Gina Guest"}, "Alice Actor, Bob Player, Gina Guest"},
        {{"Dee Director"}, "Dee Director"},
        {{" Ann ", "", "  ", "Bo"}, "Ann, Bo"},
        {{}, ""},
    };
    for (const auto& list : lists) EXPECT_EQ(MDB_Metadata::joinNames(list.names).toStdString(), list.text);
    EXPECT_EQ(MDB_Metadata::splitNames("Alice Actor,Bob Player,Gina Guest,"),
              (QStringList{"Alice Actor", "Bob Player", "Gina Guest"}));
    EXPECT_EQ(MDB_Metadata::splitNames(" , Dee Director, "), QStringList{"Dee Director"});
    EXPECT_TRUE(MDB_Metadata::splitNames("").isEmpty());
    EXPECT_TRUE(MDB_Metadata::dictArrayFromString(std::nullopt).isEmpty());
    EXPECT_EQ(MDB_Metadata::stringFromArray({}), "");

    // The bytes are read as UTF-8: c3 bc becomes ü and c3 9f becomes ß. A null pointer gives an
    // empty text.
    EXPECT_EQ(MDB_Metadata::stringFromMetadata("Gr\xc3\xbc\xc3\x9f"), "Grüß");
    EXPECT_EQ(MDB_Metadata::stringFromMetadata(nullptr), "");

    EXPECT_EQ(MDB_Metadata::availableMetadata().size(), 46);
    EXPECT_EQ(MDB_Metadata::writableMetadata().size(), 42);
    // Fixed positions are checked because the order of the list matters here, not only its size.
    EXPECT_EQ(MDB_Metadata::writableMetadata().at(17), "Cast");
    EXPECT_EQ(MDB_Metadata::writableMetadata().at(23), "Description");
    for (const QString& key : MDB_Metadata::writableMetadata())
        EXPECT_TRUE(MDB_Metadata::availableMetadata().contains(key)) << key.toStdString();
}

TEST_F(Metadata, ArchiveRoundTrip) {
    MDB_TvMetadata m;
    m.setTag("Pilot", "Name");
    m.setArtworkFromURL(image("art.png", Qt::red, 20, 10));
    m.setTag("2", "HD Video");
    m.setPodcast(1);
    m.setPresetName("Saved");
    m.setTagLine("never archived");
    const QVariantMap archive = m.encode();
    EXPECT_EQ(archive.value("VXTagEncodeVersion").toInt(), 1);
    // The archive of a TV object is read back as the base type, whose default kind is 0, so the 10
    // expected below must come from the archive.
    const MDB_Metadata back = MDB_Metadata::fromArchive(archive);
    EXPECT_EQ(back.tagsDict(), m.tagsDict());
    EXPECT_EQ(back.presetName(), "Saved");
    EXPECT_EQ(back.artwork().size(), QSize(20, 10));
    EXPECT_EQ(back.mediaKind(), 10);
    EXPECT_EQ(back.hdVideo(), 2);
    EXPECT_EQ(back.podcast(), 1);
    EXPECT_TRUE(back.tagLine().isEmpty());
    // A restored object starts as not edited, unlike a newly constructed one.
    EXPECT_FALSE(back.isEdited());

    // Something else decodes to a bare object.
    const MDB_Metadata junk =
        MDB_Metadata::fromArchive({{"VXTagsDict", 5}, {"VXArtwork", "not png"}, {"VXMediaKind", "x"}});
    // Values of the wrong type are ignored and not converted. The tags end up empty, without even
    // the 13 defaults of a new object.
    EXPECT_TRUE(junk.tagsDict().isEmpty());
    EXPECT_TRUE(junk.artwork().isNull());
    EXPECT_EQ(junk.mediaKind(), 0);
}

}  // namespace
