// The browsers' cells in numbers: the status-icon table, the frames of picture, title,
// selection and icon, and the background's tiles and drop box.
#include "MovieBrowserBackgroundLayer.h"
#include "MovieBrowserCell.h"

#include <gtest/gtest.h>

using namespace MovieBrowserCell;

namespace {

TEST(MovieBrowserCell, StatusPicksItsIcon) {
    struct Case {
        int status;
        IconID icon;
    };
    const Case cases[] = {
        {0, ErrorIcon},    {1, NoIcon},       {2, NoIcon},       {3, AddedIcon},
        {4, ScanningIcon}, {5, AddedIcon},    {6, ScanningIcon}, {8, ScanningIcon},
        {9, NoIcon},       {10, WorkingIcon}, {14, WorkingIcon}, {17, WorkingIcon},
        {19, WorkingIcon}, {20, OkIcon},      {21, WorkingIcon}, {-1, NoIcon},
    };
    for (const Case& c : cases) EXPECT_EQ(iconForStatus(c.status), c.icon) << "status " << c.status;
    // A finished item with a warning (its move into the library folder refused) shows it.
    EXPECT_EQ(iconForStatus(20, true), ErrorIcon);
    EXPECT_EQ(iconForStatus(10, true), WorkingIcon);

    const char* names[] = {"",        "Actions-document-new-icon", "warning-icon", "Working-icon",
                           "OK-icon", "Actions-page-zoom-icon"};
    for (int id = 0; id <= 5; ++id) {
        EXPECT_EQ(iconResourceName(id), QString::fromLatin1(names[id]));
        EXPECT_EQ(iconImage(id).isNull(), id == 0) << id;
    }
    EXPECT_TRUE(iconResourceName(6).isEmpty());
    EXPECT_TRUE(iconImage(6).isNull());
    // One image per icon for the whole process.
    EXPECT_EQ(iconImage(OkIcon).cacheKey(), iconImage(OkIcon).cacheKey());
}

TEST(MovieBrowserCell, PictureFillsTheInsetContainerByItsShape) {
    const QRectF cell(0, 0, 100, 115);  // container (0, 15, 100, 100), inset (8, 23, 84, 84)
    EXPECT_EQ(imageContainerFrame(cell), QRectF(0, 15, 100, 100));
    struct Case {
        QSizeF picture;
        QRectF frame;
    };
    const Case cases[] = {
        {{300, 100}, {8, 51, 84, 28}},    // three times wider: full width, centred
        {{100, 200}, {29, 23, 42, 84}},   // tall: full height, centred
        {{84, 84}, {8, 23, 84, 84}},      // the container's own shape
        {{1920, 1080}, {8, 41, 84, 48}},  // 47.25 high at y 41.375: rounded out
        {{0, 100}, {}},                   // no picture
        {{100, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageFrame(cell, c.picture), c.frame) << c.picture.width() << "x" << c.picture.height();
    // A cell too low for a container inset by 8 has no picture frame.
    EXPECT_EQ(imageFrame(QRectF(0, 0, 100, 30), QSizeF(2, 3)), QRectF());
    // The cell's origin carries through.
    EXPECT_EQ(imageFrame(QRectF(150, 215, 100, 115), QSizeF(100, 200)), QRectF(179, 238, 42, 84));
}

TEST(MovieBrowserCell, TitleSelectionAndIconFrames) {
    const QRectF cell(10, 20, 100, 115);
    // The title sits 3 points above the bottom; a wide title is kept 7 points from the sides.
    EXPECT_EQ(titleFrame(cell, QRectF(0, 60, 120, 14)), QRectF(17, 23, 86, 14));
    EXPECT_EQ(titleFrame(cell, QRectF(30, 60, 60, 14)), QRectF(30, 23, 60, 14));
    EXPECT_EQ(selectionFrame(cell), QRectF(5, 15, 110, 125));
    EXPECT_EQ(iconFrame(QSizeF(150, 215)), QRectF(120, 183, 32, 32));
    // Turned to the widgets' y-down coordinates: the icon at the top, the title at the bottom.
    const QRectF widgetCell(0, 0, 150, 215);
    EXPECT_EQ(flipped(iconFrame(widgetCell.size()), widgetCell), QRectF(120, 0, 32, 32));
    EXPECT_EQ(flipped(QRectF(7, 3, 136, 14), widgetCell), QRectF(7, 198, 136, 14));
}

TEST(MovieBrowserBackgroundLayer, TilesFollowTheContentTopAndTheDropBoxSitsNearTheMiddle) {
    // Scrolled 150 points down a content 250 high, 100 on show: rows of 96 start 54 above
    // the view's top edge (150 = 96 + 54), so tile edges stay on the content's.
    const auto tiles =
        MovieBrowserBackgroundLayer::tiles(QRectF(0, 0, 200, 100), QRectF(0, 0, 200, 250), QSizeF(96, 96));
    ASSERT_EQ(tiles.size(), 6);
    EXPECT_EQ(tiles[0], QRectF(0, 58, 96, 96));  // y up: 100 - 58 - 96 = -54 from the top
    EXPECT_EQ(tiles[2], QRectF(192, 58, 96, 96));
    EXPECT_EQ(tiles[3], QRectF(0, -38, 96, 96));
    // Without an owner (zero rectangles) nothing is tiled and the box sits at (-75, -86.5).
    EXPECT_TRUE(MovieBrowserBackgroundLayer::tiles(QRectF(), QRectF(), QSizeF(96, 96)).isEmpty());
    EXPECT_EQ(MovieBrowserBackgroundLayer::dropboxRect(QRectF()), QRectF(-75, -86.5, 150, 150));
    EXPECT_EQ(MovieBrowserBackgroundLayer::dropboxRect(QRectF(0, 0, 600, 400)), QRectF(225, 113.5, 150, 150));

    MovieBrowserBackgroundLayer plain;
    EXPECT_FALSE(plain.drawDropbox());
    EXPECT_TRUE(plain.backgroundImage().isNull());
    MovieBrowserBackgroundLayer encode(QStringLiteral("background"), QStringLiteral("FilmStrip"));
    EXPECT_TRUE(encode.drawDropbox());
    EXPECT_EQ(encode.backgroundImage().size(), QSize(96, 96));
    EXPECT_EQ(encode.dropboxImage().size(), QSize(150, 150));
    encode.setBackground(QStringLiteral("no such image"));
    EXPECT_TRUE(encode.backgroundImage().isNull());
}

}  // namespace
