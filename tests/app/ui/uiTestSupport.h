// Helpers of the windows' tests: screenshots of what a test shows, waiting for a window
// to be exposed, and for a modal dialog that the code under test opens with exec().
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class MovieBrowserView;
class QCheckBox;
class QColor;
class QWidget;

namespace kelvane::uitest {

// Saves what `widget` shows as <build>/tests/app/ui/screenshots/<name>.png; returns the path.
QString screenshot(QWidget* widget, const QString& name);

// Waits until the window of `widget` (shown) is exposed on the screen: true then (a
// hang is a failure that names the window's class).
bool waitForExposed(QWidget* widget);

// Runs `answer` on the active modal widget as soon as one opens (checked from the event
// loop), so that a test can click in a dialog that the code under test runs with exec().
void whenModalOpens(std::function<void(QWidget*)> answer);

// Turns the mouse wheel `notches` steps down (up for a negative count) over `widget`
// at `at` (its middle when none), as the window system delivers it: the application
// gives the focus by the wheel and passes an event the widget does not take on to its
// parents. True when some widget took it.
bool turnWheel(QWidget* widget, int notches = 1, std::optional<QPoint> at = std::nullopt);

// Where a person clicks a check box, in its own coordinates: the middle of its box, or
// with `onLabel` the middle of its label's text (a wide box's own middle may lie past
// both, where a click toggles nothing).
QPoint checkBoxPoint(QCheckBox* box, bool onLabel = false);

// Drops these files on the middle of `target` (a grid's viewport) as a file manager
// does: a drag entering, then the drop.
void dropFiles(QWidget* target, const QStringList& paths);

// How many pixels of cell `row` of `grid` lie near `colour` (each channel within about
// 13), once the pictures the grid asked for have arrived: the cells read them away from
// the main thread, starting when they are first drawn.
int cellPixelsNear(MovieBrowserView* grid, int row, const QColor& colour);

}  // namespace kelvane::uitest
