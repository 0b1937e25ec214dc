// One cell of the encode or retag browser: what the grid draws for a queue item (its
// title and picture) and what the chain keeps of the source it was made from. The
// browser's chain holds its cells index for index with its queue items; a pending cell
// of the encode browser has no queue item yet.
#pragma once

#include <QString>
#include <QUrl>

struct BrowserCell {
    QString path;         // the source
    QUrl url;             // the picture's file (the source at first, later the poster)
    quint64 version = 1;  // goes up with every new picture
    QString seriesName;
    QString episodeName;  // the title under the picture
    QString episode;      // "s01e02", empty for a disc
    qint64 title = 0;     // title number to scan, 0 for all
    qint64 episodeNum = -1;
    qint64 seasonNum = -1;
    bool volume = false;
    void setURL(const QUrl& u) {
        url = u;
        ++version;
    }
};
