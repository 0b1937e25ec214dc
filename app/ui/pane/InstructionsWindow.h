// The instructions window: how to use the application, with a check box for the
// setting "Hide Instructions". An ordinary window, brought to the front over the
// main window; made once and kept for the run. The introduction page of the pane shows
// the same setting beside it: each box stores it through `setHidden`, and both follow
// the notification it posts, so that neither shows a stale state.
#pragma once

#include <QWidget>

namespace Ui {
class InstructionsWindow;
}

class InstructionsWindow : public QWidget {
    Q_OBJECT
public:
    explicit InstructionsWindow(QWidget* parent = nullptr);
    ~InstructionsWindow() override;

    // Shows the window in front of `parent`'s window.
    void withParentWindow(QWidget* parent);

    // Stores "Hide Instructions" and posts `hiddenChanged` (main thread).
    static void setHidden(bool hide);
    static const QString hiddenChanged;

private:
    Ui::InstructionsWindow* ui;
};
