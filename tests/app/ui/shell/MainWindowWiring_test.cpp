// The main window as the application puts it together. The information pane bound to
// the encode browser: the pane shows the selected item's page and changes page when the
// item's status changes; a name typed in the episode editor retitles the item's cell;
// the poster well's click opens the poster chooser, whose choice becomes the editor's
// poster and the cell's picture; the quick view shows the editor's poster. The tag and
// movie editors as the pane's pages for the retag and movies browsers.
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncoderControl.h"
#include "EditorSheets.h"
#include "EncodeBrowser.h"
#include "EpisodeController.h"
#include "FolderBookmark.h"
#include "InformationController.h"
#include "MainWindowWiring.h"
#include "IntroductionController.h"
#include "MainWindow.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "MoviesBrowser.h"
#include "RetagBrowser.h"
#include "StatusLine.h"
#include "iTunesMetadataController.h"
#include "iTunesMovieCell.h"
#include <MDI_Movie.h>
#include "toolOutput.h"
#include "ui_iTunesMetadataController.h"
#include "PosterPanelController.h"
#include "PosterQuickViewController.h"
#include "PresentationController.h"
#include "TagController.h"
#include "WarningsController.h"
#include "posterTestSupport.h"
#include "uiTestSupport.h"
#include "ui_EpisodeController.h"
#include "ui_PosterPanelController.h"
#include "ui_TagController.h"
#include "encodeWindowParts.h"
#include "eventLoop.h"
#include "taggedFiles.h"
#include "writeTags.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kelvane::uitest;

namespace {

class InformationPaneWiringTest : public PosterTest, protected EncodeWindowParts {
protected:
    InformationController* pane = nullptr;

    void SetUp() override {
        PosterTest::SetUp();
        MDB_Defaults::setValue("Skip Tagging", true);
        MDB_Defaults::setValue("Backdrop Art", false);
        build(home);
        pane = MainWindowWiring::addInformationPane(*window, *browser);
        show();
    }
    void TearDown() override {
        ImageCache::shared().waitForIdle();
        close();
        PosterTest::TearDown();
    }
    MovieBrowserView* grid() const { return window->browser(0); }
    EpisodeController* episodes() const { return pane->metadataController()->episodeController(); }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        ImageCache::shared().waitForIdle();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void load(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            QFile f(home + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            paths << f.fileName();
        }
        browser->loadFiles(paths, {});
        kelvane::test::waitUntil([&] { return browser->count() == paths.size(); });
        settle();
    }
    void select(int row) {
        grid()->selectionModel()->select(grid()->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        settle();
    }
    QString cellTitle(int row) const { return grid()->model()->index(row, 0).data().toString(); }
};

TEST_F(InformationPaneWiringTest, ThePaneFollowsTheSelectionAndTheStatusAndNamesRetitleTheCell) {
    load({"Alpha s01e01.mkv", "Alpha s01e02.mkv"});
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
    select(1);
    EXPECT_EQ(pane->currentMovie(), list->at(1));
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());
    EXPECT_EQ(episodes()->currentMovie(), list->at(1));

    // A name typed in the episode editor becomes the cell's title.
    QLineEdit* name = episodes()->ui->movieTitle;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "The Second Episode");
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
    list->at(1)->setStatus(MDI_Media::Transcoding);
    browser->statusUpdate();
    settle();
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());
    EXPECT_EQ(pane->currentMovie(), list->at(0));
}

// An episode renamed in the pane's editor holds the user's edits until it is encoded:
// Quit (Ctrl+Q) says how many such items it would drop, and Cancel keeps them.
TEST_F(InformationPaneWiringTest, AnEpisodeRenamedInTheEditorIsAskedAboutAtQuit) {
    load({"Alpha s01e01.mkv", "Alpha s01e02.mkv"});
    IdleEncoder encoder;
    EmptyBrowser retag;
    AppDelegate delegate(window.get(), &encoder, browser.get(), &retag);
    MainWindowWiring::bindCommands(*window, delegate);
    int terminated = 0;
    delegate.terminate = [&terminated] { ++terminated; };
    // Nothing edited yet: nothing asked.
    EXPECT_TRUE(delegate.applicationShouldTerminate());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    select(1);
    QLineEdit* name = episodes()->ui->movieTitle;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Renamed by Me");
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    ASSERT_GE(browser->statusAt(1), MDI_Media::Queued);
    ASSERT_LE(browser->statusAt(1), MDI_Media::Ready);
    QString seen;
    whenModalOpens([this, &seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = box->text();
        screenshot(box, "quit-renamed-episode");
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
    });
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(seen.toStdString(), "1 queued item holds edits that are not encoded yet.");
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(list->at(1)->tag(tag::name), "Renamed by Me");
}

