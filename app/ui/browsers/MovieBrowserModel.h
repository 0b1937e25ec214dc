// The browsers' list as a Qt item model over a MovieBrowserSource: one row per item,
// its title as the display text, its status and picture in roles of their own. Rows
// are dragged as a list of row numbers tagged with the model's identity, so that a
// drop moves them only within the same model (reorder by internal move).
//
// The model reads the source on every call; the browser calls reload() after the
// list changed. A move that the source refuses changes nothing.
#pragma once

#include "MovieBrowserItem.h"

#include <QAbstractListModel>

class MovieBrowserModel : public QAbstractListModel {
    Q_OBJECT
public:
    // StatusRole: the item status as an int, an invalid value for an item without one.
    enum Role { StatusRole = Qt::UserRole + 1, ImagePathRole, ImageVersionRole, ImageURLRole, WarnedRole };
    static const QString RowsMimeType;

    explicit MovieBrowserModel(MovieBrowserSource* source = nullptr, QObject* parent = nullptr);

    void setSource(MovieBrowserSource* source);
    MovieBrowserSource* source() const { return m_source; }
    // The list changed: every view shows it again.
    void reload();
    // Only what the item at `row` shows changed: the views draw that cell again.
    void rowChanged(int row);
    // `count` items are about to be appended at the end of the source, and have been:
    // the views add their rows in place of showing the whole list again.
    void beginAppendRows(int count);
    void endAppendRows();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // The rows a drag of this model carries; empty for another model's or none.
    QList<int> draggedRows(const QMimeData* data) const;
    // Moves `rows` before `destination` (rowCount() for the end); false when nothing moved.
    bool moveItems(QList<int> rows, int destination);

private:
    MovieBrowserSource* m_source = nullptr;
};
