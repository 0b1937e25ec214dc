/*
 * Connects the grid, the status line and the panels to the controller that holds the cells and
 * runs the scans. Drops and commands go down to the controller; it calls back through the window
 * interface to ask questions, show progress and have the cells drawn again. The grid reads its
 * rows through count() and itemAt(), straight from the controller's cells. m_shown remembers what
 * was drawn last, and reloadCells() compares against it to choose between redrawing single rows
 * and reloading the whole model. A selection change sets the controller's current item and queues
 * a refresh of the information pane.
 */
#include "EncodeBrowser.h"

#include "DiscNoticePanel.h"
#include "EpisodePanel.h"
#include "ImageCache.h"
#include "MDB_Defaults.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "SearchPanel.h"

#include <QItemSelectionModel>
#include <QLabel>

#include <cstdlib>

// The grid's view of one cell.
struct EncodeBrowser::CellItem : MovieBrowserItem {
    // Shared ownership keeps the cell's data alive for the grid even after the controller has
    // dropped the cell, until this slot is refilled or removed.
    std::shared_ptr<EncodeCell> cell;
    QString imageTitle() const override { return cell->episodeName; }
    // Only a local file has a path; for a remote picture the path is empty and imageURL() carries
    // the address.
    QString imagePath() const override { return cell->url.isLocalFile() ? cell->url.toLocalFile() : QString(); }
    QUrl imageURL() const override { return cell->url; }
    quint64 imageVersion() const override { return cell->version; }
};

// The model gets this object as its source before m_controller exists. It is handed to the view
// only in the body, when count() and itemAt() have a controller to read from.
EncodeBrowser::EncodeBrowser(QWidget* window, MovieBrowserView* view, QLabel* statusLine,
                             std::shared_ptr<MediaItemList> list, QObject* parent)
    : QObject(parent), m_window(window), m_view(view), m_statusLine(statusLine),
      m_model(new MovieBrowserModel(this, this)),
      m_controller(std::make_unique<EncodeBrowserController>(this, std::move(list))) {
    if (m_view) {
        m_view->setBrowserModel(m_model);
        m_view->backgroundLayer().setDrawDropbox(true);
        connect(m_view, &MovieBrowserView::filesDropped, this,
                [this](const QStringList& paths) { m_controller->loadFilesInBackground(paths); });
        // Qt views replace their selection model when a model is set, so this connection has to
        // follow setBrowserModel.
        if (m_view->selectionModel())
            connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &EncodeBrowser::selectionChanged);
    }
}

EncodeBrowser::~EncodeBrowser() {
    // The controller was given this object as its window, so it goes first, while everything here
    // still exists. Left to the default order, m_items and m_savedStatus, declared after it, would
    // be destroyed before it.
    m_controller.reset();
}

EpisodePanel* EncodeBrowser::episodePanel() {
    if (!m_episodePanel) m_episodePanel = new EpisodePanel(m_window);
    return m_episodePanel;
}

SearchPanel* EncodeBrowser::searchPanel() {
    if (!m_searchPanel) m_searchPanel = new SearchPanel(m_window);
    return m_searchPanel;
}

int EncodeBrowser::count() const { return int(m_controller->cells().size()); }

int EncodeBrowser::statusAt(int index) const {
    // A row without an item gives NoStatus, so callers such as isEncoding() need no range check of
    // their own.
    auto item = m_controller->itemAt(index);
    return item ? item->status() : NoStatus;
}

QString EncodeBrowser::nameAt(int index) const {
    auto item = m_controller->itemAt(index);
    return item ? item->name() : QString();
}

QList<int> EncodeBrowser::selectedIndexes() const { return m_view ? m_view->selectedRows() : QList<int>{}; }


void EncodeBrowser::selectAll() {
    if (m_view) m_view->selectAll();
}

void EncodeBrowser::clearIndexes(const QList<int>& indexes) {
    refreshInformation(nullptr);
    // A current item that is not in the encode list stays current.
    if (auto cur = m_controller->curMovie(); cur && m_controller->movieList()->contains(cur)) m_controller->setCurMovie(nullptr);
    removeRows(indexes);
}

void EncodeBrowser::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    m_controller->loadFiles(paths, titles);
}

