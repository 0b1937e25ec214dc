// Draws one cell of the browsers' grid: the picture (or, until one can be read, a
// translucent white placeholder) in the image frame above the title strip, the title,
// the status icon of the item's status in the top-right corner once the picture is
// there, and the selection as a translucent blue rounded box.
//
// Pictures are read from their files on first draw, scaled down, and kept in a cache
// keyed by path and version; an unreadable file shows the placeholder (it is tried
// again when the version changes).
#pragma once

#include <QCache>
#include <QImage>
#include <QSize>
#include <QStyledItemDelegate>

class MovieBrowserDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MovieBrowserDelegate(QSize cellSize, QObject* parent = nullptr);

    QSize cellSize() const { return m_cellSize; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The picture of a cell, from the cache or its file; null when it cannot be read.
    // A browser whose pictures come from elsewhere (the movies' covers) answers it itself.
    virtual QImage picture(const QString& path, quint64 version) const;

private:
    QSize m_cellSize;
    mutable QCache<QString, QImage> m_pictures;
};
