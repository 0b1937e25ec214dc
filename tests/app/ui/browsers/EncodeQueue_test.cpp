// The encode queue in the main window, bound as the program binds it: a folder of two
// episodes dropped on the encode browser, scanned by HandBrakeCLI, identified by our
// web server on 127.0.0.1, transcoded and tagged after Start, with the status area
// following the transcoder; the information pane following the shown item's status;
// Pause, Resume and Stop on a running transcoder; and the sheets that the menus open
// (preferences with its device editor, genres, load), one of them on the encode
// browser's own request when no destination folder is set.
#include "AppDelegate.h"
#include "DevicesPanelController.h"
#include "EncodeBrowser.h"
#include "EncodeQueue.h"
#include "EncodeStatusView.h"
#include "FolderBookmark.h"
#include "GenresPanelController.h"
#include "InformationController.h"
#include "LoadPanelController.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "PreferencesPanelController.h"
#include "PresentationController.h"
#include "TestWebServer.h"
#include "WarningsController.h"
#include "freshHome.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "uiTestSupport.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "showDatabase.h"

#include <MDB_Defaults.h>
#include <MDB_Devices.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace kelvane::uitest;

namespace {

using Command = MainWindow::Command;

// The state letter of a process ("R", "S", "T", ...) from /proc, or "" when it is gone.
QString processState(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray status = f.readAll();
    const qsizetype at = status.indexOf("State:");
    if (at < 0) return {};
    return QString::fromLatin1(status.mid(at + 6, 10)).trimmed().left(1);
}

using kelvane::test::waitUntil;

class EncodeQueueTest : public ::testing::Test {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    EmptyBrowser retag;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<EncodeBrowser> browser;
    std::unique_ptr<EncodeQueue> queue;
    std::unique_ptr<AppDelegate> delegate;
    TestWebServer web;

    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        scratch->environment().set("TMPDIR", home.toStdString());
        qputenv("KELVANE_LIBEXEC_DIR", KELVANE_BUILD_LIBEXEC_DIR);
        QDir().mkpath(home + "/.local/share/Kelvane");
        useQuickDevice();
        MDB_Defaults::setValue("Genre Native", true);
        MDB_Defaults::setValue("Genre List", QStringList{"Comedy", "Family Drama"});
        MDB_Defaults::setValue("Genre Map", QVariantMap{{"Drama", "Family Drama"}});
        QDir().mkpath(home + "/out");
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home + "/out"));

        // The web database, ours on 127.0.0.1.
        serveShowName(web);

        // As the program binds them.
        window = std::make_unique<MainWindow>();
        browser = std::make_unique<EncodeBrowser>(window.get(), window->browser(0), window->statusLine(), list);
        queue = std::make_unique<EncodeQueue>(browser.get(), MainWindowWiring::addStatusArea(*window));
        delegate = std::make_unique<AppDelegate>(window.get(), queue.get(), browser.get(), &retag);
        MainWindowWiring::bindCommands(*window, *delegate);
        MainWindowWiring::bindEncodeQueue(*queue, browser.get(), *delegate);
        delegate->awakeFromNib();
        window->resize(980, 704);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        delegate.reset();
        queue.reset();
        browser.reset();
        window.reset();
        qunsetenv("KELVANE_LIBEXEC_DIR");
        qunsetenv("TMPDIR");
    }
    QAction* action(Command command) const { return window->action(command); }
    EncodeStatusView* area() const { return queue->statusArea(); }
    void press(QAction* action) {
        QWidget* button = window->toolBarButton(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Drops these paths on the grid as a file manager does.
    void drop(const QStringList& paths) { kelvane::uitest::dropFiles(window->browser(0)->viewport(), paths); }
    // A folder "Two Shows/Season 1" with two ffmpeg-made episodes of 2 s.
    QString twoEpisodes() {
        const QString video = QString::fromStdString(kelvane::test::fixture(
            "encode_queue_episode.mkv",
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
            "-f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
            "-c:a aac -f matroska {out}"));
        const QString folder = home + "/Two Shows";
        QDir().mkpath(folder + "/Season 1");
        for (const char* name : {"Two Shows s01e01.mkv", "Two Shows s01e02.mkv"})
            EXPECT_TRUE(QFile::copy(video, folder + "/Season 1/" + name));
        return folder;
    }
    // A transcoder that reports 12.5 % and works until it is stopped.
    static constexpr const char* endlessTranscoder =
        "echo 'Encoding: task 1 of 1, 12.50 % (10.00 fps, avg 10.00 fps, ETA 00h01m05s)'\n"
        "while :; do sleep 0.05; done\n";
    // The transcoder from here on: a shell script of `body`.
    void fakeTranscoder(const char* body) {
        const QString fake = home + "/libexec";
        QDir().mkpath(fake);
        QFile script(fake + "/Kelvane_Zorv_Encoder");
        script.remove();
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\n") + body);
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("KELVANE_LIBEXEC_DIR", fake.toUtf8());
    }
    bool allAt(MDI_Media::Status status) const {
        if (browser->count() != 2) return false;
        for (int i = 0; i < 2; ++i)
            if (browser->statusAt(i) != status) return false;
        return !browser->isScanning();
    }
    QString atomicParsley(const QString& file) {
        return QString::fromStdString(kelvane::test::tool("AtomicParsley '" + file.toStdString() + "' -t"));
    }
};

// Every status an item passes through, noted from the event loop (a 1 ms timer).
struct StatusLog {
    QTimer timer;
    QList<QList<int>> histories;
    explicit StatusLog(EncodeBrowser* browser) {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this, browser] {
            histories.resize(browser->count());
            for (int i = 0; i < browser->count(); ++i) {
                QList<int>& h = histories[i];
                const auto status = browser->statusAt(i);
                const int s = status ? int(*status) : -1;
                if (h.isEmpty() || h.last() != s) h << s;
            }
        });
        timer.start();
    }
};

