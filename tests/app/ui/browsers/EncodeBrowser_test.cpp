// The encode browser in the main window as a user meets it: files dropped on the grid,
// a series folder chosen in the Open panel,
// the episode panel for a file without marks (Cancel adds nothing, Done adds one item
// with the typed series), the search-name panel's Search and Skip, and the disc notices
// with their "do not show again" box.
#include "AppDelegate.h"
#include "DiscNoticePanel.h"
#include "EncodeBrowser.h"
#include "EncoderControl.h"
#include "EpisodePanel.h"
#include "FolderBookmark.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "OpenPanel.h"
#include "SearchPanel.h"
#include "testsupport.h"
#include "uiTestSupport.h"
#include "ui_DiscNoticePanel.h"
#include "ui_EpisodePanel.h"
#include "ui_SearchPanel.h"
#include "eventLoop.h"
#include "scratchHome.h"

#include <MDB_Defaults.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFormLayout>
#include <QSpinBox>
#include <QItemSelectionModel>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvane::uitest;

namespace {

// Runs an encode browser inside a real main window over a scratch home, and drives it by drops,
// menu commands and direct calls. Sources are small files made on disk; items arrive later through
// the event loop, so tests wait for a count before they check. Modal panels are answered by
// handlers installed before the action that opens them. Browser, list and window are built anew
// for each test, and the browser goes before the window it points into.
class EncodeBrowserTest : public ::testing::Test {
protected:
    // Optional so that it can be made in SetUp. Declared first, it is destroyed last, after any
    // window or browser that a test leaves behind.
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    // Shared with the browser, so a test can also check that nothing was added behind the grid's
    // back.
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<EncodeBrowser> browser;
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        // No encoder: loaded items wait at status 3.
        qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
        // The folder comes before its bookmark, and the bookmark before the browser, which the
        // output paths checked below depend on.
        QDir().mkpath(home + "/out");
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home + "/out"));
        window = std::make_unique<MainWindow>();
        browser = std::make_unique<EncodeBrowser>(window.get(), window->browser(0), window->statusLine(), list);
        // As the application shows it: the encode browser alone.
        window->browser(1)->hide();
        window->browser(2)->hide();
        // A fixed size before the first show keeps the layout and the screenshots alike from run
        // to run.
        window->resize(900, 600);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The browser holds pointers to the window, its grid and its status line, so it goes
        // first.
        browser.reset();
        window.reset();
        // Also undoes the value that the scanning test puts in place of the one from SetUp.
        qunsetenv("KELVANE_LIBEXEC_DIR");
    }
    // Makes the missing parent folders and a file of one byte. A failed ASSERT here ends only this
    // helper, not the test that called it.
    void touch(const QString& relative) {
        const QString file = home + "/" + relative;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Drops these paths on the grid as a file manager does.
    void drop(const QStringList& paths) { kelvane::uitest::dropFiles(window->browser(0)->viewport(), paths); }
    // Waits for the browser's total, not for the number just added: after three items, a drop of
    // two more needs waitForItems(5). Nothing may be left pending either, so that a late extra
    // item cannot slip in after the count matched.
    void waitForItems(int n) {
        kelvane::test::waitUntil([&] { return browser->count() == n && browser->controller().pending().isEmpty(); });
    }
};

