// The transcoder's command line of a media item: the order of the list, the device's
// words with the options the application sets itself taken out, the chapter-marker
// file, audio duplicates, subtitle burn and default, filters; and the list run by
// HandBrakeCLI on a scanned ffmpeg-made source, checked with ffprobe and the
// transcoder's own log.
#include "MDI_TvShow.h"
#include "ScanReport.h"

#include "MDB_Devices.h"
#include "handbrake.h"
#include "mediatest.h"
#include "toolOutput.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdlib>

namespace {

namespace kt = kelvane::test;

// A small, quick preset: x264 ultrafast into 320x180, one stereo AAC track per source
// track. Its "misc" template carries options the application sets itself.
QVariantMap testDevice(const QString& misc) {
    return {
        {"HD", false},
        {"width", 320},
        {"video encoder", "--encoder x264 --encoder-preset ultrafast --vb 300"},
        {"video framerate", "--rate 25 --pfr"},
        {"destination", "--format av_mp4"},
        {"picture", "--maxWidth 320 --maxHeight 180 --modulus 2"},
        {"misc", misc},
        {"audio encoder", "--audio-fallback av_aac"},
        {"audio track", "--audio % --aencoder av_aac --ab 64 --mixdown stereo"},
    };
}

std::shared_ptr<AudioTrack> argumentsAudio(qint64 number, const char* code, bool include) {
    auto t = std::make_shared<AudioTrack>();
    t->setOrigIndex(number);
    t->setName(code);
    t->setIsoType("iso639-2");
    t->setIsoName(code);
    t->setInclude(include);
    return t;
}

std::shared_ptr<SubtitleTrack> argumentsSubtitle(qint64 number, bool include, bool native, bool burn) {
    auto t = std::make_shared<SubtitleTrack>();
    t->setOrigIndex(number);
    t->setInclude(include);
    t->setNative(native);
    t->setBurn(burn);
    return t;
}

class CommandLine : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        set("Default Native", false);
        set("Native Framerate", false);
        QVariantMap store = MDB_Devices::defaultDevices();
        store.insert("Devices", store.value("Devices").toStringList() << "Test");
        store.insert("Test", testDevice("-o junk.mp4 --scan --align-av"));
        ASSERT_TRUE(MDB_Devices::createUserFile(store));
        out = path("Show.m4v");
    }

    // An item whose main title (number 3) has named chapters, two audio tracks of which
    // the second is left out, and one subtitle track.
    void fill(MDI_TvShow& item) {
        item.setInPath("/media/Show Source.mkv");
        auto title = std::make_shared<Title>();
        title->setID(3);
        title->setSize("1280x720");
        title->setChapterMarkers({"Intro", "Act 1, Part 2"});
        title->setIncludeMarkers(true);
        title->setAudioTracks(
            {argumentsAudio(2, "fra", true), argumentsAudio(1, "eng", false), argumentsAudio(4, "deu", true)});
        title->setSubtitleTracks({argumentsSubtitle(1, true, true, false)});
        item.AddTitle(title);
    }

    QString out;
};

TEST_F(CommandLine, WholeListInOrder) {
    MDI_TvShow item;
    fill(item);
    item.setDecomb(true);
    item.setDeblock(true);
    const QString marker = path("Show.markers.csv");
    // clang-format off
    EXPECT_EQ(item.getCmdArgs("Test", false, "/opt/HandBrakeCLI", out),
              (QStringList{"/opt/HandBrakeCLI", "--input", "/media/Show Source.mkv", "--output", out, "--title", "3",
                           "--encoder", "x264", "--encoder-preset", "ultrafast", "--vb", "300", "--rate", "25", "--pfr",
                           "--maxWidth", "320", "--maxHeight", "180", "--modulus", "2",
                           "--align-av", "--markers=" + marker, "--audio-fallback", "av_aac", "--audio", "2,4",
                           "--aencoder", "av_aac,av_aac", "--ab", "64,64", "--mixdown", "stereo,stereo",
                           "--subtitle", "1", "-5", "-7"}));
    // clang-format on
    // The device's string is kept whole; "-o" went out of the list with its value, and
    // "--format" with its own (the output's name gives the container).
    EXPECT_EQ(item.cmdArgs(),
              "--encoder x264 --encoder-preset ultrafast --vb 300 --rate 25 --pfr --format av_mp4 "
              "--maxWidth 320 --maxHeight 180 --modulus 2 -o junk.mp4 --scan --align-av");

    // The passthrough proxy video and the source's own frame rate.
    set("Native Framerate", true);
    const QStringList native = item.getCmdArgs("Test", false, "/opt/HandBrakeCLI", out);
    EXPECT_TRUE(native.contains("--vfr"));
    EXPECT_FALSE(native.contains("--rate"));
    const QStringList passThru = item.getCmdArgs("Test", true, "/opt/HandBrakeCLI", out);
    EXPECT_EQ(passThru.mid(7, 4), (QStringList{"--encoder", "x264", "--encoder-preset", "ultrafast"}));
    EXPECT_TRUE(passThru.contains("80"));
    EXPECT_FALSE(passThru.contains("-o"));
    EXPECT_FALSE(passThru.contains("junk.mp4"));

    // No list without a main title.
    MDI_TvShow empty;
    EXPECT_TRUE(empty.getCmdArgs("Test", false, "/opt/HandBrakeCLI", out).isEmpty());
}

