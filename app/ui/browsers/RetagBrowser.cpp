#include "RetagBrowser.h"

#include "MDI_TvShow.h"

#include <QLabel>

RetagBrowser::RetagBrowser(QWidget* window, MovieBrowserView* view, StatusLine* statusLine, TagController* editor,
                           std::shared_ptr<MediaItemList> list, QObject* parent)
    : GridBrowser(window, view, statusLine, parent), m_editor(editor),
      m_controller(std::make_unique<RetagBrowserController>(this, std::move(list))) {
    if (m_editor) {
        m_editor->setWindow(window);
        m_editor->setMetadataDelegate(this);
    }
    bindGrid([this](const QStringList& paths) { m_controller->loadFiles(paths); },
             [this] {
                 const QList<int> rows = selectedIndexes();
                 m_controller->selectionChanged(rows.isEmpty() ? nullptr : m_controller->itemAt(rows.first()));
             });
}

RetagBrowser::~RetagBrowser() {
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
