// The information pane bound to the encode browser as in the application: the pane
// shows the selected item's page and changes page when the item's status changes; a
// name typed in the episode editor retitles the item's cell; the poster well's click
// opens the poster chooser, whose choice becomes the editor's poster and the cell's
// picture; the quick view shows the editor's poster.
#include "EditorSheets.h"
#include "EncodeBrowser.h"
#include "EpisodeController.h"
#include "FolderBookmark.h"
#include "InformationController.h"
#include "InformationPaneBinder.h"
#include "IntroductionController.h"
#include "MainWindow.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "PosterPanelController.h"
#include "PosterQuickViewController.h"
#include "PresentationController.h"
#include "TagController.h"
#include "WarningsController.h"
#include "posterTestSupport.h"
#include "uiTestSupport.h"
#include "ui_EpisodeController.h"
#include "ui_MainWindow.h"
#include "ui_PosterPanelController.h"
#include "ui_TagController.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace kelvane::uitest;

namespace {

// Puts a main window, an encode browser and the bound information pane together anew for each
// test. Tests load empty files by name, select a row or drive the editors with mouse and keys, and
// then call settle(), because the results arrive through the event loop and the image cache. Items
// are reached by row through the list that the browser was given. The last test runs on the base
// fixture alone, with a bare window around a tag editor.
class InformationPaneBinderTest : public PosterTest {
protected:
    // The browser is given this same list, so a test can take an item by its row and set its
    // status or artwork directly.
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<EncodeBrowser> browser;
    // Not owned here: it comes from the binder in SetUp, the fixture does not delete it, and it is
    // for use only while the window and browser exist.
    InformationController* pane = nullptr;

    void SetUp() override {
        // The base set-up runs first here and its tear-down last below, so that the fixture's own
        // objects live wholly inside the base's.
        PosterTest::SetUp();
        // No encoder: loaded items wait at status 3.
        qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
        // Made before the bookmark, so that the bookmark is created for a folder that exists.
        QDir().mkpath(home + "/out");
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home + "/out"));
        // The settings are stored before the window and browser are built, so both start out with
        // them.
        MDB_Defaults::setValue("Skip Tagging", true);
        MDB_Defaults::setValue("Backdrop Art", false);
        window = std::make_unique<MainWindow>();
        // The browser gets plain pointers to the window, its first grid and its status view, so
        // the window has to exist first and go last.
        browser = std::make_unique<EncodeBrowser>(window.get(), window->browser(0), window->ui->statusView, list);
        pane = InformationPaneBinder::bindEncode(*window, *browser);
        window->browser(1)->hide();
        window->browser(2)->hide();
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Picture loads still running are finished before the objects that show them are
        // destroyed.
        ImageCache::shared().waitForIdle();
        // Browser before window: it was built on pointers into the window.
        browser.reset();
        window.reset();
        // The variable belongs to the process and would otherwise carry over into the next test.
        qunsetenv("KELVANE_LIBEXEC_DIR");
        PosterTest::TearDown();
    }
    MovieBrowserView* grid() const { return window->browser(0); }
    EpisodeController* episodes() const { return pane->metadataController()->episodeController(); }
    // The first rounds deliver the change and whatever it posts in turn, the wait lets picture
    // loads finish, and the last rounds deliver what those loads have queued. Without the second
    // set a finished picture might not have reached its view yet.
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        ImageCache::shared().waitForIdle();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Meant for an empty browser, once per test: the wait compares the browser's whole count with
    // the number of names. With one item already there, loading one more would find 1 equal to 1
    // and return before the new item came.
    void load(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            // Opened for writing and closed at the end of the round: an empty file, enough for an
            // item that is not scanned.
            QFile f(home + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            paths << f.fileName();
        }
        browser->loadFiles(paths, {});
        while (browser->count() != paths.size())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        settle();
    }
    void select(int row) {
        // ClearAndSelect drops the earlier selection, so exactly one row is selected.
        grid()->selectionModel()->select(grid()->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        settle();
    }
    // Reads the model's display text, which is what the cell shows, and not the item's own
    // metadata.
    QString cellTitle(int row) const { return grid()->model()->index(row, 0).data().toString(); }
};

TEST_F(InformationPaneBinderTest, ThePaneFollowsTheSelectionAndTheStatusAndNamesRetitleTheCell) {
    load({"Alpha s01e01.mkv", "Alpha s01e02.mkv"});
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
    // The second row, so that a pane that simply took the first item would fail here.
    select(1);
    EXPECT_EQ(pane->currentMovie(), list->at(1));
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());
    EXPECT_EQ(episodes()->currentMovie(), list->at(1));

    // A name typed in the episode editor becomes the cell's title.
    QLineEdit* name = episodes()->ui->movieTitle;
    name->setFocus();
    // With the old text selected the typed keys replace it; otherwise they would be added to it.
    name->selectAll();
    QTest::keyClicks(name, "The Second Episode");
    // Return ends the edit, as it does for a user.
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(cellTitle(1), "The Second Episode");
    EXPECT_NE(cellTitle(0), "The Second Episode");
    screenshot(window.get(), "pane-episode-renamed");

    // Transcoding shows the presentation page, a failure the warnings.
    list->at(1)->setStatus(MDI_Media::Transcoding);
    browser->statusUpdate();
    settle();
    EXPECT_EQ(pane->visiblePage(), pane->presentationController());
    list->at(1)->setStatus(MDI_Media::Error);
    browser->statusUpdate();
    settle();
    EXPECT_EQ(pane->visiblePage(), pane->warningsController());
    screenshot(window.get(), "pane-item-failed");
    // Another item's status change leaves the page alone.
    select(0);
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());
    // Row 0 is selected while row 1 goes from failed to transcoding. A pane that followed just any
    // item's change would turn to the presentation page.
    list->at(1)->setStatus(MDI_Media::Transcoding);
    browser->statusUpdate();
    settle();
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());
    EXPECT_EQ(pane->currentMovie(), list->at(0));
}

