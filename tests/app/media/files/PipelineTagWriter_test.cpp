// The pipeline's tag write of a media item on a real transcoded file, and its read back
// through TagFileReader: HandBrakeCLI makes
// an .m4v from an ffmpeg source with an English mono and a French 5.1 track (the
// French one made twice, 5.1 and stereo, as a device preset does), three subtitle
// tracks of which the second is burned in, and named chapters.
#include "PipelineTagWriter.h"

#include "MDI_TvShow.h"
#include "TagFileReader.h"

#include "MDB_Utility.h"
#include "mediatest.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

namespace kt = kelvane::test;

std::string handBrakeEpisode() {
    return kt::fixture(
        "episode_handbrake.m4v",
        "d=$(mktemp -d) && "
        "printf '1\\n00:00:00,200 --> 00:00:01,000\\nHello\\n\\n2\\n00:00:01,200 --> 00:00:02,500\\nWorld\\n' > $d/a.srt && "
        "printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=1500\\ntitle=Opening\\n"
        "[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=1500\\nEND=3000\\ntitle=Ending\\n' > $d/ch.txt && "
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
        "-f lavfi -i sine=frequency=440:duration=3 -f lavfi -i sine=frequency=660:duration=3 "
        "-i $d/a.srt -i $d/a.srt -i $d/a.srt -i $d/ch.txt "
        "-map 0:v -map 1:a -map 2:a -map 3 -map 4 -map 5 -map_metadata 6 -map_chapters 6 "
        "-c:v libx264 -preset ultrafast -c:a aac -ac:a:0 1 -filter:a:1 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' "
        "-c:s srt -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:s:0 language=eng "
        "-metadata:s:s:1 language=fra -metadata:s:s:2 language=deu $d/src.mkv && "
        "HandBrakeCLI -i $d/src.mkv -o {out} -f av_mp4 -e x264 --x264-preset ultrafast -q 30 "
        "-a 1,2,2 -E av_aac,av_aac,av_aac -6 mono,5point1,stereo -s 1,2,3 --subtitle-burned=2 --markers "
        "> $d/hb.log 2>&1; s=$?; rm -rf $d; exit $s");
}

std::shared_ptr<AudioTrack> audio(qint64 number, const char* name, const char* code, bool include, bool duplicate) {
    auto t = std::make_shared<AudioTrack>();
    t->setOrigIndex(number);
    t->setName(name);
    t->setIsoType("iso639-2");
    t->setIsoName(code);
    t->setInclude(include);
    t->setDuplicate(duplicate);
    return t;
}

std::shared_ptr<SubtitleTrack> subtitle(qint64 number, const char* name, const char* code, bool include, bool burn) {
    auto t = std::make_shared<SubtitleTrack>();
    t->setOrigIndex(number);
    t->setName(name);
    t->setIsoType("iso639-2");
    t->setIsoName(code);
    t->setType("(Text)(SRT)");
    t->setInclude(include);
    t->setBurn(burn);
    return t;
}

// The title as the scan of the fixture's source reads, with the user's choices: a
// Spanish track left out, the French track made twice, the French subtitles burned
// and the Spanish ones left out.
std::shared_ptr<Title> scannedTitle() {
    auto title = std::make_shared<Title>();
    title->setID(1);
    title->setDuration("00:00:03");
    title->setSize("320x240");
    title->setCodec("h264");
    title->setChapterMarkers({"Opening", "Ending"});
    title->setAudioTracks({audio(1, "English", "eng", true, false), audio(3, "Español", "spa", false, false),
                           audio(2, "Français", "fra", true, true)});
    title->setSubtitleTracks(
        {subtitle(1, "English subs", "eng", true, false), subtitle(2, "Sous-titres", "fra", true, true),
         subtitle(4, "Subtítulos", "spa", false, false), subtitle(3, "Deutsch", "deu", true, false)});
    return title;
}

class PipelineTagWriterTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
        file = QString::fromStdString(kt::scratchCopy(handBrakeEpisode(), "White Rabbit.m4v"));
    }

    void fill(MDI_TvShow& item) {
        item.setName("White Rabbit");
        item.setOutPath(file);
        item.AddTitle(scannedTitle());
        item.setTag("White Rabbit", tag::name);
        item.setTag("Lost", tag::tvShow);
        item.setTag("1", tag::tvSeason);
        item.setTag("5", tag::tvEpisode);
        item.setTag("Drama", tag::genre);
        item.setTag("2004-10-20", tag::releaseDate);
        item.setTag("Jack is haunted.", tag::longDescription);
        item.setTag("Kevin Hooks", tag::director);
        item.setTag("NO", tag::hdVideo);
        ASSERT_TRUE(item.setArtworkFromPath(QString::fromStdString(kt::media::coverPng())));
        MDI_Media::ExtraTags extras;
        extras.setObject("ABC Studios", "Studio");
        item.setExtraTags(extras);
    }

    // Every stream's type and language as ffprobe reads them.
    static std::string languages(const QString& path) {
        return kt::tool("ffprobe -v error -show_entries stream=codec_type:stream_tags=language -of csv=p=0 " +
                        kt::quote(path.toStdString()));
    }
    // The names of the audio and text tracks as MediaInfo reads them: the track's own
    // name box after the handler's name.
    static std::string trackNames(const QString& path) {
        return kt::tool("mediainfo --Inform='Audio;%Title%\\n' " + kt::quote(path.toStdString()) +
                        " && mediainfo --Inform='Text;%Title%\\n' " + kt::quote(path.toStdString()));
    }

    QString file;
};

