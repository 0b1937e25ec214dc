// The sheets that the editors ask for: the poster chooser, the poster quick view and
// the search-results sheet, each made on first use and kept. bind() connects an
// editor's request signals to them directly, so a sheet runs (modally) inside the
// editor's click. Once the chosen
// poster's full-size picture is there (read away from the main thread), the editor that
// asked gets posterChosen with its position, unless it shows another item by then; a
// poster that could not be read changes nothing. The quick view shows the editor's
// poster. When the search-results sheet closes, the editor that asked gets
// searchFinished with the choice (SearchChoice: row, episode and the item's status while
// the sheet was open; the episode and tag editors have it looked up by their chain, the
// season and series editors do nothing more). The sheet's web pages open
// through the editor's openUrl where it has one. The sheet's new searches go through the
// search again of the chain whose items the editor shows (given with bind); an editor
// bound without a chain (the movie editor: its films are queued by no browser) uses the
// sheets' own search again, for its own items.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class BrowserChain;
class EditorPage;
class SearchAgain;
class MDI_Media;
class PosterPanelController;
class PosterQuickViewController;
class SearchResultsPanelController;
class TagController;
class iTunesMetadataController;
class QWidget;

class EditorSheets : public QObject {
    Q_OBJECT
public:
    // The sheets belong to `owner` (the main window).
    explicit EditorSheets(QWidget* owner);

    // The episode, season and series editors (with the encode browser's chain).
    void bind(EditorPage* editor, BrowserChain* chain = nullptr);
    // The tag editor of the retag browser (with its chain).
    void bind(TagController* editor, BrowserChain* chain = nullptr);
    // The movie editor of the movies browser.
    void bind(iTunesMetadataController* editor, BrowserChain* chain = nullptr);
    // The search again of editors bound without a chain.
    SearchAgain& ownSearch() { return *m_ownSearch; }

    PosterPanelController* posterPanel();
    PosterQuickViewController* quickView();
    SearchResultsPanelController* searchResults();

private:
    template <class Editor>
    void bindEditor(Editor* editor, BrowserChain* chain);
    void artworkChosen(const std::shared_ptr<MDI_Media>& item, qint64 index, bool taken);

    QPointer<QWidget> m_owner;
    QPointer<PosterPanelController> m_posterPanel;
    QPointer<PosterQuickViewController> m_quickView;
    QPointer<SearchResultsPanelController> m_searchResults;
    SearchAgain* const m_ownSearch;
    // The editor that asked for the chooser last, told of the item's new poster.
    std::function<void(const std::shared_ptr<MDI_Media>& item, qint64 index)> m_answer;
};
