/*
 * Checks the MDB_Utility functions: titles and sort names made from text, HD classes of picture
 * sizes, language tables, picture copies in the temporary folder, and channel layouts of MP4
 * audio. The text and size tests walk tables of input and expected output. The copy tests use a
 * scratch folder that SetUp creates and names in the defaults, and judge a refusal by what is left
 * there as well as by the result. Web resources come from a TestWebServer.
 */
#include "MDB_Defaults.h"
#include "MDB_Utility.h"
#include "TestWebServer.h"
#include "metadatatest.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {

using namespace MDB_Utility;

class Utility : public MetadataTest {
protected:
    void SetUp() override {
        // The base goes first because it clears and starts the log capture. Setting the default
        // again for each test also undoes one that pointed it elsewhere.
        MetadataTest::SetUp();
        temp = path("temp");
        QDir().mkpath(temp);
        MDB_Defaults::setValue("Temp Directory", temp);
    }
    // Hidden files count too, so a partial file with a leading dot would show up in the
    // comparisons. QDir sorts by name unless told otherwise, which lets tests compare whole lists.
    QStringList tempFiles() const { return QDir(temp).entryList(QDir::Files | QDir::Hidden); }
    QString temp;
};

// A small picture's encoded bytes, of a width of its own.
QByteArray picture(int width, const char* format = "jpg") {
    QImage image(width, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the encoding from, so the format is passed by name. Tests
    // call picture() again with the same width to get the bytes they expect.
    image.save(&buffer, format);
    return bytes;
}

TEST_F(Utility, TitlesFromFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Lost.S01E02.720p.mkv", "Lost"},
        {"Apollo.13.1995.mkv", "Apollo 13"},
        {"Film2010.mkv", "Film"},
        {"Apollo13.mkv", "Apollo"},
        {"Apollo_13.mkv", "Apollo 13"},
        {"Show+Name.s01e01", "Show+name"},
        {"Show+Name.2010", "Show"},
        {"se7en", "S"},
        {"Movie2010.mkv", "Movi"},
        {"2012.mkv", "2012 Mkv"},
        {"rocky.iii.1982.mkv", "Rocky III"},
        {"the_matrix.1999.mkv", "The Matrix"},
        {"  ...the_matrix (1999).mkv", "The Matrix "},  // blanks are trimmed before the bracket goes
        {"", ""},
        {"$$$", ""},
    };
    for (const auto& [name, title] : cases) EXPECT_EQ(ExtractName(name), title) << name;
}

TEST_F(Utility, CapitalisationAndSortNames) {
    const std::pair<const char*, const char*> capitals[] = {
        {"rocky iii", "Rocky III"},
        {"friday the 13th part xiii", "Friday The 13th Part XIII"},
        {"tsar ivan", "Tsar Ivan"},  // only a whole word is a numeral
        {"holiday video", "Holiday Video"},
        {"rocky ii: the return", "Rocky II: The Return"},
        {"ivan", "Ivan"},
        {"star wars episode viii", "Star Wars Episode VIII"},
        {"LOUD TITLE xx", "Loud Title XX"},
    };
    for (const auto& [in, out] : capitals) EXPECT_EQ(capitalizedStringWithRomanNumerals(in), out) << in;

    const std::pair<const char*, const char*> sortNames[] = {
        {"The Matrix", "Matrix, The"},
        {"THE MATRIX", "MATRIX, The"},
        {"A Beautiful Mind", "Beautiful Mind, A"},
        {"Theory", "Theory"},
        {"Ab", "Ab"},
        {"Up", "Up"},
        {"It", "It"},
        {"the ", ", The"},
        {"", ""},
    };
    // An article moves only when a space follows it, so "Theory" and "Ab" stay. The match ignores
    // case but the suffix has one form: "THE MATRIX" gives "MATRIX, The", and "the " leaves
    // nothing before the comma.
    for (const auto& [in, out] : sortNames) EXPECT_EQ(assignSortName(in), out) << in;
    EXPECT_EQ(languageCode("en-US"), "en");
    EXPECT_EQ(countryCode("en-US"), "US");
}

TEST_F(Utility, PictureSizes) {
    // 640x720 counts by its height alone. Below that both sides matter: 1025x481 is HD, but
    // 1024x576 is too narrow and 1279x480 too low.
    for (const char* hd : {"1280x536", "1025x481", "1920x1080", "640x720"}) EXPECT_TRUE(MDB_Utility::isHD(hd)) << hd;
    for (const char* sd : {"1024x576", "720x480", "1279x480", "", "x", "widexhigh"})
        EXPECT_FALSE(MDB_Utility::isHD(sd)) << sd;
    for (const char* p : {"1440x1080", "1281x801", "1920x800"}) EXPECT_TRUE(is1080p(p)) << p;
    for (const char* p : {"1280x720", "1280x1079"}) EXPECT_FALSE(is1080p(p)) << p;
    EXPECT_TRUE(is1080p("99999999999999999999999x1"));  // an absurd width reads, it does not overflow
}

