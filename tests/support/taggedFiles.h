// The user's files that the browsers' tests make: an iTunes folder with its "Movies"
// folder and the bookmark that names it, a movie and an episode file tagged by our own
// library (copies of the media fixtures), plain files, and the comparisons their
// listings are checked with. For programs that link the application's libraries; the
// settings go to the test's scratch home. A step that fails is a test failure.
#pragma once

#include "fileBytes.h"
#include "testsupport.h"
#include "writeTags.h"

#include <FolderBookmark.h>
#include <MDB_Defaults.h>
#include <MDB_Metadata.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::test {

// "<home>/iTunes" with its "Movies" and "Music" folders, named by "iTunes Path Bookmark".
struct ITunesFolder {
    QString itunes, movies;
    explicit ITunesFolder(const QString& home) : itunes(home + "/iTunes"), movies(itunes + "/Movies") {
        QDir().mkpath(movies);
        QDir().mkpath(itunes + "/Music");
        EXPECT_TRUE(MDB_Defaults::setValue("iTunes Path Bookmark", FolderBookmark::create(itunes)));
    }
};

// A writable copy of `source` at `path` (its folder made), tagged by our own library.
inline void copyTagged(const std::string& source, const QString& path, const MDB_Metadata& tags, bool isTV) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::copy(QString::fromStdString(source), path)) << path.toStdString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(writeTags(tags, path, isTV)) << path.toStdString();
}

// A movie with an audio and an English text subtitle track (media::movText) at `path`,
// named "Kelvane Movie"; `more` adds or changes tags before they are written.
inline QString taggedMovie(const QString& path, const std::function<void(MDB_MovieMetadata&)>& more = {}) {
    MDB_MovieMetadata m;
    m.setTag("Kelvane Movie", "Name");
    if (more) more(m);
    copyTagged(media::movText(), path, m, false);
    return path;
}

// Episode `n` of season 1 of "Kelvane Show" (media::h264Aac), named "Episode <n>", in
// "<home>/Episodes/Show s01e<nn>.m4v"; `more` adds tags before they are written.
inline QString taggedEpisode(const QString& home, int n, const std::function<void(MDB_TvMetadata&)>& more = {}) {
    const QString file = home + QString("/Episodes/Show s01e%1.m4v").arg(n, 2, 10, QChar('0'));
    MDB_TvMetadata m;
    m.setTag(QString("Episode %1").arg(n), "Name");
    m.setTag("Kelvane Show", "TV Show");
    m.setTag("1", "TV Season");
    m.setTag(QString::number(n), "TV Episode #");
    if (more) more(m);
    copyTagged(media::h264Aac(), file, m, true);
    return file;
}

// What only one of two ranges holds, for readable failures.
template <typename C>
std::string onlyInOne(const C& a, const C& b) {
    std::string out;
    for (const auto& x : a)
        if (std::find(b.begin(), b.end(), x) == b.end()) out += " first:" + ::testing::PrintToString(x);
    for (const auto& x : b)
        if (std::find(a.begin(), a.end(), x) == a.end()) out += " second:" + ::testing::PrintToString(x);
    return out;
}

// Texts as the failures show them.
inline std::string str(const QString& s) { return s.toStdString(); }
inline std::vector<std::string> str(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

}  // namespace kelvane::test
