// The main window's commands as a user gives them: the toolbar through idle, running,
// paused and back; the segmented control switching browsers; Clear with an item being
// transcoded, and Quit while one runs, answered in the alert; commands that do nothing
// with the movies browser; the Help menu's web pages and About; the program's icon on
// every window.
#include "AboutPanel.h"
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncoderControl.h"
#include "FolderBookmark.h"
#include "InstructionsWindow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "OpenPanel.h"
#include "StatusLine.h"
#include "UiResources.h"
#include "WebBrowser.h"
#include "browserTestItems.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "testsupport.h"
#include "uiTestSupport.h"

#include <MDB_Defaults.h>
#include <MDB_Metadata.h>
#include <MDB_Resources.h>
#include <NotificationCenter.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvane::uitest;

namespace {

using Command = MainWindow::Command;

struct RecordingEncoder : EncoderControl {
    QStringList calls;
    QString running;               // the item in work, none when empty
    bool refuses = false;          // starts nothing
    bool stopTakesAWhile = false;  // what runs ends later (a muxing tool cleaning up), not at once
    bool startMovieEncoding(int index) override {
        calls << QStringLiteral("start %1").arg(index);
        return !refuses;
    }
    void stopEncoding() override {
        calls << QStringLiteral("stop");
        if (!stopTakesAWhile) running.clear();
    }
    void suspendProcess() override { calls << QStringLiteral("suspend"); }
    void resumeProcess() override { calls << QStringLiteral("resume"); }
    QString runningItemName() const override { return running; }
    void shutdown() override { calls << QStringLiteral("shutdown"); }
    void failItem(int index, const QString& warning) override {
        calls << QStringLiteral("fail %1").arg(index);
        warnings << warning;
    }
    QStringList warnings;  // those failItem was given
};

// A browser over test items that records what the window asks of it.
struct RecordingBrowser : BrowserControl {
    TestItems items;
    QList<int> selected;
    QStringList calls;
    bool scanning = false;
    int count() const override { return items.count(); }
    std::optional<MDI_Media::Status> statusAt(int i) const override { return items.statusAt(i); }
    QString nameAt(int i) const override { return items.items.at(size_t(i)).title; }
    QString outPathAt(int i) const override { return items.items.at(size_t(i)).path; }
    bool editedAt(int i) const override { return edited.contains(items.items.at(size_t(i)).title); }
    QStringList edited;  // the titles of the items the user edited
    QList<int> selectedIndexes() const override { return selected; }
    void selectAll() override { calls << QStringLiteral("selectAll"); }
    void clearIndexes(const QList<int>& indexes) override {
        QStringList text;
        for (int i : indexes) text << QString::number(i);
        calls << QStringLiteral("clear ") + text.join(QLatin1Char(','));
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) items.items.erase(items.items.begin() + *it);
    }
    void loadFiles(const QStringList& paths, const QList<qint64>& titles) override {
        calls << QStringLiteral("load ") + paths.join(QLatin1Char(',')) +
                     QStringLiteral(" titles %1").arg(titles.size());
    }
    bool isScanning() const override { return scanning; }
    void initiateScan() override { calls << QStringLiteral("scan"); }
    void stopScanning() override { calls << QStringLiteral("stopScan"); }
    void statusUpdate() override { calls << QStringLiteral("statusUpdate"); }
    // `outPath` stands for the item's output path (a test item's picture path is not read
    // here).
    void add(const QString& name, int status, const QString& outPath = {}) {
        TestItem item;
        item.title = name;
        item.status = status;
        item.path = outPath;
        items.items.push_back(item);
    }
    std::vector<QString> names() const { return items.titles(); }
};