TEST_F(Utility, LanguageTables) {
    EXPECT_EQ(iso639_1().value("de"), "German");
    EXPECT_EQ(iso639_2().value("ger"), "German");
    EXPECT_EQ(iso639_2().value("deu"), "German");
    EXPECT_GE(iso639_1().count(), 180);
    EXPECT_GE(iso639_2().count(), 480);
    // begin and end come from two calls, so iso639_2() must hand back the same object each time
    // for them to form one range.
    QStringList keys(iso639_2().begin(), iso639_2().end());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(commonISO639_1().first(), "en");
    EXPECT_TRUE(commonISO639_2().contains("jpn"));
    EXPECT_EQ(iso639_1Languages().count(), commonISO639_1().size());
    const QStringList names = languages();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }));

    // Of the four codes, "en-US" and "xx" are dropped. contains() on a string list matches a whole
    // line, so the message for "xx" is pinned word for word.
    const auto common = commonLanguages(iso639_1(), {"en", "en-US", "xx", "fr"});
    EXPECT_EQ(common.allKeys(), QList<QString>({"en", "fr"}));
    EXPECT_TRUE(logLines().contains("Language xx not supported."));
}

TEST_F(Utility, LanguageRegions) {
    const auto common = commonLanguages(iso639_1(), {"en", "pt"});
    // Each rejected identifier tests one rule: "fr" has no region, "zh_Hans_CN" has a script
    // between its parts, and "fr_FR" names a language outside `common`. The two left get a hyphen
    // in their key, while the naming callback still receives the underscore.
    const auto regions = languageRegionsFrom({"en_US", "fr", "zh_Hans_CN", "pt_BR", "fr_FR"}, common,
                                             [](const QString& id) { return "name of " + id; });
    EXPECT_EQ(regions.allKeys(), QList<QString>({"en-US", "pt-BR"}));
    EXPECT_EQ(regions.value("pt-BR"), "name of pt_BR");

    const auto& real = languageRegions();
    EXPECT_TRUE(real.contains("en-US"));
    EXPECT_TRUE(real.contains("fr-FR"));
    EXPECT_FALSE(real.contains("zh-CN")) << "Chinese is written in two scripts: its identifiers are longer";
    EXPECT_TRUE(real.value("fr-FR").startsWith("français")) << real.value("fr-FR").toStdString();
}

TEST_F(Utility, ResourceCopiesAreWholeOrAbsent) {
    const QString source = path("in/cover one.jpg");
    writeFile(source, picture(8));
    auto copy = copyResourceToTemp(QUrl::fromLocalFile(source));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toLocalFile(), temp + "/cover one.jpg");
    EXPECT_EQ(readFile(copy->toLocalFile()), picture(8));
    // An existing copy is returned unread.
    writeFile(source, picture(9));
    EXPECT_EQ(copyResourceToTemp(QUrl::fromLocalFile(source)), copy);
    EXPECT_EQ(readFile(copy->toLocalFile()), picture(8));

    // A resource that cannot be read leaves nothing, and a later call tries again.
    const QUrl missing = QUrl::fromLocalFile(path("in/missing.jpg"));
    EXPECT_FALSE(copyResourceToTemp(missing));
    EXPECT_EQ(tempFiles(), QStringList({"cover one.jpg"}));
    writeFile(path("in/missing.jpg"), picture(10, "png"));
    // PNG bytes under a .jpg name are accepted and kept unchanged, so the content decides and not
    // the extension.
    ASSERT_TRUE(copyResourceToTemp(missing));
    EXPECT_EQ(readFile(temp + "/missing.jpg"), picture(10, "png"));

    // Bytes that are no picture (a local file an address names, whatever its name) are
    // not copied.
    writeFile(path("in/secrets.jpg"), "user:x:1000:1000::/home/user:/bin/sh\n");
    EXPECT_FALSE(copyResourceToTemp(QUrl::fromLocalFile(path("in/secrets.jpg"))));
    EXPECT_EQ(tempFiles().size(), 2);

    // Names that would leave or name the folder are refused.
    for (const char* bad : {"file:///", "file:///in/..", "file:///in/.", "file:///a%2F..%2F..%2Fescape",
                            "file:///nul%00name", "file:///in/", "ftp://host/file.jpg"})
        EXPECT_FALSE(copyResourceToTemp(QUrl(bad))) << bad;
    // Still only "cover one.jpg" and "missing.jpg". In the list above "a%2F..%2F..%2Fescape" is a
    // single segment until it is decoded into "a/../../escape", and "%00" decodes to a null
    // character.
    EXPECT_EQ(tempFiles().size(), 2);

    // Without a usable temporary folder there is no copy.
    MDB_Defaults::setValue("Temp Directory", path("no such folder"));
    // The source is a readable picture, so only the folder can be the cause. The changed default
    // takes effect without a restart, so it must not be cached from the first copy.
    EXPECT_FALSE(copyResourceToTemp(QUrl::fromLocalFile(source)));
}

