// What the retag browser's chains ask of its window beyond what every browser's chain
// asks (BrowserWindow): the information pane (the tag editor) shows an item again, or
// none. On the main thread.
#pragma once

#include "BrowserWindow.h"

#include <memory>

class MDI_TvShow;

class RetagBrowserWindow : public virtual BrowserWindow {
public:
    virtual void refreshPane(const std::shared_ptr<MDI_TvShow>& item) = 0;
};
