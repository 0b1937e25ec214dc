// The collection view as a user meets it: a grid laid out from the cell size, cells
// made only for the rows in sight and reused while scrolling, clicks, double clicks
// and arrow keys, and the cell's picture and selection frame.
#include "OSX_CollectionView.h"
#include "uiTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr quint64 NotFound = OSX_CollectionView::NotFound;
const QString kPoster = QStringLiteral("poster");

// Cells of numbered posters, taken from the reuse stack when it has one.
struct Posters : OSX_CollectionViewDataSource {
    quint64 count = 0;
    int countCalls = 0;
    int created = 0;
    std::vector<quint64> asked;
    std::vector<OSX_CollectionViewCell*> reusedCells;
    bool checkReused = false;
    quint64 numberOfCellsInCollectionView(OSX_CollectionView*) override {
        ++countCalls;
        return count;
    }
    OSX_CollectionViewCell* cellForIndex(OSX_CollectionView* view, quint64 index) override {
        asked.push_back(index);
        OSX_CollectionViewCell* cell = view->dequeueReusableCellWithIdentifier(kPoster);
        if (cell) {
            reusedCells.push_back(cell);
        } else {
            cell = new OSX_CollectionViewCell(kPoster);
            ++created;
        }
        QImage image(120, 170, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(index * 37 % 360), 140, 220));
        QPainter p(&image);
        p.setFont(QFont(QStringLiteral("Sans"), 28, QFont::Bold));
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
        p.end();
        cell->setImage(image);
        cell->setPadding(QSizeF(6, 6));
        return cell;
    }
};