TEST_F(EncodeBrowserTest, DroppedFolderFillsTheGrid) {
    // The season comes from the folder and the episode from the file name: "Season 2" with "e05"
    // gives s02e05, "Specials" with "03" gives s00e03, and "S3" with "e07" gives s03e07.
    touch("Show/Season 2/Show e05.mkv");
    touch("Show/Specials/03 Extra.mkv");
    touch("Show/S3/e07.mkv");
    EXPECT_TRUE(window->browser(0)->backgroundLayer().drawDropbox());
    screenshot(window.get(), "encode-browser-empty");
    drop({home + "/Show"});
    // The drop box goes as soon as the drop is taken, before any item has been waited for.
    EXPECT_FALSE(window->browser(0)->backgroundLayer().drawDropbox());
    waitForItems(3);
    QStringList names;
    for (int i = 0; i < 3; ++i) names << browser->controller().itemAt(i)->episode();
    // The order is that of the folder names, S3, Season 2, Specials, and neither that of the
    // seasons nor that in which the files were made.
    EXPECT_EQ(names, (QStringList{"s03e07", "s02e05", "s00e03"}));
    EXPECT_EQ(browser->statusAt(0), MDI_Media::Queued);
    EXPECT_EQ(window->browser(0)->model()->rowCount(), 3);
    screenshot(window.get(), "encode-browser-dropped");
    // A second drop adds its rows to the grid: no reload, the selection stays.
    touch("More/Season 1/More e01.mkv");
    touch("More/Season 1/More e02.mkv");
    window->browser(0)->selectionModel()->select(window->browser(0)->model()->index(1, 0), QItemSelectionModel::Select);
    int resets = 0;
    QObject counting;
    // The context object ends the connection when it is destroyed. It is declared after the
    // counter, so it goes first and the lambda cannot outlive what it refers to.
    QObject::connect(window->browser(0)->model(), &QAbstractItemModel::modelReset, &counting, [&] { ++resets; });
    drop({home + "/More"});
    waitForItems(5);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(window->browser(0)->model()->rowCount(), 5);
    // Row 1 was selected before the second drop; a model reset would have cleared it.
    EXPECT_EQ(window->browser(0)->selectedRows(), QList<int>{1});
    // The three old rows stay 0 to 2 and the new ones follow, so row 4 is the last of the second
    // folder.
    EXPECT_EQ(window->browser(0)->model()->index(4, 0).data().toString(), "More");
    // Removing every item brings the drop box back.
    browser->clearIndexes({0, 1, 2, 3, 4});
    EXPECT_EQ(browser->count(), 0);
    EXPECT_TRUE(window->browser(0)->backgroundLayer().drawDropbox());
}

// Two ffmpeg-made episodes dropped as a folder, scanned by HandBrakeCLI through the
// build folder's encoder wrapper, made ready without a look-up ("Skip Tagging").
// File > Open: a series folder typed in the panel and opened becomes the episodes below it,
// as a dropped folder does.
TEST_F(EncodeBrowserTest, OpenedFolderFillsTheGrid) {
    // Does nothing and reports success: the delegate needs an encoder, and this test encodes
    // nothing.
    struct NoEncoder : EncoderControl {
        bool startMovieEncoding(int) override { return true; }
        void stopEncoding() override {}
        void suspendProcess() override {}
        void resumeProcess() override {}
    } encoder;
    AppDelegate delegate(window.get(), &encoder, browser.get(), nullptr);
    // Ties the window's commands to this delegate; the Open action triggered below depends on it.
    MainWindowWiring::bindCommands(*window, delegate);
    touch("Series/Season 1/Series e01.mkv");
    touch("Series/Season 1/Series e02.mkv");
    // Lies beside the series folder, not in it. If the whole home were opened it would be a third
    // item, and the wait for exactly two would not be met.
    touch("Elsewhere.mkv");
    // Links in the path are resolved, so that the panel is given the folder's real location. The
    // copy is captured by value in the handler.
    const QString home = QDir(this->home).canonicalPath();
    whenModalOpens([home](QWidget* modal) {
        auto* panel = qobject_cast<OpenPanel*>(modal);
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(home);
        // "treeView", "fileNameEdit" and "buttonBox" are the object names in Qt's own file dialog,
        // so these look-ups need that dialog and not a native one.
        auto* view = panel->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        // The folder is listed in the background, so its entries are waited for before a name is
        // typed and the panel is pictured.
        kelvane::test::waitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 2; });
        QTest::keyClicks(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), QStringLiteral("Series"));
        screenshot(panel->parentWidget(), QStringLiteral("open-panel-over-window"));
        screenshot(panel, QStringLiteral("open-panel-series-folder"));
        QTest::mouseClick(
            panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open),
            Qt::LeftButton);
    });
    window->action(MainWindow::Command::Open)->trigger();
    waitForItems(2);
    QStringList episodes;
    for (int i = 0; i < 2; ++i) episodes << browser->controller().itemAt(i)->episode();
    EXPECT_EQ(episodes, (QStringList{"s01e01", "s01e02"}));
    EXPECT_EQ(browser->controller().itemAt(0)->series(), "Series");
    screenshot(window.get(), "encode-browser-opened");
}

