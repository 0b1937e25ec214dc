// The introduction page of the information pane, shown when no item is selected: how to
// start, and the check box for the instructions window at start-up (on exactly when
// "Hide Instructions" is off; changing it stores the setting at once, and a change made
// in the instructions window shows here at once).
#pragma once

#include "InfoPage.h"

namespace Ui {
class IntroductionController;
}

class IntroductionController : public InfoPage {
    Q_OBJECT
public:
    explicit IntroductionController(QWidget* parent = nullptr);
    ~IntroductionController() override;
    void updateFields(const std::shared_ptr<MDI_Media>&) override {}
    void onShowBtn();
    Ui::IntroductionController* ui;
};
