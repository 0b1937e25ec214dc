// The scan report: the text report of older transcoders (transcripts in its layout),
// the JSON title set of the installed HandBrakeCLI (made by hand, with the noise its
// standard output carries), and real scans of an ffmpeg-made file and of a text file.
#include "ScanReport.h"

#include "MDI_TvShow.h"

#include "handbrake.h"
#include "mediatest.h"

#include <QFile>

#include <random>

namespace {

namespace kt = kelvane::test;

// Everything the scan put into an item, one line per title and track.
QString describeItem(const MDI_Media& item) {
    QStringList lines;
    lines << QStringLiteral("source %1 status %2 decomb %3 detelecine %4")
                 .arg(item.sourceType())
                 .arg(item.status())
                 .arg(item.decomb())
                 .arg(item.detelecine());
    // Titles and tracks are printed in the order the item holds them, so comparing the text also
    // checks the sorting: a native track moved to the front shows up as a changed line order.
    for (const auto& t : item.getTitles()) {
        // Each arg call fills the lowest-numbered markers still left, so the calls must follow the
        // numbers: the ID takes %1, the streaming flag %2, the eight strings %3 to %10 and combing
        // %11. A new field needs its marker and its argument at the same place in the sequence.
        lines << QStringLiteral(
                     "title %1 streaming %2 [%3] codec [%4] container [%5] duration [%6] size [%7] "
                     "par [%8] dar [%9] fps [%10] combing %11")
                     .arg(t->ID())
                     .arg(t->isStreaming())
                     .arg(t->stream(), t->codec(), t->container(), t->duration(), t->size(), t->pixelAspect(),
                          t->displayAspect(), t->FPS())
                     .arg(t->combing());
        // The names are joined with a bar because a chapter name can itself hold a comma, as "Act
        // 1, Part 2" does; a comma here would make one chapter look like two.
        lines << QStringLiteral("  markers %1 [%2]").arg(t->includeMarkers()).arg(t->chapterMarkers().join("|"));
        for (const auto& a : t->audioTracks())
            lines << QStringLiteral("  audio %1 [%2] [%3] [%4] [%5] [%6] [%7] [%8] include %9 native %10")
                         .arg(a->origIndex())
                         .arg(a->name(), a->codec(), a->channels(), a->isoType(), a->isoName(), a->freq(), a->bps())
                         .arg(a->include())
                         .arg(a->native());
        for (const auto& s : t->subtitleTracks())
            lines << QStringLiteral("  subtitle %1 [%2] [%3] [%4] [%5] include %6 native %7")
                         .arg(s->origIndex())
                         .arg(s->name(), s->isoType(), s->isoName(), s->type())
                         .arg(s->include())
                         .arg(s->native());
    }
    // The last line gets no line end, so the expected texts end without one too, and a caller that
    // splits the result finds the last track, or the markers line of a title without tracks, at
    // the end of the list.
    return lines.join(QLatin1Char('\n'));
}

// A DVD's report in the text layout: the main title is combed; a second title has a
// stream path, an empty chapter list and an empty subtitle list.
const char* const dvdReport =
    "[10:00:00] hb_scan: path=/media/SHOW, title_index=0\n"
    "libdvdnav: DVD disk reports itself with Region mask 0x00fe0000. Regions: 1\n"
    "[10:00:01] scan: BD has 0 titles\n"
    "+ title 1:\n"
    "  + vts 1, ttn 1, cells 0->7 (1234567 blocks)\n"
    "  + codec: mpeg2video\n"
    "  + container: dvd\n"
    "  + duration: 00:44:10\n"
    "  + size: 720x480, pixel aspect: 32/27, display aspect: 1.78, 29.970 fps\n"
    "  + autocrop: 0/0/8/8\n"
    "  + chapters:\n"
    "    + 1: Previously\n"
    "    + 2: Act 1, Part 2\n"
    "  + audio tracks:\n"
    "    + 1, English (AC3) (5.1 ch) (iso639-2: eng), 48000Hz, 448000bps\n"
    "    + 2, Francais (AC3) (2.0 ch) (iso639-2: fra)\n"
    "  + subtitle tracks:\n"
    "    + 1, English (iso639-2: eng) (Bitmap)(VOBSUB)\n"
    "    + 2, English (iso639-2: eng) (Text)(SSA)\n"
    "  + combing detected, may be interlaced or telecined\n"
    "+ title 12:\n"
    "  + stream: /media/SHOW/extra file.m2ts\n"
    "  + codec: h264\n"
    "  + container: mpegts\n"
    "  + duration: 00:02:00\n"
    "  + size: 1920x1080, pixel aspect: 1/1, display aspect: 1.78, 23.976 FPS\n"
    "  + chapters:\n"
    "  + audio tracks:\n"
    "    + 1, Deutsch (AAC) (2.0 ch) (iso639-2: deu), 48000Hz, 160000bps\n"
    "  + subtitle tracks:\n"
    "HandBrake has exited.\n";

// The frame rate keeps the blank that stood before "fps", hence "29.970 " here, while the JSON
// form gives it without one. An audio line that stops after the language leaves rate and bit rate
// empty. Title 12 has an empty chapter list, so its markers are off although the setting is on,
// and its stream line makes it a streaming title. The native flags follow the en-US region of the
// fixture: English tracks have 1, the French and German ones 0.
const char* const dvdExpected =
    "source 2 status 3 decomb 1 detelecine 1\n"
    "title 1 streaming 0 [] codec [mpeg2video] container [dvd] duration [00:44:10] size [720x480] par [32/27] "
    "dar [1.78] fps [29.970 ] combing 1\n"
    "  markers 1 [Previously|Act 1, Part 2]\n"
    "  audio 1 [English] [AC3] [5.1 ch] [iso639-2] [eng] [48000Hz] [448000bps] include 1 native 1\n"
    "  audio 2 [Francais] [AC3] [2.0 ch] [iso639-2] [fra] [] [] include 1 native 0\n"
    "  subtitle 1 [English] [iso639-2] [eng] [(Bitmap)(VOBSUB)] include 1 native 1\n"
    "  subtitle 2 [English] [iso639-2] [eng] [(Text)(SSA)] include 1 native 1\n"
    "title 12 streaming 1 [/media/SHOW/extra file.m2ts] codec [h264] container [mpegts] duration [00:02:00] "
    "size [1920x1080] par [1/1] dar [1.78] fps [23.976 ] combing 0\n"
    "  markers 0 []\n"
    "  audio 1 [Deutsch] [AAC] [2.0 ch] [iso639-2] [deu] [48000Hz] [160000bps] include 1 native 0";

// Fixes the settings that the expected texts depend on: the region decides which tracks count as
// native, and the chapter setting lets a title that has chapters include its markers. A test that
// needs another region sets it again in its own body, before it decodes.
class ScanReportTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        set("Language Region", "en-US");
        set("Chapter Markers", true);
    }
};

