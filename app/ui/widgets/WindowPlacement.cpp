#include "WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Set on a window shown before the window system knew its frame: it is fitted again
// once the frame is known.
constexpr const char* framePendingProperty = "kelvaneFramePending";

// The frame margins last seen on a framed window of this application.
QMargins lastMargins;

bool placeable(const QWidget* window) {
    if (!window->isWindow() || window->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    // Pop-up menus, tool tips and the like are Qt's to place.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Drawer && type != Qt::Tool)
        return false;
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// The screen under the middle of `frame`; else the one that holds most of it; else the
// one the window was given.
const QScreen* screenFor(const QWidget* window, const QRect& frame) {
    if (const QScreen* under = QGuiApplication::screenAt(frame.center())) return under;
    const QScreen* most = nullptr;
    qint64 mostArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > mostArea) {
            most = screen;
            mostArea = area;
        }
    }
    return most ? most : window->screen();
}

}  // namespace

WindowPlacement::WindowPlacement(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("windowPlacement"));
}

WindowPlacement::Fit WindowPlacement::fitted(const QRect& frame, const QMargins& margins, const QRect& available) {
    if (available.isEmpty()) return {frame, frame.marginsRemoved(margins)};
    QRect placed(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (placed.right() > available.right()) placed.moveRight(available.right());
    if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
    if (placed.left() < available.left()) placed.moveLeft(available.left());
    if (placed.top() < available.top()) placed.moveTop(available.top());
    return {placed, placed.marginsRemoved(margins)};
}

QMargins WindowPlacement::knownMargins(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void WindowPlacement::place(QWidget* window, const QMargins& margins, bool sizeOnly) {
    const QRect client = window->geometry();
    const QRect frame = client.marginsAdded(margins);
    const QScreen* screen = screenFor(window, frame);
    if (!screen) return;
    const Fit fit = fitted(frame, margins, screen->availableGeometry());
    if (fit.client == client || fit.client.isEmpty()) return;
    if (sizeOnly || fit.client.topLeft() == client.topLeft()) {
        if (fit.client.size() == client.size()) return;
        // Only smaller: where the window manager puts it stays its choice.
        window->resize(fit.client.size());
        return;
    }
    // A dialog that Qt has not been told where to go is centred over its parent at each
    // show: it still is, and fitted again.
    const bool moved = window->testAttribute(Qt::WA_Moved);
    window->setGeometry(fit.client);
    window->setAttribute(Qt::WA_Moved, moved);
}

void WindowPlacement::install() {
    static QPointer<WindowPlacement> placement;
    if (placement || !qApp) return;
    placement = new WindowPlacement(qApp);
    qApp->installEventFilter(placement);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowActivate)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !placeable(window)) return false;
    const QMargins own = knownMargins(window);
    if (!own.isNull()) lastMargins = own;
    if (type == QEvent::Show) {
        window->setProperty(framePendingProperty, own.isNull());
        // A dialog that centres itself over its parent as it shows is not moved before:
        // the window system would see it at that place first, and a window manager may
        // keep it there (the screen's top left). Its size is fitted now, its place after.
        const bool centresItself = qobject_cast<QDialog*>(window) && !window->testAttribute(Qt::WA_Moved);
        place(window, own.isNull() ? lastMargins : own, centresItself);
        // Once more when the show is done: a dialog centres itself over its parent after
        // this event, by its client area where its frame is what must fit.
        QTimer::singleShot(0, window, [window] {
            if (!window->isVisible() || !placeable(window)) return;
            const QMargins margins = knownMargins(window);
            place(window, margins.isNull() ? lastMargins : margins);
        });
        return false;
    }
    // Shown before its frame was known: fitted again once the window system tells it
    // (by the time the window is activated at the latest; a window manager that draws no
    // frame never does).
    if (window->property(framePendingProperty).toBool()) {
        if (own.isNull() && type != QEvent::WindowActivate) return false;
        window->setProperty(framePendingProperty, false);
        if (!own.isNull()) place(window, own);
        return false;
    }
    // A shown window that grows (a line appears in it) stays inside its screen too.
    if (type == QEvent::Resize && window->isVisible()) place(window, own);
    return false;
}
