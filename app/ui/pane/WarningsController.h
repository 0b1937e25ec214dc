// The warnings page of the information pane: the text that tells the user why an item
// failed (the item's `warnings`), shown unchanged.
#pragma once

#include "InfoPage.h"

namespace Ui {
class WarningsController;
}

class WarningsController : public InfoPage {
    Q_OBJECT
public:
    explicit WarningsController(QWidget* parent = nullptr);
    ~WarningsController() override;
    void updateFields(const std::shared_ptr<MDI_Media>& item) override;
    QString text() const;
    Ui::WarningsController* ui;
};
