// The grid of the encode, retag and movies browsers: a list view in icon mode with
// cells of one size drawn by MovieBrowserDelegate, the background layer behind the
// cells (tiles and, while the list is empty, the drop box or a line of text), reorder
// by dragging cells within the grid, and files dropped from outside handed on as paths.
#pragma once

#include "MovieBrowserBackgroundLayer.h"

#include <QListView>
#include <QStringList>

class MovieBrowserDelegate;
class MovieBrowserModel;

class MovieBrowserView : public QListView {
    Q_OBJECT
public:
    static constexpr QSize CellSize{150, 215};

    explicit MovieBrowserView(QWidget* parent = nullptr);

    void setBrowserModel(MovieBrowserModel* model);
    MovieBrowserModel* browserModel() const { return m_model; }
    MovieBrowserBackgroundLayer& backgroundLayer() { return m_layer; }
    void setBackgroundLayer(const MovieBrowserBackgroundLayer& layer);
    MovieBrowserDelegate* cellDelegate() const { return m_delegate; }
    // The rows selected, ascending.
    QList<int> selectedRows() const;
    // A line drawn in the middle of the grid while it has no rows (none when empty).
    void setEmptyText(const QString& text);
    QString emptyText() const { return m_emptyText; }

signals:
    void filesDropped(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A changed cell is drawn again with all it drew outside itself (its status icon).
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateCell(const QModelIndex& index);
    // The drop box shows while the list is empty.
    void updateDropbox();
    bool acceptable(const QMimeData* data) const;
    // Entering and moving drags get one answer: a move of our own cells, a copy of files.
    void answerDrag(QDragMoveEvent* event) const;

    MovieBrowserModel* m_model = nullptr;
    MovieBrowserDelegate* m_delegate = nullptr;
    MovieBrowserBackgroundLayer m_layer;
    QString m_emptyText;
};
