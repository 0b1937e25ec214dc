// The encode browser's grid as the user watches it: status icons follow the item
// statuses, a status change draws only its own cell, moving cells changes the order in
// which waiting items are scanned, clearing the queue brings the drop box back, the
// editors' notifications change cells and items, and the selection tells the
// information pane what to show.
#include "EncodeBrowser.h"
#include "FolderBookmark.h"
#include "ImageCache.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MovieBrowserCell.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "NotificationCenter.h"
#include "TestWebServer.h"
#include "posterTestSupport.h"
#include "testsupport.h"
#include "uiTestSupport.h"
#include "encodeWindowParts.h"
#include "eventLoop.h"
#include "scratchHome.h"

#include <MDB_Defaults.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvane::uitest;

namespace {

// Records the parts of a widget that are painted.
struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

class EncodeBrowserViewTest : public ::testing::Test, protected EncodeWindowParts {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    MovieBrowserView* grid() const { return window->browser(0); }
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        QDir().mkpath(home + "/tmp");
        MDB_Defaults::setValue("Temp Directory", home + "/tmp");
        MDB_Defaults::setValue("Skip Tagging", true);
        build(home);
        show(QSize(900, 600));
    }
    void TearDown() override {
        ImageCache::shared().waitForIdle();
        close();
    }
    // Loads these files (made empty) and waits until the grid shows them and their pictures.
    void load(const QStringList& relative) {
        QStringList paths;
        for (const QString& r : relative) {
            const QString file = home + "/" + r;
            QDir().mkpath(QFileInfo(file).path());
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            paths << file;
        }
        const int before = browser->count();
        browser->loadFiles(paths, {});
        kelvane::test::waitUntil([&] { return browser->count() == before + paths.size(); });
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        ImageCache::shared().waitForIdle();
        QApplication::processEvents();
    }
    QRect cell(int row) const { return grid()->visualRect(grid()->model()->index(row, 0)); }
    QRect iconRect(int row) const {
        const QRect c = cell(row);
        const QRectF local(QPointF(), QSizeF(c.size()));
        return MovieBrowserCell::flipped(MovieBrowserCell::iconFrame(local.size()), local)
            .translated(c.topLeft())
            .toRect();
    }
    void select(int row) {
        grid()->selectionModel()->select(grid()->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
};

TEST_F(EncodeBrowserViewTest, IconsFollowTheStatusAndAChangeDrawsOnlyItsCell) {
    const int statuses[] = {0, 3, 4, 8, 9, 10, 17, 20};
    QStringList files;
    for (int i = 0; i < 8; ++i) files << QStringLiteral("Icons s01e%1.mkv").arg(i + 1, 2, 10, QLatin1Char('0'));
    load(files);
    for (int i = 0; i < 8; ++i) list->at(i)->setStatus(MDI_Media::Status(statuses[i]));
    browser->statusUpdate();
    settle();
    screenshot(window.get(), "encode-browser-icons");
    const QImage withIcons = grid()->viewport()->grab().toImage();
    for (int i = 0; i < 8; ++i) list->at(i)->setStatus(MDI_Media::Ready);
    browser->statusUpdate();
    settle();
    const QImage none = grid()->viewport()->grab().toImage();
    for (int row = 0; row < 8; ++row) {
        const QRect icon = iconRect(row).intersected(none.rect());
        int differ = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x) differ += withIcons.pixel(x, y) != none.pixel(x, y);
        if (MovieBrowserCell::iconForStatus(statuses[row]) == MovieBrowserCell::NoIcon)
            EXPECT_EQ(differ, 0) << "status " << statuses[row];
        else
            EXPECT_GT(differ, 200) << "status " << statuses[row];
    }

    // One item fails: only its cell is drawn again, with all its icon covers (the icon
    // reaches past the cell's right edge; a scan icon going must leave nothing there).
    PaintRecorder recorder;
    grid()->viewport()->installEventFilter(&recorder);
    list->at(5)->setStatus(MDI_Media::Error);
    browser->statusUpdate();
    settle();
    grid()->viewport()->removeEventFilter(&recorder);
    ASSERT_FALSE(recorder.painted.isEmpty());
    const QRect drawn = MovieBrowserCell::paintedFrame(cell(5)).toAlignedRect();
    EXPECT_GT(drawn.right(), cell(5).right());
    EXPECT_TRUE(QRegion(drawn).contains(recorder.painted.boundingRect())) << recorder.painted.boundingRect().x();
    list->at(4)->setStatus(MDI_Media::Scanning);
    browser->statusUpdate();
    settle();
    for (const int row : {5, 4}) {
        recorder.painted = QRegion();
        grid()->viewport()->installEventFilter(&recorder);
        list->at(row)->setStatus(MDI_Media::Ready);  // 9: the icon goes (from error, from scanning)
        browser->statusUpdate();
        settle();
        grid()->viewport()->removeEventFilter(&recorder);
        EXPECT_EQ(recorder.painted.intersected(iconRect(row)),
                  QRegion(iconRect(row)).intersected(grid()->viewport()->rect()))
            << "row " << row;
    }
    // And a change that touches nothing draws nothing.
    recorder.painted = QRegion();
    grid()->viewport()->installEventFilter(&recorder);
    browser->statusUpdate();
    settle();
    grid()->viewport()->removeEventFilter(&recorder);
    EXPECT_TRUE(recorder.painted.isEmpty());
}

TEST_F(EncodeBrowserViewTest, MovingCellsChangesTheScanOrder) {
    load({"Order s01e01.mkv", "Order s01e02.mkv", "Order s01e03.mkv", "Order s01e04.mkv"});
    QList<const MDI_Media*> before;
    for (const auto& item : *list) before << item.get();
    // Cells 0 and 1 dropped before cell 3.
    ASSERT_TRUE(static_cast<MovieBrowserModel*>(grid()->model())->moveItems({0, 1}, 3));
    settle();
    EXPECT_EQ((QList<const MDI_Media*>{list->at(0).get(), list->at(1).get(), list->at(2).get(), list->at(3).get()}),
              (QList<const MDI_Media*>{before[2], before[0], before[1], before[3]}));
    QStringList titles;
    for (int i = 0; i < 4; ++i) titles << grid()->model()->index(i, 0).data().toString();
    EXPECT_EQ(browser->controller().cells()[0]->path, list->at(0)->inPath());
    EXPECT_EQ(browser->controller().cells()[3]->path, list->at(3)->inPath());

    // A stand-in transcoder notes which source it is asked to scan.
    const QString libexec = home + "/libexec";
    QDir().mkpath(libexec);
    const QString log = home + "/scans.log";
    QFile script(libexec + "/Kelvane_Zorv_Encoder");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(
                     "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -i ] && echo \"$2\" >> '%1'; shift; done\nexit 0\n")
                     .arg(log)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KELVANE_LIBEXEC_DIR", libexec.toUtf8());
    browser->initiateScan();
    auto waiting = [&] {
        for (const auto& item : *list)
            if (item->status() == MDI_Media::Queued || item->status() == MDI_Media::Scanning) return true;
        return browser->isScanning();
    };
    kelvane::test::waitUntil([&] { return !waiting(); });
    QFile scanned(log);
    ASSERT_TRUE(scanned.open(QIODevice::ReadOnly));
    QStringList order = QString::fromUtf8(scanned.readAll()).split('\n', Qt::SkipEmptyParts);
    QStringList expected;
    for (int i = 0; i < 4; ++i) expected << list->at(i)->inPath();
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(order.first().endsWith("Order s01e03.mkv"));
}

TEST_F(EncodeBrowserViewTest, ClearingTheQueueBringsTheDropBoxBack) {
    QSignalSpy pane(browser.get(), &EncodeBrowser::informationRefresh);
    load({"Clear s01e01.mkv", "Clear s01e02.mkv", "Clear s01e03.mkv"});
    EXPECT_FALSE(grid()->backgroundLayer().drawDropbox());
    select(1);
    const MDI_Media* kept = list->at(2).get();
    browser->clearSelected();
    settle();
    ASSERT_EQ(browser->count(), 2);
    EXPECT_EQ(list->at(1).get(), kept);
    EXPECT_EQ(browser->controller().curMovie(), nullptr);
    ASSERT_FALSE(pane.isEmpty());
    EXPECT_EQ(pane.last()[0].value<std::shared_ptr<MDI_Media>>(), nullptr);
    EXPECT_FALSE(grid()->backgroundLayer().drawDropbox());
    browser->clearAll();
    settle();
    EXPECT_EQ(browser->count(), 0);
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(grid()->backgroundLayer().drawDropbox());
    screenshot(window.get(), "encode-browser-cleared");
}

TEST_F(EncodeBrowserViewTest, EditorNotificationsChangeCellsAndItems) {
    TestWebServer web;
    web.set("/series.jpg", {200, posterBytes(4, QSize(200, 300), "JPEG"), TestWebServer::Kind::Normal});
    web.set("/broken.jpg", {200, "not a picture", TestWebServer::Kind::Normal});
    load({"Show/Season 1/Show s01e01.mkv", "Show/Season 1/Show s01e02.mkv", "Show/Season 2/Show s02e01.mkv",
          "Other s01e01.mkv"});
    ASSERT_EQ(list->size(), 4);
    // The folder's items come in path order.
    auto item = [&](int i) { return std::dynamic_pointer_cast<MDI_TvShow>(list->at(i)); };
    ASSERT_EQ(item(0)->series(), "Show");
    ASSERT_EQ(item(3)->series(), "Other");
    auto& center = NotificationCenter::defaultCenter();
    QObject editor;

    // The episode editor: a new poster and a new name for the selected item.
    select(3);
    const QString poster = home + "/own.png";
    QImage::fromData(posterBytes(8, QSize(200, 300), "PNG")).save(poster);
    center.post("metadataViewUpdate", &editor, {{"url", QUrl::fromLocalFile(poster)}});
    center.post("metadataNameUpdate", &editor, {{"name", "Renamed Episode"}});
    settle();
    EXPECT_EQ(browser->controller().cells()[3]->url, QUrl::fromLocalFile(poster));
    EXPECT_EQ(grid()->model()->index(3, 0).data().toString(), "Renamed Episode");

    // The season editor's update-all: season 1 of "Show" only.
    center.post("metadataSeriesUpdate", &editor,
                {{"name", "Show Renamed"}, {"url", web.url("/series.jpg")}, {"series", "Show"}, {"season", 1}});
    settle();
    EXPECT_EQ(item(0)->series(), "Show Renamed");
    EXPECT_EQ(item(1)->series(), "Show Renamed");
    EXPECT_EQ(item(2)->series(), "Show");
    EXPECT_EQ(item(3)->series(), "Other");
    EXPECT_EQ(browser->controller().cells()[0]->url, web.url("/series.jpg"));
    EXPECT_NE(browser->controller().cells()[2]->url, web.url("/series.jpg"));
    // The series editor's (-1): every season of the series; a broken picture shows the ticket.
    center.post("metadataSeriesUpdate", &editor,
                {{"name", "Show Again"}, {"url", web.url("/broken.jpg")}, {"series", "Show"}, {"season", -1}});
    // Without a series nothing matches.
    center.post("metadataSeriesUpdate", &editor, {{"name", "Nobody"}});
    settle();
    EXPECT_EQ(item(2)->series(), "Show Again");
    EXPECT_EQ(item(0)->series(), "Show Renamed");
    EXPECT_EQ(item(3)->series(), "Other");
    screenshot(window.get(), "encode-browser-notified");

    // Artwork for every item of a series, read away from the main thread.
    center.post("metadataSeriesViewUpdate", &editor,
                {{"url", web.url("/series.jpg")}, {"series", "Other"}, {"season", -1}});
    settle();
    ImageCache::shared().waitForIdle();
    EXPECT_EQ(item(3)->getPoster().size(), QSize(200, 300));
    EXPECT_TRUE(item(0)->getPoster().isNull());
}

TEST_F(EncodeBrowserViewTest, TheSelectionTellsTheInformationPane) {
    TestWebServer web;
    web.set("/backdrop.jpg", {200, posterBytes(2, QSize(320, 180), "JPEG"), TestWebServer::Kind::Normal});
    QSignalSpy pane(browser.get(), &EncodeBrowser::informationRefresh);
    load({"Pane s01e01.mkv", "Pane s01e02.mkv"});
    auto first = list->at(0);
    first->getMetadata().setBackdropFullsizeURLs({web.url("/backdrop.jpg")});
    MDB_Defaults::setValue("Backdrop Art", true);
    pane.clear();
    select(0);
    settle();
    ASSERT_GE(pane.size(), 1);
    EXPECT_EQ(pane[0][0].value<std::shared_ptr<MDI_Media>>(), first);
    EXPECT_EQ(pane[0][1].toInt(), 0);
    EXPECT_EQ(browser->controller().curMovie(), first);
    // The backdrop arrives later, and the pane shows the item again.
    EXPECT_EQ(first->getBackdrop().size(), QSize(320, 180));
    EXPECT_EQ(pane.last()[0].value<std::shared_ptr<MDI_Media>>(), first);

    // An emptied selection shows nothing but keeps the current item.
    pane.clear();
    grid()->clearSelection();
    settle();
    ASSERT_EQ(pane.size(), 1);
    EXPECT_EQ(pane[0][0].value<std::shared_ptr<MDI_Media>>(), nullptr);
    EXPECT_EQ(browser->controller().curMovie(), first);

    // The selected item fails: the pane shows it again at once.
    select(1);
    settle();
    pane.clear();
    list->at(1)->setStatus(MDI_Media::Error);
    browser->statusUpdate();
    settle();
    ASSERT_EQ(pane.size(), 1);
    EXPECT_EQ(pane[0][0].value<std::shared_ptr<MDI_Media>>(), list->at(1));
    EXPECT_FALSE(browser->isEncoding(1));
    // Showing the browser again shows its selected item.
    browser->setHidden(true);
    EXPECT_TRUE(grid()->isHidden());
    pane.clear();
    browser->setHidden(false);
    settle();
    EXPECT_FALSE(grid()->isHidden());
    ASSERT_EQ(pane.size(), 1);
    EXPECT_EQ(pane[0][0].value<std::shared_ptr<MDI_Media>>(), list->at(1));
    // Selections survive a reload that moves cells.
    EXPECT_EQ(browser->selectedIndexes(), QList<int>{1});
    load({"Pane s01e03.mkv"});
    EXPECT_EQ(browser->selectedIndexes(), QList<int>{1});
}

}  // namespace
