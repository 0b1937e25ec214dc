// The name, sort name and genre of one movie file, read lightly for the movies browser:
// the item list is found by reading box headers only (moov/udta/meta/ilst), and only the
// three items are read, so a file costs a few small reads whatever its length. A file
// whose boxes do not fit together on that way (sizes past their parent, a 'meta' that is
// not a plain full box, an item over 1 MB) is read by the MP4 library as a whole
// instead, which fetches only those items and closes the file before anything is
// converted.
//
// readBasicDataFromFile gives nothing when the file does not open as an MP4 file. A
// field the file lacks (or a partial fetch that failed) falls back: the name to the file
// name without its extension, the sort name to the name, the genre to "Unknown" (or the
// name of a numeric genre code; a code without a name leaves the genre empty). Calls on
// different files may run on several threads at once: each opens its own handle and
// touches no shared state.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class MDB_Basicdata {
public:
    static std::optional<MDB_Basicdata> readBasicDataFromFile(const QUrl& url);
    // An empty record: no URL, empty texts.
    static MDB_Basicdata basicData() { return MDB_Basicdata(); }

    const QString& name() const { return _name; }
    void setName(const QString& value) { _name = value; }
    const QString& sortName() const { return _sortName; }
    void setSortName(const QString& value) { _sortName = value; }
    const QUrl& url() const { return _url; }
    void setUrl(const QUrl& value) { _url = value; }
    const QString& genre() const { return _genre; }
    void setGenre(const QString& value) { _genre = value; }

private:
    QString _name = QStringLiteral("");
    QString _sortName = QStringLiteral("");
    QUrl _url;
    QString _genre = QStringLiteral("");
};
