/*
 * Paints a grid cell back to front: selection box, picture or placeholder, title, then status icon
 * with its shadow. paint() asks picture() for the image; while that is loading it files the cell's
 * index in m_waiting under the picture cache's key, and the listener set up in the constructor
 * takes the indexes out again and emits pictureArrived for them. The two meet by key alone, so the
 * size and version that paint() builds the key from must be those that picture() asks with. Scaled
 * pictures and icon shadows are kept between paints.
 */
#include "MovieBrowserDelegate.h"

#include "MovieBrowserCell.h"
#include "MovieBrowserModel.h"
#include "UiResources.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace {
// The placeholder stands where a poster (2:3) would.
const QSizeF kPlaceholderShape(2, 3);
// Draws `image` into `frame`. A picture is scaled to the frame's size once and kept:
// a smooth scale of a large picture at every paint would hold up the grid (the same
// placeholder is drawn in thousands of cells).
void drawScaled(QPainter* painter, const QRectF& frame, const QImage& image) {
    // Frames are in logical units, the kept pixmap in device pixels: a 100 by 150 frame at ratio 2
    // is scaled to 200 by 300, and setDevicePixelRatio() below makes the painter draw it as 100 by
    // 150 again.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize size = (frame.size() * ratio).toSize();
    // An empty size cannot be scaled, and an image that already has the device size needs no
    // scaling; neither takes room in the cache.
    if (size.isEmpty() || size == image.size()) {
        painter->drawImage(frame, image);
        return;
    }
    // The image's cacheKey() changes with its pixels, so a changed picture does not find its old
    // scale, and the size keeps two scales of one picture apart.
    const QString key =
        QStringLiteral("MovieBrowserDelegate:%1:%2x%3").arg(image.cacheKey()).arg(size.width()).arg(size.height());
    QPixmap scaled;
    if (!QPixmapCache::find(key, &scaled)) {
        scaled = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        QPixmapCache::insert(key, scaled);
    }
    scaled.setDevicePixelRatio(ratio);
    // At whole pixels: a plain copy, no filtering.
    painter->drawPixmap(frame.topLeft().toPoint(), scaled);
}

// The icon's shadow: its shape in black (made once for each icon; main thread only).
QImage shadowOf(const QImage& icon) {
    static QHash<qint64, QImage> shadows;
    // A new icon gets a null image here, which the test below takes as "not made yet"; filling the
    // reference stores the result in the hash.
    QImage& shadow = shadows[icon.cacheKey()];
    if (shadow.isNull()) {
        shadow = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&shadow);
        // SourceIn takes the fill's colour but multiplies it by the alpha already there, so clear
        // parts stay clear and soft edges stay soft. That needs a format with an alpha channel,
        // hence the conversion.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), Qt::black);
    }
    return shadow;
}
}  // namespace

MovieBrowserDelegate::MovieBrowserDelegate(QSize cellSize, QObject* parent)
    : QStyledItemDelegate(parent), m_cellSize(cellSize) {
    // take() removes the list before the signals go out, so a repaint that files the cell again
    // starts a new list and leaves the one being walked alone. Persistent indexes follow their
    // rows when others are inserted or removed, and turn invalid when their own row goes or the
    // model is reset.
    ImageCache::shared().addListener(this, [this](const QString& key) {
        for (const QPersistentModelIndex& index : m_waiting.take(key))
            if (index.isValid()) emit pictureArrived(index);
    });
}

QSize MovieBrowserDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return m_cellSize; }

QImage MovieBrowserDelegate::picture(const QUrl& url, quint64 version, ImageCache::State* state) const {
    if (url.isEmpty()) {
        // No address counts as loading, not as failed: paint() then draws the translucent box and
        // not the ticket.
        if (state) *state = ImageCache::State::Loading;
        return QImage();
    }
    // Read no larger than twice the cell: enough for the frame, bounded for any file.
    return ImageCache::shared().image(url, m_cellSize * 2, version, state);
}

