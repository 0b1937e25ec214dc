// The tag editor's unsaved edits in the whole application as main() composes it: an
// MP4 file tagged by our library is dropped on the retag grid, scanned by HandBrakeCLI
// through the build folder's encoder wrapper and made ready with its own tags, shown in
// the information pane's tag editor, and its Description changed. Quit (Ctrl+Q), the
// choice of another item and the change of browser then ask "Save the changes to …
// into its file?": Save writes the file (read back with AtomicParsley), Don't Save
// leaves it and the item as they were, Cancel keeps the application running, the item
// shown and its edit.
#include "AppDelegate.h"
#include "FolderBookmark.h"
#include "InformationController.h"
#include "ItemList.h"
#include "MDB_Defaults.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "RetagBrowser.h"
#include "StatusLine.h"
#include "TagController.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "taggedFiles.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "uiTestSupport.h"
#include "ui_TagController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvane::uitest;
namespace kt = kelvane::test;

namespace {

// Answers every question box that opens with the button called `button`, after a
// picture of it; the questions asked are kept.
struct Answering {
    QTimer timer;
    QPointer<QMessageBox> answered;
    QStringList asked;
    QString button;
    explicit Answering(QString answer) : button(std::move(answer)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered) return;
            answered = box;
            asked << box->text();
            screenshot(box, "retag-unsaved-question");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
        timer.start(10);
    }
};

class RetagUnsavedTest : public ::testing::Test {
protected:
    std::optional<kt::ScratchHome> scratch;
    QString home;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowWiring::Application> app;
    QStringList files;
    int terminated = 0;

