// The poster chooser and the poster quick view as a user meets them: the candidates'
// thumbnails from the web (a broken and a 50 MB answer among them show the
// "MovieTicket" drawing), the current poster selected, a click on the third poster and
// Close give the item that poster, which then becomes the cover of the file the
// pipeline tags; without candidates no sheet opens; closing without a selection
// changes nothing.
#include "PosterPanelController.h"
#include "PosterQuickViewController.h"
#include "posterTestSupport.h"
#include "uiTestSupport.h"
#include "ui_PosterPanelController.h"
#include "ui_PosterQuickViewController.h"
#include "eventLoop.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelvane::uitest;

namespace {

using PosterPanelTest = PosterTest;

// The chooser's cell at `index` as the user sees it.
QColor cellMiddle(PosterPanelController& panel, quint64 index) {
    OSX_CollectionView* grid = panel.ui->imageBrowser;
    const QRect at = grid->rectForCellAtIndex(index).toRect().translated(-grid->visibleRect().topLeft().toPoint());
    const QImage shot = grid->viewport()->grab().toImage();
    // Above the number drawn in the middle.
    return QColor(shot.pixel(at.center() - QPoint(0, 40)));
}

TEST_F(PosterPanelTest, ThirdPosterChosenBecomesTheItemsArtworkAndTheFilesCover) {
    auto item = itemWithPosters(5, {{4, {200, "<html>not a picture</html>", TestWebServer::Kind::Normal}},
                                    {5, {200, QByteArray(50 * 1024 * 1024, '\x01'), TestWebServer::Kind::Normal}}});
    QWidget parent;
    parent.resize(700, 500);
    parent.show();
    PosterPanelController panel(&parent);
    QSignalSpy chosen(&panel, &PosterPanelController::artworkChosen);
    bool shown = false;
    whenModalOpens([&](QWidget* modal) {
        ASSERT_EQ(modal, &panel);
        shown = true;
        // Nothing selected: the item has no poster of the list yet.
        EXPECT_EQ(panel.selected(), PosterPanelController::NotFound);
        EXPECT_EQ(panel.ui->imageBrowser->numberOfCells(), 5u);
        ImageCache::shared().waitForIdle();
        QApplication::processEvents();
        for (const QImage& thumbnail : panel.thumbnails()) EXPECT_FALSE(thumbnail.isNull());
        // The web page and the huge answer show the ticket's paper colour; the posters their own.
        const QColor ticket(0xe9, 0xdc, 0xc0);
        for (quint64 i : {3u, 4u}) EXPECT_NEAR(cellMiddle(panel, i).hue(), ticket.hue(), 8) << i;
        EXPECT_GT(cellMiddle(panel, 0).saturation(), 120);
        const QRect third = panel.ui->imageBrowser->rectForCellAtIndex(2).toRect();
        QTest::mouseClick(panel.ui->imageBrowser->viewport(), Qt::LeftButton, {}, third.center());
        EXPECT_EQ(panel.selected(), 2u);
        screenshot(&panel, "poster-chooser");
        QTest::mouseClick(panel.ui->closeBtn, Qt::LeftButton);
    });
    panel.withParentWindow(&parent, item);
    EXPECT_TRUE(shown);
    // The full-size poster is read away from the main thread; the item takes it then.
    kelvane::test::waitUntil([&] { return !chosen.isEmpty(); });
    EXPECT_TRUE(chosen[0][2].toBool());
    EXPECT_EQ(chosen[0][1].toLongLong(), 2);
    EXPECT_EQ(item->getArtworkIndex(), 2);
    EXPECT_EQ(item->getPoster().size(), QSize(400, 600));
    // The candidate list names the web addresses again.
    EXPECT_EQ(item->getMetadata().artworkFullsizeURLs().at(2), web.url("/original/3.jpg"));
    EXPECT_EQ(web.count("/original/3.jpg"), 1);

    const Cover cover = writeAndReadCover(*item, "Chosen");
    EXPECT_TRUE(cover.listing.find("covr") != std::string::npos) << cover.listing;
    ASSERT_FALSE(cover.picture.isNull());
    EXPECT_EQ(cover.picture.size(), QSize(400, 600));

    // Shown again, the chooser opens on the poster that the item has now.
    whenModalOpens([&](QWidget*) {
        EXPECT_EQ(panel.selected(), 2u);
        panel.onClose();
    });
    panel.withParentWindow(&parent, item);
}

TEST_F(PosterPanelTest, NoCandidatesNoSheetAndNoSelectionNoChange) {
    QWidget parent;
    PosterPanelController panel(&parent);
    QSignalSpy chosen(&panel, &PosterPanelController::artworkChosen);
    auto bare = std::make_shared<MDI_TvShow>();
    // Returns at once, nothing shown.
    panel.withParentWindow(&parent, bare);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.ui->imageBrowser->numberOfCells(), 0u);
    EXPECT_EQ(bare->getArtworkIndex(), 0);
    bool shown = false;

    // Two candidates, none chosen: closing leaves the item as it was.
    auto item = itemWithPosters(2);
    whenModalOpens([&](QWidget*) {
        shown = true;
        EXPECT_EQ(panel.selected(), PosterPanelController::NotFound);
        panel.close();
    });
    panel.withParentWindow(&parent, item);
    EXPECT_TRUE(shown);
    ImageCache::shared().waitForIdle();
    QApplication::processEvents();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(item->getArtworkIndex(), -1);
    EXPECT_TRUE(item->getPoster().isNull());
    EXPECT_EQ(web.count("/original/1.jpg") + web.count("/original/2.jpg"), 0);
}

TEST_F(PosterPanelTest, QuickViewShowsOnePosterLargeUntilClosed) {
    PosterQuickViewController quick;
    QImage poster = QImage::fromData(posterBytes(7, QSize(400, 600), "PNG"));
    bool shown = false;
    whenModalOpens([&](QWidget* modal) {
        ASSERT_EQ(modal, &quick);
        shown = true;
        EXPECT_EQ(quick.ui->image->image().size(), QSize(400, 600));
        screenshot(&quick, "poster-quick-view");
        quick.close();
    });
    quick.withParentWindow(nullptr, poster);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(quick.isVisible());
}

}  // namespace
