// What the encode and retag browsers show alike: a grid of cells (MovieBrowserView) over
// their controller's cells and items, the shared status line for the running scan or
// look-up, the search-name panel, the drop box of an empty grid, and the main window's
// commands (BrowserControl) that read items, names and the selection.
//
// The grid follows the cells: each cell's status icon comes from its item's status; a
// change that leaves the cells in place (a status, a title, a picture) draws only the
// cells it touched; cells added, removed or moved keep the selection on the same items.
// A cell's picture is read from its address (a local file or a web address) by the
// image cache, away from the main thread. The status line (StatusLine) is shared by the
// browsers and the encode queue: a browser whose grid is hidden leaves it alone (but
// clears the scan it showed), and what the line said before comes back when the chain
// ends.
//
// The browser's chain (BrowserChain: list, cells, scan and look-up) answers the
// commands that both browsers share. A subclass gives its controller (`chain`) and calls
// `bindGrid` once that exists. Main thread only.
#pragma once

#include "BrowserChain.h"
#include "BrowserControl.h"
#include "BrowserWindow.h"
#include "MovieBrowserItem.h"

#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class MovieBrowserModel;
class MovieBrowserView;
class SearchPanel;
class StatusLine;

class GridBrowser : public QObject, public BrowserControl, public MovieBrowserSource, public virtual BrowserWindow {
    Q_OBJECT
public:
    GridBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine, QObject* parent = nullptr);
    ~GridBrowser() override;
    // The search-name panel, made on first use (tests drive it).
    SearchPanel* searchPanel();
    MovieBrowserView* view() const { return m_view; }

    // BrowserControl
    int count() const override;
    std::optional<MDI_Media::Status> statusAt(int index) const override;
    bool hasWarningsAt(int index) const override;
    QString nameAt(int index) const override;
    QString outPathAt(int index) const override;
    bool editedAt(int index) const override;
    QList<int> selectedIndexes() const override;
    void selectAll() override;
    void loadFiles(const QStringList& paths, const QList<qint64>& titles) override;
    bool isScanning() const override;
    void initiateScan() override;
    void stopScanning() override;
    void shutdown() override;

    // MovieBrowserSource
    const MovieBrowserItem* itemAt(int index) const override;
    bool moveItems(const QList<int>& rows, int destination) override;

    // BrowserWindow
    bool askSearchName(const QString& name, qint64 season, qint64 episode, const MDB_LookupFailure& failure,
                       QString& newName) override;
    void showScanState(bool shown, const QString& title, const QString& status) override;
    void reloadCells() override;
    void cellsAboutToBeAppended(int count) override;
    void cellsAppended() override;
    void setDrawDropbox(bool draw) override;
    void scanStateChange() override { emit scanStateChanged(); }

signals:
    void scanStateChanged();

protected:
    // The subclass's controller.
    virtual BrowserChain& chain() const = 0;
    // Binds the grid: its model, the drop box, drops (`dropped`) and selection changes
    // (`selectionChanged`).
    void bindGrid(std::function<void(const QStringList&)> dropped, std::function<void()> selectionChanged);

    QPointer<QWidget> m_window;
    MovieBrowserView* m_view;
    StatusLine* m_statusLine;
    MovieBrowserModel* m_model = nullptr;

private:
    struct CellItem;
    // What a cell showed when it was last drawn.
    struct Shown {
        const BrowserCell* cell = nullptr;
        std::optional<MDI_Media::Status> status = NoStatus;
        QString title;
        QUrl url;
        quint64 version = 0;
        bool operator==(const Shown&) const = default;
    };
    QVector<Shown> shownCells() const;
    QVector<Shown> m_shown;
    mutable std::vector<std::unique_ptr<CellItem>> m_items;
    SearchPanel* m_searchPanel = nullptr;
    bool m_scanShown = false;
    // Rows are being appended to the grid (between the two calls above).
    bool m_appending = false;
};