TEST_F(ScanReportTest, TextReportGivesTitlesTracksAndChaptersWhateverTheLineEnds) {
    // The same report with "\n", "\r\n" and "\r" line ends, and with the transcoder's
    // progress line rewritten with "\r" in front of the titles.
    const QString report = QString::fromLatin1(dvdReport);
    // Each variant is changed in a copy, because replace edits the string in place. The last one
    // mixes three kinds of line end in one text, and its "Scanning title 1 of 2" must not be taken
    // for the start of a title.
    const QString variants[] = {
        report,
        QString(report).replace("\n", "\r\n"),
        QString(report).replace("\n", "\r"),
        QString(report).replace("+ title 1:", "Scanning title 1 of 2, 50.00 %\rScanning title 2 of 2\r\n+ title 1:"),
    };
    for (const QString& text : variants) {
        // Each text gets a new item, so nothing left from one report can pass for the result of
        // the next.
        MDI_TvShow item;
        EXPECT_TRUE(ScanReport::decodeScanString(text, item));
        EXPECT_EQ(describeItem(item), dvdExpected) << text.left(40).toStdString();
        EXPECT_EQ(item.warnings(), "");
    }
}

TEST_F(ScanReportTest, SourceKindAndCombingOfTheMainTitleOnly) {
    const QString title = "+ title 1:\n  + codec: h264\n";
    // The combing line comes straight after a subtitle heading with no tracks under it, so it has
    // to be read as a line of the title and not as an entry of the list.
    const QString combed = "+ title 2:\n  + subtitle tracks:\n  + combing detected, may be interlaced or telecined\n";
    struct Case {
        QString report;
        qint32 source;
        bool filters;
    };
    // Source 2 is expected when the DVD line is present, even beside a BD line that counts 3
    // titles; 3 when the BD line stands alone, here in lower case; 1 when there is neither. The
    // main title is the one listed first, not the one with the lowest number: title 2 in front of
    // title 1 switches both filters on, and behind it leaves both off.
    const Case cases[] = {
        {"libdvdnav: DVD disk reports x\nscan: BD has 3 titles\n" + title, 2, false},
        {"scan: bd has 3 titles\n" + title, 3, false},
        {title, 1, false},
        // Combing of the second title leaves the filters off; of the main title, on.
        {title + combed, 1, false},
        {combed + title, 1, true},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        EXPECT_TRUE(ScanReport::decodeScanString(c.report, item));
        EXPECT_EQ(item.sourceType(), c.source) << c.report.toStdString();
        EXPECT_EQ(item.decomb(), c.filters) << c.report.toStdString();
        EXPECT_EQ(item.detelecine(), c.filters) << c.report.toStdString();
    }
}

