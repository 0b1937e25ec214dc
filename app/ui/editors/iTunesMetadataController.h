// The movie editor: one item's iTunes metadata (name, descriptions, studio, sort name,
// content ID, cast and crew, release date, genre, rating, media kind, content rating,
// poster) and its encode settings (title, audio and subtitle tracks with language,
// inclusion and burn-in, the four filters, the HD and SD renditions with the SD
// device).
//
// Every change goes straight into the item and its metadata object: text fields when
// their editing ends, pop-ups, check boxes and the track tables at once. One table
// binds the text fields to their tags both ways (TagFields). A cleared text field
// removes its tag; a new name takes the sort name along unless the user set the sort
// name apart, and the sort-name field shows it. The genre pop-up offers the user's
// "Genre List". The track tables are the episode editor's (TrackTableModel).
//
// A finished file (setFinishedFile, the movies browser's items): the item is a file
// that exists already, so its encode settings are shown but not edited, its tracks'
// inclusion and burn-in are fixed, and its file name is not changed; the Save button
// asks (saveRequested) for the edits to be written into the file, and
// showSaveResult shows how that went. Unsaved edits are marked next to the button.
//
// The poster (a PosterImageView) shows the item's artwork, or the "MovieTicket" image
// (posterPlaceholder) when it has none; an image file dropped on it becomes the artwork
// and is announced as "metadataViewUpdate" with its address under "url". A click on it
// asks for the poster chooser (posterChooserRequested) when the item has poster
// candidates; the chooser's handler answers with posterChosen, and the chosen
// candidate's address is announced the same way. The View button asks for the poster
// quick view, the Search button for the search-results sheet (searchRequested, with
// the name replaced); the handlers are connected directly and run their sheets
// inside the click (EditorSheets). Without a handler the quick view is a plain window
// and the search does nothing. The resize button switches the main window between 704
// and 768 points of height and follows "cWINDOW_DID_RESIZE".
//
// Main thread only. Nothing here fails: actions without an item change nothing.
#pragma once

#include "TagFields.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class MDI_Media;
class Title;
class TrackTableModel;
struct VideoFields;

namespace Ui {
class iTunesMetadataController;
}

class iTunesMetadataController : public QWidget {
    Q_OBJECT
public:
    explicit iTunesMetadataController(QWidget* parent = nullptr);
    ~iTunesMetadataController() override;

    // The main window: parent of what the editor opens, and the window the resize
    // button changes.
    void setWindow(QWidget* window);
    void setFinishedFile(bool finished);
    bool finishedFile() const { return m_finished; }
    // Shows `item` (kept until the next call), or clears the page for none. An item
    // given by plain pointer cannot go to the sheets (poster chooser, search).
    void updateFields(MDI_Media* item);
    void updateFields(const std::shared_ptr<MDI_Media>& item);
    MDI_Media* currentItem() const { return m_item; }
    std::shared_ptr<MDI_Media> currentMovie() const { return m_shared; }

    // The poster chooser's answer (see posterChooserRequested): the item has taken the
    // candidate at `selected` (-1 none); the page shows it and announces it.
    void posterChosen(qint64 selected);
    // The search-results sheet has closed: the item may hold new tags and poster
    // candidates, so the page shows it again.
    void searchFinished();
    // The video line and the HD/SD controls for a title.
    void updateVideoFields(const Title& title);
    // Stores every text field the user changed and has not finished editing (no Tab,
    // no Return yet), so that its text is in the item before a save, a quit or another
    // item is decided on.
    void commitEditing();
    // A text field holds an edit not stored in the item yet.
    bool hasPendingEdits() const;
    // After a save: the message under the fields; a success clears the unsaved mark.
    void showSaveResult(bool ok, const QString& message);
    // Marks (or clears) the item as holding unsaved edits.
    void setUnsaved(bool unsaved);

    // The poster shown for an item without artwork: the "MovieTicket" image, or an
    // empty picture when the image is missing.
    static QImage posterPlaceholder();

    Ui::iTunesMetadataController* ui;

signals:
    // Something was written into the item.
    void edited();
    void saveRequested();
    // Run the poster chooser over `window` for the item, then call posterChosen.
    void posterChooserRequested(QWidget* window, std::shared_ptr<MDI_Media> item);
    // Show the image in the poster viewer over `window`.
    void quickViewRequested(QWidget* window, QImage image);
    // Run the search-results sheet over `window` for the item, with name replacement.
    void searchRequested(QWidget* window, std::shared_ptr<MDI_Media> item, bool replaceName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearFields();
    void showPoster();
    void textEdited(QWidget* field);
    void fileNameEdited();
    void genreChanged(int index);
    void ratingChanged(int index);
    void mediaTypeChanged(int index);
    void contentRatingChanged(int index);
    void titleChanged(int index);
    void makeHDSDChanged(bool on);
    void secondaryDeviceChanged(int index);
    void releaseDateChanged();
    void onResizeBtn();
    void onResizeApp();
    void onTmdbBtn();
    void quickViewClicked();
    void searchClicked();
    void imageViewMouseUp();
    void posterDropped(const QUrl& url);
    void showPosterRes();
    QWidget* sheetParent();
    void reloadTracks();
    VideoFields videoFields() const;
    std::shared_ptr<Title> chosenTitle() const;
    void changed();

    TagFields m_fields;
    TrackTableModel* m_audio = nullptr;
    TrackTableModel* m_subtitles = nullptr;
    MDI_Media* m_item = nullptr;
    std::shared_ptr<MDI_Media> m_shared;
    // Hands the poster well's clicks and drops to the editor.
    struct PosterWell;
    std::unique_ptr<PosterWell> m_posterWell;
    QPointer<QWidget> m_window;
    bool m_finished = false;
    bool m_updating = false;
    // The item's date tag is a year alone: the date field shows and writes a year.
    bool m_yearOnly = false;
};
