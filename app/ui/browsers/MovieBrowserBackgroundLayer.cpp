/*
 * Behind the grid, draw() paints first the repeated tile and then, if switched on, the drop box.
 * It turns the owner's scroll position into rectangles with y upwards, lets tiles() and
 * dropboxRect() place the images, and flips each result back for the painter. Images are loaded on
 * first use and kept until their name is set again.
 */
#include "MovieBrowserBackgroundLayer.h"

#include "UiResources.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

// A layer made with names starts with the drop box on, a default-made one with it off.
MovieBrowserBackgroundLayer::MovieBrowserBackgroundLayer(const QString& background, const QString& dropbox)
    : m_drawDropbox(true), m_background(background), m_dropbox(dropbox) {}

void MovieBrowserBackgroundLayer::setBackground(const QString& name) {
    m_background = name;
    m_backgroundImage = QImage();
}

void MovieBrowserBackgroundLayer::setDropbox(const QString& name) {
    m_dropbox = name;
    m_dropboxImage = QImage();
}

QImage MovieBrowserBackgroundLayer::backgroundImage() {
    if (m_backgroundImage.isNull()) m_backgroundImage = UiResources::image(m_background);
    return m_backgroundImage;
}

QImage MovieBrowserBackgroundLayer::dropboxImage() {
    if (m_dropboxImage.isNull()) m_dropboxImage = UiResources::image(m_dropbox, QSize(150, 150));
    return m_dropboxImage;
}

// Rows are laid from the top down, the first one pushed up by the part of a tile already scrolled
// away. With tiles 40 high, content 250, a view of 100 and a scroll of 30, visible.y() is 120, the
// offset 30 and the first y 90; draw() flips that to a top of -30. A tile without size gives no
// rectangles, which also keeps the loops from running forever.
QVector<QRectF> MovieBrowserBackgroundLayer::tiles(const QRectF& visible, const QRectF& bounds, const QSizeF& tile) {
    QVector<QRectF> result;
    const float w = float(tile.width()), h = float(tile.height());
    if (w <= 0 || h <= 0) return result;
    const float offset = std::fmod(float(bounds.height()) - float(visible.y() + visible.height()), h);
    const double right = visible.x() + visible.width();
    for (double y = visible.height() - (h - offset); y > -h; y -= h)
        for (double x = 0; x < right; x += w) result.append(QRectF(x, y, w, h));
    return result;
}

// Taking 173 rather than 150 for the height sets the box 11.5 points below the middle: in a height
// of 473, y is 150, which leaves 173 points above the box and 150 below it once flipped.
QRectF MovieBrowserBackgroundLayer::dropboxRect(const QRectF& bounds) {
    return QRectF((bounds.width() - 150) / 2, (bounds.height() - 173) / 2, 150, 150);
}

void MovieBrowserBackgroundLayer::draw(QPainter* painter) {
    QRectF visible, bounds;
    if (m_owner) {
        // The content's bounds and the visible part of it, y up as tiles() takes them.
        const QSize port = m_owner->viewport()->size();
        const double scrollY = m_owner->verticalScrollBar()->value();
        const double contentHeight =
            std::max<double>(port.height(), m_owner->verticalScrollBar()->maximum() + port.height());
        bounds = QRectF(0, 0, port.width(), contentHeight);
        // The y here is the distance from the content's bottom to the bottom of the view, so it
        // shrinks as the user scrolls down.
        visible = QRectF(m_owner->horizontalScrollBar()->value(), contentHeight - scrollY - port.height(), port.width(),
                         port.height());
    }
    if (!m_background.isEmpty()) {
        const QImage tile = backgroundImage();
        if (!tile.isNull()) {
            for (const QRectF& r : tiles(visible, bounds, tile.size()))
                painter->drawImage(QRectF(r.x(), visible.height() - r.y() - r.height(), r.width(), r.height()), tile);
        }
    }
    if (m_drawDropbox && !m_dropbox.isEmpty()) {
        const QImage box = dropboxImage();
        if (!box.isNull()) {
            // Centred on what is on show, as the empty browser has nothing to scroll.
            const QRectF shown(0, 0, visible.width(), visible.height());
            const QRectF r = dropboxRect(shown);
            painter->drawImage(QRectF(r.x(), shown.height() - r.y() - r.height(), r.width(), r.height()), box);
        }
    }
}
