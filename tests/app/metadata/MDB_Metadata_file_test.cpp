// Metadata objects in and out of MP4 files: what the writer puts into an ffmpeg-made
// file as AtomicParsley and ffprobe see it (and that the media stays as it was), what
// the reader gets back, the rules for numbers, identifiers, cover art and the
// freeform items, crash safety of a retag, and the light readers of the movies browser
// running on several threads.
#include "MDB_Artwork.h"
#include "MDB_Basicdata.h"
#include "MDB_Certifications.h"
#include "MDB_Defaults.h"
#include "MDB_Metadata.h"
#include "MDB_Utility.h"
#include "metadatatest.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "writeFaults.h"
#include "writeTags.h"

#include <mp4lib/mp4lib.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace kt = kelvane::test;

namespace {

class MetadataFile : public MetadataTest {};

std::string copyOf(const std::string& source, const std::string& name) { return kt::scratchCopy(source, name); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// AtomicParsley's line of an item ("©nam", "tvsh", ...; freeform items by name, as in
// `Atom "----" [com.apple.iTunes;iTunEXTC] contains: ...`), or "".
std::string apLine(const std::vector<std::string>& lines, const std::string& item) {
    for (const std::string& line : lines) {
        if (line.find("Atom \"" + item + "\"") != std::string::npos || line.find(";" + item + "]") != std::string::npos)
            return line;
    }
    return "";
}

// ffprobe's format tags as "key=value" lines.
std::string formatTags(const std::string& path) {
    return kt::tool("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " + kt::quote(path));
}

// The value of one freeform item as ffprobe reads it, checked to be an XML property
// list by Python's plistlib and printed back as sorted JSON.
std::string plistAsJson(const std::string& path, const std::string& key) {
    return kt::tool("ffprobe -v error -show_entries format_tags=" + key + " -of json " + kt::quote(path) +
                    " | python3 -c 'import json,plistlib,sys; v=json.load(sys.stdin)[\"format\"][\"tags\"][\"" + key +
                    "\"]; print(json.dumps(plistlib.loads(v.encode()), sort_keys=True))'");
}

// Opens, reads into a fresh base object and closes.
MDB_Metadata readBack(const std::string& path, bool isTV = true, bool* hasArtwork = nullptr) {
    MDB_Metadata m;
    m.setTagsDict({});
    MP4FileRef file = MP4Read(path.c_str());
    EXPECT_NE(file, nullptr) << path;
    const bool art = m.readMetaDataFromFile(file, isTV);
    MP4Close(file, 0);
    if (hasArtwork) *hasArtwork = art;
    return m;
}

MDB_TvMetadata tvEpisode() {
    MDB_TvMetadata m;
    m.setTag("Pilot", "Name");
    m.setTag("Kelvane Show", "TV Show");
    m.setTag("2", "TV Season");
    m.setTag("5", "TV Episode #");
    m.setTag("S02E05", "TV Episode ID");
    m.setTag("Channel Nine", "TV Network");
    m.setTag("Drama", "Genre");
    m.setTag("us-tv|TV-14|500|", "Rating");
    m.setTag("Ann Actor, Bob Actor", "Cast");
    m.setTag("Dee Rector", "Director");
    m.setTag("1234", "TMDb ID");
    m.setTag("tt0000001", "IMDb ID");
    EXPECT_TRUE(m.setArtworkFromPath(qs(kt::media::coverJpeg())));
    return m;
}

TEST_F(MetadataFile, TvEpisodeIsSeenByAtomicParsleyAndFfprobeAndTheMediaStays) {
    const std::string path = copyOf(kt::media::h264Aac(), "episode.m4v");
    const std::string media = kt::streamHash(path, "-map 0:V -map 0:a");
    ASSERT_TRUE(kelvane::test::writeTags(tvEpisode(), qs(path), true));

    const std::vector<std::string> ap = kt::atomicParsleyTags(path);
    EXPECT_NE(apLine(ap, "\xC2\xA9nam").find("contains: Pilot"), std::string::npos);
    EXPECT_NE(apLine(ap, "tvsh").find("contains: Kelvane Show"), std::string::npos);
    EXPECT_NE(apLine(ap, "tvsn").find("contains: 2"), std::string::npos);
    EXPECT_NE(apLine(ap, "tves").find("contains: 5"), std::string::npos);
    EXPECT_NE(apLine(ap, "tven").find("contains: S02E05"), std::string::npos);
    EXPECT_NE(apLine(ap, "tvnn").find("contains: Channel Nine"), std::string::npos);
    EXPECT_NE(apLine(ap, "stik").find("TV Show"), std::string::npos);
    EXPECT_NE(apLine(ap, "covr").find("1 piece of artwork"), std::string::npos);
    EXPECT_NE(apLine(ap, "iTunEXTC").find("us-tv|TV-14|500|"), std::string::npos);
    EXPECT_NE(apLine(ap, "iTunMOVI"), "");
    EXPECT_NE(apLine(ap, "MOVI").find("[com.ardentel.metadata;MOVI]"), std::string::npos);
    // The new cover is stored in the format it came in: the JPEG's own bytes.
    const std::string cover = kt::scratchPath("cover");
    kt::run("AtomicParsley " + kt::quote(path) + " -e " + kt::quote(cover) + " >/dev/null");
    ASSERT_TRUE(kt::fileExists(cover + "_artwork_1.jpg"));
    EXPECT_EQ(readFile(qs(cover + "_artwork_1.jpg")), readFile(qs(kt::media::coverJpeg())));

    const std::string tags = formatTags(path);
    for (const char* line :
         {"title=Pilot", "show=Kelvane Show", "season_number=2", "episode_sort=5", "episode_id=S02E05",
          "network=Channel Nine", "media_type=10", "genre=Drama", "iTunEXTC=us-tv|TV-14|500|"})
        EXPECT_NE(tags.find(line), std::string::npos) << line << "\n" << tags;
    EXPECT_EQ(plistAsJson(path, "iTunMOVI"),
              "{\"cast\": [{\"name\": \"Ann Actor\"}, {\"name\": \"Bob Actor\"}], \"directors\": [{\"name\": \"Dee "
              "Rector\"}], \"producers\": [], \"screenwriters\": []}\n");
    EXPECT_EQ(plistAsJson(path, "MOVI"),
              "{\"IMDb ID\": [{\"name\": \"tt0000001\"}], \"TMDb ID\": [{\"name\": \"1234\"}]}\n");

    EXPECT_EQ(kt::streamHash(path, "-map 0:V -map 0:a"), media);
    EXPECT_EQ(kt::decodeErrors(path), "");

    // Reading back gives what was written; the TV rating stays in the user's country.
    bool hasArtwork = false;
    const MDB_Metadata back = readBack(path, true, &hasArtwork);
    EXPECT_TRUE(hasArtwork);
    EXPECT_EQ(back.artwork().size(), QSize(96, 96));
    const MDB_TvMetadata written = tvEpisode();
    for (const char* key : {"Name", "TV Show", "TV Season", "TV Episode #", "TV Episode ID", "TV Network", "Genre",
                            "Rating", "Director", "TMDb ID", "IMDb ID", "Encoding Tool"})
        EXPECT_EQ(back.getTag(key), written.getTag(key)) << key;
    EXPECT_EQ(back.getTag("Cast"), "Ann Actor, Bob Actor");  // a list of names as the look-ups write it
    EXPECT_EQ(back.mediaKind(), 10);
    EXPECT_FALSE(back.getTag("Producers").has_value());  // an empty list stores nothing
}

TEST_F(MetadataFile, MovieCreditsAreAValidPropertyList) {
    const std::string path = copyOf(kt::media::h264Aac(), "movie.m4v");
    MDB_MovieMetadata m;
    m.setMediaType("Movie");
    m.setTag("The Film", "Name");
    m.setTag("mpaa|PG-13|300|", "Rating");
    m.setTag("Not for kids", "Rating Annotation");
    m.setTag("A One, B Two", "Cast");
    m.setTag("C Three", "Director");
    m.setTag("D Four", "Codirector");
    m.setTag("E Five", "Producers");
    m.setTag("F Six & <Co>", "Screenwriters");
    m.setTag("Big Studio", "Studio");
    ASSERT_TRUE(kelvane::test::writeTags(m, qs(path), false));

    const std::vector<std::string> ap = kt::atomicParsleyTags(path);
    EXPECT_NE(apLine(ap, "stik").find("Movie"), std::string::npos);
    EXPECT_NE(apLine(ap, "iTunEXTC").find("mpaa|PG-13|300|Not for kids"), std::string::npos);
    EXPECT_EQ(plistAsJson(path, "iTunMOVI"),
              "{\"cast\": [{\"name\": \"A One\"}, {\"name\": \"B Two\"}], \"codirectors\": [{\"name\": \"D Four\"}], "
              "\"directors\": [{\"name\": \"C Three\"}], \"producers\": [{\"name\": \"E Five\"}], \"screenwriters\": "
              "[{\"name\": \"F Six & <Co>\"}], \"studio\": \"Big Studio\"}\n");
    EXPECT_EQ(apLine(ap, "MOVI"), "");  // no web ids, no own item

    const MDB_Metadata back = readBack(path, false);
    for (const char* key : {"Director", "Codirector", "Producers", "Screenwriters", "Studio"})
        EXPECT_EQ(back.getTag(key), m.getTag(key)) << key;
    EXPECT_EQ(back.getTag("Cast"), "A One, B Two");
    EXPECT_EQ(back.getTag("Rating"), "mpaa|PG-13|300|");
    EXPECT_EQ(back.getTag("Rating Annotation"), "Not for kids");
    EXPECT_EQ(back.mediaKind(), 9);
}

// A file re-tagged with only its name changed keeps its rating byte for byte under
// every language region, with or without a rating table for it; the translation is only
// for showing.
TEST_F(MetadataFile, RetaggingKeepsTheRatingInEveryRegion) {
    const std::string path = copyOf(kt::media::h264Aac(), "rated.m4v");
    MDB_TvMetadata rated = tvEpisode();
    rated.setTag("Violence", "Rating Annotation");
    ASSERT_TRUE(kelvane::test::writeTags(rated, qs(path), true));
    const std::tuple<const char*, const char*> regions[] = {
        {"en-US", "us-tv|TV-14|500|"},   {"ja-JP", "us-tv|TV-14|500|"},  // no TV table: as it is
        {"en-GB", "uk-tv|Caution|500|"},                                 // only "Caution", for 16
        {"fr-FR", "fr-tv|-16|500|"},     {"de-DE", "de-tv|ab 16 Jahren|500|"},
        {"es-ES", "us-tv|TV-14|500|"},  // no table at all
    };
    for (const auto& [region, shown] : regions) {
        MDB_Defaults::setValue("Language Region", QString(region));
        MP4FileRef file = MP4Read(path.c_str());
        ASSERT_NE(file, nullptr);
        MDB_TvMetadata m(qs(path), file);
        MP4Close(file, 0);
        EXPECT_EQ(m.getTag("Rating"), "us-tv|TV-14|500|") << region;
        EXPECT_EQ(m.ratingInCountry(MDB_Utility::countryCode(region), true), QString(shown)) << region;
        m.setTag(QString("Pilot in ") + region, "Name");
        ASSERT_TRUE(kelvane::test::writeTags(m, qs(path), true));
        EXPECT_NE(apLine(kt::atomicParsleyTags(path), "iTunEXTC").find("contains: us-tv|TV-14|500|Violence"),
                  std::string::npos)
            << region;
        EXPECT_NE(formatTags(path).find("iTunEXTC=us-tv|TV-14|500|Violence\n"), std::string::npos) << region;
        EXPECT_NE(formatTags(path).find(std::string("title=Pilot in ") + region), std::string::npos) << region;
    }
}

// Empty texts are written as empty items (or empty values inside the rating, credits
// and own items) and read back as empty texts, not as absent keys; a removed key removes
// its item.
TEST_F(MetadataFile, EmptyTextsRoundTrip) {
    const std::string path = copyOf(kt::media::h264Aac(), "empty.m4v");
    MDB_TvMetadata m = tvEpisode();
    const char* emptied[] = {"Name",   "TV Show",     "TV Network", "TV Episode ID", "Comments",          "Sort Name",
                             "Genre",  "Description", "Copyright",  "Studio",        "Rating Annotation", "TMDb ID",
                             "IMDb ID"};
    for (const char* key : emptied) m.setTag("", key);
    m.deleteTag("Artist");
    ASSERT_TRUE(kelvane::test::writeTags(m, qs(path), true));
    const std::vector<std::string> ap = kt::atomicParsleyTags(path);
    EXPECT_EQ(apLine(ap, "tvsh"), "Atom \"tvsh\" contains: ");
    EXPECT_NE(formatTags(path).find("iTunEXTC=us-tv|TV-14|500|\n"), std::string::npos);
    EXPECT_NE(plistAsJson(path, "iTunMOVI").find("\"studio\": \"\""), std::string::npos);
    EXPECT_EQ(plistAsJson(path, "MOVI"), "{\"IMDb ID\": [], \"TMDb ID\": []}\n");
    EXPECT_EQ(apLine(ap,
                     "\xC2\xA9"
                     "ART"),
              "");
    const MDB_Metadata back = readBack(path);
    for (const char* key : emptied) EXPECT_EQ(back.getTag(key), QString("")) << key;
    EXPECT_FALSE(back.getTag("Artist")) << "never written";
}

// The genre numbers that AtomicParsley writes for the standard genre names read back
// as the same names, spelled as AtomicParsley, ffprobe and mediainfo show them.
TEST_F(MetadataFile, GenreNumbersReadAsTheToolsSpellThem) {
    const std::string source = copyOf(kt::media::h264Aac(), "genre.m4v");
    const std::string path = kt::scratchPath("genre-tagged.m4v");
    for (const qint32 code : {8, 93, 95, 101, 103, 1, 30, 126}) {
        const std::string name = MDB_Metadata::getGenreFromID(code).value_or("?").toStdString();
        kt::run("rm -f " + kt::quote(path) + " && AtomicParsley " + kt::quote(source) + " --genre " + kt::quote(name) +
                " -o " + kt::quote(path) + " >/dev/null");
        // AtomicParsley stores a name it knows as the number.
        EXPECT_NE(apLine(kt::atomicParsleyTags(path), "gnre").find("contains: " + name), std::string::npos) << name;
        EXPECT_NE(formatTags(path).find("genre=" + name + "\n"), std::string::npos) << name;
        EXPECT_NE(kt::tool("mediainfo --Inform='General;%Genre%' " + kt::quote(path)).find(name), std::string::npos)
            << name;
        EXPECT_EQ(readBack(path).getTag("Genre"), QString::fromStdString(name)) << code;
    }
}

TEST_F(MetadataFile, NumbersAndIdentifiers) {
    const std::string path = copyOf(kt::media::h264Aac(), "numbers.m4v");
    MDB_Metadata first;
    first.setTag("123456789012", "playlistID");
    first.setTag("-1", "contentID");
    first.setTag("77", "artistID");
    first.setTag("  +42xyz", "Tempo");
    first.setTag("3 - 10", "Track #");
    first.setTag("1", "Disk #");
    ASSERT_TRUE(kelvane::test::writeTags(first, qs(path), false));
    MDB_Metadata back = readBack(path);
    EXPECT_EQ(back.getTag("playlistID"), "123456789012");
    EXPECT_EQ(back.getTag("contentID"), "-1");  // 4294967295 in the file
    EXPECT_EQ(back.getTag("Tempo"), "42");
    EXPECT_EQ(back.getTag("Track #"), "3/10");
    EXPECT_EQ(back.getTag("Disk #"), "1/0");
    EXPECT_NE(apLine(kt::atomicParsleyTags(path), "cnID").find("4294967295"), std::string::npos);

    // Track numbers in their accepted forms.
    for (const auto& [text, want] : std::vector<std::pair<QString, QString>>{
             {"3/10", "3/10"}, {"3", "3/0"}, {"", "0/0"}, {"7//-8", "7/8"}, {"70000/2", "4464/2"}}) {
        MDB_Metadata m;
        m.setTag(text, "Track #");
        ASSERT_TRUE(kelvane::test::writeTags(m, qs(path), false));
        EXPECT_EQ(readBack(path).getTag("Track #"), want) << text.toStdString();
    }

    // A missing playlist id keeps the file's; a missing content id or track removes it.
    MDB_Metadata second;
    ASSERT_TRUE(kelvane::test::writeTags(second, qs(path), false));
    back = readBack(path);
    EXPECT_EQ(back.getTag("playlistID"), "123456789012");
    EXPECT_EQ(back.getTag("artistID"), "77");
    EXPECT_FALSE(back.getTag("contentID").has_value());  // the fresh object's empty text is no number
    EXPECT_FALSE(back.getTag("Track #").has_value());
    second.deleteTag("contentID");
    ASSERT_TRUE(kelvane::test::writeTags(second, qs(path), false));
    EXPECT_FALSE(readBack(path).getTag("contentID").has_value());

    // A fresh episode's empty identifiers write no zeros over the file's.
    ASSERT_TRUE(kelvane::test::writeTags(MDB_TvMetadata(), qs(path), true));
    const std::vector<std::string> ap = kt::atomicParsleyTags(path);
    for (const char* atom : {"cnID", "plID", "atID"}) EXPECT_EQ(apLine(ap, atom), "") << atom;
}

TEST_F(MetadataFile, FreshObjectWritesItsDefaultsAndRemovesTheOwnItem) {
    const std::string path = copyOf(kt::media::h264Aac(), "fresh.m4v");
    ASSERT_TRUE(kelvane::test::writeTags(tvEpisode(), qs(path), true));
    ASSERT_TRUE(kelvane::test::writeTags(MDB_Metadata(), qs(path), false));
    const std::vector<std::string> ap = kt::atomicParsleyTags(path);
    EXPECT_EQ(apLine(ap, "MOVI"), "");
    EXPECT_EQ(apLine(ap, "tvsh"), "");
    EXPECT_EQ(apLine(ap, "stik"), "");  // media kind 0 removes the item
    EXPECT_EQ(apLine(ap, "gnre"), "");
    EXPECT_NE(apLine(ap, "rtng"), "");  // content rating 0 is written
    EXPECT_NE(apLine(ap, "iTunEXTC"), "");
    EXPECT_NE(apLine(ap, "covr"), "");  // art not edited: the file's stays
    EXPECT_EQ(plistAsJson(path, "iTunMOVI"),
              "{\"cast\": [], \"directors\": [], \"producers\": [], \"screenwriters\": []}\n");
    EXPECT_EQ(apLine(ap, "\xC2\xA9nam"), "Atom \"\xC2\xA9nam\" contains: ");  // an empty item stays

    EXPECT_FALSE(MDB_Metadata().writeMetadataToFile(nullptr, false));
    EXPECT_FALSE(kelvane::test::writeTags(MDB_Metadata(), qs(kt::scratchPath("missing.m4v")), false));
}

// A cover keeps the bytes it came in when MP4 cover art holds its format (a JPEG is not
// inflated into a PNG); other formats and images changed in memory become PNG. The
// bytes travel with the image through the object's copies and through a file read.
TEST_F(MetadataFile, CoverIsStoredInTheFormatItCameIn) {
    const std::string path = copyOf(kt::media::h264Aac(), "cover.m4v");
    const std::string ppm = kt::scratchPath("cover.ppm");
    kt::run("ffmpeg -v error -f lavfi -i testsrc=s=24x16 -frames:v 1 -y " + kt::quote(ppm));
    const std::tuple<std::string, const char*, bool> cases[] = {
        {kt::media::coverJpeg(), "jpg", true},
        {kt::media::coverPng(), "png", true},
        {kt::media::coverGif(), "", true},  // AtomicParsley names a GIF without an extension
        {ppm, "png", false},                // no PPM in MP4 cover art
    };
    for (const auto& [source, extension, sameBytes] : cases) {
        MDB_Metadata m;
        ASSERT_TRUE(m.setArtworkFromPath(qs(source))) << source;
        MDB_Metadata copied;
        copied.copyMetadata(m);  // fills the empty cover with the other's
        ASSERT_TRUE(kelvane::test::writeTags(copied, qs(path), false));
        const std::string out = kt::scratchPath("extracted");
        kt::run("rm -f " + kt::quote(out) + "_artwork_* && AtomicParsley " + kt::quote(path) + " -e " + kt::quote(out) +
                " >/dev/null");
        const std::string extracted = out + "_artwork_1" + (*extension ? std::string(".") + extension : "");
        ASSERT_TRUE(kt::fileExists(extracted)) << source << " " << extension;
        if (sameBytes) {
            EXPECT_EQ(readFile(qs(extracted)), readFile(qs(source))) << source;
        }
    }

    // Read from the file and written back, the JPEG stays the JPEG.
    MDB_Metadata jpeg;
    ASSERT_TRUE(jpeg.setArtworkFromPath(qs(kt::media::coverJpeg())));
    ASSERT_TRUE(kelvane::test::writeTags(jpeg, qs(path), false));
    MDB_Metadata back = readBack(path);
    back.setIsArtworkEdited(true);
    ASSERT_TRUE(kelvane::test::writeTags(back, qs(path), false));
    EXPECT_NE(apLine(kt::atomicParsleyTags(path), "covr").find("1 piece"), std::string::npos);
    EXPECT_NE(kt::tool("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + kt::quote(path)).find("mjpeg"),
              std::string::npos);

    // An image changed in memory is no longer the JPEG's: it goes in as PNG.
    QImage changed = back.artwork();
    changed.setPixel(0, 0, qRgb(255, 0, 0));
    back.setArtwork(changed);
    ASSERT_TRUE(kelvane::test::writeTags(back, qs(path), false));
    EXPECT_NE(kt::tool("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + kt::quote(path)).find("png"),
              std::string::npos);
}

TEST_F(MetadataFile, OnlyTheFirstCoverIsReplacedOrRemoved) {
    // AtomicParsley's file holds a JPEG and then a PNG.
    const std::string path = copyOf(kt::media::taggedAtomicParsley(), "covers.m4v");
    const std::string before = apLine(kt::atomicParsleyTags(path), "covr");
    EXPECT_NE(before.find("2 pieces"), std::string::npos) << before;

    MDB_Metadata m;
    m.setTagsDict({});
    m.setArtworkFromPath("");  // edited and missing
    ASSERT_TRUE(kelvane::test::writeTags(m, qs(path), false));
    EXPECT_NE(apLine(kt::atomicParsleyTags(path), "covr").find("1 piece"), std::string::npos);
    bool hasArtwork = false;
    EXPECT_EQ(readBack(path, true, &hasArtwork).artwork().size(), QSize(96, 96));
    EXPECT_TRUE(hasArtwork);

    ASSERT_TRUE(m.setArtworkFromPath(qs(kt::media::coverGif())));  // replaces the remaining one
    ASSERT_TRUE(kelvane::test::writeTags(m, qs(path), false));
    EXPECT_EQ(readBack(path).artwork().size(), QSize(32, 32));
    EXPECT_EQ(MDB_Metadata::readImageFromFile(QUrl::fromLocalFile(qs(path))).size(), QSize(32, 32));
}

TEST_F(MetadataFile, ReaderEdgeCases) {
    const std::string path = copyOf(kt::media::h264Aac(), "edges.m4v");
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    const MP4Tags* tags = MP4TagsAlloc();
    const uint16_t genre = 9;  // "Jazz"
    MP4TagsSetGenreType(tags, &genre);
    const MP4TagArtwork junk{const_cast<char*>("not an image at all"), 19, MP4_ART_JPEG};
    MP4TagsAddArtwork(tags, &junk);
    MP4TagsStore(tags, file);
    MP4TagsFree(tags);
    // A rating item with two entries, a backslash in the second one's label.
    MP4ItmfItem* item = MP4ItmfItemAlloc("----", 2);
    item->mean = strdup("com.apple.iTunes");
    item->name = strdup("iTunEXTC");
    const char* values[] = {"mpaa|R|400|first", "mpaa|PG\\13|300|second"};
    for (int i = 0; i < 2; i++) {
        item->dataList.elements[i].typeCode = MP4_ITMF_BT_UTF8;
        item->dataList.elements[i].value = reinterpret_cast<uint8_t*>(strdup(values[i]));
        item->dataList.elements[i].valueSize = uint32_t(strlen(values[i]));
    }
    ASSERT_TRUE(MP4ItmfAddItem(file, item));
    MP4ItmfItemFree(item);
    ASSERT_TRUE(MP4Close(file, 0));

    MDB_Metadata m;
    m.setTag("earlier comment", "Comments");
    ASSERT_TRUE(m.setArtworkFromPath(qs(kt::media::coverBmp())));
    file = MP4Read(path.c_str());
    EXPECT_TRUE(m.readMetaDataFromFile(file, false));  // art that does not decode still counts
    MP4Close(file, 0);
    EXPECT_EQ(m.artwork().size(), QSize(32, 32));  // and leaves the object's
    EXPECT_EQ(m.getTag("Genre"), "Jazz");
    EXPECT_EQ(m.getTag("Comments"), "earlier comment");
    EXPECT_EQ(m.getTag("Rating"), "mpaa|PG|13|");     // the later entry wins, split at the backslash
    EXPECT_EQ(m.getTag("Rating Annotation"), "300");  // the second's fourth part is its rank
    EXPECT_TRUE(MDB_Artwork::readArtworkFromFile(QUrl::fromLocalFile(qs(path))).isNull());

    // A null handle changes nothing.
    MDB_Metadata none;
    const TagMap tagsBefore = none.tagsDict();
    EXPECT_FALSE(none.readMetaDataFromFile(nullptr, true));
    EXPECT_EQ(none.tagsDict(), tagsBefore);
}

TEST_F(MetadataFile, InitialisersReadTheFileUnderTheDefaults) {
    const std::string path = copyOf(kt::media::h264Aac(), "init.m4v");
    ASSERT_TRUE(kelvane::test::writeTags(tvEpisode(), qs(path), true));
    MP4FileRef file = MP4Read(path.c_str());
    const MDB_TvMetadata tv(qs(path), file);
    const MDB_MovieMetadata movie(qs(path), file);
    MP4Close(file, 0);
    EXPECT_EQ(tv.getTag("Name"), "Pilot");  // the file's value, not the empty default
    EXPECT_EQ(tv.getTag("TV Show"), "Kelvane Show");
    EXPECT_EQ(tv.getTag("First Air Date"), "");  // a default the file lacks
    EXPECT_EQ(tv.mediaKind(), 10);
    EXPECT_FALSE(tv.isEdited());
    EXPECT_FALSE(tv.isArtworkEdited());
    EXPECT_EQ(movie.getTag("Name"), "Pilot");
    EXPECT_EQ(movie.getTag("Rating"), "us-tv|TV-14|500|");
}

// A retag whose writes fail leaves the file readable, with the old tags or (once the
// switch happened) the new ones. The failure points: the first writes, a spread over the
// middle, and every one of the last writes, where the new movie box takes over.
TEST_F(MetadataFile, FailedWriteLeavesTheOldTagsReadable) {
    const std::string original = copyOf(kt::media::h264Aac(), "original.m4v");
    MDB_Metadata old;
    old.setTag("Old Name", "Name");
    ASSERT_TRUE(kelvane::test::writeTags(old, qs(original), false));
    const std::vector<uint8_t> bytes = kt::readFile(original);
    const std::string path = kt::scratchPath("crash.m4v");
    const MDB_TvMetadata next = tvEpisode();
    // One retag that fails at write `n` (0: none); whether the file then closed cleanly.
    int64_t writes = 0;
    auto retagFailingAt = [&](int64_t n) {
        kt::writeFile(path, bytes);
        kt::WriteFaults::arm(n, n % 2 == 0);
        // Opening for modification writes too; a failure there refuses the handle.
        MP4FileRef file = MP4ModifyProvider(path.c_str(), 0, kt::WriteFaults::provider());
        bool closed = false;
        if (file) {
            EXPECT_TRUE(next.writeMetadataToFile(file, true));
            closed = MP4Close(file, 0);
        }
        writes = kt::WriteFaults::writes;
        kt::WriteFaults::arm(0);
        return closed;
    };
    ASSERT_TRUE(retagFailingAt(0));
    const int64_t total = writes;
    // A retag that fits in place is a handful of writes; one that moves the movie box many.
    ASSERT_GT(total, 5);
    std::vector<int64_t> points;
    for (int64_t n = 1; n <= 5; n++) points.push_back(n);
    for (int64_t k = 1; k < 20; k++) points.push_back(std::max<int64_t>(1, total * k / 20));
    for (int64_t n = std::max<int64_t>(1, total - 20); n <= total; n++) points.push_back(n);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    const MP4LogLevel level = MP4LogGetLevel();
    MP4LogSetLevel(MP4_LOG_NONE);  // every failed write would log a line
    bool sawOld = false, sawNew = false;
    for (const int64_t n : points) {
        EXPECT_FALSE(retagFailingAt(n)) << n;
        const MDB_Metadata back = readBack(path);
        const std::optional<QString> name = back.getTag("Name");
        ASSERT_TRUE(name == "Old Name" || name == "Pilot") << n;
        sawOld = sawOld || name == "Old Name";
        sawNew = sawNew || name == "Pilot";
        if (name == "Pilot") {
            EXPECT_EQ(back.getTag("TV Show"), "Kelvane Show") << n;
        }
    }
    MP4LogSetLevel(level);
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);  // the last write comes after the switch
    EXPECT_EQ(kt::decodeErrors(path), "");
}

TEST_F(MetadataFile, LightReaders) {
    const std::string tagged = copyOf(kt::media::h264Aac(), "tagged.m4v");
    MDB_Metadata m;
    m.setTag("Zed", "Name");
    m.setTag("Zed, The", "Sort Name");
    m.setTag("Horror", "Genre");
    ASSERT_TRUE(m.setArtworkFromPath(qs(kt::media::coverPng())));
    ASSERT_TRUE(kelvane::test::writeTags(m, qs(tagged), false));
    const std::optional<MDB_Basicdata> basic = MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(qs(tagged)));
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->name(), "Zed");
    EXPECT_EQ(basic->sortName(), "Zed, The");
    EXPECT_EQ(basic->genre(), "Horror");
    EXPECT_EQ(basic->url(), QUrl::fromLocalFile(qs(tagged)));
    EXPECT_EQ(MDB_Artwork::readArtworkFromFile(QUrl::fromLocalFile(qs(tagged))).size(), QSize(96, 96));

    const std::string bare = copyOf(kt::media::h264Aac(), "Movie.m4v");
    const std::optional<MDB_Basicdata> plain = MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(qs(bare)));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name(), "Movie");
    EXPECT_EQ(plain->sortName(), "Movie");
    EXPECT_EQ(plain->genre(), "Unknown");
    EXPECT_TRUE(MDB_Artwork::readArtworkFromFile(QUrl::fromLocalFile(qs(bare))).isNull());

    const QString notMp4 = qs(kt::media::coverPng());
    EXPECT_FALSE(MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(notMp4)));
    EXPECT_TRUE(MDB_Artwork::readArtworkFromFile(QUrl::fromLocalFile(notMp4)).isNull());
    EXPECT_TRUE(MDB_Basicdata::basicData().name().isEmpty());

    // Damaged copies of the tagged file: cut short anywhere in its last kilobytes (the
    // tags sit in the movie box at the end), or an item whose size runs past its list.
    // Each either reads (the tags, or the file name when they are cut off) or gives
    // nothing; none reads past the file or hangs.
    QFile source(qs(tagged));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    const qsizetype name = whole.indexOf("\xA9nam");
    ASSERT_GT(name, 4);
    std::vector<QByteArray> damaged;
    for (qsizetype cut = 1; cut < std::min<qsizetype>(whole.size(), 3000); cut += 37)
        damaged.push_back(whole.left(whole.size() - cut));
    for (const char* size : {"\xFF\xFF\xFF\xF0", "\x00\x00\x00\x01", "\x00\x00\x00\x00", "\x00\x00\x00\x09"}) {
        QByteArray copy = whole;
        copy.replace(name - 4, 4, QByteArray(size, 4));
        damaged.push_back(copy);
    }
    const QString path = qs(kt::scratchPath("damaged.m4v"));
    for (size_t i = 0; i < damaged.size(); ++i) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged[i]);
        out.close();
        const std::optional<MDB_Basicdata> read = MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(path));
        if (read) {
            EXPECT_TRUE(read->name() == "Zed" || read->name() == "damaged") << i << " " << read->name().toStdString();
        }
    }
}

