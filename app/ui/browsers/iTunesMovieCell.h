// The item of the movies browser's grid: one finished movie file, titled with its name
// tag (or its file name without extension) and pictured with its own cover art.
//
// The picture is the cover inside the file, read off the main thread by the browser
// into a cache keyed by the file's path and modification time: imageVersion() is that
// time (milliseconds since the epoch), so a file rewritten with a new cover is read
// again. imagePath() is the movie file itself; the grid never decodes it as an image.
#pragma once

#include "MovieBrowserItem.h"
#include "MoviesBrowserController.h"

#include <MDB_Basicdata.h>

#include <QString>
#include <QUrl>

class iTunesMovieCell : public MovieBrowserItem {
public:
    // uid and sortName "Unknown", no name, no file.
    iTunesMovieCell();
    // A file whose tags were read: its name and sort name.
    explicit iTunesMovieCell(const MDB_Basicdata& data, quint64 modified = 0);
    // A file known only by its URL (its tags could not be read): the name is the file
    // name without its extension.
    explicit iTunesMovieCell(const QUrl& url, quint64 modified = 0);
    // A listed file as the movies library has it.
    explicit iTunesMovieCell(const MovieEntry& entry);

    const QString& uid() const { return m_uid; }
    const QUrl& url() const { return m_url; }
    const QString& name() const { return m_name; }
    const QString& sortName() const { return m_sortName; }
    void setName(const QString& name) { m_name = name; }
    void setSortName(const QString& name) { m_sortName = name; }
    void setVersion(quint64 version) { m_version = version; }

    QString imageTitle() const override { return m_name; }
    QString imagePath() const override { return m_uid; }
    quint64 imageVersion() const override { return m_version; }

private:
    QString m_uid;
    QUrl m_url;
    QString m_name;
    QString m_sortName;
    quint64 m_version = 1;
};
