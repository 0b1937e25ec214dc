// The episode editor's edits reach the encoded file: an ffmpeg-made source (H.264
// 1280x720, English and French audio, English and French subtitles, two chapters) is
// scanned by HandBrakeCLI, edited in the editor as a user does (name, show, season,
// episode, genre, release day, credits, output name, the French audio left out, the
// English subtitles made German), run through the transcode driver, and the file is
// read back with AtomicParsley and ffprobe.
#include "../media/handbrake.h"
#include "EncoderController.h"
#include "EpisodeController.h"
#include "MetadataController.h"
#include "ScanReport.h"
#include "TrackTableModel.h"
#include "editorTestItems.h"
#include "eventLoop.h"
#include "toolOutput.h"
#include "ui_EpisodeController.h"
#include "uiTestSupport.h"

#include <MDB_Devices.h>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTableView>

#include <algorithm>

using namespace kelvane::uitest;
namespace kt = kelvane::test;

namespace {

// Counts finished runs so that the test has something to wait on. The encoder reaches it through a
// plain pointer, so it has to stay alive as long as it is set as the delegate.
struct RunEnd : EncodeStatusDelegate {
    int runs = 0;
    void encodeComplete() override { ++runs; }
};

// Prepares a fresh home in which a real encode can run. A missing tool skips the test from SetUp,
// so the body does not run, while TearDown still does; unsetting a variable that was never set
// does no harm.
class EditedEncode : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        for (const char* tool : {"HandBrakeCLI", "AtomicParsley", "ffprobe", "ffmpeg"})
            if (!kt::haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        QDir().mkpath(home + "/tmp");
        MDB_Defaults::setValue("Temp Directory", home + "/tmp");
        MDB_Defaults::setValue("Chapter Markers", true);
        MDB_Defaults::setValue("Add iTunes", false);
        QVariantMap store = MDB_Devices::defaultDevices();
        // A preset needs two entries in the store: its name in the "Devices" list and its settings
        // under that same name. The item below picks it by the name "Test".
        store.insert("Devices", store.value("Devices").toStringList() << "Test");
        store.insert("Test", handbrake::quickDevice());
        QFile::remove(MDB_Devices::userFilePath());
        ASSERT_TRUE(MDB_Devices::createUserFile(store));
        // The environment belongs to the whole process, so TearDown removes the variable again
        // before other tests run.
        qputenv("KELVANE_LIBEXEC_DIR", KELVANE_BUILD_LIBEXEC_DIR);
    }
    void TearDown() override { qunsetenv("KELVANE_LIBEXEC_DIR"); }

    // Finds the first row whose Language cell shows the name of the given code. The cell holds a
    // display name, so the code goes through languageName before the comparison. Returns -1 when
    // no row matches, which callers must check before using the row.
    static int rowOf(TrackTableModel* model, const QString& code) {
        const int language = model->column("Language");
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, language).data().toString() == TrackTableModel::languageName("iso639-2", code))
                return row;
        return -1;
    }
};

}  // namespace