// The movies browser lists a folder from several threads at once.
TEST_F(MetadataFile, LightReadersOnFourThreads) {
    const std::string source = copyOf(kt::media::h264Aac(), "source.m4v");
    MDB_Metadata m;
    ASSERT_TRUE(m.setArtworkFromPath(qs(kt::media::coverPng())));
    ASSERT_TRUE(kelvane::test::writeTags(m, qs(source), false));
    const std::vector<uint8_t> bytes = kt::readFile(source);
    const std::string folder = kt::scratchDir();
    constexpr int files = 50;
    std::vector<QUrl> urls;
    for (int i = 0; i < files; i++) {
        const std::string path = folder + "/movie" + std::to_string(i) + ".m4v";
        kt::writeFile(path, bytes);
        MDB_Metadata title;
        title.setTagsDict({});
        title.setTag(QStringLiteral("Title %1").arg(i), "Name");
        if (i % 2) title.setTag("Drama", "Genre");
        ASSERT_TRUE(kelvane::test::writeTags(title, qs(path), false));
        urls.push_back(QUrl::fromLocalFile(qs(path)));
    }
    std::vector<std::optional<MDB_Basicdata>> basics(files);
    std::vector<QSize> sizes(files);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int i; (i = next++) < files;) {
                basics[size_t(i)] = MDB_Basicdata::readBasicDataFromFile(urls[size_t(i)]);
                sizes[size_t(i)] = MDB_Artwork::readArtworkFromFile(urls[size_t(i)]).size();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < files; i++) {
        ASSERT_TRUE(basics[size_t(i)]) << i;
        EXPECT_EQ(basics[size_t(i)]->name(), QStringLiteral("Title %1").arg(i));
        EXPECT_EQ(basics[size_t(i)]->genre(), i % 2 ? "Drama" : "Unknown");
        EXPECT_EQ(sizes[size_t(i)], QSize(96, 96)) << i;
    }
}

}  // namespace
