// Every window inside the available area of its screen, its frame included: the rule
// over a table of frames, then the application's main window and preferences sheet as
// a user opens them. The screens are Qt's offscreen one (800x600, no frames) in the
// suites' own run, and a framed 1280x900 screen with a second one beside it in the entry
// WindowPlacementFramedScreens (framedScreens.json).
#include "EncodeQueue.h"
#include "EncodeStatusView.h"
#include "FolderBookmark.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "SearchPanel.h"
#include "StatusLine.h"
#include "WindowPlacement.h"
#include "freshHome.h"
#include "uiTestSupport.h"

#include <MDB_Defaults.h>
#include <MDB_LookupListener.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using kelvane::uitest::FreshHome;
using kelvane::uitest::waitForExposed;
using kelvane::uitest::whenModalOpens;

QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

TEST(WindowPlacement, FitsTheFrameIntoTheAvailableArea) {
    const QRect screen(0, 0, 1280, 900);
    const QRect right(1280, 100, 1024, 768);  // a second screen, beside the first and lower
    const QMargins margins(1, 20, 1, 1);
    struct Case {
        const char* what;
        QRect frame, available, expected;
    };
    const Case cases[] = {
        {"inside", {100, 100, 800, 600}, screen, {100, 100, 800, 600}},
        {"exactly fitting", {0, 0, 1280, 900}, screen, {0, 0, 1280, 900}},
        {"wider than the screen by its frame", {0, 0, 1282, 721}, screen, {0, 0, 1280, 721}},
        {"larger than the screen, off its top left", {-50, -20, 1400, 1000}, screen, {0, 0, 1280, 900}},
        {"title bar above the screen", {190, -20, 900, 781}, screen, {190, 0, 900, 781}},
        {"off the left edge", {-30, 50, 400, 300}, screen, {0, 50, 400, 300}},
        {"off the right edge", {1000, 50, 400, 300}, screen, {880, 50, 400, 300}},
        {"off the bottom edge", {100, 800, 400, 300}, screen, {100, 600, 400, 300}},
        {"wholly off the screen", {3000, -2000, 400, 300}, screen, {880, 0, 400, 300}},
        {"second screen: off its bottom right", {2100, 700, 400, 300}, right, {1904, 568, 400, 300}},
        {"second screen: above its top", {1400, 50, 400, 300}, right, {1400, 100, 400, 300}},
        {"second screen: taller than it", {1300, 0, 600, 900}, right, {1300, 100, 600, 768}},
        {"second screen: on the first one", {200, 200, 400, 300}, right, {1280, 200, 400, 300}},
        {"an area less a top panel", {0, 0, 800, 600}, {0, 32, 1280, 836}, {0, 32, 800, 600}},
        {"no area: as it was", {-5, -5, 10, 10}, QRect(), {-5, -5, 10, 10}},
    };
    for (const Case& c : cases) {
        const WindowPlacement::Fit fit = WindowPlacement::fitted(c.frame, margins, c.available);
        EXPECT_EQ(fit.frame, c.expected) << c.what << ": " << rectText(fit.frame).toStdString();
        EXPECT_EQ(fit.client, c.expected.marginsRemoved(margins)) << c.what;
        if (!c.available.isEmpty()) {
            EXPECT_TRUE(c.available.contains(fit.frame)) << c.what;
        }
    }
}