// A name still being typed in the episode editor (no Tab, no Return) when Ctrl+Q comes
// is the user's edit like any other: Quit counts the item among those that hold edits,
// and Cancel keeps it, stored in the item.
TEST_F(InformationPaneWiringTest, AnEpisodeNameStillBeingTypedCountsAtQuit) {
    load({"Alpha s01e01.mkv", "Alpha s01e02.mkv"});
    IdleEncoder encoder;
    EmptyBrowser retag;
    AppDelegate delegate(window.get(), &encoder, browser.get(), &retag);
    MainWindowWiring::bindCommands(*window, delegate);
    delegate.setInformationController(pane);
    int terminated = 0;
    delegate.terminate = [&terminated] { ++terminated; };

    select(0);
    QLineEdit* name = episodes()->ui->movieTitle;
    QApplication::setActiveWindow(window.get());
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Typed Not Ended");
    ASSERT_TRUE(name->hasFocus());
    ASSERT_FALSE(list->at(0)->editedByUser());
    QString seen;
    whenModalOpens([this, &seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = box->text();
        screenshot(window.get(), "quit-name-being-typed-window");
        screenshot(box, "quit-name-being-typed");
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
        if (box->isVisible()) box->done(QDialog::Rejected);
    });
    QTest::keyClick(name, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(seen.toStdString(), "1 queued item holds edits that are not encoded yet.");
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(list->at(0)->tag(tag::name), "Typed Not Ended");
    EXPECT_EQ(cellTitle(0), "Typed Not Ended");
}

// Two sources of a folder "bad" that the transcoder finds nothing in (a text file named
// ".mkv" and an empty file): each cell and warning names its own file; a dropped folder
// that holds no episode says so.
TEST_F(InformationPaneWiringTest, FailedSourcesAreToldApartByTheirFiles) {
    qputenv("KELVANE_LIBEXEC_DIR",
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
    QDir().mkpath(home + "/bad");
    for (const auto& [name, data] :
         {std::pair{"notes s01e01.mkv", "Not a video, only text.\n"}, {"empty s01e02.mkv", ""}}) {
        QFile f(home + "/bad/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    dropFiles(grid()->viewport(), {home + "/bad"});
    kelvane::test::waitUntil([&] {
        return browser->count() == 2 && browser->statusAt(0) == MDI_Media::Error &&
               browser->statusAt(1) == MDI_Media::Error && !browser->isScanning();
    });
    settle();
    EXPECT_EQ(cellTitle(0), "empty s01e02.mkv");
    EXPECT_EQ(cellTitle(1), "notes s01e01.mkv");
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(grid()->model()->index(1, 0)).center());
    settle();
    EXPECT_EQ(pane->visiblePage(), pane->warningsController());
    const QString warning = pane->warningsController()->text();
    EXPECT_TRUE(warning.contains(u"\u201cnotes s01e01.mkv\u201d")) << warning.toStdString();
    EXPECT_FALSE(warning.contains("!.")) << warning.toStdString();
    screenshot(window.get(), "pane-failed-source");

    QDir().mkpath(home + "/nothing here");
    dropFiles(grid()->viewport(), {home + "/nothing here"});
    QMessageBox* notice = nullptr;
    kelvane::test::waitUntil([&] {
        notice = window->findChild<QMessageBox*>("noEpisodesNotice");
        return notice && notice->isVisible();
    });
    EXPECT_TRUE(notice->text().contains(u"\u201cnothing here\u201d")) << notice->text().toStdString();
    screenshot(notice, "no-episodes-notice");
    const QPointer<QMessageBox> closing = notice;
    QTest::mouseClick(notice->button(QMessageBox::Ok), Qt::LeftButton);
    settle();
    EXPECT_TRUE(!closing || !closing->isVisible());
    EXPECT_EQ(browser->count(), 2);
}

TEST_F(InformationPaneWiringTest, ThePosterWellOpensTheChooserAndTheQuickView) {
    load({"Beta s01e01.mkv"});
    auto poster = itemWithPosters(4);
    auto item = list->at(0);
    item->getMetadata().setArtworkThumbURLs(poster->getMetadata().artworkThumbURLs());
    item->getMetadata().setArtworkFullsizeURLs(poster->getMetadata().artworkFullsizeURLs());
    item->getMetadata().setArtworkFromIndex(-1);
    // As the web look-up leaves them: the thumbnails' addresses.
    item->setThumbnails(poster->getMetadata().artworkThumbURLs());
    select(0);
    ASSERT_EQ(episodes()->currentMovie(), item);
    EditorSheets* sheets = MainWindowWiring::sheets(pane);
    ASSERT_NE(sheets, nullptr);

    // Closing without a choice changes nothing.
    EXPECT_TRUE(choosePoster(*sheets, episodes()->ui->posterWell, -1));
    settle();
    EXPECT_FALSE(item->hasPoster());

    // The third poster chosen: the editor shows it and the cell takes it.
    EXPECT_TRUE(choosePoster(*sheets, episodes()->ui->posterWell, 2, "pane-poster-chooser"));
    settle();
    ASSERT_TRUE(item->hasPoster());
    EXPECT_EQ(item->getPoster().size(), QSize(400, 600));
    EXPECT_EQ(episodes()->ui->posterRes->text(), "400x600");
    EXPECT_EQ(browser->controller().cells()[0]->url, item->getThumbnails().value(2));
    // The cell shows the third poster (its colour), not a placeholder.
    EXPECT_GT(cellPixelsNear(grid(), 0, QColor::fromHsv(3 * 47 % 360, 170, 210)), 4000);
    screenshot(window.get(), "pane-poster-chosen");

    // The quick view shows the poster large.
    bool opened = false;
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
    // The retag browser's side: the cell takes the chosen poster's thumbnail.
    struct : TagViewDelegate {
        QList<QUrl> shown;
        void tagViewUpdate(const QUrl& url) override { shown << url; }
    } browserSide;
    editor.setMetadataDelegate(&browserSide);
    EditorSheets sheets(&window);
    sheets.bind(&editor);
    window.show();
    editor.updateFields(item);
    QApplication::processEvents();

    EXPECT_TRUE(choosePoster(sheets, editor.ui->posterWell, 1));
    ASSERT_TRUE(item->hasPoster());
    EXPECT_EQ(item->getPoster().size(), QSize(400, 600));
    EXPECT_NE(editor.ui->posterWell->pixmap().toImage(), TagController::movieTicket().toImage());
    // The size label follows the new poster.
    EXPECT_EQ(editor.ui->posterRes->text(), "400x600");
    EXPECT_EQ(browserSide.shown, QList<QUrl>{item->getMetadata().artworkThumbURLs().value(1)});
    screenshot(&window, "tag-editor-poster-chosen");

    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheets.quickView();
        sheets.quickView()->end();
    });
    QTest::mouseClick(editor.ui->quickViewButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
}

// The whole window as the program builds it: the pane shows the tag editor for the retag
// browser's selection and the movie editor for the movies browser's, the introduction
// without a selection, the warnings for a movie file that cannot be read, and each
// browser's own selection when the user switches browsers.
class PanePagesTest : public PosterTest {
protected:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<EncodeBrowser> encode;
    std::unique_ptr<RetagBrowser> retag;
    MoviesBrowser* movies = nullptr;
    InformationController* pane = nullptr;
    QString movie, broken;

    void SetUp() override {
        PosterTest::SetUp();
        namespace kt = kelvane::test;
        qputenv("KELVANE_LIBEXEC_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
        QDir().mkpath(home + "/out");
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home + "/out"));
        MDB_Defaults::setValue("Skip Tagging", true);
        MDB_Defaults::setValue("Backdrop Art", false);
        MDB_Defaults::setValue("Language Region", "en-US");
        MDB_Defaults::setValue("Genre List", QStringList{"Comedy", "Drama", "Sci-Fi"});
        // The iTunes folder: one tagged movie and one file that is no MP4 file.
        const kt::ITunesFolder itunes(home);
        movie = kt::taggedMovie(itunes.movies + "/Kelvane Movie.m4v", [](MDB_MovieMetadata& m) {
            m.setTag("Drama", "Genre");
            EXPECT_TRUE(m.setArtworkFromPath(QString::fromStdString(kt::media::coverJpeg())));
        });
        ASSERT_FALSE(HasFatalFailure());
        broken = itunes.movies + "/Broken.m4v";
        ASSERT_TRUE(kt::writeAll(broken, QByteArray(4096, 'x')));

        window = std::make_unique<MainWindow>();
        encode = std::make_unique<EncodeBrowser>(window.get(), window->browser(0), window->statusLine(),
                                                 std::make_shared<MediaItemList>());
        pane = MainWindowWiring::addInformationPane(*window, *encode);
        retag = MainWindowWiring::addRetagBrowser(*window, pane);
        movies = MainWindowWiring::addMoviesBrowser(*window, *pane);
        window->resize(1500, 800);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        kelvane::test::waitUntil([&] { return !retag->isScanning(); }, "the retag scan to end");
        retag.reset();
        encode.reset();
        window.reset();
        qunsetenv("KELVANE_LIBEXEC_DIR");
        PosterTest::TearDown();
    }
    // As the application delegate switches browsers, then the click on the segment.
    void chooseBrowser(int segment) {
        for (int i = 0; i < 3; ++i) window->browser(i)->setHidden(i != segment);
        QTest::mouseClick(window->segmentButton(segment), Qt::LeftButton);
        QApplication::processEvents();
    }
    void clickCell(int browser, int row) {
        MovieBrowserView* view = window->browser(browser);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QApplication::processEvents();
    }
    QString episode(int n) { return kelvane::test::taggedEpisode(home, n); }
};

TEST_F(PanePagesTest, ThePaneShowsTheTagAndMovieEditorsForTheirBrowsersSelection) {
    // The tag editor is no longer in a dock of its own.
    EXPECT_EQ(window->findChild<QDockWidget*>("tagDock"), nullptr);
    ASSERT_NE(pane->tagController(), nullptr);
    ASSERT_NE(pane->iTunesMetadataController(), nullptr);
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());

    // Retag: two episodes dropped, scanned and ready; a click shows the second.
    chooseBrowser(1);
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
    kelvane::uitest::dropFiles(window->browser(1)->viewport(), {episode(1), episode(2)});
    kelvane::test::waitUntil(
        [&] {
            return retag->count() == 2 && !retag->isScanning() && retag->statusAt(0) == MDI_Media::Ready &&
                   retag->statusAt(1) == MDI_Media::Ready;
        },
        "both episodes scanned and ready");
    // The chain's end, queued on the main queue, gives the status line its text back.
    kelvane::test::waitUntil([&] { return !window->statusLine()->text().contains(QString::fromUtf8(" \u2014 ")); },
                             "the status line's own text");
    clickCell(1, 1);
    EXPECT_EQ(pane->visiblePage(), pane->tagController());
    TagController* tags = retag->editor();
    ASSERT_EQ(tags->curMovie(), retag->controller().itemAt(1));
    EXPECT_EQ(tags->ui->movieTitle->text().toStdString(), "Episode 2");
    EXPECT_TRUE(tags->isVisible());
    EXPECT_EQ(pane->currentMovie(), std::shared_ptr<MDI_Media>(retag->controller().itemAt(1)));
    screenshot(window.get(), "pane-tag-page");
    // Nothing selected: the introduction.
    {
        MovieBrowserView* grid = window->browser(1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->viewport()->rect().bottomRight() - QPoint(5, 5));
        QApplication::processEvents();
    }
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
    clickCell(1, 0);
    EXPECT_EQ(tags->ui->movieTitle->text().toStdString(), "Episode 1");

    // Movies: nothing selected yet, then the tagged movie, then the broken file.
    chooseBrowser(2);
    kelvane::test::waitUntil([&] { return movies->listed(); }, "the movies listing");
    ASSERT_EQ(movies->count(), 2);
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
    auto* editor = window->findChild<iTunesMetadataController*>("movieEditor");
    ASSERT_NE(editor, nullptr);
    const int movieRow = movies->cellAt(0)->uid() == movie ? 0 : 1;
    clickCell(2, movieRow);
    EXPECT_EQ(pane->visiblePage(), pane->iTunesMetadataController());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(tags->isVisible());
    EXPECT_EQ(editor->ui->movieTitle->text().toStdString(), "Kelvane Movie");
    EXPECT_EQ(editor->ui->genre->currentText().toStdString(), "Drama");
    EXPECT_EQ(editor->currentMovie().get(), static_cast<MDI_Media*>(movies->currentMovie()));
    EXPECT_EQ(pane->currentMovie().get(), static_cast<MDI_Media*>(movies->currentMovie()));
    screenshot(window.get(), "pane-movie-page");
    // An edit marks the movie unsaved; leaving the browser and coming back keeps the mark.
    editor->ui->movieTitle->setFocus();
    editor->ui->movieTitle->selectAll();
    QTest::keyClicks(editor->ui->movieTitle, "Edited Movie");
    QTest::keyClick(editor->ui->movieTitle, Qt::Key_Return);
    EXPECT_TRUE(editor->ui->saveButton->isEnabled());
    movies->askToSave = [](const QString&) { return MoviesBrowser::SaveAnswer::DontSave; };
    clickCell(2, 1 - movieRow);
    EXPECT_EQ(pane->visiblePage(), pane->warningsController());
    EXPECT_TRUE(pane->warningsController()->text().contains("Broken.m4v\u201d cannot be read"))
        << pane->warningsController()->text().toStdString();
    screenshot(window.get(), "pane-movie-unreadable");
    clickCell(2, movieRow);
    EXPECT_EQ(editor->ui->movieTitle->text().toStdString(), "Kelvane Movie");  // not saved: the file's name

    // Back to the retag browser: its selection; and to the movies: theirs.
    chooseBrowser(1);
    EXPECT_EQ(pane->visiblePage(), pane->tagController());
    EXPECT_EQ(tags->curMovie(), retag->controller().itemAt(0));
    chooseBrowser(2);
    EXPECT_EQ(pane->visiblePage(), pane->iTunesMetadataController());
    EXPECT_EQ(editor->ui->movieTitle->text().toStdString(), "Kelvane Movie");
    // The encode browser has nothing selected: the introduction.
    chooseBrowser(0);
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
}

