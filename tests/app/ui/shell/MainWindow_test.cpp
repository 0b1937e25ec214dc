// The main window's commands as a user gives them: the toolbar through idle, running,
// paused and back; the segmented control switching browsers; Clear with an item being
// transcoded, answered in the alert; commands that do nothing with the movies browser.
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncoderControl.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "browserTestItems.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "testsupport.h"
#include "uiTestSupport.h"

#include <MDB_Defaults.h>
#include <NotificationCenter.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvane::uitest;

namespace {

using Command = MainWindow::Command;

struct RecordingEncoder : EncoderControl {
    QStringList calls;
    void startMovieEncoding(int index) override { calls << QStringLiteral("start %1").arg(index); }
    void stopEncoding() override { calls << QStringLiteral("stop"); }
    void suspendProcess() override { calls << QStringLiteral("suspend"); }
    void resumeProcess() override { calls << QStringLiteral("resume"); }
};

// A browser over test items that records what the window asks of it.
struct RecordingBrowser : BrowserControl {
    TestItems items;
    QList<int> selected;
    QStringList calls;
    bool scanning = false;
    int count() const override { return items.count(); }
    int statusAt(int i) const override { return items.statusAt(i); }
    QString nameAt(int i) const override { return items.items.at(size_t(i)).title; }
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
    void add(const QString& name, int status) {
        TestItem item;
        item.title = name;
        item.status = status;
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
    // The Queue menu's entry for `command`, or none.
    QAction* queueMenuEntry(Command command) const {
        for (QAction* entry : window->menuBar()->actions())
            if (entry->menu() && entry->menu()->title() == QStringLiteral("&Queue"))
                for (QAction* item : entry->menu()->actions())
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

    // Nothing ready: running, nothing started, until Stop.
    encode.items.items.clear();
    encode.add(QStringLiteral("Failed"), 0);
    encoder.calls.clear();
    press(action(Command::Start));
    EXPECT_STATE(Running);
    EXPECT_TRUE(encoder.calls.isEmpty());
    // The queue finishing by itself returns to idle too.
    delegate->encodeComplete();
    EXPECT_STATE(Idle);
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
              "\"The Long Night\" is currently being encoded, do you wish to stop encoding "
              "and remove movie? [No|Yes] default No, escape No");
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