TEST_F(CommandLine, ChapterMarkerFile) {
    MDI_TvShow item;
    fill(item);
    const QString marker = path("Show.markers.csv");
    EXPECT_EQ(item.getChapterMarkerCmdArgs("Test", out), QStringList{"--markers=" + marker});
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("1,Intro\n2,Act 1\\, Part 2\n"));
    file.close();

    // A name with line ends stays one line; names are written in UTF-8; a second write
    // replaces the file.
    item.getMainTitle()->setChapterMarkers({"Première\npartie", "Fin\r\n"});
    item.getChapterMarkerCmdArgs("Test", out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "1,Première partie\n2,Fin  \n");
    file.close();

    // Markers off, or a folder that cannot take the file: no markers, no file.
    const QString elsewhere = path("missing/Show.m4v");
    EXPECT_EQ(item.getChapterMarkerCmdArgs("Test", elsewhere), QStringList{"--no-markers"});
    EXPECT_FALSE(QFile::exists(path("missing")));
    item.getMainTitle()->setIncludeMarkers(false);
    QFile::remove(marker);
    EXPECT_EQ(item.getChapterMarkerCmdArgs("Test", out), QStringList{"--no-markers"});
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(CommandLine, AudioTracksMadeTwiceAreMarkedDuplicate) {
    MDI_TvShow item;
    fill(item);
    const auto tracks = item.getMainTitle()->audioTracks();
    tracks[1]->setDuplicate(true);  // left out: cleared
    EXPECT_EQ(
        item.getAudioCmdArgs("Apple TV HD"),
        (QStringList{"--audio-fallback", "av_aac", "--audio", "2,2,4,4", "--aencoder", "av_aac,av_aac,av_aac,av_aac",
                     "--ab", "160,384,160,384", "--mixdown", "stereo,5point1,stereo,5point1"}));
    EXPECT_TRUE(tracks[0]->duplicate());
    EXPECT_FALSE(tracks[1]->duplicate());
    EXPECT_TRUE(tracks[2]->duplicate());
    item.getAudioCmdArgs("Test");
    for (const auto& t : tracks) EXPECT_FALSE(t->duplicate());
}

