// The movies browser as a user meets it: an iTunes folder whose "Movies" folder holds
// 2,000 tagged movies among things that are no movie files (a folder named "x.m4v", a
// "film.mp4", a hidden file, a link loop, a second link to a listed movie and a folder
// that cannot be read); the grid fills in batches, lists exactly the movie files once
// each under their tag names, and draws their covers. Selecting a movie opens the
// editor with its tags, poster and tracks; Save writes the edits into the file (as
// AtomicParsley reads it back) and a save that fails leaves the file byte for byte as
// it was.
#include "FolderBookmark.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "MoviesBrowser.h"
#include "eventLoop.h"
#include "freshHome.h"
#include "iTunesMetadataController.h"
#include "iTunesMovieCell.h"
#include "taggedFiles.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "editorTestItems.h"
#include "uiTestSupport.h"
#include "ui_iTunesMetadataController.h"
#include "writeTags.h"

#include <MDB_Defaults.h>
#include <MDB_Metadata.h>
#include <MDI_Movie.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

using namespace kelvane::uitest;
namespace kt = kelvane::test;

namespace {

using kelvane::test::onlyInOne;
using kelvane::test::readAll;
using kelvane::test::str;
using kelvane::test::writeAll;

// A small movie (one second of 64x48 video) tagged by our library: the name "Movie
// 00000", sort name, genre and a cover. Copies change the name's digits in place.
QString taggedTemplate() {
    const std::string clip = kt::fixture("movies_tiny.mp4",
                                         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=1 "
                                         "-c:v libx264 -preset veryfast -pix_fmt yuv420p -f mp4 {out}");
    const QString path = QString::fromStdString(kt::scratchPath("template.m4v"));
    EXPECT_TRUE(QFile::copy(QString::fromStdString(clip), path));
    MDB_Metadata m;
    m.setTag("Movie 00000", "Name");
    m.setTag("Movie 00000, The", "Sort Name");
    m.setTag("Drama", "Genre");
    EXPECT_TRUE(m.setArtworkFromPath(QString::fromStdString(kt::media::coverPng())));
    EXPECT_TRUE(kelvane::test::writeTags(m, path, false));
    return path;
}

class MoviesBrowserTest : public FreshHome {
protected:
    QString itunes, movies;
    void SetUp() override {
        FreshHome::SetUp();
        const kt::ITunesFolder folder(home);
        itunes = folder.itunes;
        movies = folder.movies;
    }
    void TearDown() override {
        // The locked folder goes with the scratch folder only when it can be entered.
        for (const QString& locked : m_locked)
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList m_locked;
};

// Euid "nobody" for a while when the tests run as root, for whom no folder is
// unreadable; every thread of the process takes the change.
struct AsNobody {
    bool active = false;
    AsNobody() {
        if (geteuid() == 0) active = seteuid(65534) == 0;
    }
    ~AsNobody() {
        if (active) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
};

TEST_F(MoviesBrowserTest, ListsTwoThousandMoviesOnceEachNamedFromTheirTags) {
    // 2,000 copies of one tagged file in 20 folders, each with its own name in its tags.
    const QByteArray bytes = readAll(taggedTemplate());
    const qsizetype at = bytes.indexOf("Movie 00000");
    ASSERT_GE(at, 0);
    ASSERT_EQ(bytes.indexOf("Movie 00000", at + 1), bytes.indexOf("Movie 00000, The"));
    std::map<std::string, std::string> expected;  // path -> name
    for (int i = 0; i < 2000; ++i) {
        QByteArray copy = bytes;
        const QByteArray name = QStringLiteral("Movie %1").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
        for (qsizetype p = copy.indexOf("Movie 00000"); p >= 0; p = copy.indexOf("Movie 00000", p + 1))
            copy.replace(p, name.size(), name);
        const QString extension = i % 3 == 0 ? ".M4V" : i % 7 == 0 ? ".m4v.part" : ".m4v";
        const QString path = movies + QStringLiteral("/shelf%1/movie%2").arg(i % 20).arg(i) + extension;
        ASSERT_TRUE(writeAll(path, copy));
        expected[str(path)] = name.toStdString();
    }
    // Things that are not movie files, and one that is but holds no MP4 data (listed
    // by its file name).
    QDir().mkpath(movies + "/x.m4v");
    ASSERT_TRUE(writeAll(movies + "/x.m4v/notes.txt", "a folder named like a movie"));
    ASSERT_TRUE(QFile::copy(movies + "/shelf1/movie1.m4v", movies + "/film.mp4"));
    ASSERT_TRUE(writeAll(movies + "/.hidden.m4v", bytes));
    ASSERT_TRUE(writeAll(movies + "/broken.m4v", "no MP4 data here"));
    expected[str(movies + "/broken.m4v")] = "broken";
    ASSERT_EQ(symlink("..", QFile::encodeName(movies + "/shelf2/loop").constData()), 0);
    ASSERT_EQ(symlink("movie1.m4v", QFile::encodeName(movies + "/shelf1/again.m4v").constData()), 0);
    // A folder that cannot be read: its movie is not listed and the walk goes on.
    const QString locked = movies + "/locked";
    ASSERT_TRUE(writeAll(locked + "/hidden away.m4v", bytes));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    m_locked << locked;
    // The scratch folders must be open to "nobody" for the root case.
    for (QString dir = movies; dir.size() > 1; dir = QFileInfo(dir).path())
        if (dir.startsWith(home))
            QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ExeOther | QFile::ReadOther);

