// The encode queue's status area as the drivers fill it, in the main window: the
// percentage beside the bar, and the status line saying what runs while the queue runs
// (under a browser's scan, over the line's own hint when the queue is idle).
#include "EncodeStatusView.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "scratchHome.h"
#include "uiTestSupport.h"
#include "ui_EncodeStatusView.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvane::uitest;

namespace {

TEST(EncodeStatusArea, ThePercentageAndTheStatusLineSayWhatRuns) {
    kelvane::test::ScratchHome scratch;
    MainWindow window;
    EncodeStatusView* area = MainWindowWiring::addStatusArea(window);
    window.browser(1)->hide();
    window.browser(2)->hide();
    window.resize(980, 704);
    window.show();
    QApplication::processEvents();
    StatusLine* line = window.statusLine();
    const QString hint = line->text();
    ASSERT_TRUE(hint.startsWith(QStringLiteral("Drop DVDs")));
    EXPECT_FALSE(area->isVisible());

    // As the transcode driver starts an item.
    area->showFields(true);
    area->showItem(true);
    area->setThumbnail(QImage());
    area->setHDSD(QStringLiteral("SD"));
    area->setCount(QStringLiteral("[1 of 2]"));
    area->setTitle(QStringLiteral("Alpha: Pilot - s02e05"));
    area->setProgress(0);
    area->setTime(QStringLiteral("(Starting...)"));
    area->setStatus(QStringLiteral("(Transcoding)"));
    area->setProgress(42.46);
    QApplication::processEvents();
    EXPECT_EQ(line->text().toStdString(), "Transcoding [1 of 2] \u2014 Alpha: Pilot - s02e05");
    EXPECT_EQ(area->percentage().toStdString(), "42.5%");
    QWidget* bar = area->ui->progressIndicator;
    QWidget* percent = area->ui->percentField;
    ASSERT_TRUE(percent->isVisible());
    EXPECT_GE(percent->x(), bar->x() + bar->width());   // beside the bar, at its right
    EXPECT_LT(percent->y(), bar->y() + bar->height());  // on the bar's line
    EXPECT_GT(percent->y() + percent->height(), bar->y());
    screenshot(&window, QStringLiteral("main-window-transcoding-status"));

    // The bar keeps its length whatever the percentage reads.
    const int length = bar->width();
    area->setProgress(100);
    QApplication::processEvents();
    EXPECT_EQ(area->percentage().toStdString(), "100.0%");
    EXPECT_EQ(bar->width(), length);

    // A scan shows over it and gives it back.
    line->setScanText(QStringLiteral("Beta \u2014 Scanning"));
    EXPECT_EQ(line->text().toStdString(), "Beta \u2014 Scanning");
    area->setStatus(QStringLiteral("(Paused)"));
    EXPECT_EQ(line->text().toStdString(), "Beta \u2014 Scanning");
    line->setScanText(QString());
    EXPECT_EQ(line->text().toStdString(), "Paused [1 of 2] \u2014 Alpha: Pilot - s02e05");

    // The muxing tool's steps, then the end of the run: the line's own hint.
    area->setStatus(QStringLiteral("(Muxing)"));
    EXPECT_EQ(line->text().toStdString(), "Muxing [1 of 2] \u2014 Alpha: Pilot - s02e05");
    area->showFields(false);
    area->showItem(false);
    EXPECT_EQ(line->text(), hint);
    EXPECT_FALSE(area->isVisible());
}

}  // namespace
