// The application's one rule for the mouse wheel, so that a wheel turned while the
// pointer only passes over a window changes nothing the user is not working in: a
// pop-up, spin box, date field or slider without the focus does not take the wheel,
// and a wheel turned over it no longer gives it the focus. The wheel passes on to what
// holds it (the scroll area around it scrolls; without one it goes nowhere). One with
// the focus takes the wheel as Qt has it, but for a pop-up in a table's cell (the
// editor a table opened there): that one takes the wheel and changes nothing, as its
// value changes by the wheel only in its open list, so that neither the cell nor the
// page under it moves.
// A tab bar never takes the wheel: turned over the tabs, it scrolls the page that holds
// them instead of switching tabs under the pointer.
//
// `install` puts the rule on the application's events once, so that every window,
// sheet and field made later (a table's cell editors, pages filled later) follows it
// with nothing to remember. Main thread only.
#pragma once

#include <QObject>

class QWidget;

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Once the application object exists; calling it again changes nothing.
    static void install();
    // A pop-up, spin box, date field or slider (not a scroll bar): what the rule keeps
    // from the wheel.
    static bool isValueField(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent);
};
