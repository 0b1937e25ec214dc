/*
 * Acts on widgets as a user would and reads back what they paint, for tests that run on the GUI
 * thread with a QApplication alive. Wheel turns and file drops are sent straight to the widget and
 * handled before the call returns. Waiting, modal dialogs and pictures loaded elsewhere need the
 * event loop to turn. The functions share no state of their own.
 */
#include "uiTestSupport.h"

#include "ImageCache.h"
#include "MovieBrowserView.h"
#include "eventLoop.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSpontaneKeyEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWheelEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvane::uitest {

QPoint checkBoxPoint(QCheckBox* box, bool onLabel) {
    QStyleOptionButton option;
    option.initFrom(box);
    // initFrom() copies only general widget state, so the button's own fields are filled in by
    // hand.
    option.text = box->text();
    option.icon = box->icon();
    option.iconSize = box->iconSize();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    if (!onLabel) return indicator.center();
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    const QRect text = box->style()->itemTextRect(box->fontMetrics(), contents, Qt::AlignLeft | Qt::AlignVCenter,
                                                  box->isEnabled(), box->text());
    // Text wider than its box is clipped first, so the point stays within the contents.
    return text.intersected(contents).center();
}

bool turnWheel(QWidget* widget, int notches, std::optional<QPoint> at) {
    const QPointF local = at ? QPointF(*at) : QRectF(widget->rect()).center();
    bool taken = false;
    for (int i = 0; i < std::abs(notches); ++i) {
        // A notch is 120 units and a negative delta scrolls down: notches = -2 sends two events of
        // +120, and 0 sends none and returns false.
        QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, notches > 0 ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(widget, &event);
        // One accepted notch is enough, even if later ones are refused at the end of the range.
        taken = taken || event.isAccepted();
    }
    QApplication::processEvents();
    return taken;
}

QString screenshot(QWidget* widget, const QString& name) {
    QDir().mkpath(QStringLiteral(KELVANE_SCREENSHOT_DIR));
    const QString path = QStringLiteral(KELVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    return path;
}

bool waitForExposed(QWidget* widget) {
    return kelvane::test::waitUntil(
        [widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); },
        std::string("the window of a ") + widget->metaObject()->className() + " to be exposed");
}

// Call this before the code that runs exec(): the dialog's nested loop fires the timer. Each call
// answers one dialog.
void whenModalOpens(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // Stopped before answering, since the answer may itself run an event loop; deleted later
        // because this lambda belongs to the timer.
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

void dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPointF at(target->width() / 2, target->height() / 2);
    // The enter must come first, as Qt passes a drop to the widget that accepted the drag.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

int cellPixelsNear(MovieBrowserView* grid, int row, const QColor& colour) {
    // Drawing asks for the pictures; once they are read, their cells are drawn again.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // Grabbed only to make the cells paint; the image is discarded.
    grid->viewport()->grab();
    ImageCache::shared().waitForIdle();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, 0)).intersected(shot.rect());
    int near = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor got = shot.pixelColor(x, y);
            // The three differences are summed: against (40, 110, 140), (50, 120, 150) gives 30
            // and counts, (55, 125, 155) gives 45 and does not.
            near += std::abs(got.red() - colour.red()) + std::abs(got.green() - colour.green()) +
                        std::abs(got.blue() - colour.blue()) <
                    40;
        }
    return near;
}

}  // namespace kelvane::uitest
