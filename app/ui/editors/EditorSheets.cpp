/*
 * Routes the editors' request signals to three sheets and carries each result back to the editor
 * that asked. One template does the wiring, and small overloads in the unnamed namespace cover
 * what differs between editor types. A chosen poster comes back later through artworkChosen and
 * the stored m_answer, while a search choice is delivered during the withParentWindow call by a
 * connection that lives only that long. Either reply is dropped once the editor is gone or shows
 * another item.
 */
#include "EditorSheets.h"

#include <QDesktopServices>
#include <QUrl>

#include "BrowserChain.h"
#include "EditorPage.h"
#include "MDI_TvShow.h"
#include "PosterPanelController.h"
#include "EpisodeController.h"
#include "PosterQuickViewController.h"
#include "SearchAgain.h"
#include "SearchResultsPanelController.h"
#include "TagController.h"
#include "iTunesMetadataController.h"

EditorSheets::EditorSheets(QWidget* owner) : QObject(owner), m_owner(owner), m_ownSearch(new SearchAgain(this)) {}

PosterPanelController* EditorSheets::posterPanel() {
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

SearchResultsPanelController* EditorSheets::searchResults() {
    if (!m_searchResults) m_searchResults = new SearchResultsPanelController(m_owner);
    return m_searchResults;
}

namespace {
std::shared_ptr<MDI_Media> shownBy(const EditorPage& editor) { return editor.currentMovie(); }
std::shared_ptr<MDI_Media> shownBy(const TagController& editor) { return editor.curMovie(); }
std::shared_ptr<MDI_Media> shownBy(const iTunesMetadataController& editor) { return editor.currentMovie(); }
// What an editor does once the search-results sheet has closed.
void searchAnswer(EditorPage& editor, const SearchChoice& choice) {
    if (auto* episodes = qobject_cast<EpisodeController*>(&editor)) episodes->searchFinished(choice);
}
void searchAnswer(TagController& editor, const SearchChoice& choice) { editor.searchFinished(choice); }
std::function<void(const QUrl&)> pageOpener(EditorPage& editor) { return editor.openUrl; }
std::function<void(const QUrl&)> pageOpener(TagController&) { return nullptr; }
void searchAnswer(iTunesMetadataController& editor, const SearchChoice&) { editor.searchFinished(); }
std::function<void(const QUrl&)> pageOpener(iTunesMetadataController&) { return nullptr; }
}  // namespace

template <class Editor>
void EditorSheets::bindEditor(Editor* editor, BrowserChain* chain) {
    QPointer<Editor> page(editor);
    QPointer<BrowserChain> own(chain);
    connect(
        editor, &Editor::posterChooserRequested, this,
        [this, page](QWidget* window, std::shared_ptr<MDI_Media> item) {
            // Set before the panel opens and replaced at each request, so only the latest asker is
            // answered. If the chooser ran for item A and the editor has since moved to B, A's
            // picture does not reach B.
            m_answer = [page](const std::shared_ptr<MDI_Media>& chosen, qint64 index) {
                if (page && shownBy(*page) == chosen) page->posterChosen(index);
            };
            posterPanel()->withParentWindow(window ? window : m_owner.data(), item);
        },
        Qt::DirectConnection);
    connect(
        editor, &Editor::quickViewRequested, this,
        [this](QWidget* window, QImage image) { quickView()->withParentWindow(window, image); }, Qt::DirectConnection);
    connect(
        editor, &Editor::searchRequested, this,
        [this, page, own, bound = chain != nullptr](QWidget* window, std::shared_ptr<MDI_Media> item,
                                                    bool replaceName) {
            SearchResultsPanelController* sheet = searchResults();
            auto opener = page ? pageOpener(*page) : nullptr;
            // Editors share one sheet, so the opener is set again at each request; otherwise pages
            // would open through the previous editor's function.
            sheet->openUrl = opener ? opener : [](const QUrl& url) { QDesktopServices::openUrl(url); };
            // The editor answers as the sheet closes, for the item it asked about,
            // while it still shows it.
            const QMetaObject::Connection answer = connect(
                sheet, &SearchResultsPanelController::searchFinished, this,
                [page, item](std::shared_ptr<MDI_Media> shown, const SearchChoice& choice) {
                    if (page && shown == item && shownBy(*page) == item) searchAnswer(*page, choice);
                },
                Qt::DirectConnection);
            // `bound` remembers whether a chain was given at all, which an empty QPointer cannot
            // tell later. Without a chain the sheets' own search is used; a chain destroyed since
            // then gives nullptr instead.
            SearchAgain* const search = !bound ? m_ownSearch : own ? &own->searchAgain() : nullptr;
            sheet->withParentWindow(window ? window : m_owner.data(), item, replaceName, search);
            // Without this, each request would leave another answer connected, and a second search
            // for the same item would be answered twice.
            disconnect(answer);
        },
        Qt::DirectConnection);
}

// The template's body is visible only in this file, so these calls instantiate it. A further
// editor type needs an overload here and its own shownBy, pageOpener and searchAnswer.
void EditorSheets::bind(EditorPage* editor, BrowserChain* chain) { bindEditor(editor, chain); }
void EditorSheets::bind(TagController* editor, BrowserChain* chain) { bindEditor(editor, chain); }
void EditorSheets::bind(iTunesMetadataController* editor, BrowserChain* chain) { bindEditor(editor, chain); }

void EditorSheets::artworkChosen(const std::shared_ptr<MDI_Media>& item, qint64 index, bool taken) {
    // The full-size poster arrives after the chooser has closed.
    if (taken && m_answer) m_answer(item, index);
}
