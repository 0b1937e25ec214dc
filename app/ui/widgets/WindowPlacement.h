// Keeps every window of the application, its window-manager frame included, inside the
// available area of the screen it opens on (the screen less its panels), so that no
// title bar lies above the screen where it cannot be dragged and no window is wider
// than the screen.
//
// `fitted` is the rule: a frame larger than the area shrinks to it, and a frame that
// sticks out of an edge moves in, by as little as it takes; one that lies inside is
// left as it is. `install` applies it to every window and dialog of the application as
// it shows (main window, sheets, alerts, panels; not pop-up menus or tool tips), once
// more when the show is done (a dialog centres itself over its parent meanwhile), and
// again whenever a shown window is resized (a sheet that grows to show a line), on the
// screen under the middle of its frame (else the one holding most of it): where Qt and
// the window manager put a window (a sheet centred over its parent) is kept whenever it
// lies inside. A window that cannot shrink below its minimum size keeps its title bar
// at the area's top left.
//
// The frame's margins are the window system's: until the window manager has framed a
// window (on X11 only once it is mapped), the margins last seen on another window are
// taken, or none; the window is fitted again once its own are known. Maximized, full
// screen and minimized windows are the window manager's. Main thread only.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    struct Fit {
        QRect frame;   // the window with its frame, inside the area
        QRect client;  // the window without it
    };
    // `frame` with the window system's `margins` (between frame and client area) fitted
    // into `available`. An empty area changes nothing.
    static Fit fitted(const QRect& frame, const QMargins& margins, const QRect& available);

    // Places every top-level window of the application as it shows. Once the
    // application object exists; calling it again changes nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowPlacement(QObject* parent);
    // The window's frame margins as the window system knows them now (null before it has
    // framed the window).
    static QMargins knownMargins(const QWidget* window);
    // Fits the top-level `window` (being shown, or shown) with these frame margins; its
    // size alone when `sizeOnly`.
    static void place(QWidget* window, const QMargins& margins, bool sizeOnly = false);
};