    MovieBrowserView view;
    QProgressBar progress;
    view.resize(980, 700);
    view.show();
    MoviesBrowser browser(&view, &progress);
    QSignalSpy batches(&browser, &MoviesBrowser::cellsAdded);
    {
        const AsNobody nobody;
        if (geteuid() == 0) GTEST_SKIP() << "running as root and cannot become nobody: no folder is unreadable";
        browser.setHidden(false);
        EXPECT_TRUE(browser.isListing());
        ASSERT_TRUE(kt::waitUntil([&] { return browser.listed(); }, "the listing"));
        // Shown again: listed again; nothing changed, so every cell stays as it was.
        const iTunesMovieCell* first = browser.cellAt(0);
        browser.setHidden(true);
        browser.setHidden(false);
        EXPECT_TRUE(browser.isListing());
        ASSERT_TRUE(kt::waitUntil([&] { return !browser.isListing(); }, "the second listing"));
        EXPECT_EQ(browser.cellAt(0), first);
    }
    EXPECT_FALSE(progress.isVisible());
    EXPECT_GE(batches.count(), 2);  // the grid filled while the files were read

    std::map<std::string, std::string> listed;
    for (int i = 0; i < browser.count(); ++i) {
        const iTunesMovieCell* cell = browser.cellAt(i);
        EXPECT_TRUE(listed.emplace(str(cell->uid()), str(cell->name())).second) << str(cell->uid());
    }
    EXPECT_EQ(browser.count(), 2001);
    EXPECT_EQ(view.model()->rowCount(), 2001);
    EXPECT_TRUE(listed == expected) << onlyInOne(listed, expected);
    EXPECT_EQ(str(browser.cellAt(0)->sortName()), str(browser.cellAt(0)->name() + ", The"));
    EXPECT_EQ(str(browser.folderText()), str("Movies in " + movies));

    // The covers of the cells in view load (the broken file has none and shows the
    // ticket); a cell far below is not read until it is shown.
    auto visibleCovered = [&] {
        for (int i = 0; i < 12; ++i) {
            const iTunesMovieCell* cell = browser.cellAt(i);
            if (!browser.coverKnown(cell->uid(), cell->imageVersion())) return false;
        }
        return browser.coversPending() == 0;
    };
    view.viewport()->update();
    ASSERT_TRUE(kt::waitUntil(
        [&] {
            view.viewport()->repaint();
            return visibleCovered();
        },
        "the covers of the visible cells"));
    int withCover = 0;
    for (int i = 0; i < 12; ++i) {
        const iTunesMovieCell* cell = browser.cellAt(i);
        const QImage cover = browser.cover(cell->uid(), cell->imageVersion());
        if (cell->name() == "broken") {
            // No cover: the ticket, upright.
            EXPECT_FALSE(cover.isNull());
            EXPECT_LT(cover.width(), cover.height());
            continue;
        }
        // Scaled to the cell's picture frame (the cover is square).
        EXPECT_FALSE(cover.isNull());
        EXPECT_EQ(cover.width(), cover.height());
        EXPECT_GT(cover.width(), 96);
        ++withCover;
    }
    EXPECT_GT(withCover, 6);
    const iTunesMovieCell* last = browser.cellAt(2000);
    EXPECT_FALSE(browser.coverKnown(last->uid(), last->imageVersion()));
    screenshot(&view, "movies_browser");
}

// The browser says what it lists: in the middle of its empty grid, and in folderText
// (the status line's text while it is on show).
TEST_F(MoviesBrowserTest, SaysWhichFolderItListsOrWhyThereIsNone) {
    MovieBrowserView view;
    view.resize(700, 400);
    view.show();
    MoviesBrowser browser(&view);
    EXPECT_EQ(str(browser.folderText()), "Looking for movies\u2026");
    auto showAgain = [&] {
        browser.setHidden(true);
        browser.setHidden(false);
        EXPECT_TRUE(kt::waitUntil([&] { return !browser.isListing(); }, "the listing"));
        return str(browser.folderText());
    };
    EXPECT_EQ(showAgain(), str("No movies in " + movies));
    EXPECT_EQ(view.emptyText(), browser.folderText());
    screenshot(&view, "movies_browser_empty");
    ASSERT_TRUE(QDir(itunes).rename("Movies", "Films"));
    EXPECT_EQ(showAgain(), str("No \u201cMovies\u201d folder in " + itunes));
    MDB_Defaults::setValue("iTunes Path Bookmark", QByteArray());
    EXPECT_EQ(showAgain(), "No iTunes folder is chosen: choose one in Preferences");
    EXPECT_EQ(view.emptyText(), browser.folderText());
}

// The movie editor as selecting a movie shows it: a page of the information pane beside
// the main window's third segment.
class MovieEditorTest : public MoviesBrowserTest {
protected:
    std::unique_ptr<MainWindow> window;
    MoviesBrowser* browser = nullptr;
    iTunesMetadataController* editor = nullptr;
    QString movie, second;