bool EncodeBrowser::isScanning() const { return m_controller->isScanning(); }
void EncodeBrowser::initiateScan() { m_controller->initiateScan(); }
void EncodeBrowser::stopScanning() { m_controller->stopScanning(); }
void EncodeBrowser::statusUpdate() {
    // A failed item that the pane shows is shown again, with its warning.
    if (auto cur = m_controller->curMovie(); cur && cur->status() == MDI_Media::Error && m_controller->movieList()->contains(cur))
        refreshInformation(cur);
    MainQueue::async(this, [this] { reloadCells(); });
}

void EncodeBrowser::refreshInformation(const std::shared_ptr<MDI_Media>& item) {
    // The lambda holds a shared pointer, so an item removed from the list in the meantime still
    // lives until the signal has been sent.
    MainQueue::async(this, [this, item] { emit informationRefresh(item, 0); });
}

void EncodeBrowser::selectionChanged() {
    const QList<int> rows = selectedIndexes();
    // An emptied selection leaves the current item as it was.
    if (rows.isEmpty()) {
        refreshInformation(nullptr);
        return;
    }
    // With several rows selected, the first one reported by the view supplies the current item.
    auto item = m_controller->itemAt(rows.first());
    m_controller->setCurMovie(item);
    if (!item) {
        refreshInformation(nullptr);
        return;
    }
    const QList<QUrl> backdrops = item->getMetadata().backdropFullsizeURLs();
    if (!backdrops.isEmpty()) {
        if (MDB_Defaults::boolValue(QStringLiteral("Backdrop Art"))) {
            // The remainder keeps the index in range: with 3 backdrops, a random value of 7 picks
            // index 1. The empty list was ruled out above, which also avoids a division by zero.
            const QUrl url = backdrops.at(int(random() % backdrops.size()));
            // The weak pointer lets the item be freed while its picture loads; the callback then
            // finds nothing to update.
            std::weak_ptr<MDI_TvShow> weak = item;
            ImageCache::shared().load(url, QSize(), this, [this, weak, url](const QImage& image) {
                auto shown = weak.lock();
                if (!shown || image.isNull()) return;
                shown->getMetadata().setBackdrop(image);
                shown->getMetadata().setBackdropURL(url);
                // The picture is kept in its item either way, but the pane is refreshed only if
                // the user has not moved on to another item.
                if (shown == m_controller->curMovie()) refreshInformation(shown);
            });
        } else {
            item->setBackdropFromBundle(QStringLiteral("NoArtworkBackground"));
        }
    }
    // The pane shows the item at once and does not wait for the backdrop, whose callback refreshes
    // it a second time.
    refreshInformation(item);
}

void EncodeBrowser::setHidden(bool hidden) {
    if (m_view) m_view->setHidden(hidden);
    if (hidden) {
        // Hiding gives the status line its own text back. When the browser is shown again, a scan
        // still at work is put back on the line below.
        showScanState(false, QString(), QString());
        return;
    }
    const QList<int> rows = selectedIndexes();
    refreshInformation(rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first()));
    if (m_controller->isScanning() && m_controller->workMovie())
        showScanState(true, m_controller->workMovie()->name(), m_controller->scanStatusText());
}

void EncodeBrowser::removeRows(const QList<int>& rows) {
    m_controller->removeIndexes(rows);
    // Removal draws at once.
    reloadCells();
    if (m_view) m_view->viewport()->update();
}

void EncodeBrowser::clearSelected() {
    refreshInformation(nullptr);
    m_controller->setCurMovie(nullptr);
    removeRows(selectedIndexes());
}

void EncodeBrowser::clearAll() {
    refreshInformation(nullptr);
    m_controller->setCurMovie(nullptr);
    // The rows are collected before any is removed, because count() follows the controller's
    // cells. Three cells give 0, 1, 2.
    QList<int> all;
    for (int i = 0; i < count(); ++i) all << i;
    removeRows(all);
}

const MovieBrowserItem* EncodeBrowser::itemAt(int index) const {
    const auto& cells = m_controller->cells();
    if (index < 0 || index >= cells.size()) return nullptr;
    // One slot per cell is kept and filled again on each call, so a row shows its present cell
    // even after a move. The returned pointer belongs to m_items: a later call can give the slot
    // another cell, or destroy it when the list has become shorter.
    if (m_items.size() != size_t(cells.size())) m_items.resize(size_t(cells.size()));
    auto& slot = m_items[size_t(index)];
    if (!slot) slot = std::make_unique<CellItem>();
    slot->cell = cells[index];
    return slot.get();
}