// Every call the view makes, as text, in order.
struct DelegateCalls : OSX_CollectionViewDelegate {
    std::vector<std::string> calls;
    void didSelectCellAtIndex(OSX_CollectionView*, quint64 i) override {
        calls.push_back("select " + std::to_string(i));
    }
    void didDoubleClickCellAtIndex(OSX_CollectionView*, quint64 i) override {
        calls.push_back("double " + std::to_string(i));
    }
    void didDeselectCellAtIndex(OSX_CollectionView*, quint64 i) override {
        calls.push_back("deselect " + std::to_string(i));
    }
    void keyEventForCellAtIndex(OSX_CollectionView*, QKeyEvent* e, quint64 i) override {
        calls.push_back("key " + QKeySequence(e->key()).toString().toStdString() + " " + std::to_string(i));
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// A view whose viewport is exactly width x height (no frame, no scroll bars).
struct Grid {
    Posters posters;
    DelegateCalls recorder;
    OSX_CollectionView view;
    double clock = 1000;
    Grid(quint64 count, QSizeF cell, int width, int height) {
        posters.count = count;
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setDataSource(&posters);
        view.setDelegate(&recorder);
        view.setClock([this] { return clock; });
        view.setCellSize(cell);
        view.resize(width, height);
        view.show();  // a hidden widget hears of its new size only when shown
        view.reloadData();
    }
    QPoint at(quint64 index) const {
        return (view.rectForCellAtIndex(index).center() - view.visibleRect().topLeft()).toPoint();
    }
    void click(QPoint p) { QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, p); }
};

std::vector<quint64> selectionOf(const OSX_CollectionView& view) {
    auto s = view.selection();
    return {s.begin(), s.end()};
}

TEST(CollectionView, LaysOutRowsAndColumnsAndHitsOnlyCells) {
    Grid g(7, QSizeF(120, 170), 400, 600);
    EXPECT_EQ(g.view.numberOfColumns(), 3u);
    EXPECT_EQ(g.view.numberOfRows(), 3u);
    EXPECT_EQ(g.view.contentSize(), QSizeF(400, 510));
    EXPECT_EQ(g.view.rectForCellAtIndex(4), QRectF(120, 170, 120, 170));
    EXPECT_EQ(g.view.positionOfCellAtIndex(4), QPointF(1, 1));
    struct Hit {
        QPointF point;
        quint64 index;
    };
    for (const Hit& h : {Hit{{250, 200}, 5}, Hit{{0, 0}, 0}, Hit{{359.9, 509.9}, NotFound}, Hit{{119, 509}, 6},
                         Hit{{370, 10}, NotFound},   // the blank band right of the last column
                         Hit{{130, 400}, NotFound},  // last row, right of cell 6
                         Hit{{-1, 10}, NotFound}, Hit{{10, 510}, NotFound}})
        EXPECT_EQ(g.view.indexOfCellAtPoint(h.point), h.index) << h.point.x() << "," << h.point.y();
    // Outside the cells: zero rectangle and point; positions past the grid hit nothing.
    EXPECT_EQ(g.view.rectForCellAtIndex(7), QRectF());
    EXPECT_EQ(g.view.rectForCellAtIndex(NotFound), QRectF());
    EXPECT_EQ(g.view.positionOfCellAtIndex(9), QPointF());
    EXPECT_EQ(g.view.indexOfCellAtPosition(QPointF(3, 0)), NotFound);
    EXPECT_EQ(g.view.indexOfCellAtPosition(QPointF(2, 2)), NotFound);
    // Every cell is live, at its place in the viewport.
    EXPECT_EQ(g.view.liveCellCount(), 7);
    EXPECT_EQ(g.view.cellAtIndex(4)->geometry(), QRect(120, 170, 120, 170));
    EXPECT_EQ(g.view.indexesOfCellsInRect(QRectF(100, 160, 30, 30)), (CollectionIndexSet{0, 1, 3, 4}));

    // A fixed column count sets the width; a frame narrower than a cell gets one column.
    g.view.setDesiredNumberOfColumns(2);
    EXPECT_EQ(g.view.contentSize(), QSizeF(240, 680));
    EXPECT_EQ(g.view.rectForCellAtIndex(4), QRectF(0, 340, 120, 170));
    g.view.setDesiredNumberOfColumns(OSX_CollectionView::Automatic);
    g.view.resize(100, 600);
    EXPECT_EQ(g.view.numberOfColumns(), 1u);
    EXPECT_EQ(g.view.numberOfRows(), 7u);
}

TEST(CollectionView, WithoutCellsIsOneEmptyRowAndAsksForNone) {
    Grid g(0, QSizeF(120, 170), 400, 300);
    EXPECT_EQ(g.view.numberOfRows(), 1u);
    EXPECT_EQ(g.view.contentSize().height(), 170);
    EXPECT_EQ(g.view.visibleRange().second, 0u);
    EXPECT_TRUE(g.posters.asked.empty());
    g.click(QPoint(50, 50));
    g.view.setFocus();
    QTest::keyClick(&g.view, Qt::Key_Right);
    EXPECT_TRUE(g.view.selection().empty());
    EXPECT_TRUE(g.recorder.calls.empty());
}

TEST(CollectionView, KeepsOnlyRowsInSightLiveAndReusesCellsWhileScrolling) {
    Grid g(100, QSizeF(100, 100), 300, 300);
    // Rows 0..4: the three in sight, none above (the top), and the row below plus its
    // neighbour that the range's rounding takes.
    EXPECT_EQ(g.view.visibleRange(), (QPair<quint64, quint64>(0, 15)));
    EXPECT_EQ(g.view.liveCellCount(), 15);
    g.view.selectCellAtIndex(40);
    g.view.show();
    const int firstScreen = g.posters.created;
    for (int y = 0; y <= g.view.verticalScrollBar()->maximum(); y += 70) g.view.verticalScrollBar()->setValue(y);
    g.view.verticalScrollBar()->setValue(g.view.verticalScrollBar()->maximum());
    // Scrolling through 34 rows made at most one more screenful of cells; the rest came
    // from the reuse stack, prepared for reuse.
    EXPECT_LE(g.posters.created, firstScreen + 6);
    EXPECT_GT(g.posters.reusedCells.size(), 50u);
    EXPECT_EQ(g.view.visibleRange(), (QPair<quint64, quint64>(90, 10)));
    EXPECT_EQ(g.view.liveCellCount(), 10);
    for (quint64 i = 90; i < 100; ++i) {
        auto* cell = g.view.cellAtIndex(i);
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->index(), qint64(i));
        EXPECT_TRUE(cell->isVisible());
        const QRectF r = g.view.rectForCellAtIndex(i).translated(0, -g.view.verticalScrollBar()->value());
        EXPECT_EQ(cell->geometry(), r.toRect()) << i;
    }
    EXPECT_EQ(g.view.cellAtIndex(10), nullptr);
    EXPECT_EQ(g.view.queuedCellCount(kPoster), g.posters.created - 10);
    // Back to the selected cell's rows: its new cell shows it selected.
    g.view.verticalScrollBar()->setValue(1300);
    ASSERT_NE(g.view.cellAtIndex(40), nullptr);
    EXPECT_TRUE(g.view.cellAtIndex(40)->isSelected());
    EXPECT_FALSE(g.view.cellAtIndex(41)->isSelected());
    kelvane::uitest::screenshot(&g.view, QStringLiteral("collection-view-scrolled"));
}