TEST_F(ScanReportTest, AReportWithoutATitleFails) {
    // "No title found." fails even when titles are listed; a report without any title,
    // or a JSON title set that is empty or damaged, fails in the same way.
    const char* const jsonEmpty = "Version: {}\nJSON Title Set: {\n \"MainFeature\": -1,\n \"TitleList\": []\n}\n";
    // The text stops inside the first title, so its brackets never close. Index 1 can be made out,
    // but half a title set must give no title.
    const char* const jsonDamaged = "JSON Title Set: {\n \"TitleList\": [ {\"Index\": 1, \"Type\": 3\n";
    struct Case {
        const char* out;
        const char* err;
    };
    // Text reports are passed as standard error and JSON as standard output. "+ titles: none" and
    // "+title 1:" come close to a title line without being one, and the last title list is not
    // empty but holds no object that could be a title.
    const Case cases[] = {
        {"", "[10:00] scan thread found 0 valid title(s)\nNo title found.\nHandBrake has exited.\n"},
        {"", "+ title 1:\n  + codec: h264\nNo title found.\n"},
        {"", "No title found."},
        {"", ""},
        {"", "unknown option (--use-opencl)\nHandBrake has exited.\n"},
        {"", "+ titles: none\n+title 1:\n"},
        {jsonEmpty, "HandBrake has exited.\n"},
        {jsonDamaged, ""},
        {"JSON Title Set: ", ""},
        {"JSON Title Set: {\"TitleList\": [1, \"two\", null]}", ""},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        // The path has to be in the item before decoding, since the warning for a failed scan is
        // made from it.
        item.setInPath("/videos/Show s01e02.mkv");
        EXPECT_FALSE(ScanReport::decodeScan(QString::fromUtf8(c.out), QString::fromUtf8(c.err), item))
            << c.out << c.err;
        EXPECT_EQ(item.status(), 0) << c.out << c.err;
        EXPECT_EQ(item.warnings(), ScanReport::noTitleWarning("/videos/Show s01e02.mkv"));
        EXPECT_TRUE(item.getTitles().isEmpty());
    }
}

