// The encode browser as the main window shows it: the grid of browser 0 over the encode
// list, the status line for the running scan or look-up, drops of files and folders,
// and the panels and notices that the chains ask for. The chains themselves are
// EncodeBrowserController's; this class only binds them to the windows.
//
// The grid follows the list: each cell's status icon comes from its item's status, and
// a change that leaves the cells in place (a status, a title, a picture) draws only the
// cells it touched; cells added, removed or moved keep the selection on the same items.
// The selection picks the item that the information pane shows: `informationRefresh`
// is emitted (from the main queue, after the change) with that item, or none, and tab 0;
// the main window binds it to the pane. Selecting an item whose metadata offers
// backdrops gives it one at random ("Backdrop Art"; read away from the main thread,
// the pane is refreshed again when it is there) or the "NoArtworkBackground" drawing.
#pragma once
#include "BrowserControl.h"
#include "EncodeBrowserController.h"
#include "MovieBrowserItem.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class MainWindow;
class MovieBrowserModel;
class MovieBrowserView;
class EpisodePanel;
class SearchPanel;
class QLabel;

class EncodeBrowser : public QObject, public BrowserControl, public MovieBrowserSource, public EncodeBrowserWindow {
    Q_OBJECT
public:
    // Binds to `view` (the grid) and `statusLine`; `list` defaults to the encode list.
    EncodeBrowser(QWidget* window, MovieBrowserView* view, QLabel* statusLine, std::shared_ptr<MediaItemList> list = {},
                  QObject* parent = nullptr);
    ~EncodeBrowser() override;
    EncodeBrowserController& controller() { return *m_controller; }
    // The panels, made on first use (tests drive them).
    EpisodePanel* episodePanel();
    SearchPanel* searchPanel();

    // BrowserControl
    int count() const override;
    int statusAt(int index) const override;
    QString nameAt(int index) const override;
    void selectAll() override;
    void clearIndexes(const QList<int>& indexes) override;
    void loadFiles(const QStringList& paths, const QList<qint64>& titles) override;
    bool isScanning() const override;
    void initiateScan() override;
    void stopScanning() override;
    void statusUpdate() override;

    // Queue commands of the main window.
    void clearSelected();
    void clearAll();
    bool isEncoding(int index) const { return statusAt(index) == 10; }
    // The main window switches between its browsers.
    void setHidden(bool hidden);

    // MovieBrowserSource
    const MovieBrowserItem* itemAt(int index) const override;
    bool moveItems(const QList<int>& rows, int destination) override;

    // EncodeBrowserWindow
    bool askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) override;
    bool askSearchName(const QString& name, qint64 season, qint64 episode, QString& newName) override;
    void showDvdNotice() override;
    void showBlurayNotice() override;
    void showScanState(bool shown, const QString& title, const QString& status) override;
    void reloadCells() override;
    QList<int> selectedIndexes() const override;
    void setDrawDropbox(bool draw) override;
    void scanStateChange() override { emit scanStateChanged(); }
    // No destination folder resolves: the preferences sheet, when one is bound.
    bool setPreferences() override { return preferencesSheet ? preferencesSheet() : false; }
    // Opens the preferences sheet and returns once it has closed (true when shown).
    std::function<bool()> preferencesSheet;

signals:
    void scanStateChanged();
    // Show `item` (none: the empty page) in the information pane, on tab `tab`.
    void informationRefresh(std::shared_ptr<MDI_Media> item, int tab);

private:
    struct CellItem;
    // What a cell showed when it was last drawn.
    struct Shown {
        const EncodeCell* cell = nullptr;
        int status = NoStatus;
        QString title;
        QUrl url;
        quint64 version = 0;
        bool operator==(const Shown&) const = default;
    };
    QVector<Shown> shownCells() const;
    void selectionChanged();
    void refreshInformation(const std::shared_ptr<MDI_Media>& item);
    void removeRows(const QList<int>& rows);
    QVector<Shown> m_shown;
    QPointer<QWidget> m_window;
    MovieBrowserView* m_view;
    QLabel* m_statusLine;
    MovieBrowserModel* m_model;
    std::unique_ptr<EncodeBrowserController> m_controller;
    mutable std::vector<std::unique_ptr<CellItem>> m_items;
    EpisodePanel* m_episodePanel = nullptr;
    SearchPanel* m_searchPanel = nullptr;
    QString m_savedStatus;
    bool m_scanShown = false;
};