TEST(CollectionView, DequeuedCellComesBackPrepared) {
    OSX_CollectionView view;
    auto* cell = new OSX_CollectionViewCell(kPoster);
    cell->setSelected(true);
    cell->setHovering(true);
    cell->setDrawSelection(false);
    cell->setImage(QImage(10, 10, QImage::Format_RGB32));
    cell->setIndex(3);
    view.queueCell(cell);
    EXPECT_EQ(cell->index(), -1);
    EXPECT_EQ(view.dequeueReusableCellWithIdentifier(QStringLiteral("other")), nullptr);
    ASSERT_EQ(view.dequeueReusableCellWithIdentifier(kPoster), cell);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isHovering());
    EXPECT_TRUE(cell->drawSelection());
    EXPECT_TRUE(cell->image().isNull());
    EXPECT_EQ(view.dequeueReusableCellWithIdentifier(kPoster), nullptr);
    delete cell;
}

TEST(CollectionView, ClicksSelectOneCellAndEmptySpaceKeepsTheSelection) {
    Grid g(7, QSizeF(120, 170), 400, 600);
    g.view.show();
    g.click(g.at(1));
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"select 1", "deselect 1"}));
    EXPECT_EQ(selectionOf(g.view), std::vector<quint64>{1});
    EXPECT_TRUE(g.view.cellAtIndex(1)->isSelected());
    g.clock += 5;
    g.click(g.at(5));
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"deselect 1", "select 5", "deselect 5"}));
    EXPECT_FALSE(g.view.cellAtIndex(1)->isSelected());
    EXPECT_TRUE(g.view.cellAtIndex(5)->isSelected());
    kelvane::uitest::screenshot(&g.view, QStringLiteral("collection-view-selected"));
    // The band right of the columns and the place after the last cell hit nothing.
    g.clock += 5;
    g.click(QPoint(370, 10));
    g.click(QPoint(300, 400));
    EXPECT_EQ(selectionOf(g.view), std::vector<quint64>{5});
    EXPECT_TRUE(g.recorder.calls.empty());
    // unselectOnMouseUp: the click reports its cell, the release clears it.
    g.view.setUnselectOnMouseUp(true);
    g.clock += 5;
    g.click(g.at(2));
    EXPECT_TRUE(g.view.selection().empty());
    EXPECT_EQ(g.recorder.take().back(), "deselect 2");
    // No selection allowed: clicks change nothing.
    g.view.setUnselectOnMouseUp(false);
    g.view.setAllowsSelection(false);
    g.click(g.at(3));
    EXPECT_TRUE(g.view.selection().empty());
    EXPECT_TRUE(g.recorder.calls.empty());
}

TEST(CollectionView, ReportsOneDoubleClickWithinTheInterval) {
    Grid g(7, QSizeF(120, 170), 400, 600);
    g.view.show();
    const double interval = QApplication::doubleClickInterval() / 1000.0;
    g.click(g.at(4));
    g.recorder.take();
    g.clock += interval / 4;
    g.click(g.at(4));  // second click on the selected cell, soon after the first release
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"deselect 4", "double 4", "deselect 4"}));
    g.clock += interval / 4;
    g.click(g.at(4));  // a third click within the interval of the report: not again
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"deselect 4", "deselect 4"}));
    g.clock += interval * 3;
    g.click(g.at(4));  // long after: a plain click
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"deselect 4", "deselect 4"}));
    g.clock += interval / 4;
    g.click(g.at(4));
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"deselect 4", "double 4", "deselect 4"}));
}

TEST(CollectionView, HoverFollowsThePointerFromCellToCell) {
    Grid g(7, QSizeF(120, 170), 400, 600);
    QTest::mouseMove(g.view.viewport(), g.at(1));
    EXPECT_TRUE(g.view.cellAtIndex(1)->isHovering());
    QTest::mouseMove(g.view.viewport(), g.at(4));
    EXPECT_FALSE(g.view.cellAtIndex(1)->isHovering());
    EXPECT_TRUE(g.view.cellAtIndex(4)->isHovering());
    QTest::mouseMove(g.view.viewport(), QPoint(370, 10));  // no cell there
    for (quint64 i = 0; i < 7; ++i) EXPECT_FALSE(g.view.cellAtIndex(i)->isHovering()) << i;
    EXPECT_TRUE(g.view.selection().empty());  // hovering selects nothing
}