class WindowPlacementOnScreen : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        WindowPlacement::install();
    }
    // The available area of the screen `window` lies on (the one under its middle).
    static QRect availableFor(const QWidget* window) {
        const QRect frame = window->frameGeometry();
        const QScreen* screen = QGuiApplication::screenAt(frame.center());
        if (!screen) screen = window->screen();
        return screen->availableGeometry();
    }
    // Inside the available area of its screen; a window that cannot shrink to the area
    // in one direction (its minimum size with the frame is larger) begins at its edge.
    static ::testing::AssertionResult insideItsScreen(const QWidget* window) {
        const QRect frame = window->frameGeometry(), available = availableFor(window);
        const bool across = frame.width() > available.width()
                                ? frame.left() == available.left() && window->width() == window->minimumWidth()
                                : frame.left() >= available.left() && frame.right() <= available.right();
        const bool down = frame.height() > available.height()
                              ? frame.top() == available.top() && window->height() == window->minimumHeight()
                              : frame.top() >= available.top() && frame.bottom() <= available.bottom();
        if (across && down) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << window->metaObject()->className() << " at " << rectText(frame).toStdString() << " (client "
               << rectText(window->geometry()).toStdString() << "), outside " << rectText(available).toStdString();
    }
    // `test` on every screen in turn, with the main window composed as main() does and
    // shown inside the screen's available area, a little off its edges.
    static void onEveryScreen(const std::function<void(QScreen*, MainWindow&, MainWindowWiring::Application&)>& test) {
        for (QScreen* screen : QGuiApplication::screens()) {
            SCOPED_TRACE(screen->name().toStdString() + " " + rectText(screen->availableGeometry()).toStdString());
            MainWindow window;
            const auto parts = MainWindowWiring::compose(window);
            window.setGeometry(screen->availableGeometry().adjusted(20, 40, -20, -20));
            window.show();
            ASSERT_TRUE(waitForExposed(&window));
            ASSERT_EQ(window.screen(), screen);
            test(screen, window, *parts);
        }
    }
    // A picture of `screen` with each window drawn where it lies and its frame outlined
    // in red, to look at.
    static void screenPicture(const QString& name, const QScreen* screen, const QList<QWidget*>& windows) {
        const QRect area = screen->geometry();
        QImage picture(area.size(), QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        QPainter painter(&picture);
        for (QWidget* window : windows) {
            const QRect frame = window->frameGeometry().translated(-area.topLeft());
            painter.fillRect(frame, Qt::black);
            painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
            painter.setPen(Qt::red);
            painter.drawRect(frame.adjusted(0, 0, -1, -1));
        }
        painter.end();
        QDir().mkpath(QStringLiteral(KELVANE_SCREENSHOT_DIR));
        const QString path =
            QStringLiteral(KELVANE_SCREENSHOT_DIR "/%1-%2x%3.png").arg(name).arg(area.width()).arg(area.height());
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

// The main window as main() makes it is wider than a small screen with its information
// pane, and the preferences sheet taller; each opens with its frame inside the screen,
// the sheet still centred over the window.
TEST_F(WindowPlacementOnScreen, TheMainWindowAndThePreferencesSheetOpenInsideTheScreen) {
    // A destination, so that the sheet opens without its alert.
    MDB_Defaults::setValue(QStringLiteral("Destination Path Bookmark"), FolderBookmark::create(home));
    MainWindow window;
    const auto parts = MainWindowWiring::compose(window);
    window.show();
    ASSERT_TRUE(waitForExposed(&window));
    EXPECT_TRUE(insideItsScreen(&window));

    bool opened = false;
    whenModalOpens([&](QWidget* sheet) {
        opened = true;
        EXPECT_TRUE(waitForExposed(sheet));
        EXPECT_TRUE(insideItsScreen(sheet));
        if (sheet->width() < availableFor(sheet).width()) {
            EXPECT_LE(std::abs(sheet->frameGeometry().center().x() - window.frameGeometry().center().x()), 1)
                << "the sheet at " << rectText(sheet->frameGeometry()).toStdString() << ", the window at "
                << rectText(window.frameGeometry()).toStdString();
        }
        screenPicture(QStringLiteral("window-placement-preferences"), window.screen(), {&window, sheet});
        sheet->close();
    });
    window.action(MainWindow::Command::Preferences)->trigger();
    EXPECT_TRUE(opened);
}

// On every screen (a 1024x768 one among them): ticking "Keep the source video" while
// Decomb is on shows a line under it and the sheet grows; it stays inside the screen,
// Reset and Close with it, and unticking gives the room back.
TEST_F(WindowPlacementOnScreen, ThePreferencesSheetThatGrowsStaysInsideTheScreenAndShrinksBack) {
    MDB_Defaults::setValue(QStringLiteral("Destination Path Bookmark"), FolderBookmark::create(home));
    MDB_Defaults::setValue(QStringLiteral("Decomb"), true);
    MDB_Defaults::setValue(QStringLiteral("Passthru Video"), false);
    onEveryScreen([&](QScreen* screen, MainWindow& window, MainWindowWiring::Application&) {
        const QRect available = screen->availableGeometry();
        bool opened = false;
        whenModalOpens([&](QWidget* sheet) {
            opened = true;
            EXPECT_TRUE(waitForExposed(sheet));
            auto* keep = sheet->findChild<QCheckBox*>(QStringLiteral("passthruVideo"));
            auto* note = sheet->findChild<QLabel*>(QStringLiteral("passthruNote"));
            ASSERT_TRUE(keep && note);
            const QSize opening = sheet->size();
            const auto buttonsInside = [&] {
                for (const char* name : {"resetButton", "closeButton"}) {
                    const auto* button = sheet->findChild<QPushButton*>(QLatin1String(name));
                    ASSERT_TRUE(button);
                    // Up and down: a screen narrower than the sheet's least width has it across.
                    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                    EXPECT_TRUE(onScreen.top() >= available.top() && onScreen.bottom() <= available.bottom())
                        << name << " at " << rectText(onScreen).toStdString();
                }
            };
            QTest::mouseClick(keep, Qt::LeftButton, {}, kelvane::uitest::checkBoxPoint(keep, false));
            ASSERT_TRUE(keep->isChecked());
            QApplication::processEvents();
            EXPECT_TRUE(note->isVisible());
            EXPECT_TRUE(insideItsScreen(sheet));
            buttonsInside();
            screenPicture(QStringLiteral("window-placement-preferences-keep-video"), screen, {&window, sheet});
            QTest::mouseClick(keep, Qt::LeftButton, {}, kelvane::uitest::checkBoxPoint(keep, false));
            QApplication::processEvents();
            EXPECT_FALSE(note->isVisible());
            EXPECT_EQ(sheet->size(), opening);
            EXPECT_TRUE(insideItsScreen(sheet));
            buttonsInside();
            sheet->close();
        });
        window.action(MainWindow::Command::Preferences)->trigger();
        EXPECT_TRUE(opened);
    });
}

// On every screen (a 1024x768 one among them): the encode status area shows under the
// browsers with an item of a long name; the main window needs no more than 1024 pixels
// across (the item's line and the status line are cut short with an ellipsis) and stays
// inside the screen. On a screen as wide as that it neither grows nor shrinks, then or
// when the area goes; on a narrower one it may grow to its least width with the area.
TEST_F(WindowPlacementOnScreen, TheMainWindowStaysInsideTheScreenWhileTheStatusAreaShowsALongItem) {
    const QString name = QStringLiteral(
        "The Extraordinarily Long-Winded Chronicles of Somewhere Far Away: The Complete Director's Cut "
        "Special Extended Edition - s12e34 - An Episode Whose Title Also Goes On And On");
    onEveryScreen([&](QScreen* screen, MainWindow& window, MainWindowWiring::Application& parts) {
        const QRect available = screen->availableGeometry();
        QApplication::processEvents();
        const QSize before = window.size();
        EncodeStatusView* area = parts.encodeQueue->statusArea();
        ASSERT_TRUE(area);

        // As the transcode driver starts the item.
        area->showFields(true);
        area->showItem(true);
        area->setThumbnail(QImage());
        area->setHDSD(QStringLiteral("HD"));
        area->setCount(QStringLiteral("[12 of 345]"));
        area->setTitle(name);
        area->setTime(QStringLiteral("(Starting...)"));
        area->setStatus(QStringLiteral("(Transcoding)"));
        area->setProgress(42.46);
        QApplication::processEvents();
        ASSERT_TRUE(area->isVisible());
        EXPECT_LE(window.minimumSizeHint().width(), 1024);
        EXPECT_LE(window.minimumWidth(), 1024);
        const bool wideScreen = available.width() >= 1024;
        if (wideScreen) {
            EXPECT_EQ(window.size(), before);
        }
        EXPECT_TRUE(insideItsScreen(&window));
        // Cut short on the screen only.
        EXPECT_EQ(area->title(), name);
        EXPECT_EQ(window.statusLine()->text(), QStringLiteral("Transcoding [12 of 345] \u2014 ") + name);
        screenPicture(QStringLiteral("window-placement-main-window-long-item"), screen, {&window});

        area->showFields(false);
        area->showItem(false);
        QApplication::processEvents();
        EXPECT_FALSE(area->isVisible());
        if (wideScreen) {
            EXPECT_EQ(window.size(), before);
        }
        EXPECT_TRUE(insideItsScreen(&window));
    });
}

// A dialog that centres itself over its window (the look-up's question, "Look-up
// Failed") is never put anywhere else on its way: every place the window system is given
// while it opens is the centred one, at its first opening as at every later one, so that
// no window manager can keep it at the screen's top left.
TEST_F(WindowPlacementOnScreen, ADialogThatCentresItselfIsGivenNoOtherPlaceOnItsWay) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(available.adjusted(120, 110, -120, -60));
    window.show();
    ASSERT_TRUE(waitForExposed(&window));
    SearchPanel panel(&window);
    panel.setSearchName(QStringLiteral("Kelvane Show"), 1, 1);
    panel.setFailure(
        MDB_LookupFailure{MDB_LookupFailure::Unreachable, "movie database", "http://127.0.0.1:9/3", "TMDb API Key"});
    // Where the panel is put while it shows.
    struct Places : QObject {
        QList<QPoint> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* widget = static_cast<QWidget*>(watched);
            if (event->type() == QEvent::Move && widget->isVisible()) seen << widget->geometry().topLeft();
            return false;
        }
    } places;
    panel.installEventFilter(&places);
    for (const char* opening : {"first", "second"}) {
        SCOPED_TRACE(opening);
        places.seen.clear();
        QRect shown;
        whenModalOpens([&](QWidget* modal) {
            EXPECT_TRUE(waitForExposed(modal));
            QApplication::processEvents();
            shown = modal->geometry();
            screenPicture(QStringLiteral("window-placement-look-up-failed-%1").arg(opening), modal->screen(),
                          {&window, modal});
            modal->close();
        });
        panel.run();
        const QPoint offset = shown.center() - window.geometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        for (const QPoint& at : std::as_const(places.seen))
            EXPECT_LE((at - shown.topLeft()).manhattanLength(), 4)
                << "put at " << at.x() << "," << at.y() << " on its way to " << rectText(shown).toStdString();
    }
}