TEST_F(ScanReportTest, AReportThatEndsInsideAListKeepsWhatItRead) {
    struct Case {
        QString cut;  // the report is cut just before this text
        QString expected;
    };
    // Each cut falls before the second entry of a list, so exactly one entry has been read. The
    // description prints markers, then audio, then subtitles, which puts the entry in question on
    // the last line: a report cut inside the chapters has no tracks yet, so its markers line comes
    // last.
    const Case cases[] = {
        {"    + 2: Act", "  markers 1 [Previously]"},
        {"    + 2, Francais",
         "  audio 1 [English] [AC3] [5.1 ch] [iso639-2] [eng] [48000Hz] [448000bps] include 1 native 1"},
        {"    + 2, English (iso639-2: eng) (Text)",
         "  subtitle 1 [English] [iso639-2] [eng] [(Bitmap)(VOBSUB)] include 1 native 1"},
    };
    const QString report = QString::fromLatin1(dvdReport);
    for (const Case& c : cases) {
        MDI_TvShow item;
        // The cut text must occur in the report. Otherwise indexOf gives -1, left then returns the
        // whole report, and the title count below fails with 2 instead of 1.
        EXPECT_TRUE(ScanReport::decodeScanString(report.left(report.indexOf(c.cut)), item));
        ASSERT_EQ(item.getTitles().size(), 1);
        const QStringList lines = describeItem(item).split('\n');
        EXPECT_EQ(lines.last(), c.expected);
    }
}

// Standard output of a JSON scan: the version object, a library's banner without a line
// end, progress objects, then the title set (braces and quotes inside strings).
const char* const jsonOut = R"(Version: {
    "Name": "HandBrake", "VersionString": "1.6.1"
}
libdvdread: Encrypted DVD support unavailable.**********
**  No css library available.  **
Progress: {"Scanning": {"Title": 1, "TitleCount": 2}, "State": "SCANNING"}
JSON Title Set: {
    "MainFeature": 1,
    "TitleList": [
        {
            "Index": 1, "Type": 0, "Path": "/media/SHOW", "Name": "odd } { \" name",
            "VideoCodec": "mpeg2", "Container": "mpeg",
            "Duration": {"Hours": 1, "Minutes": 2, "Seconds": 3, "Ticks": 335070000},
            "Geometry": {"Width": 720, "Height": 480, "PAR": {"Num": 32, "Den": 27}},
            "FrameRate": {"Num": 27000000, "Den": 900900},
            "InterlaceDetected": true,
            "ChapterList": [{"Name": "Intro"}, {"Name": "Act 1, Part 2"}],
            "AudioList": [
                {"TrackNumber": 1, "LanguageCode": "deu", "Language": "Deutsch", "CodecName": "ac3",
                 "ChannelLayoutName": "5.1", "SampleRate": 48000, "BitRate": 448000},
                {"TrackNumber": 2, "LanguageCode": "fra", "Language": "Francais", "CodecName": "aac",
                 "ChannelLayoutName": "stereo", "SampleRate": 44100, "BitRate": 1}
            ],
            "SubtitleList": [
                {"TrackNumber": 1, "LanguageCode": "eng", "Language": "English [UTF-8]", "Format": "text",
                 "SourceName": "UTF-8"},
                {"TrackNumber": 2, "LanguageCode": "fre", "Language": "Francais", "Format": "bitmap",
                 "SourceName": "VOBSUB"},
                {"TrackNumber": 3, "LanguageCode": "", "Language": "Unknown", "Format": "bitmap"}
            ]
        },
        {
            "Index": 7, "Type": 0, "Path": "/media/SHOW", "VideoCodec": "mpeg2",
            "Duration": {"Hours": 0, "Minutes": 0, "Seconds": 30},
            "Geometry": {"Width": 720, "Height": 576, "PAR": {"Num": 0, "Den": 0}},
            "FrameRate": {"Num": 25, "Den": 0},
            "ChapterList": [], "AudioList": [{"LanguageCode": "xx9", "Language": "Klingon [AC3]"}]
        }
    ]
}
HandBrake has exited.
)";