QImage MovieBrowserDelegate::placeholderPicture() {
    // Loaded once and shared, so its cacheKey() stays the same and drawScaled() finds one scaled
    // copy for cells of the same size.
    static const QImage ticket = UiResources::image(QStringLiteral("MovieTicket"));
    return ticket;
}

void MovieBrowserDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    using namespace MovieBrowserCell;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF cell = QRectF(option.rect.topLeft(), QSizeF(m_cellSize).boundedTo(option.rect.size()));

    if (option.state & QStyle::State_Selected) {
        QPainterPath box;
        box.addRoundedRect(cell.adjusted(1, 1, -1, -1), 5, 5);
        painter->fillPath(box, QColor(0, 0, 255, 77));
        painter->setPen(QPen(QColor(0, 0, 255), 2));
        painter->drawPath(box);
    }

    const QUrl url = index.data(MovieBrowserModel::ImageURLRole).toUrl();
    const quint64 version = index.data(MovieBrowserModel::ImageVersionRole).toULongLong();
    ImageCache::State state = ImageCache::State::Loading;
    QImage image = picture(url, version, &state);
    // A cell without an address has no read to wait for. A cell painted several times during one
    // read is filed once, or it would be announced several times.
    if (state == ImageCache::State::Loading && !url.isEmpty()) {
        auto& waiting = m_waiting[ImageCache::key(url, m_cellSize * 2, version)];
        if (!waiting.contains(QPersistentModelIndex(index))) waiting.append(QPersistentModelIndex(index));
    }
    // The ticket makes the cell count as ready, which is why a failed picture still gets its
    // status icon below.
    if (state == ImageCache::State::Failed) image = placeholderPicture();
    const bool ready = !image.isNull();
    const QRectF frame = flipped(imageFrame(cell, ready ? QSizeF(image.size()) : kPlaceholderShape), cell);
    if (ready) {
        drawScaled(painter, frame, image);
    } else if (!frame.isEmpty()) {
        QPainterPath holder;
        holder.addRoundedRect(frame.adjusted(1, 1, -1, -1), 10, 10);
        painter->fillPath(holder, QColor::fromRgbF(1, 1, 1, 0.3f));
        painter->setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 2));
        painter->drawPath(holder);
    }

    const QString title = index.data(Qt::DisplayRole).toString();
    if (!title.isEmpty()) {
        const QFontMetricsF metrics(option.font);
        // In a cell 150 wide, a title measuring 60 gets a strip of 68 starting 41 from the left;
        // one measuring 200 is held to 150.
        const double width = std::min(metrics.horizontalAdvance(title) + 8, cell.width());
        const QRectF base(cell.x() + (cell.width() - width) / 2, cell.y(), width, metrics.height());
        const QRectF t = flipped(titleFrame(cell, base), cell);
        painter->setFont(option.font);
        painter->setPen(option.state & QStyle::State_Selected ? QColor(255, 255, 255) : QColor(32, 32, 32));
        painter->drawText(t, Qt::AlignCenter, metrics.elidedText(title, Qt::ElideMiddle, t.width()));
    }

    const int icon = ready ? iconForStatus(index.data(MovieBrowserModel::StatusRole).toInt(),
                                           index.data(MovieBrowserModel::WarnedRole).toBool())
                           : NoIcon;
    // toInt() above turns a missing status into 0, the same number a real status could have, so
    // the validity of the value is tested before an icon is drawn.
    const QVariant status = index.data(MovieBrowserModel::StatusRole);
    if (icon != NoIcon && status.isValid()) {
        const QImage iconPicture = iconImage(icon);
        if (!iconPicture.isNull()) {
            const QRectF at = iconFrame(cell.size()).translated(cell.topLeft());
            const QRectF place = flipped(at, cell);
            // Its shadow: 3 points below, soft and dark.
            painter->setOpacity(0.35);
            drawScaled(painter, place.translated(0, 3), shadowOf(iconPicture));
            painter->setOpacity(1);
            drawScaled(painter, place, iconPicture);
        }
    }
    painter->restore();
}
