/*
 * Makes the two sheets on demand and routes the editors' requests to them. A chooser request first
 * stores in m_answer how to reach the asking editor, then opens the chooser; the choice comes back
 * through artworkChosen, which calls m_answer. There is one m_answer, so a newer request replaces
 * the older one.
 */
#include "EditorSheets.h"

#include "EditorPage.h"
#include "MDI_TvShow.h"
#include "PosterPanelController.h"
#include "PosterQuickViewController.h"
#include "TagController.h"

EditorSheets::EditorSheets(QWidget* owner) : QObject(owner), m_owner(owner) {}

PosterPanelController* EditorSheets::posterPanel() {
    // The QPointer turns null if the panel is destroyed, and the next call then builds and
    // connects another. Connecting only here keeps a choice from being answered twice.
    if (!m_posterPanel) {
        m_posterPanel = new PosterPanelController(m_owner);
        connect(m_posterPanel, &PosterPanelController::artworkChosen, this, &EditorSheets::artworkChosen);
    }
    return m_posterPanel;
}

PosterQuickViewController* EditorSheets::quickView() {
    if (!m_quickView) m_quickView = new PosterQuickViewController(m_owner);
    return m_quickView;
}

namespace {
std::shared_ptr<MDI_Media> shownBy(const EditorPage& editor) { return editor.currentMovie(); }
std::shared_ptr<MDI_Media> shownBy(const TagController& editor) { return editor.curMovie(); }
}  // namespace

// The editor types name their item getter differently, which the shownBy overloads hide from this
// template.
template <class Editor>
void EditorSheets::bindEditor(Editor* editor) {
    QPointer<Editor> page(editor);
    connect(editor, &Editor::posterChooserRequested, this,
            [this, page](QWidget* window, std::shared_ptr<MDI_Media> item) {
                m_answer = [page](const std::shared_ptr<MDI_Media>& chosen, qint64 index) {
                    // The editor may be gone when the picture arrives, so the pointer is tested
                    // before it is dereferenced.
                    if (page && shownBy(*page) == chosen) page->posterChosen(index);
                };
                posterPanel()->withParentWindow(window ? window : m_owner.data(), item);
            },
            Qt::DirectConnection);
    connect(editor, &Editor::quickViewRequested, this,
            [this](QWidget* window, QImage image) { quickView()->withParentWindow(window, image); },
            Qt::DirectConnection);
}

void EditorSheets::bind(EditorPage* editor) { bindEditor(editor); }
void EditorSheets::bind(TagController* editor) { bindEditor(editor); }

void EditorSheets::artworkChosen(const std::shared_ptr<MDI_Media>& item, qint64 index, bool taken) {
    // The full-size poster arrives after the chooser has closed.
    if (taken && m_answer) m_answer(item, index);
}