// Track names follow the language code and not the scan's own wording: "deu" prints as German
// although the scan says Deutsch. A code that is not known, "xx9", keeps the scan's name without
// the part in square brackets, and an empty code becomes "und", Undetermined.
TEST_F(ScanReportTest, JsonTitleSetGivesTitlesTracksAndChapters) {
    // A French user: the native tracks come first, whichever code (B or T) names French.
    set("Language Region", "fr-FR");
    set("Default Native", true);
    MDI_TvShow item;
    // Standard error offers a title 99 in the text layout. It must not appear in the result,
    // because a title set on standard output takes precedence over the text report.
    EXPECT_TRUE(ScanReport::decodeScan(QString::fromUtf8(jsonOut), "+ title 99:\n  + codec: ignored\n", item));
    // The display aspect is computed: 720/480 x 32/27 = 1.778, shown as 1.78. The frame rate is
    // 27000000/900900 = 29.970. Title 7 has zero denominators, so both fields stay empty instead
    // of dividing by zero. A bit rate of 1 is left out, while 448000 is shown. Native tracks move
    // to the front and the others keep their order, so the subtitles come as 2, 1, 3. The audio
    // track without a number is given 1.
    EXPECT_EQ(describeItem(item),
              "source 2 status 3 decomb 1 detelecine 1\n"
              "title 1 streaming 0 [] codec [mpeg2] container [mpeg] duration [01:02:03] size [720x480] par [32/27] "
              "dar [1.78] fps [29.970] combing 1\n"
              "  markers 1 [Intro|Act 1, Part 2]\n"
              "  audio 2 [French] [aac] [stereo] [iso639-2] [fra] [44100Hz] [] include 1 native 1\n"
              "  audio 1 [German] [ac3] [5.1] [iso639-2] [deu] [48000Hz] [448000bps] include 1 native 0\n"
              "  subtitle 2 [French] [iso639-2] [fre] [(Bitmap)(VOBSUB)] include 1 native 1\n"
              "  subtitle 1 [English] [iso639-2] [eng] [(Text)(UTF-8)] include 1 native 0\n"
              "  subtitle 3 [Undetermined] [iso639-2] [und] [(Bitmap)] include 1 native 0\n"
              "title 7 streaming 0 [] codec [mpeg2] container [] duration [00:00:30] size [720x576] par [0/0] "
              "dar [] fps [] combing 0\n"
              "  markers 0 []\n"
              "  audio 1 [Klingon] [] [] [iso639-2] [xx9] [] [] include 1 native 0");
}

TEST_F(ScanReportTest, DamagedReportsNeverCrash) {
    // Reports are outside input: cut, overwritten or repeated pieces of both forms give
    // either titles or the no-title failure, and nothing else. A fixed seed and count.
    std::mt19937 random(20261215);
    // Even rounds damage the text report and odd rounds the JSON, 750 of each. The C++ standard
    // fixes the generator's sequence, and the numbers are reduced with % instead of a library
    // distribution, whose results may differ between implementations, so a failing round can be
    // repeated.
    const QString texts[] = {QString::fromLatin1(dvdReport), QString::fromUtf8(jsonOut)};
    const QString noise = QStringLiteral("+(),:{}[]\"\\\r\n 0123456789-xé");
    for (int round = 0; round < 1500; ++round) {
        QString text = texts[round % 2];
        const int edits = 1 + int(random() % 8);
        // An edit can leave the text empty, for example a truncation at position 0. The loop then
        // stops, because the remainders below divide by the size of the text.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const qsizetype at = qsizetype(random() % quint32(text.size()));
            // The four edits cut off the end, overwrite one character with one that matters to
            // either layout, remove up to 39 characters, or repeat up to 60 characters from
            // anywhere in the text at the chosen position. remove and mid stop at the end of the
            // text, so the lengths need no limit here.
            switch (random() % 4) {
            case 0: text.truncate(at); break;
            case 1: text[at] = noise[qsizetype(random() % quint32(noise.size()))]; break;
            case 2: text.remove(at, qsizetype(random() % 40)); break;
            case 3: text.insert(at, text.mid(qsizetype(random() % quint32(text.size())), 60)); break;
            }
        }
        MDI_TvShow item;
        const bool json = round % 2 == 1;
        // The damaged text goes in on the side where its layout belongs, with the other side
        // empty, so one form cannot stand in for the other.
        const bool read = ScanReport::decodeScan(json ? text : QString(), json ? QString() : text, item);
        // Whether a damaged report still yields a title is left open; what must hold is that the
        // return value, the title list and the status agree.
        EXPECT_EQ(read, !item.getTitles().isEmpty());
        EXPECT_EQ(item.status(), read ? 3 : 0);
    }
}

