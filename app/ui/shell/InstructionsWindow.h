// The instructions window: how to use the application, with a check box for the
// setting "Hide Instructions". An ordinary window, brought to the front over the
// main window; made once and kept for the run.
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

private:
    Ui::InstructionsWindow* ui;
};