TEST_F(EncodeQueueTest, DroppedEpisodesAreScannedLookedUpTranscodedAndTagged) {
    const QString folder = twoEpisodes();
    EXPECT_FALSE(area()->isVisible());  // idle: the status area is hidden
    drop({folder});
    screenshot(window.get(), "queue-dropped");
    // Ready, and the chain's end has reached the window: Scan again, the status line's own text.
    waitUntil([&] { return allAt(MDI_Media::Ready) && action(Command::Scan)->text() == "Scan"; });
    EXPECT_EQ(window->statusLine()->text(), "Drop DVDs, Blu-ray folders or video files here, or choose Open.");
    // The cells show the poster that the look-up gave (its colour), not the placeholder.
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(kelvane::uitest::cellPixelsNear(window->browser(0), i, posterColour), 4000) << i;
    screenshot(window.get(), "queue-scanned");
    EXPECT_EQ(browser->controller().itemAt(0)->outPath().toStdString(),
              (home + "/out/Two Shows.s01e01.m4v").toStdString());
    EXPECT_EQ(browser->controller().itemAt(1)->outPath().toStdString(),
              (home + "/out/Two Shows.s01e02.m4v").toStdString());
    EXPECT_TRUE(action(Command::Start)->isEnabled());

    StatusLog log(browser.get());
    // The queue's status changes draw the changed cells again; the grid is not reloaded.
    int reloads = 0;
    QObject::connect(window->browser(0)->model(), &QAbstractItemModel::modelReset, [&] { ++reloads; });
    press(action(Command::Start));
    EXPECT_FALSE(action(Command::Start)->isEnabled());
    EXPECT_TRUE(action(Command::Stop)->isEnabled());
    // The status area shows the first item while it is transcoded.
    waitUntil([&] { return area()->isVisible() && browser->statusAt(0) == MDI_Media::Transcoding; });
    EXPECT_EQ(area()->count(), "[1 of 2]");
    EXPECT_EQ(area()->title(), "Show Name: The First One - s01e01");
    EXPECT_EQ(area()->hdsd(), "SD");
    EXPECT_EQ(area()->status(), "(Transcoding)");
    // The status line says what runs.
    EXPECT_EQ(window->statusLine()->text().toStdString(),
              "Transcoding [1 of 2] \u2014 Show Name: The First One - s01e01");
    // The transcoder's own lines reach the time line.
    waitUntil([&] { return !area()->time().startsWith("(Start") || browser->statusAt(0) != MDI_Media::Transcoding; });
    screenshot(window.get(), "queue-transcoding");
    waitUntil([&] { return area()->count() == "[2 of 2]"; });
    // The run ends: both complete, the toolbar idle, the status area hidden.
    waitUntil([&] { return action(Command::Start)->isEnabled(); });
    EXPECT_TRUE(allAt(MDI_Media::Complete))
        << testing::PrintToString(browser->statusAt(0)) << " " << testing::PrintToString(browser->statusAt(1));
    EXPECT_FALSE(action(Command::Stop)->isEnabled());
    EXPECT_FALSE(delegate->queueRunning());
    EXPECT_FALSE(area()->isVisible());
    EXPECT_EQ(window->statusLine()->text(), "Drop DVDs, Blu-ray folders or video files here, or choose Open.");
    EXPECT_EQ(reloads, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(kelvane::uitest::cellPixelsNear(window->browser(0), i, posterColour), 4000) << i;
    screenshot(window.get(), "queue-finished");
    // In order, through transcoding to complete (steps that follow each other within one
    // turn of the event loop are not seen here; the drivers' tests see them).
    for (const QList<int>& h : log.histories) {
        SCOPED_TRACE(QDebug::toString(h).toStdString());
        EXPECT_TRUE(h.contains(10));
        EXPECT_EQ(h.last(), 20);
        EXPECT_TRUE(std::is_sorted(h.begin(), h.end()));
    }

    const QStringList names{"The First One", "The Second One"};
    for (int e = 1; e <= 2; ++e) {
        const QString file = home + QStringLiteral("/out/Two Shows.s01e0%1.m4v").arg(e);
        const QString tags = atomicParsley(file);
        SCOPED_TRACE(tags.toStdString());
        EXPECT_TRUE(tags.contains(QStringLiteral("Atom \"tvsh\" contains: Show Name")));
        EXPECT_TRUE(tags.contains(QStringLiteral("Atom \"©nam\" contains: ") + names[e - 1]));
        EXPECT_TRUE(tags.contains(QStringLiteral("Atom \"tves\" contains: %1").arg(e)));
        EXPECT_TRUE(tags.contains(QStringLiteral("Atom \"©gen\" contains: Family Drama")));
        EXPECT_TRUE(tags.contains(QStringLiteral("Atom \"covr\" contains: 1 piece of artwork")));
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/out/Two Shows.s01e0%1.markers.csv").arg(e)));
        EXPECT_EQ(kelvane::test::streamField(file.toStdString(), "codec_name"), "h264");
    }
}

// Items made ready (scanned, no look-up), then a transcoder that reports progress and
// works until it is stopped.
TEST_F(EncodeQueueTest, PauseResumeAndStopReachTheRunningTranscoder) {
    MDB_Defaults::setValue("Skip Tagging", true);
    drop({twoEpisodes()});
    waitUntil([&] { return allAt(MDI_Media::Ready); });
    fakeTranscoder(endlessTranscoder);

    press(action(Command::Start));
    waitUntil([&] { return area()->progress() == 12.5; });
    EXPECT_EQ(area()->time(), "(00h 01m 05s remaining)");
    EXPECT_EQ(browser->statusAt(0), MDI_Media::Transcoding);
    const qint64 pid = queue->encoder().shellWrapper()->processId();
    ASSERT_GT(pid, 0);

    press(action(Command::Pause));
    EXPECT_EQ(action(Command::Pause)->text(), "Resume");
    waitUntil([&] { return processState(pid) == "T"; });
    EXPECT_EQ(area()->status(), "(Paused)");
    EXPECT_EQ(area()->title(), "Two Shows: Two Shows - s01e01");
    screenshot(window.get(), "queue-paused");
    press(action(Command::Pause));
    waitUntil([&] { return processState(pid) != "T"; });
    EXPECT_EQ(area()->status(), "(Transcoding)");

    press(action(Command::Stop));
    EXPECT_TRUE(action(Command::Start)->isEnabled());
    EXPECT_EQ(browser->statusAt(0), MDI_Media::Ready);
    waitUntil([&] { return processState(pid).isEmpty() && !area()->isVisible(); });
    EXPECT_EQ(browser->statusAt(1), MDI_Media::Ready);  // the stop ended the run
    EXPECT_TRUE(browser->controller().itemAt(0)->warnings().isEmpty());

    // Clear All while the first item is transcoded, answered "Yes": the transcoder goes
    // with the items, and the toolbar is idle.
    press(action(Command::Start));
    waitUntil([&] { return area()->progress() == 12.5 && queue->encoder().shellWrapper()->processId() > 0; });
    const qint64 second = queue->encoder().shellWrapper()->processId();
    whenModalOpens([&](QWidget* modal) {
        auto* alert = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == "Yes") QTest::mouseClick(b, Qt::LeftButton);
    });
    action(Command::ClearAll)->trigger();
    EXPECT_EQ(browser->count(), 0);
    EXPECT_TRUE(action(Command::Start)->isEnabled());
    waitUntil([&] { return processState(second).isEmpty() && !area()->isVisible(); });
}

