/*
 * The grid browser stands between a chain, which owns cells and items, and the view that draws
 * them. Commands are passed on to chain(), while the model fetches rows through itemAt. In the
 * other direction the chain reports changes through reloadCells or the append pair, which compare
 * its cells with m_shown, the record of what was last drawn, to choose the smallest redraw. The
 * subclass must call bindGrid before cells are appended, since the model is made there and the
 * append path uses it without a check.
 */
#include "GridBrowser.h"

#include "MDI_TvShow.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "SearchPanel.h"
#include "StatusLine.h"

#include <QItemSelectionModel>

// The grid's view of one cell.
struct GridBrowser::CellItem : MovieBrowserItem {
    // Shared ownership keeps the cell alive for this row even after the chain has dropped it.
    std::shared_ptr<BrowserCell> cell;
    QString imageTitle() const override { return cell->episodeName; }
    // A web address gives an empty path here and is reachable only through imageURL.
    QString imagePath() const override { return cell->url.isLocalFile() ? cell->url.toLocalFile() : QString(); }
    QUrl imageURL() const override { return cell->url; }
    quint64 imageVersion() const override { return cell->version; }
};

GridBrowser::GridBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine, QObject* parent)
    : QObject(parent), m_window(window), m_view(view), m_statusLine(statusLine) {}

GridBrowser::~GridBrowser() = default;

void GridBrowser::bindGrid(std::function<void(const QStringList&)> dropped, std::function<void()> selectionChanged) {
    m_model = new MovieBrowserModel(this, this);
    if (!m_view) return;
    m_view->setBrowserModel(m_model);
    m_view->backgroundLayer().setDrawDropbox(true);
    connect(m_view, &MovieBrowserView::filesDropped, this, std::move(dropped));
    // Connected after the model is set, because a Qt view gets a new selection model with each
    // model; a connection made earlier would listen to the old one.
    if (m_view->selectionModel())
        connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, std::move(selectionChanged));
}

SearchPanel* GridBrowser::searchPanel() {
    if (!m_searchPanel) m_searchPanel = new SearchPanel(m_window);
    return m_searchPanel;
}

int GridBrowser::count() const { return int(chain().cells().size()); }

// An index that names no item gives NoStatus; the readers below answer false or an empty string in
// that case.
std::optional<MDI_Media::Status> GridBrowser::statusAt(int index) const {
    auto item = chain().itemAt(index);
    return item ? std::optional(MDI_Media::Status(item->status())) : NoStatus;
}

bool GridBrowser::hasWarningsAt(int index) const {
    auto item = chain().itemAt(index);
    return item && !item->warnings().isEmpty();
}

QString GridBrowser::nameAt(int index) const {
    auto item = chain().itemAt(index);
    return item ? item->name() : QString();
}

QString GridBrowser::outPathAt(int index) const {
    auto item = chain().itemAt(index);
    return item ? item->outPath() : QString();
}

bool GridBrowser::editedAt(int index) const {
    auto item = chain().itemAt(index);
    return item && item->editedByUser();
}

void GridBrowser::loadFiles(const QStringList& paths, const QList<qint64>& titles) { chain().loadFiles(paths, titles); }
bool GridBrowser::isScanning() const { return chain().isScanning(); }
void GridBrowser::initiateScan() { chain().initiateScan(); }
void GridBrowser::stopScanning() { chain().stopScanning(); }
void GridBrowser::shutdown() { chain().shutdown(); }
bool GridBrowser::moveItems(const QList<int>& rows, int destination) { return chain().moveItems(rows, destination); }

QList<int> GridBrowser::selectedIndexes() const { return m_view ? m_view->selectedRows() : QList<int>{}; }

void GridBrowser::selectAll() {
    if (m_view) m_view->selectAll();
}

// The returned object belongs to the row, not to the cell: the next call for the same row fills it
// with whatever cell stands there by then. When the number of cells shrinks, the slots past the
// end are destroyed, so a caller must not keep the pointer.
const MovieBrowserItem* GridBrowser::itemAt(int index) const {
    const auto& all = chain().cells();
    if (index < 0 || index >= all.size()) return nullptr;
    if (m_items.size() != size_t(all.size())) m_items.resize(size_t(all.size()));
    auto& slot = m_items[size_t(index)];
    if (!slot) slot = std::make_unique<CellItem>();
    slot->cell = all[index];
    return slot.get();
}