TEST_F(PipelineTagWriterTest, TagsTrackNamesAndLanguagesGoIntoTheFileAndComeBack) {
    set("Append Audio", true);
    const std::string media = "-map 0:V -map 0:a -map 0:s -map 0:d";  // all but the cover art
    const std::string before = kt::streamHash(file.toStdString(), media);

    MDI_TvShow item;
    fill(item);
    PipelineTagWriter::write(item, true);
    EXPECT_EQ(item.status(), 13);
    EXPECT_EQ(item.warnings(), "");
    // The extra tags went in with the write and are apart again.
    EXPECT_FALSE(item.getMetadata().getTag("Studio"));
    EXPECT_EQ(item.extraTags().value("Studio"), "ABC Studios");

    // Every stream's media is as HandBrake wrote it.
    EXPECT_EQ(kt::streamHash(file.toStdString(), media), before);

    // Burned subtitles have no track: the second subtitle track of the file is the
    // fourth of the title. The French track made twice names both of its tracks, each
    // with its own channel layout; the Spanish audio track was left out.
    EXPECT_EQ(languages(file),
              "video,und\n"
              "audio,eng\naudio,fra\naudio,fra\n"
              "subtitle,eng\nsubtitle,deu\n"
              "data,eng\n"
              "video\n");  // the chapter track, then the cover art
    EXPECT_EQ(trackNames(file),
              "Mono / English (1.0 ch)\nSurround / Français (5.1 ch)\nStereo / Français (2.0 ch)\n\n"
              "English subs\nDeutsch\n\n");
    EXPECT_EQ(kt::chapters(file.toStdString()).find("Opening") != std::string::npos, true);

    const std::vector<std::string> tags = kt::atomicParsleyTags(file.toStdString());
    const auto has = [&](const std::string& line) { return std::find(tags.begin(), tags.end(), line) != tags.end(); };
    EXPECT_TRUE(has("Atom \"©nam\" contains: White Rabbit"));
    EXPECT_TRUE(has("Atom \"tvsh\" contains: Lost"));
    EXPECT_TRUE(has("Atom \"tvsn\" contains: 1"));
    EXPECT_TRUE(has("Atom \"tves\" contains: 5"));
    EXPECT_TRUE(has("Atom \"©gen\" contains: Drama"));
    EXPECT_TRUE(has("Atom \"stik\" contains: TV Show"));
    EXPECT_TRUE(has("Atom \"covr\" contains: 1 piece of artwork"));
    const std::vector<kt::Bytes> art = kt::extractedArtwork(file.toStdString());
    ASSERT_EQ(art.size(), 1u);
    EXPECT_FALSE(
        QImage::fromData(QByteArray(reinterpret_cast<const char*>(art[0].data()), qsizetype(art[0].size()))).isNull());

    // The read brings the same values back.
    MDI_TvShow back;
    back.setName("White Rabbit");
    back.setOutPath(file);
    back.setReadMetadata(true);
    TagFileReader::read(back, true);
    EXPECT_EQ(back.status(), 3);
    EXPECT_FALSE(back.readMetadata());
    for (const char* key :
         {"Name", "TV Show", "TV Season", "TV Episode #", "Genre", "Release Date", "Long Description", "Director"})
        EXPECT_EQ(back.getMetadata().getTag(key), item.getMetadata().getTag(key)) << key;
    EXPECT_EQ(back.extraTags().value("Studio"), "ABC Studios");
    EXPECT_EQ(back.getMetadata().mediaKind(), 10);
    EXPECT_EQ(back.getMetadata().hdVideo(), 0);
    EXPECT_EQ(back.ratingCode(), back.getMetadata().getTag("Rating").value_or(""));
    // The cover art is offered as a local thumbnail and is the current artwork.
    ASSERT_TRUE(back.hasPoster());
    EXPECT_EQ(back.getPoster().size(), item.getPoster().size());
    const QUrl png = QUrl::fromLocalFile(tempDir + "/White Rabbit.png");
    EXPECT_EQ(back.getThumbnails(), QList<QUrl>{png});
    EXPECT_EQ(back.getMetadata().artworkFullsizeURLs().value(0), png);
    EXPECT_EQ(back.getArtworkIndex(), 0);

    // Read again: the picture is in the temporary folder already and is not offered twice.
    TagFileReader::read(back, true);
    EXPECT_EQ(back.getThumbnails(), QList<QUrl>{png});
    EXPECT_EQ(back.getArtworkIndex(), 0);
}

