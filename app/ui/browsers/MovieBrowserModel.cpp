/*
 * Presents a MovieBrowserSource to Qt's views as a flat list and keeps no copy of the items, so a
 * change in the source has to be announced through the reset, append or rowChanged() calls for the
 * views to stay in step. Reordering passes through three steps: mimeData() packs the dragged row
 * numbers, draggedRows() unpacks them and turns away foreign ones, and moveItems() puts them in
 * order and lets the source do the move. Without a source the list is empty.
 */
#include "MovieBrowserModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

const QString MovieBrowserModel::RowsMimeType = QStringLiteral("application/x-kelvane-browser-rows");

MovieBrowserModel::MovieBrowserModel(MovieBrowserSource* source, QObject* parent)
    : QAbstractListModel(parent), m_source(source) {}

void MovieBrowserModel::setSource(MovieBrowserSource* source) {
    beginResetModel();
    m_source = source;
    endResetModel();
}

// A reset makes the views drop their selection and current cell; rowChanged() keeps both when the
// list itself is the same.
void MovieBrowserModel::reload() {
    beginResetModel();
    endResetModel();
}

void MovieBrowserModel::rowChanged(int row) {
    if (row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row), index(row));
}

// Call it before the source grows, because the first new row is taken from the present count: with
// 10 rows and a count of 3 it announces rows 10 to 12.
void MovieBrowserModel::beginAppendRows(int count) {
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + std::max(count, 1) - 1);
}

void MovieBrowserModel::endAppendRows() { endInsertRows(); }

int MovieBrowserModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_source) return 0;
    return std::max(0, m_source->count());
}

QVariant MovieBrowserModel::data(const QModelIndex& index, int role) const {
    // An index held from before the list shrank gives an invalid value here instead of reaching
    // the source out of range.
    if (!m_source || !index.isValid() || index.row() >= rowCount()) return QVariant();
    const MovieBrowserItem* item = m_source->itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return item ? item->imageTitle() : QString();
    case StatusRole: {
        // The status as its number; nothing for an item without one.
        const auto status = m_source->statusAt(index.row());
        return status ? QVariant(int(*status)) : QVariant();
    }
    case WarnedRole: return m_source->hasWarningsAt(index.row());
    case ImagePathRole: return item ? item->imagePath() : QString();
    case ImageVersionRole: return item ? item->imageVersion() : quint64(0);
    case ImageURLRole: return item ? item->imageURL() : QUrl();
    default: return QVariant();
    }
}

Qt::ItemFlags MovieBrowserModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space beside the cells; it takes drops so that a drag can
    // end there.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList MovieBrowserModel::mimeTypes() const { return {RowsMimeType}; }

QMimeData* MovieBrowserModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.model() == this) rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // draggedRows() must read the same types in the same order: the model's address as 64 bits,
    // then the rows.
    out << quint64(quintptr(this)) << rows;
    auto* data = new QMimeData;
    data->setData(RowsMimeType, bytes);
    return data;
}

QList<int> MovieBrowserModel::draggedRows(const QMimeData* data) const {
    if (!data || !data->hasFormat(RowsMimeType)) return {};
    QDataStream in(data->data(RowsMimeType));
    quint64 owner = 0;
    QList<int> rows;
    in >> owner >> rows;
    // Data that ends too early or carries another model's address counts as no rows at all.
    if (in.status() != QDataStream::Ok || owner != quint64(quintptr(this))) return {};
    return rows;
}

bool MovieBrowserModel::moveItems(QList<int> rows, int destination) {
    if (!m_source) return false;
    const int count = rowCount();
    // Sorted and without duplicates, as the source's moveItems() requires; the range check below
    // can then look at the first and last row alone.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty() || rows.first() < 0 || rows.last() >= count) return false;
    destination = std::clamp(destination, 0, count);
    // Moving a run onto itself changes nothing.
    const bool contiguous = rows.last() - rows.first() + 1 == rows.size();
    // Rows 2, 3 and 4 dropped at 2, 3, 4 or 5 would land where they are. Rows 2 and 4 are not
    // contiguous (4 - 2 + 1 is 3, not 2), so dropping them at 3 goes ahead and closes the gap.
    if (contiguous && destination >= rows.first() && destination <= rows.last() + 1) return false;
    // The rows may be scattered, so the move is announced as a reset and not as one moved range.
    // The reset is ended even when the source refuses; callers that want a selection afterwards
    // must set it again.
    beginResetModel();
    const bool moved = m_source->moveItems(rows, destination);
    endResetModel();
    return moved;
}