TEST_F(CommandLine, SubtitleBurnAndDefault) {
    struct Case {
        const char* what;
        bool searchForeign, defaultNative;
        std::vector<std::shared_ptr<SubtitleTrack>> tracks;
        QStringList expected;
    };
    // clang-format off
    const Case cases[] = {
        {"none included", false, true, {argumentsSubtitle(1, false, true, false)}, {}},
        {"foreign-audio search only", true, false, {}, {"--subtitle", "scan"}},
        {"foreign-audio search and a track", true, false, {argumentsSubtitle(2, true, false, false)}, {"--subtitle", "scan,2"}},
        {"burned goes first", false, false,
         {argumentsSubtitle(1, true, false, false), argumentsSubtitle(2, true, false, true)},
         {"--subtitle", "2,1", "--subtitle-burned=1"}},
        {"native default", false, true,
         {argumentsSubtitle(3, true, false, false), argumentsSubtitle(2, true, true, false), argumentsSubtitle(1, true, true, false)},
         {"--subtitle", "3,2,1", "--subtitle-default=2"}},
        {"native default without the setting", false, false,
         {argumentsSubtitle(3, true, false, false), argumentsSubtitle(2, true, true, false)}, {"--subtitle", "3,2"}},
        {"burned and native default", false, true,
         {argumentsSubtitle(2, true, true, false), argumentsSubtitle(1, true, false, true)},
         {"--subtitle", "1,2", "--subtitle-burned=1", "--subtitle-default=2"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        set("Default Native", c.defaultNative);
        MDI_TvShow item;
        fill(item);
        item.setSearchForeign(c.searchForeign);
        item.getMainTitle()->setSubtitleTracks(QList(c.tracks.begin(), c.tracks.end()));
        EXPECT_EQ(item.getSubtitleCmdArgs("Test"), c.expected) << c.what;
    }
}

TEST_F(CommandLine, Filters) {
    struct Case {
        bool decomb, denoise, detelecine, deblock;
        QStringList expected;
    };
    const Case cases[] = {
        {false, false, false, false, {}},
        {true, false, false, true, {"-5", "-7"}},
        {true, true, true, true, {"-5", "-8", "-9", "-7"}},
        {false, true, true, false, {"-8", "-9"}},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        item.setDecomb(c.decomb);
        item.setDenoise(c.denoise);
        item.setDetelecine(c.detelecine);
        item.setDeblock(c.deblock);
        EXPECT_EQ(item.getFilterCmdArgs(), c.expected);
    }
}

// ---- With HandBrakeCLI --------------------------------------------------------------

class CommandLineHandBrake : public CommandLine {
protected:
    void SetUp() override {
        CommandLine::SetUp();
        if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
        // A French user who wants the native tracks first: the scan orders the French
        // audio and subtitle tracks before the English ones.
        set("Language Region", "fr-FR");
        set("Default Native", true);
        set("Chapter Markers", true);
        source = QString::fromStdString(handbrake::source());
        const handbrake::Run scan = handbrake::run(ScanReport::scanArguments(source, 0));
        item.setInPath(source);
        ASSERT_TRUE(ScanReport::decodeScan(scan.out, scan.err, item)) << scan.err.toStdString();
        program = QStandardPaths::findExecutable("HandBrakeCLI");
    }

    // Transcodes the item into a scratch folder; the transcoder's log is kept.
    QString transcode(const char* name) {
        const QString output = QString::fromStdString(kt::scratchPath(name));
        const QStringList arguments = item.getCmdArgs("Test", false, program, output);
        const handbrake::Run run = handbrake::run(arguments, true);
        EXPECT_EQ(run.status, 0) << arguments.join(' ').toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("unknown option")) << run.err.toStdString();
        log = run.err;
        return output;
    }

    static std::string probe(const QString& file, const char* entries) {
        return kt::tool(std::string("ffprobe -v error -show_entries ") + entries + " -of csv=p=0 " +
                        kt::quote(file.toStdString()));
    }

    // One frame at 1 s as 320x180 grey pixels.
    static std::string frameAtOneSecond(const QString& file) {
        const kt::CommandResult r = kt::run("ffmpeg -nostdin -v error -ss 1 -i " + kt::quote(file.toStdString()) +
                                            " -frames:v 1 -s 320x180 -f rawvideo -pix_fmt gray -");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // What the transcoder's job summary does with each subtitle track, in output order:
    // "<language> <what>" ("Francais Passthrough, Default", "English Render/Burn-in").
    QStringList subtitleJobs() const {
        QStringList jobs;
        static const QRegularExpression line(QStringLiteral("\\* subtitle track \\d+, (\\w+).*-> (.*)$"));
        for (const QString& text : log.split('\n'))
            if (const auto m = line.match(text); m.hasMatch()) jobs << m.captured(1) + ' ' + m.captured(2).trimmed();
        return jobs;
    }

    MDI_TvShow item;
    QString source, program, log;
};

TEST_F(CommandLineHandBrake, ChaptersAudioOrderAndDefaultSubtitle) {
    const QString output = transcode("Show.m4v");
    EXPECT_EQ(kt::tool("ffprobe -v error -show_entries chapter_tags=title -of default=nw=1:nk=1 " +
                       kt::quote(output.toStdString())),
              "Intro\nAct 1, Part 2\n");
    // French first, as the scan arranged them; the French subtitles are the default.
    EXPECT_EQ(probe(output, "stream=codec_type:stream_tags=language:stream_disposition=default"),
              "video,1,und\naudio,1,fra\naudio,0,eng\nsubtitle,1,fra\nsubtitle,0,eng\ndata,0,eng\n");
    EXPECT_EQ(subtitleJobs(), (QStringList{"Francais Passthrough, Default", "English Passthrough"}));
    EXPECT_EQ(QFile(MDI_Media::markerPath(output)).size(), qint64(std::string("1,Intro\n2,Act 1\\, Part 2\n").size()));
}

TEST_F(CommandLineHandBrake, BurnedSubtitleIsInThePictureAndNotAStream) {
    const QString plain = transcode("Plain.m4v");
    const auto title = item.getMainTitle();
    ASSERT_EQ(title->subtitleTrackIsoName(1), "eng");
    title->setSubtitleBurnState(1, true);
    const QString burned = transcode("Burned.m4v");

    // The English track is burned; the French one stays, and stays the default.
    EXPECT_EQ(probe(burned, "stream=codec_type:stream_tags=language"),
              "video,und\naudio,fra\naudio,eng\nsubtitle,fra\ndata,eng\n");
    EXPECT_EQ(subtitleJobs(), (QStringList{"English Render/Burn-in", "Francais Passthrough, Default"}));

    // The text shows in the picture: many pixels differ strongly from the plain encode.
    const std::string a = frameAtOneSecond(plain), b = frameAtOneSecond(burned);
    ASSERT_EQ(a.size(), 320u * 180u);
    ASSERT_EQ(b.size(), a.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 64) ++differing;
    EXPECT_GT(differing, 200u);
}

TEST_F(CommandLineHandBrake, FiltersAreAccepted) {
    item.setDecomb(true);
    item.setDenoise(true);
    item.setDetelecine(true);
    item.setDeblock(true);
    transcode("Filtered.m4v");
    for (const char* filter : {"+ Decomb", "+ Denoise (hqdn3d)", "+ Detelecine (pullup)", "+ Deblock"})
        EXPECT_TRUE(log.contains(filter)) << filter << "\n" << log.toStdString();
}

}  // namespace
