#include "RetagBrowser.h"

#include "EditorSheets.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "SearchPanel.h"
#include "ui_MainWindow.h"

#include <QDockWidget>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollArea>

// The grid's view of one cell.
struct RetagBrowser::CellItem : MovieBrowserItem {
    std::shared_ptr<EncodeCell> cell;
    QString imageTitle() const override { return cell->episodeName; }
    QString imagePath() const override { return cell->url.isLocalFile() ? cell->url.toLocalFile() : cell->url.path(); }
    quint64 imageVersion() const override { return cell->version; }
};

RetagBrowser::RetagBrowser(QWidget* window, MovieBrowserView* view, QLabel* statusLine, TagController* editor,
                           std::shared_ptr<MediaItemList> list, QObject* parent)
    : QObject(parent), m_window(window), m_view(view), m_statusLine(statusLine), m_editor(editor),
      m_model(new MovieBrowserModel(this, this)),
      m_controller(std::make_unique<RetagBrowserController>(this, std::move(list))) {
    if (m_editor) {
        m_editor->setWindow(window);
        m_editor->setMetadataDelegate(this);
    }
    if (m_view) {
        m_view->setBrowserModel(m_model);
        m_view->backgroundLayer().setDrawDropbox(true);
        connect(m_view, &MovieBrowserView::filesDropped, this,
                [this](const QStringList& paths) { m_controller->loadFiles(paths); });
        if (m_view->selectionModel())
            connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                const QList<int> rows = selectedIndexes();
                m_controller->selectionChanged(rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first()));
            });
    }
}

RetagBrowser::~RetagBrowser() {
    if (m_editor) m_editor->setMetadataDelegate(nullptr);
    m_controller.reset();
}

SearchPanel* RetagBrowser::searchPanel() {
    if (!m_searchPanel) m_searchPanel = new SearchPanel(m_window);
    return m_searchPanel;
}

int RetagBrowser::count() const { return int(m_controller->cells().size()); }

int RetagBrowser::statusAt(int index) const {
    auto item = m_controller->itemAt(index);
    return item ? item->status() : NoStatus;
}

QString RetagBrowser::nameAt(int index) const {
    auto item = m_controller->itemAt(index);
    return item ? item->name() : QString();
}

QList<int> RetagBrowser::selectedIndexes() const { return m_view ? m_view->selectedRows() : QList<int>{}; }

void RetagBrowser::selectAll() {
    if (m_view) m_view->selectAll();
}

void RetagBrowser::clearIndexes(const QList<int>& indexes) { m_controller->removeIndexes(indexes); }

void RetagBrowser::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    m_controller->loadFiles(paths, titles);
}

bool RetagBrowser::isScanning() const { return m_controller->isScanning(); }
void RetagBrowser::initiateScan() { m_controller->initiateScan(); }
void RetagBrowser::stopScanning() { m_controller->stopScanning(); }

void RetagBrowser::statusUpdate() {
    reloadCells();
    // An item that failed shows its warning.
    const auto current = m_controller->curMovie();
    if (current && current->status() == MDI_Media::Error) refreshPane(current);
}

const MovieBrowserItem* RetagBrowser::itemAt(int index) const {
    const auto& cells = m_controller->cells();
    if (index < 0 || index >= cells.size()) return nullptr;
    if (m_items.size() != size_t(cells.size())) m_items.resize(size_t(cells.size()));
    auto& slot = m_items[size_t(index)];
    if (!slot) slot = std::make_unique<CellItem>();
    slot->cell = cells[index];
    return slot.get();
}

bool RetagBrowser::moveItems(const QList<int>& rows, int destination) { return m_controller->moveItems(rows, destination); }

bool RetagBrowser::askSearchName(const QString& name, qint64 season, qint64 episode, QString& newName) {
    SearchPanel* panel = searchPanel();
    panel->setSearchName(name, season, episode);
    panel->setSkipSearch(false);
    panel->run();
    if (panel->skipSearch()) return false;
    newName = panel->newName();
    return true;
}

void RetagBrowser::showScanState(bool shown, const QString& title, const QString& status) {
    // The status line is shared with the other browsers: only while this one shows.
    if (!m_statusLine || (m_view && m_view->isHidden() && !m_scanShown)) return;
    if (shown && !m_scanShown) m_savedStatus = m_statusLine->text();
    if (!shown && m_scanShown) m_statusLine->setText(m_savedStatus);
    m_scanShown = shown;
    if (shown) m_statusLine->setText(title + QStringLiteral(" — ") + status);
}

void RetagBrowser::reloadCells() {
    m_model->reload();
    if (m_view) m_view->viewport()->update();
}

void RetagBrowser::setDrawDropbox(bool draw) {
    if (!m_view) return;
    m_view->backgroundLayer().setDrawDropbox(draw);
    m_view->viewport()->update();
}

void RetagBrowser::refreshPane(const std::shared_ptr<MDI_TvShow>& item) {
    if (m_editor) m_editor->updateFields(item);
}

namespace {

// Shows the dock while the retag grid shows.
class FollowVisibility : public QObject {
public:
    FollowVisibility(QWidget* follower, QObject* parent) : QObject(parent), m_follower(follower) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Explicit showing and hiding, also before the window is on screen.
        if (m_follower && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            m_follower->setVisible(event->type() == QEvent::ShowToParent);
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_follower;
};

}  // namespace

std::unique_ptr<RetagBrowser> bindRetagBrowser(MainWindow& window) {
    auto* dock = new QDockWidget(QObject::tr("Tags"), &window);
    dock->setObjectName(QStringLiteral("tagDock"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    auto* scroll = new QScrollArea(dock);
    scroll->setWidgetResizable(true);
    auto* editor = new TagController(scroll);
    scroll->setWidget(editor);
    scroll->setMinimumWidth(editor->sizeHint().width() + 64);
    dock->setWidget(scroll);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    MovieBrowserView* grid = window.browser(1);
    dock->setVisible(!grid->isHidden());
    grid->installEventFilter(new FollowVisibility(dock, grid));
    // The tag editor's poster click and quick view open the poster chooser and viewer.
    (new EditorSheets(&window))->bind(editor);
    return std::make_unique<RetagBrowser>(&window, grid, window.ui->statusView, editor);
}
