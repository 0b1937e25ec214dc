// The encode browser as the main window shows it: the grid of browser 0 over the encode
// list, the status line for the running scan or look-up, drops of files and folders,
// and the panels and notices that the chains ask for. The chains themselves are
// EncodeBrowserController's; this class only binds them to the windows.
//
// The grid, its cells and the status line are GridBrowser's, shared with the retag
// browser. The selection picks the item that the information pane shows: `informationRefresh`
// is emitted (from the main queue, after the change) with that item, or none, and tab 0;
// the main window binds it to the pane. Selecting an item whose metadata offers
// backdrops gives it one at random ("Backdrop Art"; read away from the main thread,
// the pane is refreshed again when it is there) or the "NoArtworkBackground" drawing.
// A source opened or dropped again while it is in the queue is queued again, and the
// status line says so.
#pragma once
#include "EncodeBrowserController.h"
#include "GridBrowser.h"

#include <functional>
#include <memory>

class EpisodePanel;

class EncodeBrowser : public GridBrowser, public EncodeBrowserWindow {
    Q_OBJECT
public:
    // Binds to `view` (the grid) and `statusLine`; `list` defaults to the encode list.
    EncodeBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine,
                  std::shared_ptr<MediaItemList> list = {}, QObject* parent = nullptr);
    ~EncodeBrowser() override;
    EncodeBrowserController& controller() { return *m_controller; }
    // The episode panel, made on first use (tests drive it).
    EpisodePanel* episodePanel();

    // BrowserControl
    void clearIndexes(const QList<int>& indexes) override;
    void statusUpdate() override;
    // Sources already in the queue are added again, and the status line says so.
    void loadFiles(const QStringList& paths, const QList<qint64>& titles) override;

    // Queue commands of the main window.
    void clearSelected();
    void clearAll();
    bool isEncoding(int index) const { return statusAt(index) == MDI_Media::Transcoding; }
    // The main window switches between its browsers.
    void setHidden(bool hidden);

    // EncodeBrowserWindow
    bool askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) override;
    void showDvdNotice() override;
    void showBlurayNotice() override;
    // A message box beside the window (not modal), one per folder.
    void showNoEpisodes(const QString& folder) override;
    // No destination folder resolves: the preferences sheet, when one is bound.
    bool setPreferences() override { return preferencesSheet ? preferencesSheet() : false; }
    // Opens the preferences sheet and returns once it has closed (true when shown).
    std::function<bool()> preferencesSheet;

signals:
    // Show `item` (none: the empty page) in the information pane, on tab `tab`.
    void informationRefresh(std::shared_ptr<MDI_Media> item, int tab);

protected:
    BrowserChain& chain() const override { return *m_controller; }

private:
    void selectionChanged();
    void refreshInformation(const std::shared_ptr<MDI_Media>& item);
    void removeRows(const QList<int>& rows);
    // Says on the status line which of `paths` (opened or dropped) are queued already.
    void tellQueuedAgain(const QStringList& paths);
    std::unique_ptr<EncodeBrowserController> m_controller;
    EpisodePanel* m_episodePanel = nullptr;
};