// On every screen: a window put off its bottom right, or above its top, comes inside
// that screen; one inside stays where it was put.
TEST_F(WindowPlacementOnScreen, AWindowOffItsScreenComesInsideAndOneInsideStays) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        SCOPED_TRACE(screen->name().toStdString() + " " + rectText(available).toStdString());
        QDialog off, above, inside;
        const QSize size(300, 200);
        off.setGeometry(QRect(available.bottomRight() - QPoint(100, 50), size));
        above.setGeometry(QRect(QPoint(available.left() + 40, available.top() - 30), size));
        const QRect inPlace(available.topLeft() + QPoint(60, 70), size);
        inside.setGeometry(inPlace);
        for (QDialog* dialog : {&off, &above, &inside}) {
            dialog->show();
            ASSERT_TRUE(waitForExposed(dialog));
            EXPECT_TRUE(available.contains(dialog->frameGeometry()))
                << rectText(dialog->frameGeometry()).toStdString() << " (client "
                << rectText(dialog->geometry()).toStdString() << ")";
        }
        EXPECT_EQ(above.geometry().left(), available.left() + 40);
        EXPECT_EQ(above.frameGeometry().top(), available.top());
        EXPECT_EQ(inside.geometry(), inPlace);
        screenPicture(QStringLiteral("window-placement-screen%1").arg(QGuiApplication::screens().indexOf(screen)),
                      screen, {&off, &above, &inside});
    }
}

}  // namespace