    void SetUp() override {
        for (const char* tool : {"HandBrakeCLI", "AtomicParsley"})
            if (!kt::haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        qputenv("KELVANE_LIBEXEC_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
        MDB_Defaults::setValue("Skip Tagging", true);
        MDB_Defaults::setValue("Hide Instructions", true);
        MDB_Defaults::setValue("Language Region", "en-US");
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home));
        TagList::setInstance();
        window = std::make_unique<MainWindow>();
        app = MainWindowWiring::compose(*window);
        app->delegate->terminate = [this] { ++terminated; };
        window->show();
        ASSERT_TRUE(waitForExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        // "Retag", then two files dropped on its grid.
        QTest::mouseClick(window->segmentButton(1), Qt::LeftButton);
        for (int n = 1; n <= 2; ++n)
            files << kt::taggedEpisode(home, n, [n](MDB_TvMetadata& m) {
                m.setTag(QString("What happens in episode %1.").arg(n), "Description");
            });
        dropFiles(window->browser(1)->viewport(), files);
        ASSERT_TRUE(kt::waitUntil(
            [&] {
                if (retag().count() != 2 || retag().isScanning()) return false;
                for (int i = 0; i < 2; ++i)
                    if (retag().statusAt(i) != MDI_Media::Ready) return false;
                return true;
            },
            "both files to be ready"));
        kt::waitUntil([&] { return !window->statusLine()->text().contains(QString::fromUtf8(" — ")); });
        click(0);
        ASSERT_EQ(editor()->curMovie(), retag().controller().itemAt(0));
    }
    void TearDown() override {
        if (app) kt::waitUntil([&] { return !retag().isScanning(); });
        app.reset();
        window.reset();
        TagList::setInstance();
        qunsetenv("KELVANE_LIBEXEC_DIR");
    }

    RetagBrowser& retag() const { return *app->retagBrowser; }
    TagController* editor() const { return retag().editor(); }
    void click(int row) {
        MovieBrowserView* grid = window->browser(1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        QApplication::processEvents();
    }
    // A new Description typed into the editor, ended with Tab or still being typed.
    void typeDescription(const QString& text, bool tab) {
        QLineEdit* field = editor()->ui->shortDescription;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        if (tab) QTest::keyClick(field, Qt::Key_Tab);
        QApplication::processEvents();
    }
    void quit() {
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // The Description the file carries, as AtomicParsley reads it.
    static std::string fileDescription(const QString& file) {
        for (const std::string& line : kt::atomicParsleyTags(file.toStdString()))
            if (line.rfind("Atom \"desc\" contains: ", 0) == 0) return line.substr(22);
        return {};
    }
    std::string question(int row) const {
        return "Save the changes to \u201c" +
               kt::str(retag().controller().itemAt(row)->getMetadata().getTag(tag::name).value_or("")) +
               "\u201d into its file?";
    }
};

// Quit with the Description changed and ended by Tab: Cancel keeps the application
// running with the item and its edit; then, with more typed and not ended, Save writes
// it into the file and the application quits, asking nothing again.
TEST_F(RetagUnsavedTest, QuitAsksAboutTheEditsAndCancelOrSaveDoAsAnswered) {
    ASSERT_EQ(fileDescription(files[0]), "What happens in episode 1.");
    typeDescription("Changed at quit.", true);
    EXPECT_TRUE(editor()->hasUnsavedEdits());
    {
        Answering answering("Cancel");
        quit();
        ASSERT_EQ(answering.asked.size(), 1);
        EXPECT_EQ(kt::str(answering.asked[0]), question(0));
    }
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(fileDescription(files[0]), "What happens in episode 1.");
    EXPECT_EQ(editor()->curMovie(), retag().controller().itemAt(0));
    EXPECT_EQ(kt::str(editor()->ui->shortDescription->text()), "Changed at quit.");
    screenshot(window.get(), "retag-unsaved-cancelled");

    typeDescription("Changed at the second quit.", false);
    Answering answering("Save");
    quit();
    ASSERT_EQ(answering.asked.size(), 1);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(fileDescription(files[0]), "Changed at the second quit.");
    EXPECT_FALSE(editor()->hasUnsavedEdits());
    // Agreed once: the window's close asks nothing again.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(answering.asked.size(), 1);
}

// Quit with an edit still being typed, Don't Save: the file and the item keep the old
// Description, and the application quits.
TEST_F(RetagUnsavedTest, DontSaveAtQuitKeepsTheFileAsItWas) {
    typeDescription("Never written.", false);
    Answering answering("Don't Save");
    quit();
    ASSERT_EQ(answering.asked.size(), 1);
    EXPECT_EQ(kt::str(answering.asked[0]), question(0));
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(fileDescription(files[0]), "What happens in episode 1.");
    EXPECT_EQ(kt::str(retag().controller().itemAt(0)->getMetadata().getTag(tag::description).value_or("")),
              "What happens in episode 1.");
    EXPECT_FALSE(editor()->hasUnsavedEdits());
}

// A Save that writes the file ends the question: the next quit goes without one.
TEST_F(RetagUnsavedTest, AQuitAfterSaveAsksNothing) {
    typeDescription("Saved first.", true);
    QTest::mouseClick(editor()->ui->saveButton, Qt::LeftButton);
    EXPECT_EQ(fileDescription(files[0]), "Saved first.");
    EXPECT_FALSE(editor()->hasUnsavedEdits());
    Answering answering("Cancel");
    quit();
    EXPECT_TRUE(answering.asked.isEmpty());
    EXPECT_EQ(terminated, 1);
}

// Another item chosen, and another browser: the same question first.
TEST_F(RetagUnsavedTest, TheChoiceOfAnotherItemOrBrowserAsksFirst) {
    typeDescription("Changed before leaving.", false);
    {
        // Cancel: the edited item stays selected and shown, with its edit.
        Answering answering("Cancel");
        click(1);
        ASSERT_EQ(answering.asked.size(), 1);
        EXPECT_EQ(kt::str(answering.asked[0]), question(0));
        EXPECT_EQ(editor()->curMovie(), retag().controller().itemAt(0));
        EXPECT_EQ(retag().selectedIndexes(), QList<int>{0});
        EXPECT_EQ(kt::str(editor()->ui->shortDescription->text()), "Changed before leaving.");
    }
    {
        // Don't Save: the other item shows; the first is as its file has it.
        Answering answering("Don't Save");
        click(1);
        ASSERT_EQ(answering.asked.size(), 1);
        EXPECT_EQ(editor()->curMovie(), retag().controller().itemAt(1));
        EXPECT_EQ(kt::str(retag().controller().itemAt(0)->getMetadata().getTag(tag::description).value_or("")),
                  "What happens in episode 1.");
        EXPECT_EQ(fileDescription(files[0]), "What happens in episode 1.");
    }
    typeDescription("Changed in the second.", true);
    {
        // The encode browser: Cancel stays in the retag browser, Save writes and goes.
        Answering answering("Cancel");
        QTest::mouseClick(window->segmentButton(0), Qt::LeftButton);
        ASSERT_EQ(answering.asked.size(), 1);
        EXPECT_EQ(kt::str(answering.asked[0]), question(1));
        EXPECT_EQ(app->delegate->selectedFunction(), 1);
        EXPECT_EQ(window->segment(), 1);
        EXPECT_TRUE(window->browser(1)->isVisible());
    }
    Answering answering("Save");
    QTest::mouseClick(window->segmentButton(0), Qt::LeftButton);
    ASSERT_EQ(answering.asked.size(), 1);
    EXPECT_EQ(app->delegate->selectedFunction(), 0);
    EXPECT_EQ(fileDescription(files[1]), "Changed in the second.");
    EXPECT_EQ(fileDescription(files[0]), "What happens in episode 1.");
    screenshot(window.get(), "retag-unsaved-saved-at-browser-change");
}

}  // namespace
