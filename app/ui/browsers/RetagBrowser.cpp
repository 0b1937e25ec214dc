/*
 * Ties the grid's selection and its file drops to the controller, and hands the controller's item
 * on to the pane or the tag editor. A new selection reaches the controller only after the editor
 * has settled the edits of the item it shows; if that fails, the grid is put back on the old item.
 */
#include "RetagBrowser.h"

#include "MDI_TvShow.h"

#include <QItemSelectionModel>
#include <QLabel>

RetagBrowser::RetagBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine, TagController* editor,
                           std::shared_ptr<MediaItemList> list, QObject* parent)
    : GridBrowser(window, view, statusLine, parent), m_editor(editor),
      m_controller(std::make_unique<RetagBrowserController>(this, std::move(list))) {
    if (m_editor) {
        m_editor->setWindow(window);
        m_editor->setMetadataDelegate(this);
    }
    bindGrid([this](const QStringList& paths) { m_controller->loadFiles(paths); }, [this] { selectionChanged(); });
}

void RetagBrowser::selectionChanged() {
    if (m_changingSelection) return;
    const QList<int> rows = selectedIndexes();
    const std::shared_ptr<MDI_TvShow> chosen = rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first());
    const std::shared_ptr<MDI_TvShow> shown = m_controller->curMovie();
    // The question stands last in the condition, so it is asked only when the item really changes
    // and the editor still shows the controller's item. Of several selected rows only the first
    // counts.
    if (chosen != shown && m_editor && m_editor->curMovie() == shown && !m_editor->settleUnsavedEdits()) {
        // Cancelled, or the save failed: the item stays selected with its edits.
        int row = -1;
        for (int i = 0; i < count() && row < 0; ++i)
            if (m_controller->itemAt(i) == shown) row = i;
        // select() reports the change at once, so without the flag this method would run inside
        // itself and pass the controller the item it already has. When the item has left the list,
        // row stays -1 and the selection is left alone.
        m_changingSelection = true;
        if (row >= 0 && m_view && m_view->selectionModel())
            m_view->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
        m_changingSelection = false;
        return;
    }
    m_controller->selectionChanged(chosen);
}

RetagBrowser::~RetagBrowser() {
    // The editor can outlive this browser, and its delegate calls go through m_controller, so the
    // link is cut before the controller is destroyed.
    if (m_editor) m_editor->setMetadataDelegate(nullptr);
    m_controller.reset();
}

void RetagBrowser::clearIndexes(const QList<int>& indexes) { m_controller->removeIndexes(indexes); }

void RetagBrowser::statusUpdate() {
    reloadCells();
    // An item that failed shows its warning.
    const auto current = m_controller->curMovie();
    if (current && current->status() == MDI_Media::Error) refreshPane(current);
}

void RetagBrowser::refreshPane(const std::shared_ptr<MDI_TvShow>& item) {
    if (paneRefresh) return paneRefresh(item);
    if (m_editor) m_editor->updateFields(item);
}
