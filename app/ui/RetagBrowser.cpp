/*
 * Ties the retag grid, the tag editor and the RetagBrowserController together. Dropped files and
 * selection changes go from the grid to the controller, whose results come back through
 * statusUpdate and refreshPane; the editor reports to this object as its metadata delegate.
 * bindRetagBrowser builds the editor's dock and keeps its visibility in step with the grid.
 */
#include "RetagBrowser.h"

#include "EditorSheets.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MovieBrowserView.h"
#include "ui_MainWindow.h"

#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>

RetagBrowser::RetagBrowser(QWidget* window, MovieBrowserView* view, QLabel* statusLine, TagController* editor,
                           std::shared_ptr<MediaItemList> list, QObject* parent)
    : GridBrowser(window, view, statusLine, parent), m_editor(editor),
      m_controller(std::make_unique<RetagBrowserController>(this, std::move(list))) {
    if (m_editor) {
        m_editor->setWindow(window);
        m_editor->setMetadataDelegate(this);
    }
    // The first callback takes the paths the grid receives, the second runs on a selection change.
    // Of several selected rows the first one counts, and an empty selection passes null.
    bindGrid([this](const QStringList& paths) { m_controller->loadFiles(paths); },
             [this] {
                 const QList<int> rows = selectedIndexes();
                 m_controller->selectionChanged(rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first()));
             });
}

RetagBrowser::~RetagBrowser() {
    // The delegate methods go straight to m_controller, so the editor has to let go of this object
    // before the controller is destroyed.
    if (m_editor) m_editor->setMetadataDelegate(nullptr);
    m_controller.reset();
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
    // Only an item in error is shown again here; for other statuses the pane keeps its content.
    if (current && current->status() == MDI_Media::Error) refreshPane(current);
}

bool RetagBrowser::moveItems(const QList<int>& rows, int destination) {
    return m_controller->moveItems(rows, destination);
}

// A set paneRefresh replaces the editor update altogether. With neither a callback nor an editor
// the call does nothing.
void RetagBrowser::refreshPane(const std::shared_ptr<MDI_TvShow>& item) {
    if (paneRefresh) return paneRefresh(item);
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
        // The event is only observed, so the grid still handles it itself.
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
    // The filter sees later changes only, so the starting state is copied here. isHidden also
    // gives the right answer before the window is on screen, when isVisible would still be false.
    dock->setVisible(!grid->isHidden());
    grid->installEventFilter(new FollowVisibility(dock, grid));
    // The tag editor's poster click and quick view open the poster chooser and viewer.
    (new EditorSheets(&window))->bind(editor);
    // The caller owns the browser and must keep it, as dropping the result destroys it and unhooks
    // the editor.
    return std::make_unique<RetagBrowser>(&window, grid, window.ui->statusView, editor);
}
