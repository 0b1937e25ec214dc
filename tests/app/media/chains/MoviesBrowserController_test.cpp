// The movies browser's library side: finding the movie files below the iTunes folder's
// first "Movies" folder, each once, and nothing that is no movie file.
#include "MoviesBrowserController.h"

#include "FolderBookmark.h"
#include "TagFileReader.h"
#include "eventLoop.h"
#include "mediatest.h"
#include "taggedFiles.h"
#include "testsupport.h"
#include "writeTags.h"

#include <QDir>
#include <QFile>

#include <sys/time.h>
#include <unistd.h>

namespace {

using kelvane::test::onlyInOne;
using kelvane::test::readAll;
using kelvane::test::str;
using kelvane::test::writeAll;

class MoviesLibrary : public MediaTest {
protected:
    QString itunes, movies;
    void SetUp() override {
        MediaTest::SetUp();
        const kelvane::test::ITunesFolder folder(home);
        itunes = folder.itunes;
        movies = folder.movies;
    }
};

TEST_F(MoviesLibrary, FindsTheFirstMoviesFolderAndOnlyMovieFiles) {
    // "Home Movies" comes before "Movies" in the listing and wins; a file named like
    // the folder is no folder; hidden ones are skipped.
    QDir().mkpath(itunes + "/Home Movies");
    QDir().mkpath(itunes + "/.Hidden Movies");
    ASSERT_TRUE(writeAll(itunes + "/A Movies.txt", "x"));
    EXPECT_EQ(MoviesBrowserController::moviesFolder(itunes), itunes + "/Home Movies");
    EXPECT_EQ(MoviesBrowserController::iTunesFolder(), itunes);
    QDir(itunes + "/Home Movies").removeRecursively();
    EXPECT_EQ(MoviesBrowserController::moviesFolder(itunes), movies);
    EXPECT_EQ(MoviesBrowserController::moviesFolder(home + "/nowhere"), std::nullopt);

    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"Film.m4v", true},           {"FILM.M4V", true},         {"film.m4v.part", true},
        {"sub/deep/Other.m4V", true}, {"film.mp4", false},        {"film.m4", false},
        {".hidden.m4v", false},       {".dir/inside.m4v", false}, {"x.m4v/readme", false},
    };
    QStringList expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(writeAll(movies + "/" + c.name, "not even a movie"));
        if (c.listed) expected << movies + "/" + c.name;
    }
    ASSERT_EQ(symlink("..", QFile::encodeName(movies + "/sub/loop.m4v").constData()), 0);     // a folder: not listed
    ASSERT_EQ(symlink("Film.m4v", QFile::encodeName(movies + "/Again.m4v").constData()), 0);  // the same file
    QStringList found = MoviesBrowserController::scanMoviesFolder(movies);
    found.sort();
    expected.sort();
    EXPECT_TRUE(str(found) == str(expected)) << onlyInOne(str(found), str(expected));
}

// The window as the library sees it: every cell in view, nothing drawn.
struct NoWindow : MoviesBrowserWindow {
    void entriesAboutToBeAppended(int, int) override {}
    void entriesAppended() override {}
    void entriesAboutToBeRemoved(int, int) override {}
    void entriesRemoved(int, int) override {}
    void foldersFound() override {}
    void entryChanged(int row) override { changed << row; }
    void listingProgress(int, bool) override {}
    void listingFinished() override {}
    bool entryVisible(int) const override { return true; }
    void coverArrived(int) override {}
    QList<int> changed;
};

// The movie editor's save goes through TagFileWriter: the tags, the cover and the
// edited track names reach the file and the entry, and a file that another program
// changed after the movie was read is left alone, with the reason.
TEST_F(MoviesLibrary, TheMovieIsReadAndSavedThroughTheWriterWhichKeepsAChangedFile) {
    const QString movie = kelvane::test::taggedMovie(
        movies + "/Kelvane Movie.m4v", [](MDB_MovieMetadata& m) { m.setTag("Ann Actor, Bob Actor", "Cast"); });
    if (HasFatalFailure()) return;
    NoWindow window;
    MoviesBrowserController library(&window, {});
    library.loadMovieList();
    kelvane::test::waitUntil([&] { return library.listed(); });
    ASSERT_EQ(library.count(), 1);
    ASSERT_TRUE(library.loadMovie(0));
    MDI_Movie& item = *library.currentMovie();
    EXPECT_EQ(item.tag(tag::name), "Kelvane Movie");
    const std::shared_ptr<Title> title = item.getMainTitle();
    ASSERT_TRUE(title);
    ASSERT_EQ(title->audioTracks().size(), 1);
    ASSERT_EQ(title->subtitleTracks().size(), 1);
    EXPECT_EQ(title->subtitleTracks()[0]->isoName(), "eng");
    EXPECT_FALSE(library.hasUnsavedEdits());

    item.setTag("Renamed Movie", tag::name);
    title->audioTracks()[0]->setName("Commentary");
    title->subtitleTracks()[0]->setIsoName("fra");
    EXPECT_TRUE(library.hasUnsavedEdits());
    EXPECT_EQ(library.saveMovie(), std::nullopt);
    EXPECT_FALSE(library.hasUnsavedEdits());
    EXPECT_EQ(window.changed, QList<int>{0});
    EXPECT_EQ(library.entryAt(0)->name, "Renamed Movie");
    {
        const std::unique_ptr<MDI_Movie> back = TagFileReader::movie(movie);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tag(tag::name), "Renamed Movie");
        EXPECT_EQ(back->getMainTitle()->audioTracks()[0]->name(), "Commentary");
        EXPECT_EQ(back->getMainTitle()->subtitleTracks()[0]->isoName(), "fra");
    }

    // Another program changes the file after the movie was read: the save refuses.
    ASSERT_TRUE(library.loadMovie(0));
    library.currentMovie()->setTag("Never Written", tag::name);
    {
        MDB_MovieMetadata other;
        other.setTag("Other Program", "Name");
        ASSERT_TRUE(kelvane::test::writeTags(other, movie, false));
        // A change within the same instant shows in the time of last modification too.
        struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimes(QFile::encodeName(movie).constData(), times), 0);
    }
    const QByteArray before = readAll(movie);
    EXPECT_EQ(library.saveMovie(), QString::fromLatin1(TagFileWriter::changedWarning));
    EXPECT_TRUE(readAll(movie) == before);
    EXPECT_TRUE(library.hasUnsavedEdits());

    // A file that is no MP4 file gives no movie.
    ASSERT_TRUE(writeAll(movies + "/broken.m4v", "no MP4 data here"));
    EXPECT_EQ(TagFileReader::movie(movies + "/broken.m4v"), nullptr);
}

}  // namespace