// Web resources are read on worker threads (the main thread's requests are refused).
TEST_F(Utility, WebResourcesAreFetchedWhole) {
    using kelvane::test::onWorkerThread;
    TestWebServer web;
    web.set("/art/poster.jpg", {200, picture(12)});
    // TestWebServer labels a Normal answer application/json whatever its body, so the picture is
    // accepted by its bytes and not by its content type.
    auto copy = onWorkerThread([&] { return copyResourceToTemp(web.url("/art/poster.jpg")); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(copy->toLocalFile()), picture(12));
    // A web page where a picture should be leaves no copy.
    web.set("/art/page.jpg", {200, "<html>not a picture</html>"});
    EXPECT_FALSE(onWorkerThread([&] { return copyResourceToTemp(web.url("/art/page.jpg")); }));
    // A 404 answer is no resource: nothing is left behind.
    EXPECT_FALSE(onWorkerThread([&] { return copyResourceToTemp(web.url("/art/missing.jpg")); }));
    EXPECT_EQ(tempFiles(), QStringList({"poster.jpg"}));
    EXPECT_EQ(onWorkerThread([&] { return readResource(web.url("/art/poster.jpg")); }), picture(12));
    EXPECT_FALSE(onWorkerThread([&] { return readResource(QUrl("http://127.0.0.1:1/nothing-listens-here")); }));
    // A server that never answers meets the look-ups' time-out without progress, one that
    // trickles forever their time-out of the whole request (the other one stays long, so
    // the machine's speed cannot swap them).
    MDB_Defaults::setValue("Web Connect Timeout", 200);
    web.set("/art/never.jpg", {200, "", TestWebServer::Kind::Hang});
    EXPECT_FALSE(onWorkerThread([&] { return readResource(web.url("/art/never.jpg")); }));
    MDB_Defaults::setValue("Web Connect Timeout", 60000);
    MDB_Defaults::setValue("Web Request Timeout", 500);
    web.set("/art/endless.jpg", {200, "", TestWebServer::Kind::Trickle});
    // The server sends a byte every 20 ms, so progress does not pause long enough for the first
    // time-out, and the limit on the whole request has to end this.
    EXPECT_FALSE(onWorkerThread([&] { return readResource(web.url("/art/endless.jpg")); }));
}

TEST_F(Utility, ImageCopiesArePngWrittenOnce) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    bool existed = true;
    auto url = copyImageToTemp(image, "poster", &existed);
    ASSERT_TRUE(url);
    EXPECT_FALSE(existed);
    QImageReader reader(url->toLocalFile());
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(40, 30));
    QImage other(8, 8, QImage::Format_RGB32);
    other.fill(Qt::blue);
    EXPECT_EQ(copyImageToTemp(other, "poster", &existed), url);
    EXPECT_TRUE(existed);
    EXPECT_EQ(QImage(url->toLocalFile()).size(), QSize(40, 30));

    // `existed` is true from the call before, so the check after this shows that a failed copy
    // sets it to false as well.
    EXPECT_FALSE(copyImageToTemp(QImage(), "empty", &existed));
    EXPECT_FALSE(existed);
    for (const char* bad : {"", "../up", "a/b", "."}) EXPECT_FALSE(copyImageToTemp(image, bad, &existed)) << bad;
    EXPECT_EQ(tempFiles(), QStringList({"poster.png"}));
    EXPECT_EQ(imageSize(image), QSizeF(40, 30));
    EXPECT_EQ(imageSize(QImage()), QSizeF(0, 0));
}

TEST_F(Utility, AudioChannelLayoutsOfRealFiles) {
    namespace media = kelvane::test::media;
    // Layouts are written as full-range channels, a dot, and LFE channels. For the last file the
    // pan filter copies the single sine channel into all six of 5.1.
    const std::pair<std::string, const char*> cases[] = {
        {media::h264Aac(), "2.0"},
        {media::ac3Mp4(), "5.1"},
        {media::alacM4a(), "1.0"},
        // AAC in 5.1: channel configuration 6 carries an LFE channel.
        {kelvane::test::fixture("aac51.mp4",
                                "ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 -af "
                                "'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a aac -y {out}"),
         "5.1"},
    };
    for (const auto& [file, layout] : cases) {
        MP4FileRef f = MP4Read(file.c_str());
        // ASSERT_NE leaves the whole test at once, so a null handle or a missing track does not
        // reach the calls that follow, and later files in the table are not tried.
        ASSERT_NE(f, nullptr) << file;
        MP4TrackNumber audio = MP4FindTrackId(f, 0, "soun", 0);
        ASSERT_NE(audio, MP4_NO_TRACK) << file;
        EXPECT_EQ(getNumAudioChannelsInMP4(f, audio), layout) << file;
        // A video track has none of the audio forms.
        MP4TrackNumber video = MP4FindTrackId(f, 0, "vide", 0);
        if (video != MP4_NO_TRACK) {
            EXPECT_EQ(getNumAudioChannelsInMP4(f, video), "0.0");
        }
        MP4Close(f, 0);
    }
}

}  // namespace