bool GridBrowser::askSearchName(const QString& name, qint64 season, qint64 episode, const MDB_LookupFailure& failure,
                                QString& newName) {
    SearchPanel* panel = searchPanel();
    panel->setSearchName(name, season, episode);
    panel->setFailure(failure);
    // The panel is reused, so a skip from an earlier run has to be cleared before this one.
    // `newName` is written only when the answer is true.
    panel->setSkipSearch(false);
    panel->run();
    if (panel->skipSearch()) return false;
    newName = panel->newName();
    return true;
}

// m_scanShown lets a browser that was hidden in the middle of a scan go on updating its text and
// finally clear it; a hidden one that showed nothing stays out.
void GridBrowser::showScanState(bool shown, const QString& title, const QString& status) {
    // The status line is shared with the other browsers: only while this one shows.
    if (!m_statusLine || (m_view && m_view->isHidden() && !m_scanShown)) return;
    // What the line said before comes back when the chain ends.
    m_scanShown = shown;
    m_statusLine->setScanText(shown ? title + QStringLiteral(" — ") + status : QString());
}

QVector<GridBrowser::Shown> GridBrowser::shownCells() const {
    QVector<Shown> shown;
    const auto& all = chain().cells();
    for (int i = 0; i < all.size(); ++i)
        shown.append(Shown{all[i].get(), statusAt(i), all[i]->episodeName, all[i]->url, all[i]->version});
    return shown;
}

void GridBrowser::reloadCells() {
    if (!m_model) return;
    const QVector<Shown> now = shownCells();
    // Cells are compared by address and order. With A, B, C shown and only B's status changed, the
    // first branch redraws row 1 alone; if A was removed, the addresses no longer line up and the
    // grid is reloaded.
    bool sameCells = now.size() == m_shown.size();
    for (int i = 0; sameCells && i < now.size(); ++i) sameCells = now[i].cell == m_shown[i].cell;
    if (sameCells && m_model->rowCount() == now.size()) {
        // Only the cells that show something new are drawn again.
        for (int i = 0; i < now.size(); ++i)
            if (!(now[i] == m_shown[i])) m_model->rowChanged(i);
    } else {
        // The selection stays with its items.
        QList<const BrowserCell*> selected;
        // The selected rows still count in the old layout, so they are looked up in m_shown before
        // the reload. The cells behind these pointers may be gone already: they are compared,
        // never dereferenced.
        for (int row : selectedIndexes())
            if (row < m_shown.size()) selected << m_shown[row].cell;
        // Losing and restoring the selection is kept from the handler given to bindGrid. The
        // view's own connection is silenced too, hence the explicit viewport update at the end.
        const QSignalBlocker quiet(m_view ? m_view->selectionModel() : nullptr);
        m_model->reload();
        if (m_view && m_view->selectionModel())
            for (int i = 0; i < now.size(); ++i)
                if (selected.contains(now[i].cell))
                    m_view->selectionModel()->select(m_model->index(i), QItemSelectionModel::Select);
        if (m_view) m_view->viewport()->update();
    }
    // Replaced last, as both branches need the old record.
    m_shown = now;
}

void GridBrowser::setDrawDropbox(bool draw) {
    if (!m_view) return;
    m_view->backgroundLayer().setDrawDropbox(draw);
    m_view->viewport()->update();
}

// Must run before the chain takes the new cells, because the chain's present size is compared with
// what is drawn; cellsAppended has to follow, to close the insertion begun here.
void GridBrowser::cellsAboutToBeAppended(int count) {
    // Rows are inserted only where the grid shows the cells as they are; else reloaded.
    m_appending = count > 0 && m_shown.size() == chain().cells().size() && m_model->rowCount() == m_shown.size();
    if (m_appending) m_model->beginAppendRows(count);
}

void GridBrowser::cellsAppended() {
    if (!m_appending) {
        reloadCells();
        return;
    }
    m_appending = false;
    m_model->endAppendRows();
    const auto& all = chain().cells();
    // Only the new rows are recorded: with 3 shown and 2 appended, i runs over 3 and 4. An older
    // row that changed meanwhile still differs from its record, so the next reloadCells draws it.
    for (qsizetype i = m_shown.size(); i < all.size(); ++i)
        m_shown.append(Shown{all[i].get(), statusAt(int(i)), all[i]->episodeName, all[i]->url, all[i]->version});
}
