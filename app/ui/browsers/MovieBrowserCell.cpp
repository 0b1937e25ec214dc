/*
 * These stateless routines, apart from a cache of icon images, tell the grid what to draw in a
 * cell and where. A status is mapped to an icon number, then to a resource name, then to an image.
 * The frames are computed with y upwards and go through flipped() before they are used in widget
 * coordinates, as paintedFrame does itself.
 */
#include "MovieBrowserCell.h"

#include "MDI_Media.h"
#include "UiResources.h"

#include <array>
#include <cmath>

namespace MovieBrowserCell {

IconID iconForStatus(int status, bool warned) {
    if (status == MDI_Media::Error) return ErrorIcon;
    // The order of the tests matters: Complete would also pass the Transcoding test below, and
    // Scanned lies inside the range from Scanning to Querying, so both are picked out first. A
    // status that no test takes, such as 9 (ready), gets no icon.
    if (status == MDI_Media::Complete) return warned ? ErrorIcon : OkIcon;
    // A scanned item waits for its look-up only while the chain goes on with it; one
    // left scanned is one whose look-up was cancelled: not looked up.
    if (status == MDI_Media::Queued || status == MDI_Media::Scanned) return AddedIcon;
    if (status >= MDI_Media::Scanning && status <= MDI_Media::Querying) return ScanningIcon;
    if (status >= MDI_Media::Transcoding) return WorkingIcon;
    return NoIcon;
}

QString iconResourceName(int iconID) {
    switch (iconID) {
    case AddedIcon: return QStringLiteral("Actions-document-new-icon");
    case ErrorIcon: return QStringLiteral("warning-icon");
    case WorkingIcon: return QStringLiteral("Working-icon");
    case OkIcon: return QStringLiteral("OK-icon");
    case ScanningIcon: return QStringLiteral("Actions-page-zoom-icon");
    default: return QString();
    }
}

QImage iconImage(int iconID) {
    // Main thread only (drawing): filled on first use, kept for the process.
    static std::array<QImage, 6> icons;
    // The number is used as the array index, so slot 0 stays unused and the range check must match
    // the array's size.
    if (iconID < 1 || iconID > 5) return QImage();
    QImage& slot = icons[size_t(iconID)];
    if (slot.isNull()) slot = UiResources::image(iconResourceName(iconID), QSize(64, 64));
    return slot;
}

QRectF imageContainerFrame(const QRectF& cell) {
    return QRectF(cell.x(), cell.y() + 15, cell.width(), cell.height() - 15);
}

// For a cell of 116 x 131 at the origin the inset container is 100 x 100 at (8, 23). A 200 x 100
// picture has aspect 2, so it takes the full width and becomes 100 x 50 at (8, 48); a 50 x 100 one
// becomes 50 x 100 at (33, 23).
QRectF imageFrame(const QRectF& cell, const QSizeF& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return QRectF();
    const float aspect = float(picture.width() / picture.height());
    const QRectF container = imageContainerFrame(cell).adjusted(8, 8, -8, -8);
    if (container.height() <= 0 || container.width() <= 0) return QRectF();
    double x, y, w, h;
    if (float(container.width() / container.height()) <= aspect) {
        w = container.width();
        h = w / aspect;
        x = container.x();
        y = container.y() + (container.height() - h) / 2;
    } else {
        h = container.height();
        w = aspect * h;
        x = container.x() + (container.width() - w) / 2;
        y = container.y();
    }
    return QRectF(std::floor(float(x)), std::floor(float(y)), std::ceil(float(w)), std::ceil(float(h)));
}

QRectF titleFrame(const QRectF& cell, const QRectF& baseTitle) {
    QRectF t = baseTitle;
    t.moveTop(cell.y() + 3);
    const double left = cell.x() + 7;
    if (t.x() < left) {
        const double d = left - t.x();
        // Both sides move in by the same amount, so the title keeps its centre: in a cell at x
        // 100, a title at 97 and 120 wide ends at 107 and 100 wide. Only the left side is tested,
        // which relies on the title being centred in the cell.
        t.adjust(d, 0, -d, 0);
    }
    return t;
}

QRectF selectionFrame(const QRectF& cell) { return cell.adjusted(-5, -5, 5, 5); }

QRectF iconFrame(const QSizeF& size) { return QRectF(size.width() - 30, size.height() - 32, 32, 32); }

QRectF paintedFrame(const QRectF& cell) {
    // The delegate draws the icon's shadow 3 points below the icon.
    const QRectF icon = flipped(iconFrame(cell.size()).translated(cell.topLeft()), cell);
    return cell.united(icon).united(icon.translated(0, 3));
}

// Mirrors the rectangle about the cell's middle height, so applying it twice gives the first one
// back. In a cell at y 200 and 140 high, a strip at 203 and 12 high lands at 325, still 3 points
// from the bottom edge.
QRectF flipped(const QRectF& rect, const QRectF& cell) {
    return QRectF(rect.x(), cell.y() + (cell.y() + cell.height()) - (rect.y() + rect.height()), rect.width(),
                  rect.height());
}

}  // namespace MovieBrowserCell