// A source opened or dropped again while it is queued is queued again, and the status
// line says so (a source tried again after a failure, or opened twice by mistake).
TEST_F(EncodeBrowserTest, ASourceQueuedAgainIsSaidSo) {
    IdleEncoder encoder;
    AppDelegate delegate(window.get(), &encoder, browser.get(), nullptr);
    MainWindowWiring::bindCommands(*window, delegate);
    touch("Show s01e01.mkv");
    touch("Show s01e02.mkv");
    const QString first = home + "/Show s01e01.mkv", second = home + "/Show s01e02.mkv";
    // Takes the place of the Open panel and gives the same file each time, so the second trigger
    // opens a source that is already queued.
    delegate.chooseSources = [&](QWidget*) { return QStringList{first}; };
    window->action(MainWindow::Command::Open)->trigger();
    waitForItems(1);
    EXPECT_EQ(window->statusLine()->notice(), QString());
    window->action(MainWindow::Command::Open)->trigger();
    waitForItems(2);
    EXPECT_EQ(window->statusLine()->text().toStdString(),
              "\u201cShow s01e01.mkv\u201d is in the queue already: it is added again.");
    screenshot(window.get(), "encode-browser-queued-again");
    // Cleared so that the text checked next can only come from the drop.
    window->statusLine()->setNotice(QString());
    // The first two paths are one queued file, spelled once with "/./", so both count as repeats.
    // The third is new. That makes the 2 in the notice, and 2 items plus 3 give the 5 waited for.
    drop({first, home + "/./Show s01e01.mkv", second});
    waitForItems(5);
    EXPECT_EQ(window->statusLine()->text().toStdString(),
              "2 of these sources are in the queue already: they are added again.");
}