// A title with fewer chosen tracks than the file has: the file's tracks beyond them
// keep their names and languages.
TEST_F(PipelineTagWriterTest, FileTracksBeyondTheTitlesTracksStayAsTheyAre) {
    const QStringList before = QString::fromStdString(trackNames(file)).split('\n');
    const std::string languagesBefore = languages(file);
    MDI_TvShow item;
    item.setOutPath(file);
    auto title = std::make_shared<Title>();
    title->setAudioTracks({audio(1, "Only", "eng", true, false), audio(2, "Left out", "fra", false, true)});
    title->setSubtitleTracks({subtitle(1, "Burned", "fra", true, true), subtitle(2, "First", "eng", true, false)});
    item.AddTitle(title);
    PipelineTagWriter::write(item, true);
    EXPECT_EQ(item.status(), 13);
    const QStringList after = QString::fromStdString(trackNames(file)).split('\n');
    ASSERT_EQ(after.size(), before.size()) << trackNames(file);
    ASSERT_GE(after.size(), 6);
    EXPECT_EQ(after[0], "Mono / Only");
    EXPECT_EQ(after.mid(1, 3), before.mid(1, 3));
    EXPECT_EQ(after[4], "First");
    EXPECT_EQ(after.mid(5), before.mid(5));
    EXPECT_EQ(languages(file), languagesBefore);
}

TEST_F(PipelineTagWriterTest, WithoutTitlesOnlyTheTagsChange) {
    const std::string namesBefore = trackNames(file) + languages(file);
    MDI_TvShow item;
    item.setOutPath(file);
    item.setTag("Retagged", tag::name);
    PipelineTagWriter::write(item, false);
    EXPECT_EQ(item.status(), 13);
    EXPECT_EQ(trackNames(file) + languages(file), namesBefore);
    const std::vector<std::string> tags = kt::atomicParsleyTags(file.toStdString());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "Atom \"©nam\" contains: Retagged"), tags.end());
}

TEST_F(PipelineTagWriterTest, ANameFromTheWebNeverNamesAFileOutsideTheTemporaryFolder) {
    MDI_TvShow writer;
    fill(writer);
    PipelineTagWriter::write(writer, true);
    ASSERT_EQ(writer.status(), 13);
    for (const char* name : {"Face/Off", "../escape", "..", ""}) {
        MDI_TvShow item;
        item.setName(name);
        item.setOutPath(file);
        TagFileReader::read(item, true);
        EXPECT_EQ(item.status(), 3) << name;
        ASSERT_EQ(item.getThumbnails().size(), 1) << name;
        const QFileInfo copy(item.getThumbnails().first().toLocalFile());
        EXPECT_EQ(copy.absolutePath(), QFileInfo(tempDir).absoluteFilePath()) << name;
        EXPECT_TRUE(copy.exists()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(path("escape.png")));
    EXPECT_TRUE(QFileInfo::exists(tempDir + "/Face-Off.png"));
    // A name that is no file name falls back on the output file's name.
    EXPECT_TRUE(QFileInfo::exists(tempDir + "/White Rabbit.png"));
}

TEST_F(PipelineTagWriterTest, AFileThatCannotBeOpenedStaysAsItWas) {
    const QByteArray original = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QString text = path("notes.m4v");
    const QString cut = path("cut.m4v");
    const QString folder = path("folder.m4v");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie\n");
        QFile c(cut);
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write(original.left(original.size() / 2));
    }
    QDir().mkpath(folder);
    const bool immutable = kt::run("chattr +i " + kt::quote(file.toStdString())).status == 0;

    struct Case {
        QString path;
        bool exists;
    };
    std::vector<Case> cases = {{path("missing.m4v"), false}, {"", false}, {text, true}, {cut, true}, {folder, true}};
    if (immutable) cases.push_back({file, true});
    for (const Case& c : cases) {
        QByteArray before;
        if (QFileInfo(c.path).isFile()) {
            QFile f(c.path);
            f.open(QIODevice::ReadOnly);
            before = f.readAll();
        }
        MDI_TvShow item;
        fill(item);
        item.setOutPath(c.path);
        PipelineTagWriter::write(item, true);
        EXPECT_EQ(item.status(), 0) << c.path.toStdString();
        EXPECT_EQ(item.warnings(), PipelineTagWriter::writeFailure) << c.path.toStdString();
        EXPECT_EQ(QFileInfo::exists(c.path), c.exists) << c.path.toStdString();
        if (QFileInfo(c.path).isFile()) {
            QFile f(c.path);
            f.open(QIODevice::ReadOnly);
            EXPECT_EQ(f.readAll(), before) << c.path.toStdString();
        }
        // The extra tags are kept apart also after a failed write.
        EXPECT_FALSE(item.getMetadata().getTag("Studio"));

        MDI_TvShow reader;
        reader.setOutPath(c.path);
        reader.setReadMetadata(true);
        TagFileReader::read(reader, true);
        if (c.path == file) continue;  // a file that cannot be written can still be read
        EXPECT_EQ(reader.status(), 0) << c.path.toStdString();
        EXPECT_EQ(reader.warnings(), TagFileReader::readFailure) << c.path.toStdString();
        EXPECT_FALSE(reader.readMetadata());
    }
    if (immutable) {
        kt::run("chattr -i " + kt::quote(file.toStdString()));
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), original);
    }
}

}  // namespace
