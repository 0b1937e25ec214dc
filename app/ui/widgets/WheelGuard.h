// Keeps the mouse wheel from changing values the user is not looking at: the pop-ups,
// spin boxes and date fields below a guarded widget take the wheel only while they have
// the focus, and a wheel turned over one of them no longer gives it the focus. Without
// the focus the wheel passes on to what holds the field (the scroll area of an editor
// scrolls), so scrolling through an editor never rewrites a tag. A tab bar below a
// guarded widget never takes the wheel: turned over the tabs, it scrolls the page that
// holds them instead of switching tabs under the pointer.
//
// The guard watches the application's events, so fields made after `guard` (the
// pop-ups a track table opens in its cells, pages filled later) are guarded as well.
// The information pane's pages guard themselves when they are first polished
// (InfoPage). Main thread only.
#pragma once

#include <QObject>

class QWidget;

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards every pop-up, spin box, date field and tab bar below `root`, now and
    // later, for as long as `root` lives. Calling it again changes nothing.
    static void guard(QWidget* root);
    // `widget` is below a guarded widget (or is one).
    static bool isGuarded(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent);
    static WheelGuard* instance();
    // A pop-up, spin box or date field: the wheel turned over it gives it no focus.
    static void keepWheelFocus(QWidget* field);
};