TEST_F(EncodeBrowserTest, DroppedEpisodesAreScannedAndReady) {
    // Replaces the empty location from SetUp with the build's own libexec folder. This has to
    // happen before the drop, which starts the scan.
    qputenv("KELVANE_LIBEXEC_DIR",
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
    MDB_Defaults::setValue("Skip Tagging", true);
    // A clip of two seconds, 320x240 at 25 frames a second, with a tone for sound: short to scan,
    // yet with both a video and an audio track.
    const QString video = QString::fromStdString(kelvane::test::fixture(
        "encode_browser_episode.mkv",
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -c:a aac -f matroska {out}"));
    QDir().mkpath(home + "/Two Shows/Season 1");
    for (const char* name : {"Two Shows s01e01.mkv", "Two Shows s01e02.mkv"})
        ASSERT_TRUE(QFile::copy(video, home + "/Two Shows/Season 1/" + name));
    drop({home + "/Two Shows"});
    waitForItems(2);
    screenshot(window.get(), "encode-browser-drop-scanning");
    EXPECT_TRUE(window->statusLine()->text().startsWith("Two Shows — ")) << window->statusLine()->text().toStdString();
    // Ready, and the chain's end has given the status line its own text back.
    kelvane::test::waitUntil([&] {
        // The statuses are needed beside isScanning(), which is also false before a scan has
        // begun.
        return !browser->isScanning() && browser->statusAt(0) == MDI_Media::Ready &&
               browser->statusAt(1) == MDI_Media::Ready && !window->statusLine()->text().contains("Scanning");
    });
    // The output name joins series and episode with a dot: "Two Shows s01e01.mkv" becomes "Two
    // Shows.s01e01.m4v".
    EXPECT_EQ(browser->controller().itemAt(0)->outPath(), home + "/out/Two Shows.s01e01.m4v");
    EXPECT_EQ(browser->controller().itemAt(1)->outPath(), home + "/out/Two Shows.s01e02.m4v");
    // The scan fills in the titles, so a list that is not empty shows that the second file was
    // scanned too.
    EXPECT_FALSE(browser->controller().itemAt(1)->getTitles().isEmpty());
    EXPECT_FALSE(window->statusLine()->text().contains("Two Shows"));
    screenshot(window.get(), "encode-browser-scanned");
}

TEST_F(EncodeBrowserTest, EpisodePanelCancelAddsNothingAndDoneAddsTheFile) {
    touch("Pilot.mkv");
    // The panel opens some time after the drop returns, once the walk has reached the file, so the
    // test waits for this flag.
    bool asked = false;
    whenModalOpens([&](QWidget* modal) {
        auto* panel = qobject_cast<EpisodePanel*>(modal);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->ui->episodeTable->rowCount(), 1);
        // One control for each number.
        EXPECT_EQ(panel->ui->form->itemAt(1, QFormLayout::FieldRole)->widget(), panel->ui->seasonStepper);
        EXPECT_EQ(panel->ui->form->itemAt(2, QFormLayout::FieldRole)->widget(), panel->ui->episodeStepper);
        screenshot(panel, "episode-panel");
        asked = true;
        QTest::mouseClick(panel->ui->cancelBtn, Qt::LeftButton);
    });
    drop({home + "/Pilot.mkv"});
    kelvane::test::waitUntil([&] { return asked; });
    // The walk ends and nothing comes.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    // The data source is refreshed by hand, so that the checks for an empty browser do not pass
    // merely because an update was still due.
    browser->controller().updateDatasource();
    EXPECT_EQ(browser->count(), 0);
    EXPECT_TRUE(list->isEmpty());

    // The first handler has done its work with Cancel; the second drop of the same file needs its
    // own.
    whenModalOpens([&](QWidget* modal) {
        auto* panel = qobject_cast<EpisodePanel*>(modal);
        ASSERT_NE(panel, nullptr);
        panel->ui->seriesText->clear();
        QTest::keyClicks(panel->ui->seriesText, "Pilot Show");
        // Numbers typed into their boxes renumber the row.
        for (auto [box, number] : {std::pair{panel->ui->seasonStepper, "2"}, {panel->ui->episodeStepper, "4"}}) {
            box->setFocus();
            // Selects the number in the box, so that the typed digit replaces it instead of being
            // added to it.
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, number);
        }
        // Columns 2 and 3 hold season and episode. They are checked before Done, so the row has to
        // follow the boxes while they are edited.
        EXPECT_EQ(panel->ui->episodeTable->item(0, 2)->text(), "2");
        EXPECT_EQ(panel->ui->episodeTable->item(0, 3)->text(), "4");
        QTest::mouseClick(panel->ui->doneBtn, Qt::LeftButton);
    });
    drop({home + "/Pilot.mkv"});
    waitForItems(1);
    auto item = browser->controller().itemAt(0);
    EXPECT_EQ(item->series(), "Pilot Show");
    // The typed 2 and 4 are padded to two digits each.
    EXPECT_EQ(item->episode(), "s02e04");
    // Here the output keeps the file's own name, Pilot, and not the typed series or episode.
    EXPECT_EQ(item->outPath(), home + "/out/Pilot.m4v");
}

// The new name is typed in both rounds and only the button differs, so the result has to come from
// the button and not from the text.
TEST_F(EncodeBrowserTest, SearchPanelSearchesOrSkips) {
    for (const bool skip : {false, true}) {
        whenModalOpens([&](QWidget* modal) {
            auto* panel = qobject_cast<SearchPanel*>(modal);
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->ui->currentName->text(), "Unknown Show");
            EXPECT_EQ(panel->ui->currentSeason->text(), "1");
            EXPECT_EQ(panel->ui->currentEpisode->text(), "4");
            panel->ui->newName->clear();
            QTest::keyClicks(panel->ui->newName, "Known Show");
            if (!skip) screenshot(panel, "search-panel");
            QTest::mouseClick(skip ? panel->ui->skipBtn : panel->ui->searchBtn, Qt::LeftButton);
        });
        QString name;
        // Returns after the panel is closed: true for Search, with the typed name in the last
        // argument, and false for Skip.
        const bool search = browser->askSearchName("Unknown Show", 1, 4, MDB_LookupFailure(), name);
        EXPECT_EQ(search, !skip);
        if (!skip) {
            EXPECT_EQ(name, "Known Show");
        }
    }
}