class ScanReportHandBrake : public ScanReportTest {
protected:
    void SetUp() override {
        ScanReportTest::SetUp();
        // Skipping in SetUp keeps the test body from running, so a machine without the transcoder
        // reports these tests as skipped and not as failed.
        if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    }
};

TEST_F(ScanReportHandBrake, FileWithTwoAudioTracksSubtitlesAndNamedChapters) {
    const QString source = QString::fromStdString(handbrake::source());
    // Both title numbers must lead to the same result, a single title 1, so the expected text is
    // shared and the number is printed only to tell a failure apart.
    for (qint64 number : {0, 1}) {
        const handbrake::Run scan = handbrake::run(ScanReport::scanArguments(source, number));
        ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
        MDI_TvShow item;
        ASSERT_TRUE(ScanReport::decodeScan(scan.out, scan.err, item)) << scan.out.toStdString();
        // A plain file is a streaming title whose stream is the source path itself, unlike the
        // disc titles above. Its display aspect is 1280/720 x 1/1 = 1.78, and the fixture's en-US
        // region makes the English tracks native.
        EXPECT_EQ(describeItem(item),
                  "source 1 status 3 decomb 0 detelecine 0\n"
                  "title 1 streaming 1 [" +
                      source +
                      "] codec [h264] container [matroska,webm] duration [00:00:03] "
                      "size [1280x720] par [1/1] dar [1.78] fps [25.000] combing 0\n"
                      "  markers 1 [Intro|Act 1, Part 2]\n"
                      "  audio 1 [English] [aac] [mono] [iso639-2] [eng] [44100Hz] [] include 1 native 1\n"
                      "  audio 2 [French] [aac] [mono] [iso639-2] [fra] [44100Hz] [] include 1 native 0\n"
                      "  subtitle 1 [English] [iso639-2] [eng] [(Text)(UTF-8)] include 1 native 1\n"
                      "  subtitle 2 [French] [iso639-2] [fra] [(Text)(UTF-8)] include 1 native 0")
            << number;
    }
}

TEST_F(ScanReportHandBrake, TextFileIsNoTitle) {
    const QString text = QString::fromStdString(kt::scratchPath("notes.txt"));
    kt::writeFile(text.toStdString(), std::string("Nothing to see here.\n"));
    const handbrake::Run scan = handbrake::run(ScanReport::scanArguments(text, 0));
    // The transcoder's exit status says so here, but the report is what decides.
    EXPECT_EQ(scan.status, 2);
    MDI_TvShow item;
    item.setInPath(text);
    // decodeScan is not given the exit status, so the failure has to come from the two outputs
    // alone. The warning then quotes just the last part of the path, without its folder.
    EXPECT_FALSE(ScanReport::decodeScan(scan.out, scan.err, item));
    EXPECT_EQ(item.status(), 0);
    // It names the file.
    EXPECT_EQ(item.warnings(),
              "No video title was found in \u201cnotes.txt\u201d: the file is damaged, of a kind the "
              "transcoder does not read, or holds no video.");
    EXPECT_TRUE(item.getTitles().isEmpty());
}

}  // namespace