bool EncodeBrowser::moveItems(const QList<int>& rows, int destination) { return m_controller->moveItems(rows, destination); }

bool EncodeBrowser::askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) {
    EpisodePanel* panel = episodePanel();
    panel->setSeriesName(series);
    // The panel is kept between uses, so season and episode are set back to 1 each time.
    panel->setStartSeason(1);
    panel->setStartEpisode(1);
    panel->setTitles(titles);
    const bool done = panel->run();
    // Series and rows are written back even when run() returns false, so the caller must look at
    // the result before using them.
    series = panel->seriesName();
    rows = panel->panelArray();
    return done;
}

bool EncodeBrowser::askSearchName(const QString& name, qint64 season, qint64 episode, QString& newName) {
    SearchPanel* panel = searchPanel();
    panel->setSearchName(name, season, episode);
    // Clears the choice left from the panel's previous use. When the user skips, newName is left
    // untouched.
    panel->setSkipSearch(false);
    panel->run();
    if (panel->skipSearch()) return false;
    newName = panel->newName();
    return true;
}

void EncodeBrowser::showDvdNotice() {
    DiscNoticePanel notice(DiscNoticePanel::Kind::Dvd, m_window);
    notice.run();
}

void EncodeBrowser::showBlurayNotice() {
    DiscNoticePanel notice(DiscNoticePanel::Kind::Bluray, m_window);
    notice.run();
}

void EncodeBrowser::showScanState(bool shown, const QString& title, const QString& status) {
    if (!m_statusLine) return;
    // The status line's own text comes back when the chain ends.
    if (shown && !m_scanShown) m_savedStatus = m_statusLine->text();
    if (!shown && m_scanShown) m_statusLine->setText(m_savedStatus);
    m_scanShown = shown;
    if (shown) m_statusLine->setText(title + QStringLiteral(" — ") + status);
}

QVector<EncodeBrowser::Shown> EncodeBrowser::shownCells() const {
    QVector<Shown> shown;
    // The snapshot holds copies of what is drawn, so a later change to a cell can be told from it.
    const auto& cells = m_controller->cells();
    for (int i = 0; i < cells.size(); ++i)
        shown.append(Shown{cells[i].get(), statusAt(i), cells[i]->episodeName, cells[i]->url, cells[i]->version});
    return shown;
}

void EncodeBrowser::reloadCells() {
    const QVector<Shown> now = shownCells();
    // Cells are compared by address and order. From A, B, C, a new title for B redraws row 1 only,
    // while the order A, C, B takes the reload path.
    bool sameCells = now.size() == m_shown.size();
    for (int i = 0; sameCells && i < now.size(); ++i) sameCells = now[i].cell == m_shown[i].cell;
    if (sameCells && m_model->rowCount() == now.size()) {
        // Only the cells that show something new are drawn again.
        for (int i = 0; i < now.size(); ++i)
            if (!(now[i] == m_shown[i])) m_model->rowChanged(i);
    } else {
        // The selection stays with its items.
        QList<const EncodeCell*> selected;
        // The view's rows still belong to the previous drawing, so they are translated through
        // m_shown before the model is reloaded. With C selected in A, B, C and B removed, old row
        // 2 leads to C, which is selected again at row 1.
        for (int row : selectedIndexes())
            if (row < m_shown.size()) selected << m_shown[row].cell;
        // Without the blocker, restoring the selection would run selectionChanged(), which
        // refreshes the pane and may pick another random backdrop. The view misses these signals
        // too, hence the viewport update below.
        const QSignalBlocker quiet(m_view ? m_view->selectionModel() : nullptr);
        m_model->reload();
        if (m_view && m_view->selectionModel())
            for (int i = 0; i < now.size(); ++i)
                if (selected.contains(now[i].cell))
                    m_view->selectionModel()->select(m_model->index(i), QItemSelectionModel::Select);
        if (m_view) m_view->viewport()->update();
    }
    // Replaced last, because the selection above is looked up in the old snapshot.
    m_shown = now;
}

void EncodeBrowser::setDrawDropbox(bool draw) {
    if (!m_view) return;
    m_view->backgroundLayer().setDrawDropbox(draw);
    m_view->viewport()->update();
}