TEST_F(EncodeBrowserTest, SearchPanelSaysWhyTheLookUpGaveNothing) {
    const struct Case {
        MDB_LookupFailure::Kind kind;
        const char* shot;
        const char* title;
        const char* says;
    } cases[] = {
        {MDB_LookupFailure::None, "search-panel-nothing-found", "Nothing Found", "found nothing under this name"},
        {MDB_LookupFailure::NoKey, "search-panel-no-key", "Look-up Failed", "set its \"API key\" in the Preferences"},
        {MDB_LookupFailure::Unreachable, "search-panel-unreachable", "Look-up Failed",
         "at http://127.0.0.1:9/3 cannot be reached"},
        {MDB_LookupFailure::NotDatabase, "search-panel-not-database", "Look-up Failed",
         "at http://127.0.0.1:9/3 does not answer as the movie database does"},
    };
    for (const Case& c : cases) {
        // Service, address and key name are the same for each case, so a difference in title or
        // text comes from the kind alone. For None the address is passed too, yet the text speaks
        // of finding nothing.
        const MDB_LookupFailure failure{c.kind, "movie database", "http://127.0.0.1:9/3", "TMDb API Key"};
        whenModalOpens([&](QWidget* modal) {
            auto* panel = qobject_cast<SearchPanel*>(modal);
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->windowTitle(), c.title);
            EXPECT_TRUE(panel->ui->intro->text().contains(c.says)) << panel->ui->intro->text().toStdString();
            screenshot(panel, c.shot);
            QTest::mouseClick(panel->ui->skipBtn, Qt::LeftButton);
        });
        QString name;
        // Skip gives false whatever the reason shown.
        EXPECT_FALSE(browser->askSearchName("Unknown Show", 1, 4, failure, name));
    }
}

TEST_F(EncodeBrowserTest, DiscNoticesAndTheirHideBoxes) {
    for (const auto kind : {DiscNoticePanel::Kind::Dvd, DiscNoticePanel::Kind::Bluray}) {
        // Each kind has its own setting, so hiding the DVD notice in the first round must not keep
        // the Blu-ray one from opening in the second.
        const QString key = DiscNoticePanel::settingKey(kind);
        bool shown = false;
        whenModalOpens([&](QWidget* modal) {
            auto* notice = qobject_cast<DiscNoticePanel*>(modal);
            ASSERT_NE(notice, nullptr);
            shown = true;
            // The button to install a library belongs to the DVD notice only. isVisible() can be
            // true here because the notice is already on screen.
            EXPECT_EQ(notice->ui->installLibraryBtn->isVisible(), kind == DiscNoticePanel::Kind::Dvd);
            screenshot(notice, kind == DiscNoticePanel::Kind::Dvd ? "dvd-notice" : "bluray-notice");
            // The box writes its setting at once, before the notice closes.
            QTest::mouseClick(notice->ui->hideInstructions, Qt::LeftButton, {},
                              QPoint(5, notice->ui->hideInstructions->height() / 2));
            EXPECT_TRUE(MDB_Defaults::boolValue(key));
            QTest::mouseClick(notice->ui->closeBtn, Qt::LeftButton);
        });
        if (kind == DiscNoticePanel::Kind::Dvd)
            browser->showDvdNotice();
        else
            browser->showBlurayNotice();
        EXPECT_TRUE(shown);
        // Read again after the notice has closed: closing must not take the choice back.
        EXPECT_TRUE(MDB_Defaults::boolValue(key));
    }
}

// Quit while a drop's walk waits to ask the episode panel (a file without marks): the
// delegate's quit step shuts the browser down, so the panel never opens, nothing is
// added, and the browser goes afterwards without waiting for anything.
TEST_F(EncodeBrowserTest, QuitLetsAWaitingDropGo) {
    touch("Pilot.mkv");
    IdleEncoder encoder;
    EmptyBrowser retag;
    AppDelegate delegate(window.get(), &encoder, browser.get(), &retag);
    // No events are processed between the drop and the quit step, so a request to open the panel
    // cannot be served in between.
    drop({home + "/Pilot.mkv"});
    delegate.applicationWillTerminate();
    // Gives a request that is still queued its chance to open the panel; the checks below then
    // show that it did not.
    QApplication::processEvents();
    EXPECT_EQ(window->findChild<EpisodePanel*>(), nullptr);
    EXPECT_EQ(browser->count(), 0);
    EXPECT_TRUE(browser->controller().pending().isEmpty());
    // Destroyed here, while the delegate and encoder still exist, so that a hang would show in
    // this test. The reset in TearDown then finds nothing left to do.
    browser.reset();
}

}  // namespace