// The information pane beside the grid shows the selected item's page as its status
// changes under it: the editors while it is ready, the presentation from Start on, the
// editors again after Stop, the warnings when its transcode fails; no reselection.
TEST_F(EncodeQueueTest, ThePaneFollowsTheShownItemsStatus) {
    InformationController* pane = MainWindowWiring::addInformationPane(*window, *browser);
    MDB_Defaults::setValue("Skip Tagging", true);
    drop({twoEpisodes()});
    waitUntil([&] { return allAt(MDI_Media::Ready); });
    fakeTranscoder(endlessTranscoder);
    MovieBrowserView* grid = window->browser(0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    waitUntil([&] { return pane->currentMovie() == list->at(0); }, "the clicked item in the pane");
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());

    press(action(Command::Start));
    // The pane's refresh was queued before the transcoder's start, so it has come by the
    // time the transcoder has spoken.
    waitUntil([&] { return area()->progress() == 12.5; }, "the transcoder's progress");
    EXPECT_EQ(browser->statusAt(0), MDI_Media::Transcoding);
    EXPECT_EQ(pane->visiblePage(), pane->presentationController());
    EXPECT_EQ(pane->currentMovie(), list->at(0));
    screenshot(window.get(), "queue-pane-transcoding");

    press(action(Command::Stop));
    waitUntil([&] { return pane->visiblePage() == pane->metadataController(); }, "the editors after Stop");
    EXPECT_EQ(browser->statusAt(0), MDI_Media::Ready);

    fakeTranscoder("exit 1\n");
    press(action(Command::Start));
    waitUntil([&] { return pane->visiblePage() == pane->warningsController(); }, "the warnings of the failure");
    EXPECT_EQ(pane->currentMovie(), list->at(0));
    screenshot(window.get(), "queue-pane-failed");
    waitUntil([&] { return action(Command::Start)->isEnabled(); }, "the end of the run");
}

