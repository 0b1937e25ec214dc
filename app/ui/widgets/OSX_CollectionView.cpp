/*
 * Shows a scrolling grid of equal cells, with widgets only for the rows in or near the viewport.
 * updateLayout works out columns, rows and scroll ranges, then moves the cells in use, queues
 * those out of range and asks the data source for missing ones. A cell in use is in m_visibleCells
 * under its index; a queued one has index -1 and waits under its identifier. The selection is kept
 * as indexes, so it outlives the widgets. Mouse points become grid points, then indexes, and the
 * delegate hears of the outcome.
 */
#include "OSX_CollectionView.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// ---- cell ----

OSX_CollectionViewCell::OSX_CollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent), m_selectionColor(Qt::blue), m_identifier(reuseIdentifier) {
    // The view takes every click and key: cells only draw.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Clears what the previous item left behind before the data source fills the cell again. The flags
// are set directly, since setImage asks for the repaint.
void OSX_CollectionViewCell::prepareForReuse() {
    m_selected = false;
    m_hovering = false;
    m_drawSelection = true;
    setImage(QImage());
}

void OSX_CollectionViewCell::setImage(const QImage& image) {
    m_image = image;
    update();
}

void OSX_CollectionViewCell::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void OSX_CollectionViewCell::setHovering(bool hovering) {
    m_hovering = hovering;
    update();
}

// Shrinks the image to fit, first by width and then by height, never enlarging it, then takes the
// padding off both sides and centres the rest. A 400x200 image in 100x100 bounds with padding 5
// becomes 100x50, then 90x40, placed at 5,30.
QRectF OSX_CollectionViewCell::imageRect(const QRectF& bounds, const QSizeF& imageSize, const QSizeF& padding) {
    double w = imageSize.width(), h = imageSize.height();
    if (w > bounds.width() && w > 0) {
        h = h * bounds.width() / w;
        w = bounds.width();
    }
    if (h > bounds.height() && h > 0) {
        w = w * bounds.height() / h;
        h = bounds.height();
    }
    w -= 2 * padding.width();
    h -= 2 * padding.height();
    return QRectF(bounds.x() + (bounds.width() - w) / 2, bounds.y() + (bounds.height() - h) / 2, w, h);
}

void OSX_CollectionViewCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    if (!m_image.isNull()) {
        const QRectF target = imageRect(bounds, m_image.size(), m_padding);
        // Padding larger than the fitted image makes the size zero or negative; nothing is drawn
        // then.
        if (target.width() > 0 && target.height() > 0) {
            // Source mode replaces the pixels below, alpha included, instead of blending with
            // them. It is put back before the selection frame is drawn.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, m_image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    if (m_selected && m_drawSelection) {
        // A 3-point line along the bounds, all of it inside the cell.
        painter.setPen(QPen(m_selectionColor, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

// ---- view ----

OSX_CollectionView::OSX_CollectionView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is down, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    updateLayout();
    reloadData();
}

OSX_CollectionView::~OSX_CollectionView() {
    // Queued cells are hidden children of the viewport: Qt deletes them with it.
}

// In seconds, the unit in which the double-click interval is compared. m_clock takes the place of
// the system time when it is set.
double OSX_CollectionView::now() const {
    if (m_clock) return m_clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void OSX_CollectionView::setCellSize(const QSizeF& size) {
    m_cellSize = size;
    updateLayout();
}

void OSX_CollectionView::setDesiredNumberOfColumns(quint64 columns) {
    // The column count is used as a divisor, so 0 is taken as 1.
    m_desiredColumns = columns == 0 ? 1 : columns;
    updateLayout();
}

void OSX_CollectionView::setDesiredNumberOfRows(quint64 rows) {
    m_desiredRows = rows;
    updateLayout();
}

void OSX_CollectionView::updateLayout() {
    // Setting the scroll ranges can show or hide a bar, which resizes the viewport and leads back
    // here; m_inLayout turns that nested call away. Between beginChanges and commitChanges nothing
    // is laid out.
    if (m_updatingData || m_inLayout) return;
    m_inLayout = true;
    const double cellW = m_cellSize.width() > 0 ? m_cellSize.width() : 1;
    const double cellH = m_cellSize.height() > 0 ? m_cellSize.height() : 1;
    double width = viewport()->width();
    if (m_desiredColumns == Automatic) {
        // As many whole cells as fit, at least one: a width of 250 with cells of 100 gives 2
        // columns. A fixed count instead sets the content width itself, which may exceed the
        // viewport and bring up the horizontal bar.
        m_columns = std::max<quint64>(1, quint64(std::floor(width / cellW)));
    } else {
        m_columns = m_desiredColumns;
        width = double(m_columns) * cellW;
    }
    if (m_desiredRows == Automatic) {
        // Rounds up so that a partly filled last row counts: 5 cells in 2 columns give (5 + 2 - 1)
        // / 2 = 3 rows. An empty grid still has one row.
        if (m_columns != 0) m_rows = std::max<quint64>(1, (m_numberOfCells + m_columns - 1) / m_columns);
    } else {
        m_rows = m_desiredRows;
    }
    m_contentSize = QSizeF(width, double(m_rows) * cellH);
    updateScrollBars();
    m_inLayout = false;
    reorderCells();
    removeInvisibleCells();
    addMissingCells();
}

void OSX_CollectionView::updateScrollBars() {
    const QSize port = viewport()->size();
    // The range is what the content exceeds the viewport by, rounded up so that the last fraction
    // can be reached, and 0 when everything fits.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentSize.width())) - port.width()));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentSize.height())) - port.height()));
    verticalScrollBar()->setPageStep(port.height());
    verticalScrollBar()->setSingleStep(std::max(1, int(m_cellSize.height() / 4)));
}

void OSX_CollectionView::reorderCells() {
    for (auto* cell : std::as_const(m_visibleCells)) placeCell(cell);
}

void OSX_CollectionView::placeCell(OSX_CollectionViewCell* cell) const {
    // The cell's index must be set before this is called, as the place is derived from it.
    // Subtracting the scroll values turns grid coordinates into the viewport's, in which its child
    // widgets are placed.
    const QRectF r = rectForCellAtIndex(quint64(cell->index()));
    const QRectF shown = r.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    cell->setGeometry(shown.toAlignedRect());
}

void OSX_CollectionView::beginChanges() { m_updatingData = true; }

// The flag is cleared first, because reloadData and updateLayout both return early while it is
// set. It is a flag and not a count, so the first commit ends the changes however many times they
// were begun.
void OSX_CollectionView::commitChanges() {
    m_updatingData = false;
    if (m_calledReloadData)
        reloadData();
    else
        updateLayout();
    m_calledReloadData = false;
}

void OSX_CollectionView::reloadData() {
    if (m_updatingData) {
        m_calledReloadData = true;
        return;
    }
    // Both the cells in use and the queued ones are deleted, so pointers to cells obtained earlier
    // are invalid after a reload. The selection is dropped without calls to the delegate.
    for (auto* cell : std::as_const(m_visibleCells)) delete cell;
    m_visibleCells.clear();
    for (auto& queue : m_reusableCellQueues)
        for (auto* cell : queue) delete cell;
    m_reusableCellQueues.clear();
    m_selection.clear();
    m_numberOfCells = m_dataSource ? m_dataSource->numberOfCellsInCollectionView(this) : 0;
    updateLayout();
    // updateLayout normally ends with the same step. Indexes that already have a cell are skipped,
    // so this asks again only for those still without one.
    addMissingCells();
}

QRectF OSX_CollectionView::rectForCellAtIndex(quint64 index) const {
    // Cells fill row by row: with 3 columns, index 7 is in column 7 % 3 = 1 and row 7 / 3 = 2. An
    // index beyond the last cell gives an empty rectangle.
    if (index >= m_numberOfCells || index == NotFound || m_columns == 0) return QRectF();
    return QRectF(double(index % m_columns) * m_cellSize.width(), double(index / m_columns) * m_cellSize.height(),
                  m_cellSize.width(), m_cellSize.height());
}

QPointF OSX_CollectionView::positionOfCellAtIndex(quint64 index) const {
    if (index >= m_numberOfCells || index == NotFound || m_columns == 0) return QPointF();
    return QPointF(double(index % m_columns), double(index / m_columns));
}

quint64 OSX_CollectionView::indexOfCellAtPosition(const QPointF& position) const {
    const double x = position.x(), y = position.y();
    // The position is in columns and rows, not points. The empty places after the last cell are
    // refused too: with 5 cells in 2 columns, column 1 of row 2 gives 2 * 2 + 1 = 5, which is not
    // below 5.
    if (x < 0 || y < 0 || x >= double(m_columns) || y >= double(m_rows)) return NotFound;
    const quint64 n = quint64(std::floor(y)) * m_columns + quint64(std::floor(x));
    return n < m_numberOfCells ? n : NotFound;
}

quint64 OSX_CollectionView::indexOfCellAtPoint(const QPointF& point) const {
    // Takes grid coordinates, with the scroll offset already added. With cells of 100x100 and at
    // least 3 columns, the point 250,130 falls in column 2, row 1.
    if (point.x() < 0 || point.y() < 0 || point.x() >= m_contentSize.width() || point.y() >= m_contentSize.height())
        return NotFound;
    if (m_cellSize.width() <= 0 || m_cellSize.height() <= 0) return NotFound;
    return indexOfCellAtPosition(
        QPointF(std::floor(point.x() / m_cellSize.width()), std::floor(point.y() / m_cellSize.height())));
}

CollectionIndexSet OSX_CollectionView::indexesOfCellsInRect(const QRectF& rect) const {
    // Looks only through the cells that have widgets now, so an index scrolled far out of sight is
    // not reported even if its rectangle meets `rect`.
    CollectionIndexSet result;
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        if (rectForCellAtIndex(it.key()).intersects(rect)) result.insert(it.key());
    return result;
}

QRectF OSX_CollectionView::visibleRect() const {
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

// Returns the first index and a count, in whole rows and with some margin around the viewport.
// With 20 cells of height 100 in 2 columns and a viewport of 300 scrolled to 250, top is 150 and
// extent 500, so first is 1 * 2 = 2, end is 6 * 2 = 12, and the result is {2, 10}.
QPair<quint64, quint64> OSX_CollectionView::visibleRange() const {
    const double cellH = m_cellSize.height();
    if (cellH <= 0) return {0, 0};
    const QRectF v = visibleRect();
    const double top = std::max(0.0, v.y() - cellH);
    const double extent = v.height() + 2 * cellH;
    const quint64 first = quint64(std::trunc(top / cellH)) * m_columns;
    const quint64 end = std::min(m_numberOfCells, quint64(std::trunc((top + extent) / cellH)) * m_columns);
    if (end <= first) return {first, 0};
    return {first, end - first};
}

OSX_CollectionViewCell* OSX_CollectionView::dequeueReusableCellWithIdentifier(const QString& identifier) {
    auto it = m_reusableCellQueues.find(identifier);
    // Null tells the data source to make a new cell. A cell taken from here is in neither
    // container until the data source returns it from cellForIndex.
    if (it == m_reusableCellQueues.end() || it->isEmpty()) return nullptr;
    OSX_CollectionViewCell* cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

OSX_CollectionViewCell* OSX_CollectionView::cellAtIndex(quint64 index) const { return m_visibleCells.value(index); }

int OSX_CollectionView::queuedCellCount(const QString& identifier) const {
    return int(m_reusableCellQueues.value(identifier).size());
}

void OSX_CollectionView::queueCell(OSX_CollectionViewCell* cell) {
    if (!cell) return;
    // Has to come before the index is reset, since the index is the key under which the cell is
    // stored.
    if (cell->index() >= 0) m_visibleCells.remove(quint64(cell->index()));
    cell->hide();
    cell->setIndex(-1);
    m_reusableCellQueues[cell->cellIdentifier()].append(cell);
}

void OSX_CollectionView::removeInvisibleCells() {
    const auto range = visibleRange();
    // The leaving cells are gathered first because queueCell removes them from m_visibleCells,
    // which must not change while it is being iterated.
    QVector<OSX_CollectionViewCell*> leaving;
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        if (it.key() < range.first || it.key() >= range.first + range.second) leaving.append(it.value());
    for (auto* cell : leaving) queueCell(cell);
}

void OSX_CollectionView::addMissingCells() {
    if (!m_dataSource) return;
    const auto range = visibleRange();
    for (quint64 i = range.first; i < range.first + range.second; ++i) {
        if (m_visibleCells.contains(i)) continue;
        OSX_CollectionViewCell* cell = m_dataSource->cellForIndex(this, i);
        if (!cell) continue;
        // The state comes from m_selection, so a cell that scrolls back into range shows its
        // selection again, whichever widget now stands for it.
        cell->setSelected(m_selection.count(i) != 0);
        cell->setIndex(qint64(i));
        // Changing the parent hides a widget, so show() has to follow. A cell for which the source
        // gave null was skipped above and is asked for again on the next pass.
        if (cell->parentWidget() != viewport()) cell->setParent(viewport());
        placeCell(cell);
        cell->show();
        m_visibleCells.insert(i, cell);
    }
}

void OSX_CollectionView::scrolled() {
    // Removing comes before adding, so the cells that just left are in the queue when the data
    // source looks for one to reuse. The cells that stay are then moved to the new scroll
    // position.
    removeInvisibleCells();
    addMissingCells();
    reorderCells();
    viewport()->update();
}

void OSX_CollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateLayout();
}

void OSX_CollectionView::scrollContentsBy(int, int) { scrolled(); }

// ---- selection ----

void OSX_CollectionView::selectCellAtIndex(quint64 index) {
    // A point outside the cells leaves the selection as it is.
    if (!m_allowsSelection || index == NotFound) return;
    selectCellsAtIndexes({index});
}

void OSX_CollectionView::selectCellsAtIndexes(const CollectionIndexSet& indexes) {
    if (!m_allowsSelection) return;
    // The old selection is kept because deselecting empties it. The delegate hears a deselection
    // even for cells that are selected again, but didSelectCellAtIndex comes only for those not
    // selected before.
    const CollectionIndexSet previous = m_selection;
    deselectAllCells();
    if (m_allowsMultipleSelection)
        m_selection.insert(indexes.begin(), indexes.end());
    else if (!indexes.empty())
        m_selection.insert(*indexes.begin());
    const double interval = double(QApplication::doubleClickInterval()) / 1000.0;
    // Iterates over a copy, since the delegate's callbacks may change m_selection.
    const CollectionIndexSet chosen = m_selection;
    for (quint64 k : chosen) {
        if (auto* cell = cellAtIndex(k)) cell->setSelected(true);
        const bool wasSelected = previous.count(k) != 0;
        if (m_delegate && !wasSelected) {
            m_delegate->didSelectCellAtIndex(this, k);
            continue;
        }
        const double t = now();
        // m_lastSelection is the time of the last mouse release. With an interval of 0.4 s, a
        // release at 10.0 and a press on the same cell at 10.2 make a double click; the release at
        // 10.25 is within the interval too, but only 0.05 s after the double click, so it is not
        // reported twice.
        if (m_delegate && wasSelected && t - m_lastSelection <= interval && t - m_lastDoubleClick > interval) {
            m_delegate->didDoubleClickCellAtIndex(this, k);
            m_lastDoubleClick = t;
        }
    }
}

void OSX_CollectionView::deselectCellsAtIndexes(const CollectionIndexSet& indexes) {
    const CollectionIndexSet previous = m_selection;
    // The indexes leave m_selection before the first callback, so the delegate finds the selection
    // already updated. Only those that were selected are reported.
    for (quint64 k : indexes) m_selection.erase(k);
    for (quint64 k : indexes) {
        if (auto* cell = cellAtIndex(k)) cell->setSelected(false);
        if (m_delegate && previous.count(k)) m_delegate->didDeselectCellAtIndex(this, k);
    }
}

void OSX_CollectionView::deselectCellAtIndex(quint64 index) {
    if (index == NotFound) return;
    deselectCellsAtIndexes({index});
}

// Passes a copy, because deselectCellsAtIndexes erases from m_selection while it walks through its
// argument.
void OSX_CollectionView::deselectAllCells() { deselectCellsAtIndexes(CollectionIndexSet(m_selection)); }

// ---- hover ----

void OSX_CollectionView::hoverOverCellAtIndex(quint64 index) {
    if (index == m_lastHoverCellIndex) return;
    // NotFound, or a cell that has since scrolled out, has no widget, and the call then does
    // nothing.
    hoverOutOfCellAtIndex(m_lastHoverCellIndex);
    if (auto* cell = cellAtIndex(index)) cell->setHovering(true);
    m_lastHoverCellIndex = index;
}

void OSX_CollectionView::hoverOutOfCellAtIndex(quint64 index) {
    if (auto* cell = cellAtIndex(index)) cell->setHovering(false);
}

// ---- events ----

QPointF OSX_CollectionView::gridPoint(const QPointF& viewportPoint) const {
    // Undoes the shift that placeCell applies.
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void OSX_CollectionView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    selectCellAtIndex(indexOfCellAtPoint(gridPoint(event->position())));
    event->accept();
}

void OSX_CollectionView::mouseMoveEvent(QMouseEvent* event) {
    const quint64 index = indexOfCellAtPoint(gridPoint(event->position()));
    if (event->buttons() & Qt::LeftButton) {
        selectCellAtIndex(index);
        // Follow the pointer past the edges.
        const QPointF p = event->position();
        // The further outside the pointer is, the bigger the step: at y = -12 the bar goes back
        // 12, and at y = 320 in a viewport of height 300 it goes on by 20. The scroll bar keeps
        // the value within its range.
        QScrollBar* bar = verticalScrollBar();
        if (p.y() < 0)
            bar->setValue(bar->value() + int(p.y()));
        else if (p.y() > viewport()->height())
            bar->setValue(bar->value() + int(p.y()) - viewport()->height());
    } else {
        hoverOverCellAtIndex(index);
    }
    event->accept();
}

void OSX_CollectionView::mouseReleaseEvent(QMouseEvent* event) {
    selectCellAtIndex(indexOfCellAtPoint(gridPoint(event->position())));
    if (m_unselectOnMouseUp) deselectAllCells();
    // Set after the selection above, which compares against the previous release. Set earlier, the
    // release of a single click would measure almost no time since itself and could count as a
    // double click.
    m_lastSelection = now();
    event->accept();
}

void OSX_CollectionView::leaveEvent(QEvent* event) {
    // NotFound stands for no cell, so this ends the hovering of the last one.
    hoverOverCellAtIndex(NotFound);
    QAbstractScrollArea::leaveEvent(event);
}

void OSX_CollectionView::keyPressEvent(QKeyEvent* event) {
    event->accept();  // keys never go on to the parent
    if (m_selection.empty()) return;
    // Movement starts from the first selected index, even when several are selected.
    const quint64 first = *m_selection.begin();
    quint64 target = NotFound;
    bool arrow = true;
    switch (event->key()) {
    // Left and Right follow the index, so Left at the start of a row goes to the end of the row
    // above.
    case Qt::Key_Left: target = first == 0 ? NotFound : first - 1; break;
    case Qt::Key_Right: target = first + 1 < m_numberOfCells ? first + 1 : NotFound; break;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const QPointF p = positionOfCellAtIndex(first);
        // Keeps the column and changes the row by one. With 7 cells in 3 columns, Down from 3
        // reaches 6, but Down from 4 would be 7, which does not exist, and gives NotFound.
        target = indexOfCellAtPosition(QPointF(p.x(), p.y() + (event->key() == Qt::Key_Down ? 1 : -1)));
        break;
    }
    default: arrow = false;
    }
    if (arrow) {
        deselectAllCells();
        selectCellAtIndex(target);
        if (target != NotFound) {
            // Keep the new cell in sight.
            const QRectF r = rectForCellAtIndex(target);
            // Scrolls as little as needed: a cell above the view is aligned to its top, one below
            // to its bottom. In a view of height 300 at 0, a cell from 300 to 400 moves the bar to
            // 100.
            const QRectF v = visibleRect();
            if (r.top() < v.top())
                verticalScrollBar()->setValue(int(r.top()));
            else if (r.bottom() > v.bottom())
                verticalScrollBar()->setValue(int(std::ceil(r.bottom() - v.height())));
        }
        return;
    }
    if (!m_delegate) return;
    // Other keys go to the delegate once per selected cell, over a copy because handling a key may
    // change the selection.
    const CollectionIndexSet selected = m_selection;
    for (quint64 k : selected) m_delegate->keyEventForCellAtIndex(this, event, k);
}
