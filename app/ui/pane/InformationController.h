// The information pane: the right-hand part of the main window. It shows one page for
// the item selected in the active browser over a backdrop picture, with the item's
// extra tags listed below the pages.
//
// Pages: the metadata page (episode, season and series editors), the tag editor of the
// retag browser and the movie editor of the movies browser (attached by their owners
// with setTagController and setMoviesController), the presentation page, the
// introduction and the warnings. After each refreshView with tab 0 (encode), 1 (retag)
// or 2 (movies) exactly one page shows (none when that tab's page is not attached):
//  - no item: the introduction, over the opaque introduction backdrop;
//  - an item whose status is 0: the warnings page with the item's warning text;
//  - encode tab: the metadata editors below status 10, the presentation page from 10;
//  - retag and movies tabs: their editor.
// A valid item's warnings (a step that failed only in part, such as the move into
// iTunes) show in a line under the encode tab's page.
// Item backdrops are drawn at opacity 0.4: the item's own, "NoArtworkBackground"
// without one, "InvalidTitleBackground" for an item whose status is 0.
#pragma once

#include "InfoPage.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ExtraMetadataModel;
class IntroductionController;
class MDI_Media;
class MetadataController;
class PresentationController;
class QAbstractItemView;
class WarningsController;

namespace Ui {
class InformationController;
}

class InformationController : public QWidget {
    Q_OBJECT
public:
    enum Tab { EncodeTab = 0, RetagTab = 1, MoviesTab = 2 };
    // The pane keeps this width; the browsers beside it take what the window gains.
    static constexpr int paneWidth = 580;

    explicit InformationController(QWidget* parent = nullptr);
    ~InformationController() override;

    // Shows the first selected row of `view` (through `itemAt`, none when it has no item)
    // whenever the selection changes, for `tab`.
    void followSelection(QAbstractItemView* view, std::function<std::shared_ptr<MDI_Media>(int)> itemAt, int tab);

    void setWindow(QWidget* window);
    // Shows the page for `item` on `tab`. A change of tab (another browser) first stores
    // what is being typed in the page on show (endEditing), while that browser's
    // selection is still the page's item; a change of item within a tab leaves that to
    // the page's updateFields, for the item the page held.
    void refreshView(const std::shared_ptr<MDI_Media>& item, int tab);
    // Stores what is being typed in the page on show (InfoPage::endEditing): at Quit,
    // before its questions.
    void endEditing();

    // The pages that other browsers own; the pane shows and hides them like its own.
    void setTagController(InfoPage* page);
    void setMoviesController(InfoPage* page);

    MetadataController* metadataController() const { return m_metadata; }
    InfoPage* tagController() const { return m_tag; }
    InfoPage* iTunesMetadataController() const { return m_movies; }
    PresentationController* presentationController() const { return m_presentation; }
    IntroductionController* introductionController() const { return m_introduction; }
    WarningsController* warningsController() const { return m_warnings; }
    std::shared_ptr<MDI_Media> currentMovie() const { return curMovie; }
    // The page on show, or none.
    InfoPage* visiblePage() const;

    void AssignBackdrop(const MDI_Media& item);
    void assignBackdropFromResource(const QString& name);
    void assignBackdropFromImage(const QImage& image);
    void assignBackdropFromURL(const QUrl& url);
    double backdropOpacity() const { return m_opacity; }
    QImage backdropImage() const { return m_backdropImage; }

    ExtraMetadataModel* extraMetadata() const { return m_extra; }
    Ui::InformationController* ui;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addPage(InfoPage* page);
    void showPage(InfoPage* page, bool shown);
    void introductionEnding();
    void warningsEnding(bool clearPresentation);
    void pageEnding(InfoPage* page);
    void drawBackdrop();

    std::shared_ptr<MDI_Media> curMovie;
    int m_tab = EncodeTab;
    MetadataController* m_metadata;
    QPointer<InfoPage> m_tag;
    QPointer<InfoPage> m_movies;
    PresentationController* m_presentation;
    IntroductionController* m_introduction;
    WarningsController* m_warnings;
    ExtraMetadataModel* m_extra;
    QPointer<QWidget> m_window;
    QImage m_backdropImage;
    double m_opacity = 1.0;
};
