// Draws one cell of the browsers' grid: the picture (or, until one can be read, a
// translucent white placeholder) in the image frame above the title strip, the title,
// the status icon of the item's status in the top-right corner once the picture is
// there, and the selection as a translucent blue rounded box.
//
// Pictures are read on first draw away from the main thread (ImageCache, keyed by
// address and version), scaled down to the cell; the cell shows the placeholder, without
// its status icon, until its picture is there, and is drawn again when it arrives. An
// address that gives no picture (a video file, a broken or huge web answer) shows the
// "MovieTicket" drawing with the icon; it is tried again when the version changes.
#pragma once

#include "ImageCache.h"

#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStyledItemDelegate>
#include <QUrl>

class MovieBrowserDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MovieBrowserDelegate(QSize cellSize, QObject* parent = nullptr);

    QSize cellSize() const { return m_cellSize; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The picture of a cell as it stands: null while it is read or when it cannot be
    // read (`state` tells which); asking starts the read. A browser whose pictures come
    // from elsewhere (the movies' covers) answers it itself.
    virtual QImage picture(const QUrl& url, quint64 version, ImageCache::State* state = nullptr) const;
    QImage picture(const QString& path, quint64 version, ImageCache::State* state = nullptr) const {
        return picture(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path), version, state);
    }
    // The drawing shown for a cell without a picture.
    static QImage placeholderPicture();

signals:
    // The picture of the cell at `index` has arrived (or failed): draw it again.
    void pictureArrived(const QModelIndex& index);

private:
    QSize m_cellSize;
    mutable QHash<QString, QList<QPersistentModelIndex>> m_waiting;
};
