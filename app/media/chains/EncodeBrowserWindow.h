// What the encode browser's chains ask of its window beyond what every browser's chain
// asks (BrowserWindow): the episode panel, the disc notices, the notice of a folder
// without episodes and, when no destination folder resolves, the preferences sheet.
// All on the main thread.
#pragma once

#include "BrowserWindow.h"

#include <QList>
#include <QString>

// One row of the episode panel.
struct EpisodeRow {
    bool include = true;
    qint64 titleID = 0;
    qint64 season = 1;
    qint64 episode = 1;
};

class EncodeBrowserWindow : public virtual BrowserWindow {
public:
    // The episode panel, modal. `series` comes back as the user left it; false when the
    // user cancelled (then nothing is added).
    virtual bool askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) = 0;
    // The disc notices, modal (each decides on its own "Hide ..." check box).
    virtual void showDvdNotice() = 0;
    virtual void showBlurayNotice() = 0;
    // A dropped or opened folder held no episode to queue (not modal: the walk goes on).
    virtual void showNoEpisodes(const QString& folder) { (void)folder; }
    // No destination folder resolves: let the user choose one; true when a sheet was shown.
    virtual bool setPreferences() { return false; }
};