TEST_F(EditedEncode, EditsReachTheFile) {
    const QString source = QString::fromStdString(handbrake::source());
    auto item = std::make_shared<MDI_TvShow>();
    const handbrake::Run scan = handbrake::run(ScanReport::scanArguments(source, 0));
    ASSERT_TRUE(ScanReport::decodeScan(scan.out, scan.err, *item)) << scan.err.toStdString();
    const QString out = home + "/out";
    QDir().mkpath(out);
    item->setInPath(source);
    item->setSeries("Show");
    item->setEpisode("s01e01");
    item->setLanguageRegion("en-US");
    item->setRating("en-US");
    // The starting day is one before the day expected in the file: the Up key in the editor moves
    // 2014-03-05 to 2014-03-06.
    item->setTag("2014-03-05", tag::releaseDate);
    item->setPrimaryDevice("Test");
    item->setSecondaryDevice("Test");
    item->setOutPath(out + "/Show.s01e01.m4v");
    item->setStatus(MDI_Media::Ready);

    PaneWindow shell;
    shell.pane->refreshView(item, InformationController::EncodeTab);
    EpisodeController* editor = shell.pane->metadataController()->episodeController();
    Ui::EpisodeController& ui = *editor->ui;

    typeInto(ui.movieTitle, "The Long Night");
    typeInto(ui.tvShow, "Alpha");
    typeInto(ui.tvSeason, "2");
    typeInto(ui.tvEpisode, "5");
    // The slash must not create a folder. It becomes a dash, and folder and extension stay, so
    // Show.s01e01.m4v turns into Alpha-Night.m4v in the same directory.
    typeInto(ui.fileName, "Alpha/Night");
    choose(ui.genre, int(MDB_Defaults::value("Genre List").toStringList().indexOf("Drama")));
    ui.releaseDate->setFocus();
    // Up steps whichever section is current, so the day has to be selected first; otherwise the
    // month or year could change.
    ui.releaseDate->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(ui.releaseDate, Qt::Key_Up);
    ui.detailTabs->setCurrentWidget(ui.descriptionTab);
    typeInto(ui.cast, "Ann Lee, Bo Chen");

    // The French audio goes; the English subtitles become German.
    ui.detailTabs->setCurrentWidget(ui.audioTab);
    const int french = rowOf(editor->audioModel(), "fra");
    ASSERT_GE(french, 0);
    toggleCell(ui.audioTracks, french, editor->audioModel()->column("State"));
    ui.detailTabs->setCurrentWidget(ui.subtitleTab);
    const int english = rowOf(editor->subtitleModel(), "eng");
    ASSERT_GE(english, 0);
    const QModelIndex cell = editor->subtitleModel()->index(english, editor->subtitleModel()->column("Language"));
    ui.subtitleTracks->setFocus();
    ui.subtitleTracks->setCurrentIndex(cell);
    // F2 opens the cell's editor, a combo box created as a child of the table. That is why
    // findChild can only find it after this key.
    QTest::keyClick(ui.subtitleTracks, Qt::Key_F2);
    QApplication::processEvents();
    auto* box = ui.subtitleTracks->findChild<QComboBox*>();
    ASSERT_TRUE(box);
    const QStringList codes = TrackTableModel::languageCodes("iso639-2");
    // ISO 639-2 has two codes for German, "deu" and "ger". The one the list holds gives the pop-up
    // index here and the language expected from ffprobe later.
    const QString german = codes.contains("deu") ? "deu" : "ger";
    pickFromPopup(box, int(codes.indexOf(german)));
    // Checks the edit on the item before the long encode, so a failure here points to the editor
    // and not to the encoder.
    EXPECT_EQ(item->getMainTitle()->subtitleTrackIsoName(english), german);
    screenshot(shell.window.get(), "EpisodeEditor-encode");

    // Start, as the queue does, without the window's toolbar.
    EncoderController encoder;
    RunEnd ends;
    encoder.setEncoderDelegate(&ends);
    // The lambda holds its own shared pointer, which keeps the item alive for as long as the
    // encoder keeps the list.
    encoder.setEncodeList([item] { return EncoderController::ItemList{item}; });
    ASSERT_TRUE(encoder.startMovieEncoding(item));
    kelvane::test::waitUntil([&] { return ends.runs > 0; }, "the end of the run");
    // The delegate is declared after the encoder and so destroyed before it. Clearing it here,
    // ahead of the next assertion that may return early, leaves no dangling pointer.
    encoder.setEncoderDelegate(nullptr);
    // The end of a run does not by itself mean success, so the status is checked too, with the
    // item's warnings as the failure message.
    ASSERT_EQ(item->status(), MDI_Media::Complete) << item->warnings().toStdString();

    const QString file = out + "/Alpha-Night.m4v";
    ASSERT_EQ(item->outPath(), file);
    const std::vector<std::string> tags = kt::atomicParsleyTags(file.toStdString());
    // Compares whole lines, so a season of 20 would not pass for "contains: 2".
    auto has = [&](const std::string& line) { return std::find(tags.begin(), tags.end(), line) != tags.end(); };
    EXPECT_TRUE(has("Atom \"©nam\" contains: The Long Night"));
    EXPECT_TRUE(has("Atom \"tvsh\" contains: Alpha"));
    EXPECT_TRUE(has("Atom \"tvsn\" contains: 2"));
    EXPECT_TRUE(has("Atom \"tves\" contains: 5"));
    EXPECT_TRUE(has("Atom \"©gen\" contains: Drama"));
    // Only the start of the line is compared, so a time written after the day does not matter.
    EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [](const std::string& l) {
        return l.rfind("Atom \"©day\" contains: 2014-03-06", 0) == 0;
    }));
    std::string all;
    for (const std::string& line : tags) all += line + "\n";
    EXPECT_NE(all.find("Ann Lee"), std::string::npos) << all;

    // One audio track, English; subtitles in German and French.
    const std::string streams =
        kt::tool("ffprobe -v error -show_entries stream=codec_type:stream_tags=language -of csv=p=0 " +
                 kt::quote(file.toStdString()));
    // ffprobe prints one line per stream, such as "audio,eng", so newlines count streams. A French
    // audio track left in by mistake would make it 6.
    EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 5) << streams;  // video, audio, 2 subtitles, chapters
    EXPECT_NE(streams.find("audio,eng"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("audio,fra"), std::string::npos) << streams;
    EXPECT_NE(streams.find("subtitle," + german.toStdString()), std::string::npos) << streams;
    EXPECT_NE(streams.find("subtitle,fra"), std::string::npos) << streams;
    // Together with the German match above, this shows that the English track was relabelled and
    // not joined by another one.
    EXPECT_EQ(streams.find("subtitle,eng"), std::string::npos) << streams;
}
