// What is drawn behind the browsers' grid: a tile image repeated over the visible
// part, fixed to the top of the content so that it scrolls with the cells, and,
// while the browser is empty, a drop box near the middle.
//
// The routines tiles() and dropboxRect() work as the background was first drawn:
// y grows upwards, in the coordinates of the visible part. A layer without a tile or
// drop-box name (the movies browser's) draws a plain background; a missing image is
// tried again at the next draw.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <QAbstractScrollArea>
class QPainter;

class MovieBrowserBackgroundLayer {
public:
    MovieBrowserBackgroundLayer() = default;
    MovieBrowserBackgroundLayer(const QString& background, const QString& dropbox);

    QAbstractScrollArea* owner() const { return m_owner; }
    void setOwner(QAbstractScrollArea* owner) { m_owner = owner; }
    bool drawDropbox() const { return m_drawDropbox; }
    void setDrawDropbox(bool draw) { m_drawDropbox = draw; }
    QString background() const { return m_background; }
    void setBackground(const QString& name);
    QString dropbox() const { return m_dropbox; }
    void setDropbox(const QString& name);

    QImage backgroundImage();
    QImage dropboxImage();

    // The tiles of size `tile` over the visible rectangle `visible` of content `bounds`.
    static QVector<QRectF> tiles(const QRectF& visible, const QRectF& bounds, const QSizeF& tile);
    static QRectF dropboxRect(const QRectF& bounds);

    // Draws into the owner's viewport (painter in viewport coordinates).
    void draw(QPainter* painter);

private:
    QPointer<QAbstractScrollArea> m_owner;
    bool m_drawDropbox = false;
    QString m_background;
    QString m_dropbox;
    QImage m_backgroundImage;
    QImage m_dropboxImage;
};
