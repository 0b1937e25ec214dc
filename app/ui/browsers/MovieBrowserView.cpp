/*
 * Sets up a list view as a grid of fixed cells and takes over its background, its partial repaints
 * and its drops. A paint lays down the base colour, the background layer and the empty text before
 * QListView draws the cells. Drags are judged by acceptable(), and dropEvent() follows the same
 * order: rows of the own model come first and go to its moveItems(), otherwise local files go out
 * through filesDropped. When the model is reset or gains or loses rows, updateDropbox() decides
 * again whether the drop box shows.
 */
#include "MovieBrowserView.h"

#include "MovieBrowserCell.h"
#include "MovieBrowserDelegate.h"
#include "MovieBrowserModel.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

MovieBrowserView::MovieBrowserView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    // QListView switches dragging and dropping off when the movement is set to Static, so the
    // calls that enable them have to come after this one.
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setGridSize(CellSize);
    setSpacing(0);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Static cells still drag: a drop reorders the list itself.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // A view does not own the delegate it is given; the parent passed here is what deletes it.
    m_delegate = new MovieBrowserDelegate(CellSize, this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &MovieBrowserDelegate::pictureArrived, this,
            [this](const QModelIndex& index) { updateCell(index); });
    viewport()->setAutoFillBackground(false);
    m_layer.setOwner(this);
}

void MovieBrowserView::setBrowserModel(MovieBrowserModel* model) {
    m_model = model;
    setModel(model);
    // The model's signals are connected after setModel(), so the view has usually taken in a
    // change before the drop box is decided. A null model is allowed and counts as an empty list.
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &MovieBrowserView::updateDropbox);
        connect(model, &QAbstractItemModel::rowsInserted, this, &MovieBrowserView::updateDropbox);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &MovieBrowserView::updateDropbox);
    }
    updateDropbox();
}

void MovieBrowserView::updateCell(const QModelIndex& index) {
    const QRect cell = visualRect(index);
    // The rectangle is empty for an index without a place in the layout, such as a hidden row.
    // Otherwise the area to redraw is the painted frame, not just the cell.
    if (!cell.isEmpty()) viewport()->update(MovieBrowserCell::paintedFrame(cell).toAlignedRect());
}

void MovieBrowserView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    if (!m_model || !topLeft.isValid() || !bottomRight.isValid()) return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) updateCell(m_model->index(row, 0));
}

void MovieBrowserView::updateDropbox() {
    // A layer without a drop box (the movies browser's) has nothing to switch.
    if (m_layer.dropbox().isEmpty()) return;
    m_layer.setDrawDropbox(!m_model || m_model->rowCount() == 0);
    viewport()->update();
}

void MovieBrowserView::setBackgroundLayer(const MovieBrowserBackgroundLayer& layer) {
    m_layer = layer;
    // The assignment above replaces the whole layer, so this view is named as its owner again
    // before the layer is used.
    m_layer.setOwner(this);
    updateDropbox();
}

QList<int> MovieBrowserView::selectedRows() const {
    QList<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.append(i.row());
    // The selection model returns its indexes in no fixed order, while callers take the first as
    // the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MovieBrowserView::paintEvent(QPaintEvent* event) {
    {
        // This painter must be gone before QListView::paintEvent() opens its own on the same
        // viewport, as Qt allows one active painter on a widget at a time; the inner block ends
        // it.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().base());
        m_layer.draw(&painter);
        if (!m_emptyText.isEmpty() && (!m_model || m_model->rowCount() == 0)) {
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(viewport()->rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                             m_emptyText);
        }
    }
    QListView::paintEvent(event);
}

void MovieBrowserView::setEmptyText(const QString& text) {
    if (text == m_emptyText) return;
    m_emptyText = text;
    viewport()->update();
}

bool MovieBrowserView::acceptable(const QMimeData* data) const {
    if (!data) return false;
    if (m_model && !m_model->draggedRows(data).isEmpty()) return true;
    // One local file among the addresses is enough; dropEvent() leaves the others out. Two files
    // dropped with a web link give two paths.
    if (data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) return true;
    return false;
}

void MovieBrowserView::answerDrag(QDragMoveEvent* event) const {
    if (acceptable(event->mimeData())) {
        // The action set here is the one the pointer shows during the drag.
        event->setDropAction(m_model && !m_model->draggedRows(event->mimeData()).isEmpty() ? Qt::MoveAction
                                                                                           : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MovieBrowserView::dragEnterEvent(QDragEnterEvent* event) { answerDrag(event); }

void MovieBrowserView::dragMoveEvent(QDragMoveEvent* event) { answerDrag(event); }

void MovieBrowserView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    const QList<int> rows = m_model ? m_model->draggedRows(data) : QList<int>();
    if (!rows.isEmpty()) {
        // Before the cell under the pointer, or after it when the pointer is on its right half.
        const QPoint at = event->position().toPoint();
        const QModelIndex target = indexAt(at);
        // A drop beside the cells has no target and goes to the end.
        int destination = m_model->rowCount();
        if (target.isValid()) {
            destination = target.row();
            if (at.x() > visualRect(target).center().x()) ++destination;
        }
        // The destination counts rows as they stood before the move, so moved rows that lay above
        // it have to be subtracted to find where the group begins. Rows 1 and 2 dropped at 5 give
        // 2 rows before it and a first new row of 3.
        const int before = int(std::count_if(rows.begin(), rows.end(), [&](int r) { return r < destination; }));
        if (m_model->moveItems(rows, destination)) {
            const int first = destination - before;
            // The model's reset has thrown the selection away, so the moved rows are selected
            // again at their new places. NoUpdate makes the first one current without changing
            // that selection.
            clearSelection();
            for (int i = 0; i < rows.size(); ++i)
                selectionModel()->select(m_model->index(first + i), QItemSelectionModel::Select);
            selectionModel()->setCurrentIndex(m_model->index(first), QItemSelectionModel::NoUpdate);
        }
        // Copy, not move: the rows have moved already, and a move would make the
        // drag's source remove them.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QStringList paths;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths.append(url.toLocalFile());
    if (!paths.isEmpty()) {
        // The event is answered before the signal goes out, so the receivers work on a drop that
        // is already accepted.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit filesDropped(paths);
        return;
    }
    event->ignore();
}
