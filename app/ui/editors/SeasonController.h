// The season editor: the shared show tags of one season, and Update All over the ready
// items of the same series and season (see ShowEditorController).
#pragma once

#include "ShowEditorController.h"

class SeasonController : public ShowEditorController {
    Q_OBJECT
public:
    explicit SeasonController(QWidget* parent = nullptr) : ShowEditorController(Season, parent) {}
};
