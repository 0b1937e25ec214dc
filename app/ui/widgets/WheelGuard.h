// Keeps the mouse wheel from changing values the user is not looking at: the pop-ups,
// spin boxes and date fields below a widget take the wheel only while they have the
// focus, and a wheel turned over one of them no longer gives it the focus. Without the
// focus the wheel passes on to what holds the field (the scroll area of an editor
// scrolls), so scrolling through an editor never rewrites a tag.
//
// The information pane's pages guard themselves once, when they are first shown
// (InfoPage); fields added to a page later are not guarded. Main thread only.
#pragma once

#include <QObject>

class QWidget;

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards every pop-up, spin box and date field below `root` (a field once, however
    // often it is called); the guard lives as long as `root`.
    static void guard(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget* root);
};
