// The browsers' grid as a user sees it: posters with titles and status icons, the
// placeholder of a picture that cannot be read, selection, the tiled background with
// its drop box, reorder by dropping cells, and files dropped from outside.
#include "MovieBrowserCell.h"
#include "MovieBrowserDelegate.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "browserTestItems.h"
#include "uiTestSupport.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane::uitest;

namespace {

// A drag from somewhere that enters the grid and is let go at `at`: true when the grid
// took the drop.
bool dropOn(MovieBrowserView& view, QPoint at, const QMimeData* data, Qt::DropAction action) {
    QDragEnterEvent enter(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    return drop.isAccepted();
}

struct Browser {
    QTemporaryDir dir;
    TestItems items;
    MovieBrowserModel model{&items};
    MovieBrowserView view;
    Browser() {
        view.setBrowserModel(&model);
        view.setBackgroundLayer(MovieBrowserBackgroundLayer(QStringLiteral("background"), QStringLiteral("FilmStrip")));
        view.resize(640, 700);
    }
    void add(const QString& title, int status, QSize poster = QSize(200, 300)) {
        TestItem item;
        item.title = title;
        item.status = status;
        if (poster.isValid()) item.path = makePoster(dir, int(items.items.size()) + 1, poster);
        items.items.push_back(item);
    }
    QRect cell(int row) const { return view.visualRect(model.index(row)); }
    // How many pixels of the cell's icon corner differ between two grabs of the grid.
    int iconCornerDifference(int row, const QImage& a, const QImage& b) const {
        const QRect c = cell(row);
        const QRectF local(QPointF(), QSizeF(c.size()));
        const QRect icon = MovieBrowserCell::flipped(MovieBrowserCell::iconFrame(local.size()), local)
                               .translated(c.topLeft())
                               .toRect()
                               .intersected(a.rect());
        int differ = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
        return differ;
    }
};

TEST(MovieBrowserView, GridOfEveryStatusShowsPostersTitlesAndIcons) {
    Browser b;
    const int statuses[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 14, 17, 20};
    for (int s : statuses) b.add(QStringLiteral("Status %1").arg(s), s);
    b.items.items[3].path.clear();  // no picture yet: placeholder, no icon
    b.items.items[5].path = b.dir.filePath(QStringLiteral("gone.png"));
    b.items.items[10].path = makePoster(b.dir, 99, QSize(640, 360));  // a wide picture
    b.items.items[8].title = QStringLiteral("A title far too long for the width of one cell");
    b.model.reload();
    b.view.show();
    QApplication::processEvents();
    // The pictures are read away from the main thread; the cells are drawn again as they come.
    ImageCache::shared().waitForIdle();
    QApplication::processEvents();
    EXPECT_FALSE(b.view.backgroundLayer().drawDropbox());  // the list is not empty
    b.view.selectionModel()->select(b.model.index(6), QItemSelectionModel::Select);
    const QString shot = screenshot(&b.view, QStringLiteral("browser-grid-statuses"));

    // Four cells a row in 640 points, all of the same size.
    EXPECT_EQ(b.cell(0).size(), MovieBrowserView::CellSize);
    EXPECT_EQ(b.cell(4).topLeft(), QPoint(0, MovieBrowserView::CellSize.height()));
    EXPECT_EQ(b.model.data(b.model.index(8), Qt::DisplayRole).toString(), b.items.items[8].title);

    const QImage image = b.view.viewport()->grab().toImage();
    // A poster is drawn in its frame: the middle of cell 0 is its colour.
    const QRect c0 = b.cell(0);
    const QImage poster = b.view.cellDelegate()->picture(b.items.items[0].path, 1);
    ASSERT_FALSE(poster.isNull());
    const QRectF frame = MovieBrowserCell::flipped(
        MovieBrowserCell::imageFrame(QRectF(QPointF(), QSizeF(c0.size())), QSizeF(poster.size())),
        QRectF(QPointF(), QSizeF(c0.size())));
    const QColor middle(image.pixel(c0.topLeft() + QPoint(int(frame.center().x()), int(frame.top() + 20))));
    EXPECT_NEAR(middle.hue(), 29, 2);
    // The placeholder is translucent white over the tiles: lighter than the tile beside it.
    const QRect c3 = b.cell(3);
    const QColor holder(image.pixel(c3.center()));
    const QColor tile(image.pixel(c3.topLeft() + QPoint(2, 2)));
    EXPECT_GT(holder.lightness(), tile.lightness());
    // Selection: cell 6's corner is tinted blue.
    const QColor selected(image.pixel(b.cell(6).topLeft() + QPoint(4, 4)));
    EXPECT_GT(selected.blue(), selected.red() + 30);

    // The file that is gone shows the "MovieTicket" drawing: its paper colour stands in the cell's middle.
    ImageCache::State gone = ImageCache::State::Loading;
    EXPECT_TRUE(b.view.cellDelegate()->picture(b.items.items[5].path, 1, &gone).isNull());
    EXPECT_EQ(gone, ImageCache::State::Failed);
    const QColor ticket(image.pixel(b.cell(5).center()));
    EXPECT_NEAR(ticket.hue(), QColor(0xe9, 0xdc, 0xc0).hue(), 6);

    // Icons where the status has one and the picture is read (or failed); none for 9 or a placeholder:
    // compared with the same grid where every item is ready (status 9, no icon).
    for (auto& item : b.items.items) item.status = 9;
    b.model.reload();
    b.view.selectionModel()->select(b.model.index(6), QItemSelectionModel::Select);
    const QImage noIcons = b.view.viewport()->grab().toImage();
    for (int row = 0; row < 12; ++row) {
        ImageCache::State state = ImageCache::State::Loading;
        b.view.cellDelegate()->picture(b.items.items[size_t(row)].path, 1, &state);
        const bool ready = state != ImageCache::State::Loading;
        const bool expected = ready && MovieBrowserCell::iconForStatus(statuses[row]) != MovieBrowserCell::NoIcon;
        const int differ = b.iconCornerDifference(row, image, noIcons);
        if (expected)
            EXPECT_GT(differ, 200) << "row " << row << " status " << statuses[row];
        else
            EXPECT_EQ(differ, 0) << "row " << row << " status " << statuses[row];
    }
}

TEST(MovieBrowserView, EmptyBrowserShowsTheDropBoxOverTheTiles) {
    Browser b;
    b.view.show();
    QApplication::processEvents();
    screenshot(&b.view, QStringLiteral("browser-empty-dropbox"));
    const QImage image = b.view.viewport()->grab().toImage();
    const QPoint centre = image.rect().center();
    const QColor tileColour(image.pixel(5, 5));
    // The drop box's dark drawing stands in the middle; the tiles are light grey.
    bool dark = false;
    for (int dy = -60; dy <= 60 && !dark; dy += 2) dark = QColor(image.pixel(centre + QPoint(0, dy))).lightness() < 120;
    EXPECT_TRUE(dark);
    EXPECT_GT(tileColour.lightness(), 180);
    // A plain layer (the movies browser's) paints the base colour and nothing more.
    b.view.setBackgroundLayer(MovieBrowserBackgroundLayer());
    const QImage plain = b.view.viewport()->grab().toImage();
    EXPECT_EQ(QColor(plain.pixel(centre)), b.view.palette().base().color());
}

TEST(MovieBrowserView, DroppingCellsReordersTheList) {
    Browser b;
    for (int i = 0; i < 6; ++i) b.add(QStringLiteral("Item %1").arg(i), 9);
    b.model.reload();
    b.view.show();
    QApplication::processEvents();
    auto drop = [&](QList<int> rows, QPoint at) {
        QModelIndexList indexes;
        for (int r : rows) indexes.append(b.model.index(r));
        std::unique_ptr<QMimeData> data(b.model.mimeData(indexes));
        return dropOn(b.view, at, data.get(), Qt::MoveAction);
    };
    // Item 4 onto the left half of item 1: before it.
    EXPECT_TRUE(drop({4}, b.cell(1).center() - QPoint(20, 0)));
    EXPECT_EQ(b.items.titles(), (std::vector<QString>{"Item 0", "Item 4", "Item 1", "Item 2", "Item 3", "Item 5"}));
    EXPECT_EQ(b.view.selectedRows(), QList<int>{1});
    // Items 0 and 1 onto the right half of the last: to the end, in their order.
    EXPECT_TRUE(drop({0, 1}, b.cell(5).center() + QPoint(20, 0)));
    EXPECT_EQ(b.items.titles(), (std::vector<QString>{"Item 1", "Item 2", "Item 3", "Item 5", "Item 0", "Item 4"}));
    EXPECT_EQ(b.view.selectedRows(), (QList<int>{4, 5}));
    // Into the empty space below the cells: to the end.
    EXPECT_TRUE(drop({0}, QPoint(600, 600)));
    EXPECT_EQ(b.items.titles().back(), QStringLiteral("Item 1"));

    // Another model's rows are not ours: refused, nothing moves.
    TestItems otherItems;
    otherItems.items.resize(3);
    MovieBrowserModel other(&otherItems);
    std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0)}));
    const auto before = b.items.titles();
    EXPECT_FALSE(dropOn(b.view, b.cell(2).center(), foreign.get(), Qt::MoveAction));
    EXPECT_EQ(b.items.titles(), before);

    // Files from outside are handed on as paths.
    QSignalSpy dropped(&b.view, &MovieBrowserView::filesDropped);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/videos/a.mkv")), QUrl(QStringLiteral("https://x/y")),
                   QUrl::fromLocalFile(QStringLiteral("/videos/VIDEO_TS"))});
    EXPECT_TRUE(dropOn(b.view, QPoint(10, 10), &files, Qt::CopyAction));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(),
              (QStringList{QStringLiteral("/videos/a.mkv"), QStringLiteral("/videos/VIDEO_TS")}));
    EXPECT_EQ(b.items.titles(), before);
}

TEST(MovieBrowserView, ClicksAndKeysSelectCells) {
    Browser b;
    for (int i = 0; i < 9; ++i) b.add(QStringLiteral("Item %1").arg(i), 9);
    b.model.reload();
    b.view.show();
    QApplication::processEvents();
    QTest::mouseClick(b.view.viewport(), Qt::LeftButton, {}, b.cell(2).center());
    EXPECT_EQ(b.view.selectedRows(), QList<int>{2});
    QTest::mouseClick(b.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, b.cell(5).center());
    EXPECT_EQ(b.view.selectedRows(), (QList<int>{2, 3, 4, 5}));
    QTest::keyClick(b.view.viewport(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(b.view.selectedRows().size(), 9);
    QTest::mouseClick(b.view.viewport(), Qt::LeftButton, {}, b.cell(0).center());
    QTest::keyClick(b.view.viewport(), Qt::Key_Right);
    EXPECT_EQ(b.view.selectedRows(), QList<int>{1});
}

}  // namespace
