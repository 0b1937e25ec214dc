// The series editor: the shared show tags of a whole series, and Update All over the
// ready items of the same series, every season (see ShowEditorController).
#pragma once

#include "ShowEditorController.h"

class SeriesController : public ShowEditorController {
    Q_OBJECT
public:
    explicit SeriesController(QWidget* parent = nullptr) : ShowEditorController(Series, parent) {}
};