class MainWindowTest : public ::testing::Test {
protected:
    RecordingEncoder encoder;
    RecordingBrowser encode, retag;
    std::optional<kelvane::test::ScratchHome> scratch;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppDelegate> delegate;
    void SetUp() override {
        scratch.emplace();
        const QString home = QString::fromStdString(scratch->path());
        scratch->environment().set("TMPDIR", home.toStdString());
        window = std::make_unique<MainWindow>();
        delegate = std::make_unique<AppDelegate>(window.get(), &encoder, &encode, &retag);
        MainWindowWiring::bindCommands(*window, *delegate);
        delegate->awakeFromNib();
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        WebBrowser::setOpener({});
        delegate.reset();
        window.reset();
        qunsetenv("TMPDIR");
    }
    QAction* action(Command command) const { return window->action(command); }
    void press(QAction* action) {
        QWidget* button = window->toolBarButton(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The menu of the menu bar titled `title`, or none.
    QMenu* menu(const QString& title) const {
        for (QAction* entry : window->menuBar()->actions())
            if (entry->menu() && entry->menu()->title() == title) return entry->menu();
        return nullptr;
    }
    // The Queue menu's entry for `command`, or none.
    QAction* queueMenuEntry(Command command) const {
        if (QMenu* queue = menu(QStringLiteral("&Queue")))
            for (QAction* item : queue->actions())
                if (item == action(command)) return item;
        return nullptr;
    }
    void segment(int index) { QTest::mouseClick(window->segmentButton(index), Qt::LeftButton); }
    enum State { Idle, Running, Paused };
    void expectState(State s, int line) {
        SCOPED_TRACE(line);
        // One action each, in the toolbar and the Queue menu alike.
        EXPECT_EQ(action(Command::Start)->isEnabled(), s == Idle);
        EXPECT_EQ(action(Command::Pause)->isEnabled(), s != Idle);
        EXPECT_EQ(action(Command::Pause)->isChecked(), s == Paused);
        EXPECT_EQ(action(Command::Stop)->isEnabled(), s != Idle);
        EXPECT_EQ(action(Command::Pause)->text(), s == Paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        EXPECT_EQ(delegate->queueRunning(), s != Idle);
        EXPECT_EQ(delegate->queuePaused(), s == Paused);
    }
};

#define EXPECT_STATE(s) expectState(s, __LINE__)

TEST_F(MainWindowTest, ToolbarGoesIdleRunningPausedAndBack) {
    EXPECT_STATE(Idle);
    EXPECT_FALSE(window->genrePopup()->isEnabled());
    encode.add(QStringLiteral("Scanned"), 5);
    encode.add(QStringLiteral("Ready"), 9);
    encode.add(QStringLiteral("Also ready"), 9);
    press(action(Command::Start));
    EXPECT_STATE(Running);
    EXPECT_EQ(encoder.calls, QStringList{QStringLiteral("start 1")});  // the first ready item
    press(action(Command::Pause));
    EXPECT_STATE(Paused);
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("suspend"));
    screenshot(window.get(), QStringLiteral("main-window-paused"));
    action(Command::Start)->trigger();  // refused while paused (disabled anyway)
    EXPECT_EQ(encoder.calls.size(), 2);
    queueMenuEntry(Command::Pause)->trigger();  // the menu's entry resumes
    EXPECT_STATE(Running);
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("resume"));
    press(action(Command::Stop));
    EXPECT_STATE(Idle);
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("stop"));
    EXPECT_EQ(encode.calls.last(), QStringLiteral("statusUpdate"));

    // The queue finishing by itself returns to idle too.
    press(action(Command::Start));
    EXPECT_STATE(Running);
    delegate->encodeComplete();
    EXPECT_STATE(Idle);
}

