// The cell of the browsers' grid: which status icon an item status shows, and where
// picture, title, status icon and selection go in a cell.
//
// The frame routines work as the grid's cells were first laid out: y grows upwards,
// the title strip is the cell's bottom 15 points and the icon sits in the top-right
// corner. flipped() turns such a rectangle into the widgets' coordinates (y down).
// Nothing here fails: a picture without size gives the zero rectangle.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace MovieBrowserCell {

enum IconID { NoIcon = 0, AddedIcon = 1, ErrorIcon = 2, WorkingIcon = 3, OkIcon = 4, ScanningIcon = 5 };

// 0 -> error, 20 -> OK (the warning badge when the item carries warnings: it finished,
// but something went wrong on the way, as a refused move into the library folder),
// 4 and 6..8 -> scanning, 10 and above -> working, 3 and 5 -> added (queued, or
// scanned and not looked up: a cancelled look-up), else none.
IconID iconForStatus(int status, bool warned = false);
// The image resource of an icon ("warning-icon", ...); empty for NoIcon or a number outside 1..5.
QString iconResourceName(int iconID);
// The icon's image, made once per process and shared; null for none.
QImage iconImage(int iconID);

// The cell less its title strip (the bottom 15 points).
QRectF imageContainerFrame(const QRectF& cell);
// The picture of aspect `picture` (its width and height) in the container inset by 8:
// full width when the picture is relatively wider, else full height, centred either
// way; rounded out to whole points.
QRectF imageFrame(const QRectF& cell, const QSizeF& picture);
// The title's own frame moved to 3 points above the cell's bottom, and kept 7 points
// from the cell's sides.
QRectF titleFrame(const QRectF& cell, const QRectF& baseTitle);
QRectF selectionFrame(const QRectF& cell);
// The status icon in a cell of `size`, relative to the cell: 32 x 32, reaching 2 points
// past the right edge.
QRectF iconFrame(const QSizeF& size);

// All that a cell at `cell` (widgets' coordinates) may draw on: the cell, and its status
// icon with the icon's shadow, which reach past its right edge.
QRectF paintedFrame(const QRectF& cell);

// A rectangle of the cell `cell` (y up) in the widgets' coordinates (y down), the cell
// standing at `cell`'s origin in both.
QRectF flipped(const QRectF& rect, const QRectF& cell);

}  // namespace MovieBrowserCell