    void SetUp() override {
        MoviesBrowserTest::SetUp();
        // A movie with an audio and a text subtitle track, tagged; a second, plain one.
        movie = kt::taggedMovie(movies + "/Kelvane Movie.m4v", [](MDB_MovieMetadata& m) {
            m.setTag("Drama", "Genre");
            m.setTag("Ann Actor, Bob Actor", "Cast");
            m.setTag("2015-03-09", "Release Date");
            m.setTag("A short one.", "Description");
            m.setMediaType("Movie");
            EXPECT_TRUE(m.setArtworkFromPath(QString::fromStdString(kt::media::coverJpeg())));
        });
        ASSERT_FALSE(HasFatalFailure());
        second = movies + "/Plain.m4v";
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kt::media::h264Aac()), second));
        QFile::setPermissions(second, QFile::permissions(second) | QFile::WriteOwner);

        window = std::make_unique<MainWindow>();
        window->resize(980, 704);
        window->show();
        browser = MainWindowWiring::addMoviesBrowser(*window, *MainWindowWiring::addInformationPane(*window));
        // The application delegate hides the other browsers when "Movies" is chosen.
        window->browser(0)->hide();
        window->browser(1)->hide();
        editor = window->findChild<iTunesMetadataController*>();
        ASSERT_TRUE(editor);
        QTest::mouseClick(window->segmentButton(2), Qt::LeftButton);
        ASSERT_TRUE(kt::waitUntil([&] { return browser->listed(); }, "the listing"));
        ASSERT_EQ(browser->count(), 2);
    }
    void TearDown() override {
        window.reset();
        MoviesBrowserTest::TearDown();
    }
    int rowOf(const QString& path) {
        for (int i = 0; i < browser->count(); ++i)
            if (browser->cellAt(i)->uid() == path) return i;
        return -1;
    }
    void clickCell(int row) {
        MovieBrowserView* view = window->browser(2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QApplication::processEvents();
    }
    std::string atomicParsleyTags(const QString& path) {
        return kt::run("AtomicParsley " + kt::quote(path.toStdString()) + " -t").out;
    }
    // ffprobe's language of the first audio stream.
    std::string audioLanguage(const QString& path) {
        return kt::run(
                   "ffprobe -v error -select_streams a:0 -show_entries stream_tags=language -of "
                   "default=nw=1:nk=1 " +
                   kt::quote(path.toStdString()))
            .out;
    }
};