TEST(CollectionView, ArrowKeysMoveTheSelectionAndStopAtTheEdges) {
    // 3 columns, 7 cells:  0 1 2 / 3 4 5 / 6
    struct Case {
        quint64 from;
        Qt::Key key;
        std::vector<quint64> to;
    };
    const Case cases[] = {
        {1, Qt::Key_Right, {2}}, {2, Qt::Key_Right, {3}}, {3, Qt::Key_Left, {2}}, {1, Qt::Key_Down, {4}},
        {5, Qt::Key_Up, {2}},    {3, Qt::Key_Down, {6}},  {6, Qt::Key_Right, {}},  // past the last cell
        {0, Qt::Key_Left, {}},                                                     // before the first
        {1, Qt::Key_Up, {}},                                                       // first row
        {6, Qt::Key_Down, {}},                                                     // last row
        {4, Qt::Key_Down, {}},                                                     // below is a place without a cell
    };
    for (const Case& c : cases) {
        Grid g(7, QSizeF(120, 170), 400, 600);
        g.view.show();
        g.click(g.at(c.from));
        QTest::keyClick(&g.view, c.key);
        EXPECT_EQ(selectionOf(g.view), c.to) << c.from << " key " << c.key;
        for (quint64 i = 0; i < 7; ++i)
            EXPECT_EQ(g.view.cellAtIndex(i)->isSelected(), !c.to.empty() && c.to[0] == i) << i;
    }
}

TEST(CollectionView, OtherKeysGoToTheDelegateForEachSelectedCell) {
    Grid g(7, QSizeF(120, 170), 400, 600);
    g.view.show();
    QTest::keyClick(&g.view, Qt::Key_Delete);  // nothing selected: dropped
    EXPECT_TRUE(g.recorder.calls.empty());
    g.view.setAllowsMultipleSelection(true);
    g.view.selectCellsAtIndexes({5, 2});
    g.recorder.take();
    QTest::keyClick(&g.view, Qt::Key_Delete);
    EXPECT_EQ(g.recorder.take(), (std::vector<std::string>{"key Del 2", "key Del 5"}));
    // Single selection keeps only the first index of a set.
    g.view.setAllowsMultipleSelection(false);
    g.view.selectCellsAtIndexes({6, 3});
    EXPECT_EQ(selectionOf(g.view), std::vector<quint64>{3});
}

TEST(CollectionView, BatchedReloadsHappenOnceAtTheCommitAndClearTheSelection) {
    Grid g(7, QSizeF(120, 170), 400, 600);
    g.view.selectCellAtIndex(2);
    g.recorder.take();
    const int before = g.posters.countCalls;
    g.view.beginChanges();
    g.posters.count = 12;
    g.view.reloadData();
    g.view.reloadData();
    g.view.setCellSize(QSizeF(100, 100));  // no layout while batching
    EXPECT_EQ(g.posters.countCalls, before);
    EXPECT_EQ(g.view.numberOfColumns(), 3u);
    g.view.commitChanges();
    EXPECT_EQ(g.posters.countCalls, before + 1);
    EXPECT_EQ(g.view.numberOfCells(), 12u);
    EXPECT_EQ(g.view.numberOfColumns(), 4u);
    EXPECT_TRUE(g.view.selection().empty());
    EXPECT_TRUE(g.recorder.calls.empty());  // no deselect callback on reload
    // A batch without a reload only lays the grid out again.
    g.view.beginChanges();
    g.view.setCellSize(QSizeF(200, 100));
    g.view.commitChanges();
    EXPECT_EQ(g.posters.countCalls, before + 1);
    EXPECT_EQ(g.view.numberOfColumns(), 2u);
    EXPECT_EQ(g.view.cellAtIndex(3)->geometry(), QRect(200, 100, 200, 100));
}

TEST(CollectionView, CellFitsItsPictureWithoutEnlargingAndFramesTheSelection) {
    // A picture twice as wide as the cell and as high: the cell's width, half its height, centred.
    EXPECT_EQ(OSX_CollectionViewCell::imageRect(QRectF(0, 0, 100, 100), QSizeF(200, 100), QSizeF(0, 0)),
              QRectF(0, 25, 100, 50));
    // A tall one is fitted to the height; a small one is not enlarged; padding comes off twice.
    EXPECT_EQ(OSX_CollectionViewCell::imageRect(QRectF(0, 0, 100, 100), QSizeF(50, 200), QSizeF(0, 0)),
              QRectF(37.5, 0, 25, 100));
    EXPECT_EQ(OSX_CollectionViewCell::imageRect(QRectF(0, 0, 100, 100), QSizeF(40, 20), QSizeF(5, 2)),
              QRectF(35, 42, 30, 16));

    OSX_CollectionViewCell cell(kPoster);
    cell.resize(100, 100);
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    cell.setImage(red);
    QImage shot = cell.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(50, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(50, 30)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(50, 20)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(50, 80)), QColor(Qt::red));
    cell.setSelected(true);
    shot = cell.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(1, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(98, 90)), QColor(Qt::blue));
    cell.setDrawSelection(false);
    shot = cell.grab().toImage();
    EXPECT_NE(QColor(shot.pixel(1, 10)), QColor(Qt::blue));
}

}  // namespace
