// The retag browser in the main window as a user meets it: five MP4 files dropped on
// the retag grid, scanned by HandBrakeCLI through the build folder's encoder wrapper
// and made ready with their own tags ("Skip Tagging"), one of them selected and shown
// in the tag editor beside the grid, edited and saved.
#include "ItemList.h"
#include "MDB_Defaults.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "RetagBrowser.h"
#include "TagController.h"
#include "taggedFiles.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "uiTestSupport.h"
#include "ui_TagController.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "writeTags.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTime>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace kelvane::uitest;
namespace kt = kelvane::test;

namespace {

class RetagBrowserTest : public ::testing::Test {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<RetagBrowser> browser;
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        qputenv("KELVANE_LIBEXEC_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
        QDir().mkpath(home + "/tmp");
        MDB_Defaults::setValue("Temp Directory", home + "/tmp");
        MDB_Defaults::setValue("Skip Tagging", true);
        MDB_Defaults::setValue("Language Region", "en-US");
        MDB_Defaults::setValue("Genre List", QStringList{"Comedy", "Drama", "Sci-Fi"});
        // The retag queue is the process's: items other tests left in it are not ours.
        TagList::setInstance();
        window = std::make_unique<MainWindow>();
        browser = MainWindowWiring::addRetagBrowser(*window, nullptr);
        // As the application shows it after a click on "Retag".
        window->browser(0)->hide();
        window->browser(2)->hide();
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        kelvane::test::waitUntil([&] { return !browser->isScanning(); });
        browser.reset();
        window.reset();
        qunsetenv("KELVANE_LIBEXEC_DIR");
    }
    void drop(const QStringList& paths) { kelvane::uitest::dropFiles(window->browser(1)->viewport(), paths); }
    // An episode file tagged by our own library, with a cover of its own colour.
    QString episode(int n) {
        return kt::taggedEpisode(home, n, [&](MDB_TvMetadata& m) {
            m.setTag(n % 2 ? "Drama" : "Comedy", "Genre");
            m.setTag("2020-01-0" + QString::number(n), "Release Date");
            m.setTag(QString("What happens in episode %1.").arg(n), "Description");
            QImage cover(120, 180, QImage::Format_RGB32);
            cover.fill(QColor::fromHsv(n * 60, 160, 200));
            const QString coverFile = home + QString("/cover%1.png").arg(n);
            cover.save(coverFile);
            EXPECT_TRUE(m.setArtworkFromPath(coverFile));
        });
    }
    void waitReady(int n) {
        kelvane::test::waitUntil([&] {
            if (browser->count() != n || browser->isScanning()) return false;
            for (int i = 0; i < browser->count(); ++i)
                if (browser->statusAt(i) != MDI_Media::Ready && browser->statusAt(i) != MDI_Media::Error) return false;
            return true;
        });
        // The chain's end, queued on the main queue, gives the status line its text back.
        kelvane::test::waitUntil([&] { return !window->statusLine()->text().contains(QString::fromUtf8(" — ")); });
    }
};

TEST_F(RetagBrowserTest, FiveDroppedFilesAreReadyAndOneIsEditedAndSaved) {
    auto* dock = window->findChild<QDockWidget*>("tagDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());  // beside the retag grid
    EXPECT_TRUE(window->browser(1)->backgroundLayer().drawDropbox());
    QStringList files;
    for (int n = 1; n <= 5; ++n) files << episode(n);
    drop(files);
    EXPECT_FALSE(window->browser(1)->backgroundLayer().drawDropbox());
    waitReady(5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(browser->statusAt(i), MDI_Media::Ready) << i;
        EXPECT_EQ(browser->controller().cells()[i]->episodeName, QString("Episode %1").arg(i + 1));
    }
    EXPECT_EQ(window->browser(1)->model()->rowCount(), 5);

    // A click on the third cell shows it in the editor.
    MovieBrowserView* grid = window->browser(1);
    const QRect third = grid->visualRect(grid->model()->index(2, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, third.center());
    TagController* editor = browser->editor();
    ASSERT_EQ(editor->curMovie(), browser->controller().itemAt(2));
    EXPECT_EQ(editor->ui->movieTitle->text(), "Episode 3");
    EXPECT_EQ(editor->ui->genre->currentText(), "Drama");
    EXPECT_EQ(editor->ui->posterRes->text(), "120x180");
    EXPECT_NE(editor->ui->runTime->text(), "--:--:--");  // the file's, as its scan found it
    screenshot(window.get(), "retag-browser-five-items");

    // Edited and saved into the file.
    editor->ui->movieTitle->setFocus();
    editor->ui->movieTitle->selectAll();
    QTest::keyClicks(editor->ui->movieTitle, "The Third");
    editor->ui->saveButton->click();
    // Saved, as a finished encode: no working badge, and the cell says the new name.
    EXPECT_EQ(browser->statusAt(2), MDI_Media::Complete);
    EXPECT_EQ(browser->controller().cells()[2]->episodeName, "The Third");
    QApplication::processEvents();
    screenshot(window.get(), "retag-browser-saved");
    bool found = false;
    for (const std::string& line : kt::atomicParsleyTags(files[2].toStdString()))
        found = found || line == "Atom \"\xC2\xA9nam\" contains: The Third";
    EXPECT_TRUE(found);

    // Switching to the encode browser hides the editor; clearing all brings the drop box back.
    window->browser(1)->hide();
    EXPECT_FALSE(dock->isVisible());
    window->browser(1)->show();
    browser->clearIndexes({0, 1, 2, 3, 4});
    EXPECT_EQ(browser->count(), 0);
    EXPECT_TRUE(window->browser(1)->backgroundLayer().drawDropbox());
    EXPECT_EQ(editor->curMovie(), nullptr);
}

// The wheel turned over the tag editor's pop-ups and date field while another field has
// the focus changes nothing, and Save leaves the file's tags as they were; the field
// that has the focus takes the wheel.
TEST_F(RetagBrowserTest, OnlyTheFocusedFieldTakesTheWheel) {
    const QString file = episode(1);
    drop({file});
    waitReady(1);
    MovieBrowserView* grid = window->browser(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    TagController* editor = browser->editor();
    ASSERT_EQ(editor->curMovie(), browser->controller().itemAt(0));
    window->activateWindow();
    ASSERT_TRUE(kelvane::test::waitUntil([&] { return window->isActiveWindow(); }, "the window to be active"));
    editor->ui->movieTitle->setFocus();
    ASSERT_TRUE(editor->ui->movieTitle->hasFocus());
    auto wheel = [](QWidget* field) {
        const QPointF at = QRectF(field->rect()).center();
        QWheelEvent event(at, field->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(field, &event);
    };
    const QStringList genres{"Comedy", "Drama", "Sci-Fi"};
    const QDate released = editor->ui->releaseDate->date();
    ASSERT_EQ(editor->ui->genre->currentText(), "Drama");
    for (QWidget* field : std::initializer_list<QWidget*>{editor->ui->genre, editor->ui->releaseDate,
                                                          editor->ui->mediaTypes, editor->ui->contentRating}) {
        for (int turn = 0; turn < 3; ++turn) wheel(field);
        EXPECT_FALSE(field->hasFocus()) << field->objectName().toStdString();
    }
    EXPECT_EQ(editor->ui->genre->currentText(), "Drama");
    EXPECT_EQ(editor->ui->releaseDate->date(), released);
    screenshot(window.get(), "retag-browser-wheel");
    editor->ui->saveButton->click();
    ASSERT_EQ(browser->statusAt(0), MDI_Media::Complete) << browser->controller().itemAt(0)->warnings().toStdString();
    const std::vector<std::string> tags = kt::atomicParsleyTags(file.toStdString());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "Atom \"\xC2\xA9gen\" contains: Drama"), tags.end());

    // With the focus, the pop-up takes the wheel.
    editor->ui->genre->setFocus();
    ASSERT_TRUE(editor->ui->genre->hasFocus());
    wheel(editor->ui->genre);
    EXPECT_NE(editor->ui->genre->currentText(), "Drama");
    EXPECT_TRUE(genres.contains(editor->ui->genre->currentText()));
}

// A file without a release date shows none, also right after a dated one, and a save of
// another edit writes none: no empty date item that a later save could turn into a date,
// and none shown when the item is selected again.
TEST_F(RetagBrowserTest, AnUndatedFileStaysUndatedThroughASave) {
    // Tagged by AtomicParsley, which writes no date item of its own.
    const QString file = home + "/Episodes/Pilot.m4v";
    QDir().mkpath(home + "/Episodes");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kt::media::taggedAtomicParsley()), file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    const QString dated = episode(2);
    const std::string dateItem = std::string("Atom \"\xC2\xA9") + "day\"";
    const auto dateItems = [&] {
        std::vector<std::string> found;
        for (const std::string& line : kt::atomicParsleyTags(file.toStdString()))
            if (line.rfind(dateItem, 0) == 0) found.push_back(line);
        return found;
    };
    ASSERT_TRUE(dateItems().empty());
    drop({file, dated});
    waitReady(2);
    MovieBrowserView* grid = window->browser(1);
    TagController* editor = browser->editor();
    const auto select = [&](int row) {
        grid->clearSelection();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        ASSERT_EQ(editor->curMovie(), browser->controller().itemAt(row));
    };
    const auto undated = [&](const char* when) {
        EXPECT_EQ(editor->ui->releaseDate->dateTime(), editor->ui->releaseDate->minimumDateTime())
            << when << ": " << editor->ui->releaseDate->dateTime().toString(Qt::ISODate).toStdString();
        EXPECT_EQ(editor->ui->releaseDate->text().trimmed().toStdString(), "") << when;
    };
    ASSERT_NO_FATAL_FAILURE(select(0));
    undated("opened");
    ASSERT_NO_FATAL_FAILURE(select(1));
    EXPECT_EQ(editor->ui->releaseDate->text().toStdString(), "2020-01-02");
    ASSERT_NO_FATAL_FAILURE(select(0));
    undated("after a dated item");
    for (const char* description : {"A new description.", "Another one."}) {
        editor->ui->shortDescription->setFocus();
        editor->ui->shortDescription->selectAll();
        QTest::keyClicks(editor->ui->shortDescription, description);
        editor->ui->saveButton->click();
        ASSERT_EQ(browser->statusAt(0), MDI_Media::Complete)
            << browser->controller().itemAt(0)->warnings().toStdString();
        EXPECT_EQ(dateItems(), std::vector<std::string>{}) << description;
        undated(description);
        // Selected again, from the grid, after the dated one.
        ASSERT_NO_FATAL_FAILURE(select(1));
        ASSERT_NO_FATAL_FAILURE(select(0));
        undated(description);
    }
    screenshot(window.get(), "retag-browser-undated-saved");
    const std::vector<std::string> tags = kt::atomicParsleyTags(file.toStdString());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "Atom \"desc\" contains: Another one."), tags.end());
}