TEST_F(InformationPaneBinderTest, ThePosterWellOpensTheChooserAndTheQuickView) {
    load({"Beta s01e01.mkv"});
    auto poster = itemWithPosters(4);
    auto item = list->at(0);
    item->getMetadata().setArtworkThumbURLs(poster->getMetadata().artworkThumbURLs());
    item->getMetadata().setArtworkFullsizeURLs(poster->getMetadata().artworkFullsizeURLs());
    // Index -1 names no entry, so the item starts without a poster, which the first round below
    // relies on.
    item->getMetadata().setArtworkFromIndex(-1);
    // As the web look-up leaves them: the thumbnails' addresses.
    item->setThumbnails(poster->getMetadata().artworkThumbURLs());
    select(0);
    ASSERT_EQ(episodes()->currentMovie(), item);
    EditorSheets* sheets = InformationPaneBinder::sheets(pane);
    ASSERT_NE(sheets, nullptr);

    // Closing without a choice changes nothing.
    bool opened = false;
    // Installed before the click, since the chooser is answered from inside this handler. The flag
    // shows both that a modal opened and that it was the right one.
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheets->posterPanel();
        QTest::mouseClick(sheets->posterPanel()->ui->closeBtn, Qt::LeftButton);
    });
    QTest::mouseClick(episodes()->ui->posterWell, Qt::LeftButton);
    settle();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(item->hasPoster());

    // The third poster chosen: the editor shows it and the cell takes it.
    opened = false;
    whenModalOpens([&](QWidget* modal) {
        PosterPanelController* panel = sheets->posterPanel();
        opened = modal == panel;
        ImageCache::shared().waitForIdle();
        QApplication::processEvents();
        // Cells count from 0, so index 2 is the third poster. The cache wait and event round above
        // come first so that the cells are loaded and laid out.
        const QRect third = panel->ui->imageBrowser->rectForCellAtIndex(2).toRect();
        QTest::mouseClick(panel->ui->imageBrowser->viewport(), Qt::LeftButton, {}, third.center());
        screenshot(panel, "pane-poster-chooser");
        QTest::mouseClick(panel->ui->closeBtn, Qt::LeftButton);
    });
    QTest::mouseClick(episodes()->ui->posterWell, Qt::LeftButton);
    settle();
    EXPECT_TRUE(opened);
    ASSERT_TRUE(item->hasPoster());
    EXPECT_EQ(item->getPoster().size(), QSize(400, 600));
    EXPECT_EQ(episodes()->ui->posterRes->text(), "400x600");
    // The cell uses the thumbnail at the chosen index 2, while the editor reports the 400x600
    // picture.
    EXPECT_EQ(browser->controller().cells()[0]->url, item->getThumbnails().value(2));
    screenshot(window.get(), "pane-poster-chosen");

    // The quick view shows the poster large.
    opened = false;
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheets->quickView();
        screenshot(modal, "pane-quick-view");
        sheets->quickView()->end();
    });
    QTest::mouseClick(episodes()->ui->quickViewButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
}

// The tag editor takes the same sheets: its poster click opens the chooser, its quick
// view the poster viewer.
TEST_F(PosterTest, TheTagEditorsPosterOpensTheChooserAndTheQuickView) {
    auto item = itemWithPosters(3);
    item->setStatus(MDI_Media::Ready);
    QWidget window;
    window.resize(900, 700);
    TagController editor(&window);
    editor.setWindow(&window);
    // Editor and sheets are declared after the window they are given, so they are destroyed before
    // it.
    EditorSheets sheets(&window);
    sheets.bind(&editor);
    window.show();
    editor.updateFields(item);
    QApplication::processEvents();

    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        PosterPanelController* panel = sheets.posterPanel();
        opened = modal == panel;
        ImageCache::shared().waitForIdle();
        QApplication::processEvents();
        const QRect second = panel->ui->imageBrowser->rectForCellAtIndex(1).toRect();
        QTest::mouseClick(panel->ui->imageBrowser->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseClick(panel->ui->closeBtn, Qt::LeftButton);
    });
    QTest::mouseClick(editor.ui->posterWell, Qt::LeftButton);
    ImageCache::shared().waitForIdle();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(opened);
    ASSERT_TRUE(item->hasPoster());
    EXPECT_EQ(item->getPoster().size(), QSize(400, 600));
    // Compared as images because QPixmap has no equality operator. The well must no longer show
    // the ticket picture.
    EXPECT_NE(editor.ui->posterWell->pixmap().toImage(), TagController::movieTicket().toImage());
    screenshot(&window, "tag-editor-poster-chosen");

    opened = false;
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheets.quickView();
        sheets.quickView()->end();
    });
    QTest::mouseClick(editor.ui->quickViewButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
}

}  // namespace