// The toolbar shows what the queue does: Start with nothing to start stays idle and the
// status line says why; an item still scanned or looked up is named.
TEST_F(MainWindowTest, StartWithNothingReadyStaysIdleAndSaysWhy) {
    StatusLine* line = window->statusLine();
    const struct {
        QList<std::pair<const char*, int>> items;
        const char* said;
    } cases[] = {
        {{}, "Nothing to encode: open or drop sources first."},
        {{{"Failed", 0}, {"Done", 20}},
         "Nothing to encode: no item of the queue is ready (each has finished or failed)."},
        {{{"Failed", 0}, {"Pilot", 4}, {"Finale", 7}},
         "Nothing is ready to encode yet: \u201cPilot\u201d is still being scanned or looked up. Press Start once "
         "it is ready."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        encode.items.items.clear();
        for (const auto& [name, status] : c.items) encode.add(QString::fromUtf8(name), status);
        press(action(Command::Start));
        EXPECT_STATE(Idle);
        EXPECT_TRUE(encoder.calls.isEmpty());
        EXPECT_EQ(line->text().toStdString(), c.said);
    }
    screenshot(window.get(), QStringLiteral("main-window-nothing-ready"));
    // Once it is ready, Start starts it, and the notice gives way.
    encode.items.items[1].status = 9;
    press(action(Command::Start));
    EXPECT_STATE(Running);
    EXPECT_EQ(encoder.calls, QStringList{QStringLiteral("start 1")});
    line->setQueueText(QStringLiteral("Transcoding [1 of 3]"));
    EXPECT_EQ(line->text(), QStringLiteral("Transcoding [1 of 3]"));
    // A queue that starts nothing goes back to idle at once.
    press(action(Command::Stop));
    encoder.refuses = true;
    press(action(Command::Start));
    EXPECT_STATE(Idle);
}

// Start checks the folders the ready items go to: an item aimed at one where no file
// can be made (read-only: sysfs, even for root; or gone) fails alone, saying why, the
// alert names each folder and why, and the other items run.
TEST_F(MainWindowTest, AnItemWhoseDestinationTakesNoFileFailsAloneAndTheOthersRun) {
    const QString home = QString::fromStdString(scratch->path());
    encode.add(QStringLiteral("Pilot"), 9, QStringLiteral("/sys/fs/Pilot.m4v"));
    encode.add(QStringLiteral("Finale"), 9, home + QStringLiteral("/Gone/Finale.m4v"));
    encode.add(QStringLiteral("Extra"), 9, home + QStringLiteral("/Extra.m4v"));
    QString said;
    const auto answer = [&said](const QString& shot) {
        return [&said, shot](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            said = box->text() + QLatin1Char('\n') + box->informativeText();
            screenshot(box, shot);
            box->button(QMessageBox::Close)->click();
        };
    };
    whenModalOpens(answer(QStringLiteral("start-destination-read-only")));
    press(action(Command::Start));
    EXPECT_EQ(said.toStdString(),
              "2 items cannot be encoded: their finished files cannot be written. The other items will be "
              "encoded.\n"
              "The destination folder \u201c/sys/fs\u201d is read-only.\n"
              "The destination folder \u201c" +
                  home.toStdString() +
                  "/Gone\u201d does not exist.\n\nThose items have failed. Choose another Destination folder in the "
                  "Preferences, then remove them and add their sources again.");
    EXPECT_STATE(Running);
    EXPECT_EQ(encoder.calls, (QStringList{"fail 0", "fail 1", "start 2"}));
    ASSERT_EQ(encoder.warnings.size(), 2);
    EXPECT_EQ(encoder.warnings[0].toStdString(),
              "This item has not been encoded: the destination folder \u201c/sys/fs\u201d is read-only. Choose another "
              "Destination folder in the Preferences, then remove this item and add its source again.");
    press(action(Command::Stop));

    // One such item among others, then that one alone (nothing starts): said of one item.
    const struct Step {
        const char* shot;
        std::string said;
        QStringList calls;
    } steps[] = {
        {"start-destination-read-only-one",
         "One item cannot be encoded: its finished file cannot be written. The other items will be encoded.",
         {"fail 0", "start 1"}},
        {"start-destination-read-only-only",
         "Nothing has been encoded: the finished file cannot be written.",
         {"fail 0"}},
    };
    for (const Step& step : steps) {
        const bool others = step.calls.size() > 1;
        encode.items.items.erase(encode.items.items.begin() + 1, encode.items.items.end() - (others ? 1 : 0));
        encoder.calls.clear();
        whenModalOpens(answer(QString::fromLatin1(step.shot)));
        press(action(Command::Start));
        EXPECT_EQ(said.toStdString(),
                  step.said +
                      "\nThe destination folder \u201c/sys/fs\u201d is read-only.\n\nThat item has failed. Choose "
                      "another Destination folder in the Preferences, then remove it and add its source again.");
        EXPECT_EQ(encoder.calls, step.calls);
        if (others) {
            EXPECT_STATE(Running);
            press(action(Command::Stop));
        } else {
            EXPECT_STATE(Idle);
        }
    }
}

TEST_F(MainWindowTest, SegmentedControlSwitchesBrowsersAndGenres) {
    MDB_Defaults::setValue(QStringLiteral("Genre List"),
                           QStringList{QStringLiteral("Drama"), QStringLiteral("Comedy")});
    auto shown = [&] {
        QList<int> visible;
        for (int i = 0; i < 3; ++i)
            if (window->browser(i)->isVisible()) visible << i;
        return visible;
    };
    EXPECT_EQ(shown(), QList<int>{0});
    segment(1);
    EXPECT_EQ(delegate->selectedFunction(), 1);
    EXPECT_EQ(shown(), QList<int>{1});
    EXPECT_FALSE(window->genrePopup()->isEnabled());
    screenshot(window.get(), QStringLiteral("main-window-retag"));
    segment(2);
    EXPECT_EQ(shown(), QList<int>{2});
    EXPECT_TRUE(window->genrePopup()->isEnabled());
    QStringList genres;
    for (int i = 0; i < window->genrePopup()->count(); ++i) genres << window->genrePopup()->itemText(i);
    EXPECT_EQ(genres, (QStringList{QStringLiteral("All Movies"), QStringLiteral("Drama"), QStringLiteral("Comedy")}));
    screenshot(window.get(), QStringLiteral("main-window-movies"));

    // With the movies browser on show, Open, Select All, Clear and Load do nothing; Scan
    // still goes to the encode browser.
    int opened = 0;
    delegate->chooseSources = [&](QWidget*) {
        ++opened;
        return QStringList{QStringLiteral("/videos/a.mkv")};
    };
    encode.add(QStringLiteral("Working"), 10);
    action(Command::Open)->trigger();
    action(Command::SelectAll)->trigger();
    action(Command::ClearAll)->trigger();
    action(Command::ClearSelected)->trigger();
    delegate->loadMovie(QStringLiteral("/videos/b.mkv"), 2);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(encode.calls.isEmpty());
    EXPECT_TRUE(retag.calls.isEmpty());
    press(action(Command::Scan));
    EXPECT_EQ(encode.calls, QStringList{QStringLiteral("scan")});

    segment(0);
    EXPECT_EQ(shown(), QList<int>{0});
    EXPECT_EQ(window->genrePopup()->count(), 0);
    EXPECT_FALSE(window->genrePopup()->isEnabled());
    action(Command::Open)->trigger();
    EXPECT_EQ(encode.calls.last(), QStringLiteral("load /videos/a.mkv titles 0"));
    delegate->loadMovie(QStringLiteral("/videos/b.mkv"), 2);
    EXPECT_EQ(encode.calls.last(), QStringLiteral("load /videos/b.mkv titles 1"));
    segment(1);
    action(Command::SelectAll)->trigger();
    EXPECT_EQ(retag.calls.last(), QStringLiteral("selectAll"));
}

// Start, Pause, Stop and Scan: one action each, with a button in the toolbar and an entry
// in the Queue menu; triggering it from either runs the command once.
TEST_F(MainWindowTest, EachQueueCommandIsOneActionInTheToolbarAndTheMenu) {
    for (Command command : {Command::Start, Command::Pause, Command::Stop, Command::Scan}) {
        EXPECT_NE(window->toolBarButton(action(command)), nullptr) << int(command);
        EXPECT_EQ(queueMenuEntry(command), action(command)) << int(command);
    }
    encode.add(QStringLiteral("Ready"), 9);
    queueMenuEntry(Command::Start)->trigger();
    EXPECT_STATE(Running);
    EXPECT_EQ(encoder.calls, QStringList{QStringLiteral("start 0")});
    press(action(Command::Pause));
    queueMenuEntry(Command::Pause)->trigger();
    EXPECT_STATE(Running);
    EXPECT_EQ(encoder.calls,
              (QStringList{QStringLiteral("start 0"), QStringLiteral("suspend"), QStringLiteral("resume")}));
    queueMenuEntry(Command::Stop)->trigger();
    EXPECT_STATE(Idle);
}

TEST_F(MainWindowTest, ScanItemShowsCancelWhileScanning) {
    encode.scanning = true;
    delegate->scanStateChange();
    EXPECT_EQ(action(Command::Scan)->text(), QStringLiteral("Cancel"));
    press(action(Command::Scan));
    EXPECT_EQ(encode.calls.last(), QStringLiteral("stopScan"));
    encode.scanning = false;
    delegate->scanStateChange();
    EXPECT_EQ(action(Command::Scan)->text(), QStringLiteral("Scan"));
}

// The toolbar does not jump under the pointer: Scan and Pause keep their width when they
// read Cancel and Resume, and every item after them keeps its place.
TEST_F(MainWindowTest, TheToolbarKeepsItsPlacesWhenLabelsChange) {
    QWidget* scan = window->toolBarButton(action(Command::Scan));
    QWidget* pause = window->toolBarButton(action(Command::Pause));
    auto places = [&] {
        QApplication::processEvents();
        QList<int> at;
        for (QWidget* item :
             {scan, pause, static_cast<QWidget*>(window->segmentButton(0)),
              static_cast<QWidget*>(window->segmentButton(2)), static_cast<QWidget*>(window->genrePopup())})
            at << item->mapTo(window.get(), QPoint()).x() << item->width();
        return at;
    };
    const QList<int> idle = places();
    encode.scanning = true;
    delegate->scanStateChange();
    ASSERT_EQ(action(Command::Scan)->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(places(), idle);
    encode.scanning = false;
    delegate->scanStateChange();
    encode.add(QStringLiteral("Ready"), 9);
    press(action(Command::Start));
    press(action(Command::Pause));
    ASSERT_EQ(action(Command::Pause)->text(), QStringLiteral("Resume"));
    EXPECT_EQ(places(), idle);
    screenshot(window.get(), QStringLiteral("main-window-paused-toolbar"));
}

// The first window fits the screen it opens on; the size the user gives it is the
// next start's, within the screen too.
TEST_F(MainWindowTest, TheFirstSizeFitsTheScreenAndTheUsersSizeIsKept) {
    const QSize room = window->screen()->availableGeometry().size();
    // A first start: no size kept (not even the one this test's window had when shown).
    MDB_Defaults::setValue(QStringLiteral("Main Window Size"), QVariant());
    auto next = [&](const QSize& designed) {
        auto made = std::make_unique<MainWindow>();
        made->resize(designed);
        AppDelegate starting(made.get(), &encoder, &encode, &retag);
        starting.settleWindowSize();
        return made->size();
    };
    // Designed wider and taller than the screen (the window and its pane): the screen's.
    EXPECT_EQ(next(room + QSize(480, 100)), room);
    EXPECT_EQ(next(room - QSize(100, 100)), room - QSize(100, 100));

    // The user's size, kept when the resize ends.
    const QSize given = room - QSize(140, 90);
    window->resize(given);
    ASSERT_TRUE(kelvane::test::waitUntil(
        [&] {
            const QVariantMap kept = MDB_Defaults::dictionaryValue(QStringLiteral("Main Window Size"));
            return kept.value("Width").toInt() == given.width() && kept.value("Height").toInt() == given.height();
        },
        "the size to be kept"));
    EXPECT_EQ(next(room + QSize(480, 100)), given);
    // A kept size larger than this screen (another one's): within the screen.
    MDB_Defaults::setValue(QStringLiteral("Main Window Size"),
                           QVariantMap{{"Width", room.width() + 600}, {"Height", room.height() - 50}});
    EXPECT_EQ(next(QSize(700, 500)), QSize(room.width(), room.height() - 50));
    // A damaged setting is no size.
    MDB_Defaults::setValue(QStringLiteral("Main Window Size"), QVariantMap{{"Width", "wide"}, {"Height", -3}});
    EXPECT_EQ(next(QSize(700, 500)), QSize(700, 500));
}

TEST_F(MainWindowTest, ClearAllAsksBeforeRemovingTheItemBeingTranscoded) {
    // Show the encode list in the window for the screenshot of the alert over it.
    MovieBrowserModel model(&encode.items);
    window->browser(0)->setBrowserModel(&model);
    const QString names[] = {QStringLiteral("Pilot"), QStringLiteral("The Long Night"), QStringLiteral("Finale")};
    const int statuses[] = {20, 10, 9};
    for (int i = 0; i < 3; ++i) encode.add(names[i], statuses[i]);
    model.reload();
    press(action(Command::Start));
    press(action(Command::Pause));
    ASSERT_TRUE(delegate->queuePaused());

    // "No": the item being transcoded stays, the others go, the toolbar keeps running
    // (only the pause flag is cleared).
    auto seen = std::make_shared<QString>();
    whenModalOpens([seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        QStringList answers;
        for (QAbstractButton* b : box->buttons()) answers << b->text();
        answers.sort();
        // "No" is the first answer: the default, and the one Escape gives.
        *seen = box->text() + QStringLiteral(" [") + answers.join(QLatin1Char('|')) + QStringLiteral("] default ") +
                box->defaultButton()->text() + QStringLiteral(", escape ") + box->escapeButton()->text();
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        screenshot(box->window()->parentWidget() ? box->window()->parentWidget() : box,
                   QStringLiteral("remove-alert-over-window"));
        screenshot(box, QStringLiteral("remove-alert"));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("No")) QTest::mouseClick(b, Qt::LeftButton);
    });
    action(Command::ClearAll)->trigger();
    EXPECT_EQ(seen->toStdString(),
              "The encoding of \"The Long Night\" is paused, do you wish to stop encoding "
              "and remove it? [No|Yes] default No, escape No");
    EXPECT_EQ(encode.calls.last(), QStringLiteral("clear 0,2"));
    EXPECT_EQ(encode.names(), std::vector<QString>{QStringLiteral("The Long Night")});
    EXPECT_FALSE(encoder.calls.contains(QStringLiteral("stop")));
    EXPECT_TRUE(delegate->queueRunning());
    EXPECT_FALSE(delegate->queuePaused());
    EXPECT_TRUE(action(Command::Stop)->isEnabled());

    // Clear Selected without the item in work: no alert.
    encode.add(QStringLiteral("Extra"), 9);
    encode.selected = {1};
    action(Command::ClearSelected)->trigger();
    EXPECT_EQ(encode.calls.last(), QStringLiteral("clear 1"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // "Yes": the transcode stops, the toolbar goes idle, the item goes.
    whenModalOpens([](QWidget* modal) {
        for (QAbstractButton* b : static_cast<QMessageBox*>(modal)->buttons())
            if (b->text() == QStringLiteral("Yes")) QTest::mouseClick(b, Qt::LeftButton);
    });
    encode.selected = {0};
    action(Command::ClearSelected)->trigger();
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("stop"));
    EXPECT_EQ(encode.calls.last(), QStringLiteral("clear 0"));
    EXPECT_EQ(encode.count(), 0);
    // The toolbar is idle; the running flag is left to Stop or the queue's end.
    EXPECT_TRUE(action(Command::Start)->isEnabled());
    EXPECT_FALSE(action(Command::Pause)->isEnabled());
    EXPECT_FALSE(action(Command::Stop)->isEnabled());
    EXPECT_FALSE(action(Command::Pause)->isChecked());
    EXPECT_EQ(action(Command::Pause)->text(), QStringLiteral("Pause"));

    // An item being muxed is in work too.
    encode.add(QStringLiteral("Muxed Now"), 14);
    seen->clear();
    whenModalOpens([seen](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        *seen = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Yes")) QTest::mouseClick(b, Qt::LeftButton);
    });
    action(Command::ClearAll)->trigger();
    EXPECT_TRUE(seen->startsWith(QStringLiteral("\"Muxed Now\" is currently being encoded")));
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("stop"));
    EXPECT_EQ(encode.count(), 0);
}

// Clear's question follows the item it names, as Quit's follows what runs: when that
// item finishes before the answer comes (and the queue goes on with the next one), the
// question closes by itself and the finished item goes, while the next one runs on.
TEST_F(MainWindowTest, ClearsQuestionFollowsTheItemItNames) {
    MovieBrowserModel model(&encode.items);
    window->browser(0)->setBrowserModel(&model);
    encode.add(QStringLiteral("Pilot"), 10);
    encode.add(QStringLiteral("Finale"), 9);
    model.reload();
    press(action(Command::Start));
    encoder.running = QStringLiteral("Pilot");
    QStringList seen;
    whenModalOpens([this, &seen, &model](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen << box->text();
        // Between two steps of its run the question stays.
        encode.items.items[0].status = 13;
        delegate->encoderStatusChanged();
        ASSERT_TRUE(box->isVisible());
        // Pilot finishes, Finale starts.
        encode.items.items[0].status = 20;
        encode.items.items[1].status = 10;
        encoder.running = QStringLiteral("Finale");
        model.reload();
        delegate->encoderStatusChanged();
        screenshot(window.get(), QStringLiteral("clear-question-item-finished"));
        if (box->isVisible()) {
            seen << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Yes")) QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    encode.selected = {0};
    action(Command::ClearSelected)->trigger();
    EXPECT_EQ(seen, QStringList{"\"Pilot\" is currently being encoded, do you wish to stop encoding and remove it?"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Finale was never stopped; Pilot is gone.
    EXPECT_FALSE(encoder.calls.contains(QStringLiteral("stop")));
    EXPECT_EQ(encode.names(), std::vector<QString>{QStringLiteral("Finale")});
    EXPECT_EQ(encoder.running, QStringLiteral("Finale"));
    EXPECT_STATE(Running);
}

// Quit, and closing the window, ask while a transcode or a mux runs, as Clear does:
// "No" keeps it running and the window open, "Yes" stops it as Stop does. Nothing
// running, nothing is asked. The quit itself ends what still runs first.
TEST_F(MainWindowTest, QuitAsksWhileATranscodeRuns) {
    encode.add(QStringLiteral("The Long Night"), 9);
    press(action(Command::Start));
    encoder.running = QStringLiteral("The Long Night");
    auto answer = [](const QString& button, QString* seen, const QString& shot = QStringLiteral("quit-alert")) {
        whenModalOpens([button, seen, shot](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            *seen = box->text();
            screenshot(box, shot);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
    };
    const std::string question =
        "\"The Long Night\" is currently being encoded, do you wish to stop encoding and quit?";
    QString seen;
    answer(QStringLiteral("No"), &seen);
    action(Command::Quit)->trigger();
    EXPECT_EQ(seen.toStdString(), question);
    EXPECT_EQ(encoder.calls, QStringList{QStringLiteral("start 0")});
    EXPECT_STATE(Running);
    seen.clear();
    answer(QStringLiteral("No"), &seen);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(seen.toStdString(), question);
    EXPECT_TRUE(window->isVisible());
    EXPECT_STATE(Running);
    // Paused, it is asked about as paused; "No" leaves it paused.
    press(action(Command::Pause));
    seen.clear();
    answer(QStringLiteral("No"), &seen, QStringLiteral("quit-alert-paused"));
    action(Command::Quit)->trigger();
    EXPECT_EQ(seen.toStdString(),
              "The encoding of \"The Long Night\" is paused, do you wish to stop encoding and quit?");
    EXPECT_STATE(Paused);
    press(action(Command::Pause));
    EXPECT_STATE(Running);

    seen.clear();
    answer(QStringLiteral("Yes"), &seen);
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(seen.toStdString(), question);
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("stop"));
    EXPECT_STATE(Idle);
    // Nothing runs any more: no question.
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    delegate->applicationWillTerminate();
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("shutdown"));
}

// While it lives, answers every question box that opens with `button`, recording each
// question.
struct AnswerEvery {
    QTimer timer;
    QPointer<QMessageBox> answered;
    AnswerEvery(const QString& button, QStringList* asked) {
        QObject::connect(&timer, &QTimer::timeout, [this, button, asked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered) return;
            answered = box;
            *asked << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
        timer.start(10);
    }
};

// One quit asks each question once: "Yes" to stop a mux whose tool takes a moment to
// end, and the movie editor's "Don't Save", are not asked again when the quit closes
// the window.
TEST_F(MainWindowTest, OneQuitAsksEachQuestionOnce) {
    encode.add(QStringLiteral("Muxed Now"), 14);
    press(action(Command::Start));
    encoder.running = QStringLiteral("Muxed Now");
    encoder.stopTakesAWhile = true;
    int edits = 0, terminated = 0;
    delegate->settleEdits = [&edits] {
        ++edits;
        return true;  // "Don't Save"
    };
    delegate->terminate = [&terminated] { ++terminated; };
    QStringList asked;
    AnswerEvery answering(QStringLiteral("Yes"), &asked);
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringList{"\"Muxed Now\" is currently being encoded, do you wish to stop encoding and quit?"});
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(encoder.calls.last(), QStringLiteral("stop"));
    // The application's quit closes its windows: nothing is asked again.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(edits, 1);
}

// The quit's question follows what runs while it is open: the next item is named, and
// when the run ends before the answer there is nothing left to stop, so the quit goes on.
TEST_F(MainWindowTest, TheQuitQuestionFollowsWhatRuns) {
    encode.add(QStringLiteral("Pilot"), 9);
    encode.add(QStringLiteral("Finale"), 9);
    press(action(Command::Start));
    encoder.running = QStringLiteral("Pilot");
    int terminated = 0;
    delegate->terminate = [&terminated] { ++terminated; };
    QStringList seen;
    whenModalOpens([this, &seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen << box->text();
        // Pilot ends, Finale starts: the question names Finale.
        encoder.running.clear();
        delegate->encoderStatusChanged();
        encoder.running = QStringLiteral("Finale");
        delegate->encoderStatusChanged();
        seen << box->text();
        screenshot(box, QStringLiteral("quit-alert-next-item"));
        // Finale ends, and the run with it.
        encoder.running.clear();
        delegate->encodeComplete();
        if (box->isVisible()) {
            ADD_FAILURE() << "the question stayed with nothing running";
            box->done(QDialog::Rejected);
        }
    });
    action(Command::Quit)->trigger();
    EXPECT_EQ(seen, QStringList({"\"Pilot\" is currently being encoded, do you wish to stop encoding and quit?",
                                 "\"Finale\" is currently being encoded, do you wish to stop encoding and quit?"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(encoder.calls.contains(QStringLiteral("stop")));
}

// Queued items not encoded yet that hold the user's edits are counted at quit, with
// Cancel as the way back; finished items do not count.
TEST_F(MainWindowTest, QuitCountsTheQueuedItemsThatHoldEdits) {
    encode.add(QStringLiteral("Renamed"), 9);
    encode.add(QStringLiteral("Looked Up"), 7);
    encode.add(QStringLiteral("Plain"), 9);
    encode.add(QStringLiteral("Finished"), 20);
    encode.edited = QStringList{"Renamed", "Looked Up", "Finished"};
    int terminated = 0;
    delegate->terminate = [&terminated] { ++terminated; };
    QString seen;
    auto answer = [&seen](const QString& button) {
        whenModalOpens([button, &seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            QStringList answers;
            for (QAbstractButton* b : box->buttons()) answers << b->text();
            answers.sort();
            seen = box->text() + QLatin1Char(' ') + box->informativeText() + QStringLiteral(" [") +
                   answers.join(QLatin1Char('|')) + QStringLiteral("] default ") + box->defaultButton()->text();
            screenshot(box, QStringLiteral("quit-queued-edits"));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
    };
    answer(QStringLiteral("Cancel"));
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(seen.toStdString(),
              "2 queued items hold edits that are not encoded yet. Quitting now loses them. [Cancel|Quit] default "
              "Cancel");
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(window->isVisible());
    answer(QStringLiteral("Quit"));
    action(Command::Quit)->trigger();
    EXPECT_EQ(terminated, 1);
    // Nothing edited: nothing asked.
    encode.edited.clear();
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, ClearInTheRetagBrowserNeverAsks) {
    retag.add(QStringLiteral("A"), 10);
    retag.add(QStringLiteral("B"), 9);
    retag.add(QStringLiteral("C"), 12);
    segment(1);
    retag.selected = {0, 2};
    action(Command::ClearSelected)->trigger();
    EXPECT_EQ(retag.calls.last(), QStringLiteral("clear 0,2"));
    action(Command::ClearAll)->trigger();
    EXPECT_EQ(retag.calls.last(), QStringLiteral("clear 0"));
    EXPECT_EQ(retag.count(), 0);
    EXPECT_TRUE(encoder.calls.isEmpty());
}

}  // namespace

namespace {

TEST_F(MainWindowTest, EndOfAResizeIsAnnounced) {
    QObject observer;
    int heard = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("cWINDOW_DID_RESIZE"), nullptr,
                                                    [&](const Notification& n) {
                                                        EXPECT_EQ(n.object, nullptr);
                                                        ++heard;
                                                    });
    window->resize(1000, 768);
    window->resize(1024, 768);
    // Once the window has stayed still; both resizes came before it, so one notice
    // tells of both, and nothing is left to come once the posted events are served.
    EXPECT_TRUE(kelvane::test::waitUntil([&] { return heard > 0; }, "the end of the resize"));
    QApplication::processEvents();
    EXPECT_EQ(heard, 1);
}

}  // namespace

namespace {

// The Help menu: the instructions, the four web pages opened in the default browser from
// their settings (our addresses unless the user set others; only web addresses), and
// About.
TEST_F(MainWindowTest, TheHelpMenusWebPagesOpenTheAddressesOfTheirSettings) {
    QList<QUrl> opened;
    bool browserWorks = true;
    WebBrowser::setOpener([&](const QUrl& address) {
        opened << address;
        return browserWorks;
    });
    QMenu* help = menu(QStringLiteral("&Help"));
    ASSERT_NE(help, nullptr);
    QStringList entries;
    for (QAction* entry : help->actions()) entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(entries, (QStringList{"Instructions", "-", "Online Help", "Frequently Asked Questions", "Support",
                                    "Features", "-", "About Kelvane"}));
    // The menu as it drops from the menu bar.
    QMenuBar* bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(help->menuAction()).center());
    kelvane::test::waitUntil([&] { return help->isVisible(); });
    screenshot(help, QStringLiteral("help-menu"));
    help->hide();

    const Command pages[] = {Command::OnlineHelp, Command::OnlineFAQ, Command::OnlineSupport, Command::OnlineFeatures};
    for (Command page : pages) {
        EXPECT_TRUE(help->actions().contains(action(page)));
        action(page)->trigger();
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://kelvane.org/help/"), QUrl("https://kelvane.org/faq/"),
                                   QUrl("https://kelvane.org/support/"), QUrl("https://kelvane.org/features/")}));
    MDB_Defaults::setValue(QStringLiteral("Online Support URL"), QStringLiteral("http://support.example.net/kelvane"));
    action(Command::OnlineSupport)->trigger();
    EXPECT_EQ(opened.last(), QUrl("http://support.example.net/kelvane"));

    // What cannot be opened is said over the window, and nothing is opened.
    auto alert = std::make_shared<QString>();
    auto answer = [alert](const QString& shot) {
        whenModalOpens([alert, shot](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            *alert = box->text();
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            screenshot(box, shot);
            box->button(QMessageBox::Ok)->click();
        });
    };
    opened.clear();
    MDB_Defaults::setValue(QStringLiteral("Online Help URL"), QStringLiteral("file:///etc/passwd"));
    answer(QStringLiteral("web-page-refused"));
    action(Command::OnlineHelp)->trigger();
    EXPECT_EQ(
        alert->toStdString(),
        "Kelvane could not open the online help.\n\n\"file:///etc/passwd\" is not a web address (http or https).");
    EXPECT_TRUE(opened.isEmpty());
    browserWorks = false;
    answer(QStringLiteral("web-page-no-browser"));
    action(Command::OnlineFeatures)->trigger();
    EXPECT_EQ(alert->toStdString(),
              "Kelvane could not open the features page.\n\n"
              "No web browser could open https://kelvane.org/features/.");
}

TEST_F(MainWindowTest, AboutShowsTheVersionTheTagsWriteTheCreditsAndTheCopyright) {
    QList<QUrl> opened;
    WebBrowser::setOpener([&](const QUrl& address) {
        opened << address;
        return true;
    });
    auto seen = std::make_shared<QStringList>();
    whenModalOpens([seen](QWidget* modal) {
        auto* about = qobject_cast<AboutPanel*>(modal);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowModality(), Qt::WindowModal);
        for (const char* name : {"name", "version", "copyright"})
            *seen << about->findChild<QLabel*>(QLatin1String(name))->text();
        *seen << about->credits()->toPlainText();
        screenshot(about, QStringLiteral("about-box"));
        // A link of the credits opens as the other web pages do.
        emit about->credits()->anchorClicked(QUrl(QStringLiteral("https://handbrake.fr/")));
        QTest::keyClick(about, Qt::Key_Return);
    });
    action(Command::About)->trigger();
    ASSERT_EQ(seen->size(), 4);
    EXPECT_EQ(seen->at(0), QStringLiteral("Kelvane"));
    // The version the "Encoding Tool" tag writes into every file: "Kelvane (0.1)".
    const QString tool = MDB_Metadata().tagsDict().value(QStringLiteral("Encoding Tool"));
    EXPECT_EQ(tool, QStringLiteral("Kelvane (%1)").arg(MDB_Resources::bundleShortVersion()));
    EXPECT_EQ(seen->at(1), QStringLiteral("Version %1").arg(MDB_Resources::bundleShortVersion()));
    EXPECT_TRUE(seen->at(2).startsWith(QStringLiteral("Copyright \u00A9 2026"))) << seen->at(2).toStdString();
    for (const char* credit : {"HandBrake", "FFmpeg", "Qt", "The Movie Database", "not endorsed or certified by TMDB"})
        EXPECT_TRUE(seen->at(3).contains(QLatin1String(credit))) << credit;
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://handbrake.fr/"))});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Open in the retag browser offers its MPEG-4 files first; the paths chosen go to it.
TEST_F(MainWindowTest, OpenOffersTheKindsOfTheBrowserOnShow) {
    const QString home = QDir(QString::fromStdString(kelvane::test::scratchDir())).canonicalPath();
    QDir().mkpath(home + QStringLiteral("/Tagged"));
    segment(1);
    auto filters = std::make_shared<QStringList>();
    whenModalOpens([filters, home](QWidget* modal) {
        auto* panel = qobject_cast<OpenPanel*>(modal);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        *filters = panel->nameFilters();
        panel->setDirectory(home);
        QTest::keyClicks(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), QStringLiteral("Tagged"));
        QTest::keyClick(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    });
    action(Command::Open)->trigger();
    EXPECT_EQ(*filters, OpenPanel::nameFiltersFor(OpenPanel::Kinds::Mpeg4Files));
    EXPECT_EQ(retag.calls, QStringList{QStringLiteral("load %1/Tagged titles 0").arg(home)});
    EXPECT_TRUE(encode.calls.isEmpty());
}

// The program's icon is the main window's and every dialog's, as the desktop sees them.
TEST_F(MainWindowTest, EveryWindowCarriesTheProgramsIcon) {
    AppDelegate::identifyApplication();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kelvane"));
    const QImage program = UiResources::applicationIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(program.isNull());
    auto carries = [program](QWidget* w) {
        return w->windowIcon().pixmap(32, 32).toImage() == program && w->windowHandle() &&
               w->windowHandle()->icon().pixmap(32, 32).toImage() == program;
    };
    EXPECT_TRUE(carries(window.get()));
    // A destination, so that the preferences open without their alert.
    const QString home = QString::fromStdString(kelvane::test::scratchDir());
    MDB_Defaults::setValue(QStringLiteral("Destination Path Bookmark"), FolderBookmark::create(home));
    QStringList without;
    const Command dialogs[] = {Command::About, Command::Open, Command::Preferences, Command::Genres,
                               Command::LoadSource};
    for (Command command : dialogs) {
        whenModalOpens([&without, carries, command](QWidget* modal) {
            if (!carries(modal))
                without << QStringLiteral("%1 %2").arg(int(command)).arg(modal->metaObject()->className());
            modal->close();
        });
        action(command)->trigger();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << int(command);
    }
    // The instructions, a window of their own.
    action(Command::Instructions)->trigger();
    QWidget* instructions = delegate->instructions();
    kelvane::test::waitUntil([&] { return instructions->isVisible(); });
    if (!carries(instructions)) without << QStringLiteral("instructions");
    instructions->close();
    EXPECT_TRUE(without.isEmpty()) << without.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
