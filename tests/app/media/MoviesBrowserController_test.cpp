// The movies browser's library side: finding the movie files below the iTunes folder's
// first "Movies" folder, each once, and nothing that is no movie file.
#include "MoviesBrowserController.h"

#include "FolderBookmark.h"
#include "mediatest.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// What only one of two sorted ranges holds, for readable failures.
template <typename C>
std::string onlyInOne(const C& a, const C& b) {
    std::string out;
    for (const auto& x : a)
        if (std::find(b.begin(), b.end(), x) == b.end()) out += " first:" + ::testing::PrintToString(x);
    for (const auto& x : b)
        if (std::find(a.begin(), a.end(), x) == a.end()) out += " second:" + ::testing::PrintToString(x);
    return out;
}

std::vector<std::string> str(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class MoviesLibrary : public MediaTest {
protected:
    QString itunes, movies;
    void SetUp() override {
        MediaTest::SetUp();
        itunes = home + "/iTunes";
        movies = itunes + "/Movies";
        QDir().mkpath(movies);
        QDir().mkpath(itunes + "/Music");
        set("iTunes Path Bookmark", FolderBookmark::create(itunes));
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

}  // namespace
