// The sheets that the editors ask for: the poster chooser, the poster quick view and
// the search-results sheet, each made on first use and kept. bind() connects an
// editor's request signals to them directly, so a sheet runs (modally) inside the
// editor's click. Once the chosen
// poster's full-size picture is there (read away from the main thread), the editor that
// asked gets posterChosen with its position, unless it shows another item by then; a
// poster that could not be read changes nothing. The quick view shows the editor's
// poster. When the search-results sheet closes, the editor that asked gets
// searchFinished with the chosen row and episode (the episode and tag editors act on
// it; the season and series editors do nothing more). The sheet's web pages open
// through the editor's openUrl where it has one.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class EditorPage;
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

    // The episode, season and series editors.
    void bind(EditorPage* editor);
    // The tag editor of the retag browser.
    void bind(TagController* editor);
    // The movie editor of the movies browser.
    void bind(iTunesMetadataController* editor);

    PosterPanelController* posterPanel();
    PosterQuickViewController* quickView();
    SearchResultsPanelController* searchResults();

private:
    template <class Editor>
    void bindEditor(Editor* editor);
    void artworkChosen(const std::shared_ptr<MDI_Media>& item, qint64 index, bool taken);

    QPointer<QWidget> m_owner;
    QPointer<PosterPanelController> m_posterPanel;
    QPointer<PosterQuickViewController> m_quickView;
    QPointer<SearchResultsPanelController> m_searchResults;
    // The editor that asked for the chooser last, told of the item's new poster.
    std::function<void(const std::shared_ptr<MDI_Media>& item, qint64 index)> m_answer;
};