TEST_F(EncodeQueueTest, MenusOpenTheSheetsOverTheWindow) {
    // Preferences, and the device editor over it.
    bool devicesShown = false;
    whenModalOpens([&](QWidget* modal) {
        auto* sheet = qobject_cast<PreferencesPanelController*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->parentWidget(), window.get());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        screenshot(sheet, "queue-preferences-sheet");
        whenModalOpens([&](QWidget* inner) {
            auto* devices = qobject_cast<DevicesPanelController*>(inner);
            ASSERT_NE(devices, nullptr);
            EXPECT_EQ(devices->windowModality(), Qt::WindowModal);
            devicesShown = true;
            devices->onClose();
        });
        QTest::mouseClick(sheet->findChild<QPushButton*>("devicesButton"), Qt::LeftButton);
        QTest::mouseClick(sheet->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    });
    action(Command::Preferences)->trigger();
    EXPECT_TRUE(devicesShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    bool genresShown = false;
    whenModalOpens([&](QWidget* modal) {
        auto* sheet = qobject_cast<GenresPanelController*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->parentWidget(), window.get());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        genresShown = true;
        QTest::mouseClick(sheet->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    });
    action(Command::Genres)->trigger();
    EXPECT_TRUE(genresShown);

    // The load sheet queues its source in the encode browser (no transcoder: it waits at 3).
    qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
    QDir().mkpath(home + "/in");
    QFile(home + "/in/Show.Name.S01E02.mkv").open(QIODevice::WriteOnly);
    whenModalOpens([&](QWidget* modal) {
        auto* sheet = qobject_cast<LoadPanelController*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->parentWidget(), window.get());
        EXPECT_EQ(sheet->delegate(), delegate.get());
        auto* path = sheet->findChild<QLineEdit*>("moviePath");
        QTest::keyClicks(path, home + "/in/Show.Name.S01E02.mkv");
        screenshot(sheet, "queue-load-sheet");
        QTest::mouseClick(sheet->findChild<QPushButton*>("openButton"), Qt::LeftButton);
    });
    action(Command::LoadSource)->trigger();
    waitUntil([&] { return browser->count() == 1; });
    EXPECT_EQ(browser->statusAt(0), MDI_Media::Queued);
    EXPECT_EQ(browser->controller().itemAt(0)->inPath(), home + "/in/Show.Name.S01E02.mkv");
    EXPECT_EQ(browser->controller().itemAt(0)->outPath(), home + "/out/Show.Name.S01E02.m4v");
}