// The toolbar's genre pop-up narrows the grid to the movies of the chosen genre.
// Files put into the folder, or taken out, while another browser is on show are there,
// or gone, when the movies browser is shown again; the selected movie and the cells
// that stayed are left alone.
TEST_F(MovieEditorTest, ShownAgainItListsTheFilesThatCameAndWentAndKeepsTheSelection) {
    EXPECT_EQ(str(browser->folderText()), str("Movies in " + movies));
    clickCell(rowOf(movie));
    MDI_Movie* shown = browser->currentMovie();
    ASSERT_TRUE(shown);
    const iTunesMovieCell* kept = browser->cellAt(rowOf(movie));

    QTest::mouseClick(window->segmentButton(0), Qt::LeftButton);
    EXPECT_TRUE(window->browser(2)->isHidden());
    const QString added =
        kt::taggedMovie(movies + "/Shelf/New Movie.m4v", [](MDB_MovieMetadata& m) { m.setTag("New Movie", "Name"); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QFile::remove(second));
    QTest::mouseClick(window->segmentButton(2), Qt::LeftButton);
    ASSERT_TRUE(kt::waitUntil([&] { return !browser->isListing(); }, "the listing"));
    ASSERT_EQ(browser->count(), 2);
    EXPECT_EQ(rowOf(second), -1);
    ASSERT_GE(rowOf(added), 0);
    EXPECT_EQ(str(browser->cellAt(rowOf(added))->name()), "New Movie");
    EXPECT_EQ(browser->cellAt(rowOf(movie)), kept);
    EXPECT_EQ(browser->selectedIndexes(), QList<int>{rowOf(movie)});
    EXPECT_EQ(browser->currentMovie(), shown);
    EXPECT_EQ(editor->currentMovie().get(), static_cast<MDI_Media*>(shown));
    screenshot(window.get(), "movies_browser_listed_again");

    // Every file gone, the selected one too: no selection, and the empty grid says
    // which folder it lists.
    ASSERT_TRUE(QFile::remove(movie));
    ASSERT_TRUE(QFile::remove(added));
    QTest::mouseClick(window->segmentButton(0), Qt::LeftButton);
    QTest::mouseClick(window->segmentButton(2), Qt::LeftButton);
    ASSERT_TRUE(kt::waitUntil([&] { return !browser->isListing(); }, "the listing"));
    EXPECT_EQ(browser->count(), 0);
    EXPECT_EQ(browser->currentMovie(), nullptr);
    EXPECT_TRUE(browser->selectedIndexes().isEmpty());
    EXPECT_EQ(str(window->browser(2)->emptyText()), str("No movies in " + movies));
    screenshot(window.get(), "movies_browser_emptied");
}

TEST_F(MovieEditorTest, TheGenrePopupShowsTheMoviesOfItsGenre) {
    MovieBrowserView* view = window->browser(2);
    QComboBox* genres = window->genrePopup();
    // As the application fills it when "Movies" is chosen.
    genres->addItems({"All Movies", "Comedy", "Drama"});
    window->setGenrePopupEnabled(true);
    const int drama = rowOf(movie), plain = rowOf(second);
    clickCell(plain);
    ASSERT_EQ(view->selectedRows(), QList<int>{plain});
    struct Step {
        int key;  // pressed on the pop-up
        QString genre;
        bool dramaShown, plainShown;
    };
    const Step steps[] = {
        {Qt::Key_Down, "Comedy", false, false},
        {Qt::Key_Down, "Drama", true, false},
        {Qt::Key_Home, "", true, true},  // "All Movies"
    };
    for (const Step& step : steps) {
        QTest::keyClick(genres, Qt::Key(step.key));
        QApplication::processEvents();
        SCOPED_TRACE(str(genres->currentText()));
        EXPECT_EQ(browser->genre(), step.genre);
        EXPECT_EQ(!view->isRowHidden(drama), step.dramaShown);
        EXPECT_EQ(!view->isRowHidden(plain), step.plainShown);
        if (step.genre == "Drama") screenshot(window.get(), "movies-browser-genre-drama");
    }
    // The selected movie went out of view with "Comedy": nothing is selected any more.
    EXPECT_TRUE(view->selectedRows().isEmpty());
}

// A movie saved with another genre follows the chosen genre at once: it leaves the list
// of its old genre and shows under its new one; a save that keeps the genre keeps it.
TEST_F(MovieEditorTest, ASavedMovieFollowsTheChosenGenre) {
    MovieBrowserView* view = window->browser(2);
    QComboBox* genres = window->genrePopup();
    genres->addItems({"All Movies", "Comedy", "Drama"});
    window->setGenrePopupEnabled(true);
    const int drama = rowOf(movie);
    QTest::keyClick(genres, Qt::Key_Down);
    QTest::keyClick(genres, Qt::Key_Down);
    ASSERT_EQ(browser->genre(), "Drama");
    Ui::iTunesMetadataController* ui = editor->ui;
    auto chooseGenre = [&](const QString& genre) {
        ui->genre->setFocus();
        const int at = ui->genre->findText(genre);
        ASSERT_GE(at, 0) << str(genre);
        while (ui->genre->currentIndex() < at) QTest::keyClick(ui->genre, Qt::Key_Down);
        while (ui->genre->currentIndex() > at) QTest::keyClick(ui->genre, Qt::Key_Up);
    };
    auto save = [&] {
        ASSERT_TRUE(ui->saveButton->isEnabled());
        QTest::mouseClick(ui->saveButton, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(ui->saveStatus->text().startsWith("Saved")) << str(ui->saveStatus->text());
    };

    // Still a drama after the save (another title): it stays, selected.
    clickCell(drama);
    typeInto(ui->movieTitle, "Still Drama");
    save();
    EXPECT_FALSE(view->isRowHidden(drama));
    EXPECT_EQ(view->selectedRows(), QList<int>{drama});

    // Saved as a comedy: gone from the dramas, and no longer selected.
    chooseGenre("Comedy");
    save();
    EXPECT_TRUE(view->isRowHidden(drama));
    EXPECT_TRUE(view->selectedRows().isEmpty());
    screenshot(window.get(), "movies-browser-saved-out-of-genre");
    QTest::keyClick(genres, Qt::Key_Up);
    QApplication::processEvents();
    ASSERT_EQ(browser->genre(), "Comedy");
    EXPECT_FALSE(view->isRowHidden(drama));
    EXPECT_EQ(str(browser->cellAt(drama)->name()), "Still Drama");
}

TEST_F(MovieEditorTest, SelectingAMovieShowsItsTagsPosterAndTracks) {
    EXPECT_TRUE(window->browser(2)->isVisible());
    ASSERT_TRUE(kt::waitUntil(
        [&] {
            window->browser(2)->viewport()->repaint();
            const iTunesMovieCell* a = browser->cellAt(0);
            const iTunesMovieCell* b = browser->cellAt(1);
            return browser->coverKnown(a->uid(), a->imageVersion()) && browser->coverKnown(b->uid(), b->imageVersion());
        },
        "the covers of both movies"));
    screenshot(window.get(), "movies_main_window");
    // The plain movie has no cover: its cell shows the ticket (upright), the other its cover.
    const iTunesMovieCell* plain = browser->cellAt(rowOf(second));
    const QImage ticket = browser->cover(plain->uid(), plain->imageVersion());
    EXPECT_LT(ticket.width(), ticket.height());
    const iTunesMovieCell* tagged = browser->cellAt(rowOf(movie));
    EXPECT_EQ(browser->cover(tagged->uid(), tagged->imageVersion()).width(),
              browser->cover(tagged->uid(), tagged->imageVersion()).height());
    clickCell(rowOf(movie));
    ASSERT_TRUE(editor->isVisible());
    Ui::iTunesMetadataController* ui = editor->ui;
    EXPECT_EQ(str(ui->movieTitle->text()), "Kelvane Movie");
    EXPECT_EQ(str(ui->cast->text()), "Ann Actor, Bob Actor");
    EXPECT_EQ(str(ui->shortDescription->text()), "A short one.");
    EXPECT_EQ(ui->releaseDate->date(), QDate(2015, 3, 9));
    EXPECT_EQ(str(ui->mediaTypes->currentText()), "Movie");
    EXPECT_EQ(str(ui->posterRes->text()), "96x96");
    // The genre pop-up offers the user's genres, with the movie's chosen.
    const QStringList genres = MDB_Defaults::value("Genre List").toStringList();
    ASSERT_FALSE(genres.isEmpty());
    ASSERT_EQ(ui->genre->count(), genres.size());
    for (int i = 0; i < genres.size(); ++i) EXPECT_EQ(str(ui->genre->itemText(i)), str(genres[i]));
    EXPECT_EQ(str(ui->genre->currentText()), "Drama");
    // The file's tracks: one audio, one text subtitle in English.
    EXPECT_EQ(str(ui->runTime->text()), "00:00:02");
    EXPECT_EQ(str(ui->videoInput->text()), "SD");
    const QAbstractItemModel* audio = ui->audioTracks->model();
    const QAbstractItemModel* subtitles = ui->subtitleTracks->model();
    ASSERT_EQ(audio->rowCount(), 1);
    EXPECT_EQ(str(audio->index(0, 3).data().toString()), "mp4a, 2.0");
    ASSERT_EQ(subtitles->rowCount(), 1);
    EXPECT_EQ(str(subtitles->index(0, 4).data().toString()), "Text");
    EXPECT_EQ(str(subtitles->index(0, 1).data().toString()), "English");
    EXPECT_FALSE(ui->encodeGroup->isEnabled());  // a finished movie is not encoded again
    EXPECT_FALSE(ui->saveButton->isEnabled());   // nothing to save yet
    screenshot(editor, "movie_editor");

    // The plain movie: named by its file, no poster (the ticket), no genre.
    clickCell(rowOf(second));
    EXPECT_EQ(str(ui->movieTitle->text()), "");
    EXPECT_EQ(str(ui->fileName->text()), "Plain");
    EXPECT_EQ(str(ui->posterRes->text()), "");
    EXPECT_EQ(ui->genre->currentIndex(), -1);
    EXPECT_EQ(str(browser->cellAt(rowOf(second))->name()), "Plain");
}

TEST_F(MovieEditorTest, SaveWritesTheEditsIntoTheFileAndAFailedSaveChangesNothing) {
    clickCell(rowOf(movie));
    Ui::iTunesMetadataController* ui = editor->ui;
    typeInto(ui->movieTitle, "Renamed Movie");
    ui->genre->setFocus();
    const int horror = int(MDB_Defaults::value("Genre List").toStringList().indexOf("Horror"));
    ASSERT_GE(horror, 0);
    while (ui->genre->currentIndex() < horror) QTest::keyClick(ui->genre, Qt::Key_Down);
    EXPECT_EQ(browser->currentMovie()->getMetadata().getTag("Genre").value_or("").toStdString(), "Horror");
    typeInto(ui->cast, "Cy Actor ,  Di Actor");
    EXPECT_EQ(str(ui->cast->text()), "Cy Actor ,  Di Actor");
    typeInto(ui->shortDescription, "");  // a cleared field takes the tag away
    ASSERT_TRUE(ui->saveButton->isEnabled());
    EXPECT_FALSE(ui->saveStatus->text().isEmpty());  // "not saved yet"
    QTest::mouseClick(ui->saveButton, Qt::LeftButton);
    EXPECT_FALSE(ui->saveButton->isEnabled());
    EXPECT_TRUE(ui->saveStatus->text().startsWith("Saved")) << ui->saveStatus->text().toStdString();

    const std::string tags = atomicParsleyTags(movie);
    EXPECT_NE(tags.find("\"\xC2\xA9nam\" contains: Renamed Movie"), std::string::npos) << tags;
    EXPECT_NE(tags.find("\"\xC2\xA9gen\" contains: Horror"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("A short one."), std::string::npos) << tags;
    EXPECT_NE(tags.find("\"covr\" contains: 1 piece of artwork"), std::string::npos) << tags;
    EXPECT_EQ(kt::decodeErrors(movie.toStdString()), "");
    // Cast and crew, which AtomicParsley does not show, as our reader reads them back.
    {
        MDB_MovieMetadata back;
        back.setTagsDict({});
        MP4FileRef file = MP4Read(QFile::encodeName(movie).constData());
        ASSERT_TRUE(file);
        back.readMetaDataFromFile(file, false);
        MP4Close(file, 0);
        EXPECT_EQ(back.getTag("Cast").value_or("").toStdString(), "Cy Actor, Di Actor");
        EXPECT_EQ(back.getTag("Description"), std::nullopt);
    }
    // The cell shows the new name.
    EXPECT_EQ(str(browser->cellAt(rowOf(movie))->name()), "Renamed Movie");

    // A save that cannot write (the disk has no room: a file-size limit, which binds
    // root too) says so and leaves the file byte for byte as it was.
    const QByteArray before = readAll(movie);
    typeInto(ui->movieTitle, "Never Written");
    ui->longDescription->setFocus();
    ui->longDescription->setPlainText(QString(40000, QLatin1Char('y')));
    ui->movieTitle->setFocus();  // ends the long description's edit
    QApplication::processEvents();
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    auto withoutRoom = [&](const std::function<void()>& action) {
        struct rlimit limit = old;
        limit.rlim_cur = rlim_t(before.size());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        action();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    };
    withoutRoom([&] { QTest::mouseClick(ui->saveButton, Qt::LeftButton); });
    EXPECT_TRUE(ui->saveStatus->text().contains("could not be saved")) << ui->saveStatus->text().toStdString();
    EXPECT_TRUE(ui->saveButton->isEnabled());  // the edits are kept: Save can be tried again
    EXPECT_TRUE(readAll(movie) == before);
    EXPECT_EQ(browser->currentMovie()->getMetadata().getTag("Name").value_or("").toStdString(), "Never Written");
    screenshot(editor, "movie_editor_save_failed");

    // Another movie chosen, "Save" answered, and the save fails: the movie stays
    // selected with its edits.
    QStringList asked;
    browser->askToSave = [&](const QString& name) {
        asked << name;
        return MoviesBrowser::SaveAnswer::Save;
    };
    withoutRoom([&] { clickCell(rowOf(second)); });
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(str(asked), std::vector<std::string>{"Never Written"});
    EXPECT_EQ(window->browser(2)->selectedRows(), QList<int>{rowOf(movie)});
    EXPECT_EQ(str(ui->movieTitle->text()), "Never Written");
    EXPECT_TRUE(ui->saveStatus->text().contains("could not be saved"));
    EXPECT_TRUE(readAll(movie) == before);

    // Another movie with unsaved edits: asked first; "Don't Save" leaves the file.
    asked.clear();
    browser->askToSave = [&](const QString& name) {
        asked << name;
        return MoviesBrowser::SaveAnswer::DontSave;
    };
    clickCell(rowOf(second));
    EXPECT_EQ(str(asked), std::vector<std::string>{"Never Written"});
    EXPECT_TRUE(readAll(movie) == before);
    EXPECT_EQ(str(ui->fileName->text()), "Plain");
}

// The wheel turned over the movie editor while the user scrolls through it: over the
// audio track's language, over a language pop-up the table opened in that cell and
// left without the focus, over every pop-up and the date field. Nothing changes, and
// the saved file keeps its audio language.
TEST_F(MovieEditorTest, TheWheelChangesNoTrackLanguageAndNoTag) {
    const std::string before = audioLanguage(movie);
    ASSERT_FALSE(before.empty());
    clickCell(rowOf(movie));
    Ui::iTunesMetadataController* ui = editor->ui;
    QTableView* audio = ui->audioTracks;
    ASSERT_EQ(audio->model()->rowCount(), 1);
    const QModelIndex language = audio->model()->index(0, 1);
    const QString shown = language.data().toString();
    ui->movieTitle->setFocus();
    ASSERT_TRUE(ui->movieTitle->hasFocus());

    for (const int notches : {-3, 3}) turnWheel(audio->viewport(), notches, audio->visualRect(language).center());
    // The cell's pop-up, made after the page was first shown.
    audio->openPersistentEditor(language);
    auto* popup = audio->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    const int chosen = popup->currentIndex();
    ui->movieTitle->setFocus();
    // Up, then down: one of them would move any entry.
    for (const int notches : {-3, 3}) {
        turnWheel(popup, notches);
        EXPECT_FALSE(popup->hasFocus());
        EXPECT_EQ(popup->currentIndex(), chosen);
    }
    std::map<QWidget*, QString> values;
    for (QComboBox* box : editor->findChildren<QComboBox*>()) values[box] = box->currentText();
    values[ui->releaseDate] = ui->releaseDate->text();
    for (const int notches : {-2, 2}) {
        for (const auto& [field, value] : values) {
            turnWheel(field, notches);
            EXPECT_FALSE(field->hasFocus()) << str(field->objectName());
        }
        for (const auto& [field, value] : values) {
            const QString now = qobject_cast<QComboBox*>(field) ? static_cast<QComboBox*>(field)->currentText()
                                                                : static_cast<QDateEdit*>(field)->text();
            EXPECT_EQ(str(now), str(value)) << str(field->objectName());
        }
    }
    EXPECT_EQ(str(language.data().toString()), str(shown));
    screenshot(window.get(), "movie-editor-wheel");
    audio->closePersistentEditor(language);
    EXPECT_FALSE(browser->hasUnsavedEdits());

    // Saved with another edit: the audio track keeps its language.
    typeInto(ui->studio, "Wheel Studio");
    QTest::mouseClick(ui->saveButton, Qt::LeftButton);
    ASSERT_TRUE(ui->saveStatus->text().startsWith("Saved")) << str(ui->saveStatus->text());
    EXPECT_EQ(audioLanguage(movie), before);
}

// A language cell of the audio tracks opened by a double click, and the wheel turned
// over its pop-up: the cell keeps its language, the page under it does not scroll, and
// the table keeps its size. Chosen from its open list, the cell does change, and the
// saved file carries the language chosen.
TEST_F(MovieEditorTest, TheWheelOverAnOpenCellChangesNothingButItsListDoes) {
    const std::string before = audioLanguage(movie);
    ASSERT_FALSE(before.empty());
    clickCell(rowOf(movie));
    Ui::iTunesMetadataController* ui = editor->ui;
    QTableView* audio = ui->audioTracks;
    auto* page = editor->parentWidget() ? qobject_cast<QScrollArea*>(editor->parentWidget()->parentWidget()) : nullptr;
    ASSERT_TRUE(page);
    // Somewhere in the middle of the page, so that it could scroll either way.
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum() / 2);
    page->ensureWidgetVisible(audio);
    QApplication::processEvents();
    const int scrolled = page->verticalScrollBar()->value();
    const QSize tableSize = audio->size();
    const QModelIndex language = audio->model()->index(0, 1);
    const QString shown = language.data().toString();

    QTest::mouseClick(audio->viewport(), Qt::LeftButton, {}, audio->visualRect(language).center());
    QTest::mouseDClick(audio->viewport(), Qt::LeftButton, {}, audio->visualRect(language).center());
    QApplication::processEvents();
    QPointer<QComboBox> popup = audio->viewport()->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->hasFocus());
    for (const int notches : {1, -1, 3, -3}) {
        turnWheel(popup, notches);
        ASSERT_TRUE(popup) << "the cell's editor closed";
        EXPECT_EQ(str(language.data().toString()), str(shown)) << notches;
        EXPECT_EQ(page->verticalScrollBar()->value(), scrolled) << notches;
        EXPECT_EQ(audio->size(), tableSize) << notches;
    }
    EXPECT_FALSE(browser->hasUnsavedEdits());
    screenshot(window.get(), "movie-editor-wheel-over-open-cell");

    // From its open list, another language.
    const int chosen = popup->currentIndex() == 0 ? 1 : 0;
    const QString other = popup->itemText(chosen);
    pickFromPopup(popup, chosen);
    EXPECT_EQ(str(language.data().toString()), str(other));
    EXPECT_EQ(audio->size(), tableSize);
    screenshot(window.get(), "movie-editor-cell-chosen");
    QTest::mouseClick(ui->saveButton, Qt::LeftButton);
    ASSERT_TRUE(ui->saveStatus->text().startsWith("Saved")) << str(ui->saveStatus->text());
    EXPECT_NE(audioLanguage(movie), before);
}

// A name typed and not finished (no Tab, no Return) when the application is asked to
// quit (which settles the movie editor's edits) or another movie is chosen: the edit
// counts as unsaved, the question comes, and "Save" writes it into the file.
TEST_F(MovieEditorTest, AnEditStillBeingTypedIsAskedAboutAndSaved) {
    clickCell(rowOf(movie));
    Ui::iTunesMetadataController* ui = editor->ui;
    QStringList asked;
    browser->askToSave = [&](const QString& name) {
        asked << name;
        return MoviesBrowser::SaveAnswer::Save;
    };
    ui->movieTitle->setFocus();
    ui->movieTitle->selectAll();
    QTest::keyClicks(ui->movieTitle, "Typed Not Finished");
    ASSERT_TRUE(ui->movieTitle->hasFocus());
    EXPECT_TRUE(browser->hasUnsavedEdits());
    screenshot(window.get(), "movie-editor-typing-at-quit");
    // What Quit asks of the movies browser.
    EXPECT_TRUE(browser->settleUnsavedEdits());
    EXPECT_EQ(str(asked), std::vector<std::string>{"Typed Not Finished"});
    EXPECT_NE(atomicParsleyTags(movie).find("\"\xC2\xA9nam\" contains: Typed Not Finished"), std::string::npos);

    // Another movie chosen while a description is being typed: asked, and saved.
    asked.clear();
    ui->shortDescription->setFocus();
    QTest::keyClick(ui->shortDescription, Qt::Key_End);
    QTest::keyClicks(ui->shortDescription, " And more.");
    clickCell(rowOf(second));
    EXPECT_EQ(str(asked), std::vector<std::string>{"Typed Not Finished"});
    EXPECT_NE(atomicParsleyTags(movie).find("A short one. And more."), std::string::npos);
}

// The sort name follows a new name when it was the name's own, in the field and in the
// file; one the user set apart stays.
TEST_F(MovieEditorTest, TheSortNameFollowsTheNameUnlessSetApart) {
    clickCell(rowOf(movie));
    Ui::iTunesMetadataController* ui = editor->ui;
    typeInto(ui->sortName, "Kelvane Movie");
    typeInto(ui->movieTitle, "Drama Film Edited");
    EXPECT_EQ(str(ui->sortName->text()), "Drama Film Edited");
    ui->sortName->setFocus();  // passing through the field changes nothing
    ui->movieTitle->setFocus();
    QTest::mouseClick(ui->saveButton, Qt::LeftButton);
    ASSERT_TRUE(ui->saveStatus->text().startsWith("Saved")) << str(ui->saveStatus->text());
    std::string tags = atomicParsleyTags(movie);
    EXPECT_NE(tags.find("\"sonm\" contains: Drama Film Edited"), std::string::npos) << tags;

    // Set apart by the user: a new name leaves it.
    typeInto(ui->sortName, "Film, Drama");
    typeInto(ui->movieTitle, "The Drama Film");
    EXPECT_EQ(str(ui->sortName->text()), "Film, Drama");
    QTest::mouseClick(ui->saveButton, Qt::LeftButton);
    tags = atomicParsleyTags(movie);
    EXPECT_NE(tags.find("\"sonm\" contains: Film, Drama"), std::string::npos) << tags;
}

}  // namespace