// The tag editor of a ready file: its run time and the file it saves into, and a new
// name that takes the sort name along, in the field and in the saved file.
TEST_F(RetagBrowserTest, RunTimeOutputAndASortNameThatFollowsTheName) {
    const QString file = kt::taggedEpisode(home, 3, [](MDB_TvMetadata& m) { m.setTag("Episode 3", "Sort Name"); });
    drop({file});
    waitReady(1);
    MovieBrowserView* grid = window->browser(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    TagController* editor = browser->editor();
    ASSERT_EQ(editor->curMovie(), browser->controller().itemAt(0));
    // The file's own duration, as ffprobe gives it (whole seconds).
    const int seconds = int(std::stod(kt::streamField(file.toStdString(), "duration", "v:0")));
    EXPECT_EQ(editor->ui->runTime->text(), QTime(0, 0).addSecs(seconds).toString("hh:mm:ss"));
    EXPECT_EQ(editor->ui->videoOutput->text(), QFileInfo(file).fileName());
    EXPECT_EQ(editor->ui->sortName->text(), "Episode 3");

    editor->ui->movieTitle->setFocus();
    editor->ui->movieTitle->selectAll();
    QTest::keyClicks(editor->ui->movieTitle, "Harbour Ghosts");
    QTest::keyClick(editor->ui->movieTitle, Qt::Key_Tab);
    EXPECT_EQ(editor->ui->sortName->text(), "Harbour Ghosts");
    screenshot(window.get(), "retag-browser-sort-name");
    editor->ui->saveButton->click();
    ASSERT_EQ(browser->statusAt(0), MDI_Media::Complete) << browser->controller().itemAt(0)->warnings().toStdString();
    const std::vector<std::string> tags = kt::atomicParsleyTags(file.toStdString());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "Atom \"sonm\" contains: Harbour Ghosts"), tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "Atom \"\xC2\xA9nam\" contains: Harbour Ghosts"), tags.end());
}

}  // namespace
