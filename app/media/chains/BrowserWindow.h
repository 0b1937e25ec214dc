// What a browser's chain (BrowserChain) asks of its window, on the main thread: the
// search-name panel, the scan labels, the cells and the drop box of the grid. The
// encode and retag browsers' windows add their own panels to it
// (EncodeBrowserWindow, RetagBrowserWindow); the browsers in app/ui implement them and
// the tests fake them.
#pragma once

#include <QList>
#include <QString>

struct MDB_LookupFailure;

class BrowserWindow {
public:
    virtual ~BrowserWindow() = default;
    // The search-name panel, modal: false when the user skipped the look-up, else the
    // new name in `newName`. `failure` says why it is asked: nothing found (kind None),
    // or a look-up that could not ask the database.
    virtual bool askSearchName(const QString& name, qint64 season, qint64 episode, const MDB_LookupFailure& failure,
                               QString& newName) = 0;
    // A scan or look-up chain started or ended.
    virtual void scanStateChange() {}
    // The scan labels, progress and image: shown with these texts, or hidden.
    virtual void showScanState(bool shown, const QString& title, const QString& status) = 0;
    // The cells changed (added, moved, removed, new pictures or names) or the icons.
    virtual void reloadCells() = 0;
    // `count` cells are about to be appended at the end, and have been: the grid can
    // insert them without a reload (by default the cells are reloaded).
    virtual void cellsAboutToBeAppended(int count) { (void)count; }
    virtual void cellsAppended() { reloadCells(); }
    // The grid's selection, ascending.
    virtual QList<int> selectedIndexes() const { return {}; }
    virtual void setDrawDropbox(bool draw) = 0;
};