// The status line as the program builds the window: while nothing runs it says what
// the browser on show takes or lists, and switching browsers switches it, whether by a
// click, a key or the application delegate.
class StatusLineTest : public PosterTest {
protected:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowWiring::Application> app;
    QString movies;

    void SetUp() override {
        PosterTest::SetUp();
        const kelvane::test::ITunesFolder itunes(home);
        movies = itunes.movies;
        kelvane::test::taggedMovie(movies + "/Kelvane Movie.m4v");
        ASSERT_FALSE(HasFatalFailure());
        window = std::make_unique<MainWindow>();
        app = MainWindowWiring::compose(*window);
        window->resize(1500, 700);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        app.reset();
        window.reset();
        PosterTest::TearDown();
    }
    std::string line() const { return window->statusLine()->text().toStdString(); }
};

TEST_F(StatusLineTest, EachBrowserHasItsOwnRestingText) {
    const std::string encode = "Drop DVDs, Blu-ray folders or video files here, or choose Open.";
    const std::string retag = "Drop MPEG-4 files here to edit their tags, or choose Open.";
    EXPECT_EQ(line(), encode);
    screenshot(window.get(), "status-line-encode");

    QTest::mouseClick(window->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(line(), retag);
    screenshot(window.get(), "status-line-retag");

    // The keyboard: the segment's button takes the space bar.
    window->segmentButton(2)->setFocus();
    QTest::keyClick(window->segmentButton(2), Qt::Key_Space);
    ASSERT_EQ(app->delegate->selectedFunction(), 2);
    kelvane::test::waitUntil([&] { return app->moviesBrowser->listed() && !app->moviesBrowser->isListing(); },
                             "the movies listing");
    EXPECT_EQ(app->moviesBrowser->count(), 1);
    EXPECT_EQ(line(), "Movies in " + movies.toStdString());
    screenshot(window.get(), "status-line-movies");

    // A notice still goes first, and the browser's own text comes back after it.
    window->statusLine()->setNotice("Nothing is ready.");
    EXPECT_EQ(line(), "Nothing is ready.");
    window->statusLine()->setNotice({});
    EXPECT_EQ(line(), "Movies in " + movies.toStdString());

    // The delegate switches too (its segment follows).
    app->delegate->toggleFuncSegment(1);
    EXPECT_EQ(line(), retag);
    QTest::mouseClick(window->segmentButton(0), Qt::LeftButton);
    EXPECT_EQ(line(), encode);
}

}  // namespace
