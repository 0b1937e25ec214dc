// Our own grid view: equally sized cells in rows and columns inside a scroll area.
// A data source gives the number of cells and each cell; only the cells of the
// visible rows and about one row above and below are live (children of the
// viewport, placed at their grid rectangle); cells that scroll out are hidden and
// kept on a reuse stack per reuse identifier, from which the data source takes them
// back with dequeueReusableCellWithIdentifier. A delegate hears of selection,
// deselection, double clicks and keys.
//
// Indexes that name no cell are NotFound (the largest signed 64-bit value): the
// geometry then gives the zero rectangle or point, and selecting NotFound does
// nothing. A data source that returns no cell for an index leaves that place empty
// until the next scroll or reload. The view owns every cell it has been given, live
// or queued; reloadData deletes them all. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>

class OSX_CollectionView;
class QKeyEvent;

using CollectionIndexSet = std::set<quint64>;

class OSX_CollectionViewCell : public QWidget {
    Q_OBJECT
public:
    explicit OSX_CollectionViewCell(const QString& reuseIdentifier, QWidget* parent = nullptr);

    // Clears the selection, the hover mark and the image; the selection frame is drawn again.
    virtual void prepareForReuse();

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& color) { m_selectionColor = color; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    // The cell's grid index; -1 while it waits on a reuse stack.
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    QString cellIdentifier() const { return m_identifier; }
    bool drawSelection() const { return m_drawSelection; }
    void setDrawSelection(bool draw) { m_drawSelection = draw; }
    QSizeF padding() const { return m_padding; }
    void setPadding(const QSizeF& padding) { m_padding = padding; }

    // Where an image of `imageSize` is drawn in a cell of `bounds`: scaled down to fit
    // (never enlarged), then less the padding on each side, centred.
    static QRectF imageRect(const QRectF& bounds, const QSizeF& imageSize, const QSizeF& padding);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QColor m_selectionColor;
    bool m_selected = false;
    bool m_hovering = false;
    qint64 m_index = -1;
    QString m_identifier;
    bool m_drawSelection = true;
    QSizeF m_padding{0, 0};
};

class OSX_CollectionViewDataSource {
public:
    virtual ~OSX_CollectionViewDataSource() = default;
    virtual quint64 numberOfCellsInCollectionView(OSX_CollectionView* view) = 0;
    // A new cell (the view takes it) or one from dequeueReusableCellWithIdentifier; null
    // leaves the place empty.
    virtual OSX_CollectionViewCell* cellForIndex(OSX_CollectionView* view, quint64 index) = 0;
};

class OSX_CollectionViewDelegate {
public:
    virtual ~OSX_CollectionViewDelegate() = default;
    virtual void didSelectCellAtIndex(OSX_CollectionView*, quint64) {}
    virtual void didDoubleClickCellAtIndex(OSX_CollectionView*, quint64) {}
    virtual void didDeselectCellAtIndex(OSX_CollectionView*, quint64) {}
    virtual void keyEventForCellAtIndex(OSX_CollectionView*, QKeyEvent*, quint64) {}
};

class OSX_CollectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr quint64 NotFound = quint64(std::numeric_limits<qint64>::max());
    static constexpr quint64 Automatic = std::numeric_limits<quint64>::max();

    explicit OSX_CollectionView(QWidget* parent = nullptr);
    ~OSX_CollectionView() override;

    void setDataSource(OSX_CollectionViewDataSource* source) { m_dataSource = source; }
    void setDelegate(OSX_CollectionViewDelegate* delegate) { m_delegate = delegate; }

    // Layout: each setter lays the grid out again. Automatic columns: as many as fit
    // (at least 1); automatic rows: as many as the cells need (at least 1). A fixed
    // column count is at least 1.
    QSizeF cellSize() const { return m_cellSize; }
    void setCellSize(const QSizeF& size);
    quint64 desiredNumberOfColumns() const { return m_desiredColumns; }
    void setDesiredNumberOfColumns(quint64 columns);
    quint64 desiredNumberOfRows() const { return m_desiredRows; }
    void setDesiredNumberOfRows(quint64 rows);
    quint64 numberOfColumns() const { return m_columns; }
    quint64 numberOfRows() const { return m_rows; }
    quint64 numberOfCells() const { return m_numberOfCells; }
    // The size of the grid (the scrolled content): the viewport's width with automatic
    // columns, else columns x cell width; rows x cell height.
    QSizeF contentSize() const { return m_contentSize; }

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allow) { m_allowsSelection = allow; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allow) { m_allowsMultipleSelection = allow; }
    bool unselectOnMouseUp() const { return m_unselectOnMouseUp; }
    void setUnselectOnMouseUp(bool unselect) { m_unselectOnMouseUp = unselect; }

    void updateLayout();
    void reorderCells();
    void beginChanges();
    void commitChanges();
    void reloadData();

    // Geometry in grid (content) coordinates, origin at the top left.
    QRectF rectForCellAtIndex(quint64 index) const;
    QPointF positionOfCellAtIndex(quint64 index) const;
    quint64 indexOfCellAtPosition(const QPointF& position) const;
    quint64 indexOfCellAtPoint(const QPointF& point) const;
    CollectionIndexSet indexesOfCellsInRect(const QRectF& rect) const;
    // (first index, count) of the cells that are kept live.
    QPair<quint64, quint64> visibleRange() const;
    // The part of the grid on show, in grid coordinates.
    QRectF visibleRect() const;

    OSX_CollectionViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);
    OSX_CollectionViewCell* cellAtIndex(quint64 index) const;
    void queueCell(OSX_CollectionViewCell* cell);
    void removeInvisibleCells();
    void addMissingCells();
    int liveCellCount() const { return int(m_visibleCells.size()); }
    int queuedCellCount(const QString& identifier) const;

    CollectionIndexSet selection() const { return m_selection; }
    void selectCellAtIndex(quint64 index);
    void selectCellsAtIndexes(const CollectionIndexSet& indexes);
    void deselectCellAtIndex(quint64 index);
    void deselectCellsAtIndexes(const CollectionIndexSet& indexes);
    void deselectAllCells();

    void hoverOverCellAtIndex(quint64 index);
    void hoverOutOfCellAtIndex(quint64 index);

    // The clock of double clicks, in seconds; tests give their own.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scrolled();
    void placeCell(OSX_CollectionViewCell* cell) const;
    QPointF gridPoint(const QPointF& viewportPoint) const;
    void updateScrollBars();
    double now() const;

    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    OSX_CollectionViewDataSource* m_dataSource = nullptr;
    OSX_CollectionViewDelegate* m_delegate = nullptr;
    quint64 m_desiredColumns = Automatic;
    quint64 m_desiredRows = Automatic;
    quint64 m_columns = 0;
    quint64 m_rows = 0;
    quint64 m_numberOfCells = 0;
    QSizeF m_cellSize{32, 32};
    QSizeF m_contentSize{0, 0};
    quint64 m_lastHoverCellIndex = Automatic;
    QHash<QString, QVector<OSX_CollectionViewCell*>> m_reusableCellQueues;
    QMap<quint64, OSX_CollectionViewCell*> m_visibleCells;
    CollectionIndexSet m_selection;
    double m_lastSelection = 0;
    double m_lastDoubleClick = 0;
    bool m_unselectOnMouseUp = false;
    bool m_updatingData = false;
    bool m_calledReloadData = false;
    bool m_inLayout = false;
    std::function<double()> m_clock;
};
