// The first cover image of a movie file, read lightly for the cells of the movies
// browser: only the cover art is fetched and the file is closed before decoding.
//
// A null image when the file does not open as an MP4 file, holds no cover art, or its
// first image does not decode. Safe on several threads at once (see MDB_Basicdata).
#pragma once

#include <QImage>
#include <QUrl>

class MDB_Artwork {
public:
    static QImage readArtworkFromFile(const QUrl& url);

    const QImage& artwork() const { return _artwork; }
    void setArtwork(const QImage& value) { _artwork = value; }

private:
    QImage _artwork;
};
