// The sheets that the editors ask for: the poster chooser and the poster quick view,
// each made on first use and kept. bind() connects an editor's request signals to them
// directly, so a sheet runs (modally) inside the editor's click. Once the chosen
// poster's full-size picture is there (read away from the main thread), the editor that
// asked gets posterChosen with its position, unless it shows another item by then; a
// poster that could not be read changes nothing. The quick view shows the editor's
// poster.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class EditorPage;
class MDI_Media;
class PosterPanelController;
class PosterQuickViewController;
class TagController;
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

    PosterPanelController* posterPanel();
    PosterQuickViewController* quickView();

private:
    template <class Editor>
    void bindEditor(Editor* editor);
    void artworkChosen(const std::shared_ptr<MDI_Media>& item, qint64 index, bool taken);

    QPointer<QWidget> m_owner;
    QPointer<PosterPanelController> m_posterPanel;
    QPointer<PosterQuickViewController> m_quickView;
    // The editor that asked for the chooser last, told of the item's new poster.
    std::function<void(const std::shared_ptr<MDI_Media>& item, qint64 index)> m_answer;
};
