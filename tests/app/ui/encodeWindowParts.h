// The encode browser in a main window, as the window tests build it: the browser over a
// list of its own in the first grid, the other grids hidden, no encoder (loaded items
// wait at status 3, no scan runs) and <home>/out as the destination folder. A fixture
// inherits it beside its own base, so that its tests name `list`, `window` and `browser`
// as their own; it calls `build` in SetUp (then adds what goes into the window), `show`,
// and `close` in TearDown.
#pragma once

#include "EncodeBrowser.h"
#include "FolderBookmark.h"
#include "MainWindow.h"
#include "MovieBrowserView.h"

#include <MDB_Defaults.h>
#include <MDB_SettingsKeys.h>

#include <QApplication>
#include <QDir>
#include <QSize>
#include <QString>

#include <memory>

namespace kelvane::uitest {

struct EncodeWindowParts {
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<EncodeBrowser> browser;

    void build(const QString& home) {
        qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
        QDir().mkpath(home + "/out");
        MDB_Defaults::setValue(MDB_SettingsKeys::DestinationPathBookmark, FolderBookmark::create(home + "/out"));
        window = std::make_unique<MainWindow>();
        browser = std::make_unique<EncodeBrowser>(window.get(), window->browser(0), window->statusLine(), list);
        window->browser(1)->hide();
        window->browser(2)->hide();
    }
    // Shows the window (at `size`, when given) and lets it settle.
    void show(QSize size = QSize()) {
        if (size.isValid()) window->resize(size);
        window->show();
        QApplication::processEvents();
    }
    void close() {
        browser.reset();
        window.reset();
        qunsetenv("KELVANE_LIBEXEC_DIR");
    }
};

}  // namespace kelvane::uitest
