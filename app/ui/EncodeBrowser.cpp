#include "EncodeBrowser.h"

#include "DiscNoticePanel.h"
#include "EpisodePanel.h"
#include "MDI_TvShow.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "SearchPanel.h"

#include <QItemSelectionModel>
#include <QLabel>

// The grid's view of one cell.
struct EncodeBrowser::CellItem : MovieBrowserItem {
    std::shared_ptr<EncodeCell> cell;
    QString imageTitle() const override { return cell->episodeName; }
    QString imagePath() const override { return cell->url.isLocalFile() ? cell->url.toLocalFile() : cell->url.path(); }
    quint64 imageVersion() const override { return cell->version; }
};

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
        if (m_view->selectionModel())
            connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                const QList<int> rows = selectedIndexes();
                m_controller->setCurMovie(rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first()));
            });
    }
}

EncodeBrowser::~EncodeBrowser() {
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

void EncodeBrowser::clearIndexes(const QList<int>& indexes) { m_controller->removeIndexes(indexes); }

void EncodeBrowser::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    m_controller->loadFiles(paths, titles);
}

bool EncodeBrowser::isScanning() const { return m_controller->isScanning(); }
void EncodeBrowser::initiateScan() { m_controller->initiateScan(); }
void EncodeBrowser::stopScanning() { m_controller->stopScanning(); }
void EncodeBrowser::statusUpdate() { reloadCells(); }

const MovieBrowserItem* EncodeBrowser::itemAt(int index) const {
    const auto& cells = m_controller->cells();
    if (index < 0 || index >= cells.size()) return nullptr;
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
    panel->setStartSeason(1);
    panel->setStartEpisode(1);
    panel->setTitles(titles);
    const bool done = panel->run();
    series = panel->seriesName();
    rows = panel->panelArray();
    return done;
}

bool EncodeBrowser::askSearchName(const QString& name, qint64 season, qint64 episode, QString& newName) {
    SearchPanel* panel = searchPanel();
    panel->setSearchName(name, season, episode);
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

void EncodeBrowser::reloadCells() {
    m_model->reload();
    if (m_view) m_view->viewport()->update();
}

void EncodeBrowser::setDrawDropbox(bool draw) {
    if (!m_view) return;
    m_view->backgroundLayer().setDrawDropbox(draw);
    m_view->viewport()->update();
}