// Without a destination folder the encode browser asks for one: the preferences sheet
// comes up over the window, and the folder chosen there names the new item's output.
TEST_F(EncodeQueueTest, MissingDestinationOpensThePreferences) {
    qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
    MDB_Defaults::setValue("Destination Path Bookmark", QVariant());
    QDir().mkpath(home + "/in");
    QDir().mkpath(home + "/chosen");
    QFile(home + "/in/Show.Name.S01E03.mkv").open(QIODevice::WriteOnly);
    bool asked = false;
    whenModalOpens([&](QWidget*) {
        // The sheet, and its alert over it.
        PreferencesPanelController* sheet = window->findChild<PreferencesPanelController*>();
        ASSERT_NE(sheet, nullptr);
        asked = true;
        if (QMessageBox* alert = openMessage(sheet)) {
            EXPECT_EQ(alert->text(), "Choose a Destination folder before any item can be transcoded.");
            screenshot(sheet, "queue-preferences-destination-alert");
            alert->close();
            QApplication::processEvents();
        }
        sheet->destinationPathChanged(home + "/chosen");
        QTest::mouseClick(sheet->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    });
    delegate->loadMovie(home + "/in/Show.Name.S01E03.mkv", 0);
    waitUntil([&] { return browser->count() == 1; });
    EXPECT_TRUE(asked);
    EXPECT_EQ(browser->controller().itemAt(0)->outPath(), home + "/chosen/Show.Name.S01E03.m4v");
}

}  // namespace
