// The load sheet: a path and a title number reach the delegate that queues the source;
// a path that does not exist is refused in the sheet; the sheet reopens empty with title
// "0"; a delegate without the operation just closes.
#include "LoadPanelController.h"
#include "scopedEnvironment.h"
#include "testsupport.h"
#include "uiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the encode browser on show: records what it was asked to queue.
struct QueueingDelegate : LoadPanelDelegate {
    QList<std::pair<QString, qint64>> queued;
    bool respondsToLoadMovie() const override { return true; }
    void loadMovie(const QString& path, qint64 title) override { queued.append({path, title}); }
};

struct SilentDelegate : LoadPanelDelegate {};

class LoadPanel : public ::testing::Test {
protected:
    QWidget parent;
    LoadPanelController sheet;
    void open() {
        parent.resize(600, 300);
        parent.show();
        sheet.begin(&parent);
        ASSERT_TRUE(kelvane::uitest::waitForExposed(&sheet));
    }
    QLineEdit* path() { return sheet.findChild<QLineEdit*>("moviePath"); }
    QLineEdit* title() { return sheet.findChild<QLineEdit*>("movieTitle"); }
    void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(LoadPanel, APathAndTitleNumberAreQueuedThroughTheDelegate) {
    QueueingDelegate browser;
    sheet.setDelegate(&browser);
    const std::string media = kelvane::test::scratchDir();
    QDir().mkpath(QString::fromStdString(media + "/disc/VIDEO_TS"));
    QDir().mkpath(QString::fromStdString(media + "/a b"));
    for (const char* file : {"/movie.mkv", "/a b/\"quoted\"; rm -rf x"})
        QFile(QString::fromStdString(media + file)).open(QIODevice::WriteOnly);
    // A path is typed as a person types it: "~" for the home folder, a space around it.
    kelvane::test::ScopedEnvironment environment;
    environment.set("HOME", media + "/a b");
    const struct Case {
        std::string path;
        const char* title;
        qint64 expected;
        std::string typed = path;
    } cases[] = {
        {media + "/disc/VIDEO_TS", "3", 3},
        {media + "/movie.mkv", "0", 0},
        {media + "/movie.mkv", "two", 0},  // not a number
        {"", "1", 1},                      // handed on: the browser decides
        {media + "/a b/\"quoted\"; rm -rf x", "12", 12},
        {media + "/a b/\"quoted\"; rm -rf x", "2", 2, "~/\"quoted\"; rm -rf x "},
        {media + "/a b", "0", 0, " ~"},
    };
    for (const Case& c : cases) {
        open();
        EXPECT_EQ(path()->text(), "");
        EXPECT_EQ(title()->text(), "0");
        // The field says what 0 means, beside it.
        auto* hint = sheet.findChild<QLabel*>("titleHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text().toStdString(), "0 loads every title of the source");
        type(path(), QString::fromStdString(c.typed));
        type(title(), QString::fromUtf8(c.title));
        if (c.expected == 3) kelvane::uitest::screenshot(&sheet, "load-panel");
        QTest::mouseClick(sheet.findChild<QPushButton*>("openButton"), Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible());
        ASSERT_FALSE(browser.queued.isEmpty());
        EXPECT_EQ(browser.queued.last(), std::make_pair(QString::fromStdString(c.path), c.expected)) << c.path;
    }
    EXPECT_EQ(browser.queued.size(), qsizetype(std::size(cases)));

    // Cancel queues nothing.
    open();
    type(path(), "/media/other.mkv");
    QTest::mouseClick(sheet.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(browser.queued.size(), qsizetype(std::size(cases)));
}

// A mistyped path is refused in the sheet, saying it does not exist: nothing is queued
// and the sheet stays open with what was typed, to be put right.
TEST_F(LoadPanel, APathThatDoesNotExistIsRefusedInTheSheet) {
    QueueingDelegate browser;
    sheet.setDelegate(&browser);
    const QString missing = QString::fromStdString(kelvane::test::scratchDir()) + "/Moveis/episode 1.mkv";
    open();
    type(path(), missing);
    QTest::mouseClick(sheet.findChild<QPushButton*>("openButton"), Qt::LeftButton);
    QApplication::processEvents();
    auto* alert = sheet.findChild<QMessageBox*>("noSuchSourceAlert");
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_EQ(alert->text(), QString("\u201c%1\u201d does not exist.").arg(missing));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    kelvane::uitest::screenshot(alert, "load-panel-no-such-source");
    EXPECT_TRUE(browser.queued.isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(path()->text(), missing);
    EXPECT_TRUE(browser.queued.isEmpty());
    sheet.end();
}

TEST_F(LoadPanel, ADelegateWithoutTheOperationOrNoneJustCloses) {
    SilentDelegate silent;
    for (LoadPanelDelegate* delegate :
         {static_cast<LoadPanelDelegate*>(&silent), static_cast<LoadPanelDelegate*>(nullptr)}) {
        sheet.setDelegate(delegate);
        open();
        type(path(), QString::fromStdString(kelvane::test::scratchDir()));
        QTest::mouseClick(sheet.findChild<QPushButton*>("openButton"), Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST_F(LoadPanel, BrowsePutsTheChosenPathIntoTheSheet) {
    open();
    const QString folder = QString::fromStdString(kelvane::test::scratchDir());
    const QString file = folder + "/episode 1.mkv";
    QFile(file).open(QIODevice::WriteOnly);
    QTest::mouseClick(sheet.findChild<QPushButton*>("browseButton"), Qt::LeftButton);
    auto* chooser = sheet.findChild<QFileDialog*>("sourceChooser");
    ASSERT_TRUE(chooser && chooser->isVisible());
    chooser->setDirectory(folder);
    chooser->selectFile(file);
    QMetaObject::invokeMethod(chooser, "accept");  // the dialog's Open button
    QApplication::processEvents();
    EXPECT_EQ(path()->text(), file);
}

}  // namespace
