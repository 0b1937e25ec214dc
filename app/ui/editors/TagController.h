// The tag editor: the page that shows one retag item's iTunes tags, poster and a few
// facts, lets the user change them (each change goes into the item at once, through
// MDI_Media::setTag: a cleared field removes its tag), pick another search result, drop a new cover, reset the item to
// its file's own tags, and save the tags into the file. It talks back to the retag browser through its metadata
// delegate (TagViewDelegate).
//
// Texts shown are bounded (RetagBrowserController::maxTagLength); the release date is
// shown and stored as the UTC day ("YYYY-MM-DD").
//
// What the user changed in the item on show since it was shown or saved (a field still
// being typed included) is unsaved until Save writes it. The editor adds itself to the
// windows' unsaved work (UnsavedWork): at Quit, a change of browser, and before the
// retag browser shows another item (settleUnsavedEdits), it asks "Save the changes to
// “<name>” into its file?": Save writes them (a failed save keeps them, with the item's
// warning), Don't Save puts the item back as it was shown (its tags and the extra tags
// kept apart from them) and ends the look-up of a search result picked since, so that
// no late answer fills the item again; Cancel keeps them. A search result picked in the
// search-results sheet counts as an edit: the browser looks it up and its answer fills
// the item (the web's values over the file's). Without artwork the poster shows the
// image "MovieTicket" (an empty picture when the resource is missing). With no item
// shown every action does nothing. Main thread only.
#pragma once

#include "MDB_Metadata.h"
#include "MutableOrderedDictionary.h"
#include "TagFields.h"
#include "UnsavedWork.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MDI_Media;
class MDI_TvShow;
class QLineEdit;
struct SearchChoice;

namespace Ui {
class TagController;
}

// What the editor asks of the retag browser (the reset has a default that acts on the
// item directly).
class TagViewDelegate {
public:
    virtual ~TagViewDelegate() = default;
    virtual void tagViewUpdate(const QUrl&) {}
    // A search result picked for the item on show: its row and the chosen episode
    // ("series.sNNeNN"), to be looked up.
    virtual void tagSearchUpdate(quint64 row, const QString& episode) {
        (void)row;
        (void)episode;
    }
    // The item's pick is undone (its tags are back as they were shown): a look-up of it
    // still running ends, nothing of it arrives.
    virtual void tagSearchDropped(const std::shared_ptr<MDI_TvShow>& item) { (void)item; }
    virtual void initiateScan() {}
    // Writes the item's tags into its file through TagFileWriter, checked against the
    // file's stamp taken when the item's tags were read; false (status 0, warning) on
    // failure. Only the browser that read the item keeps that stamp: the default saves
    // nothing (false, the item untouched).
    virtual bool saveItem(const std::shared_ptr<MDI_TvShow>& item) {
        (void)item;
        return false;
    }
    // Back to the file's own tags, status 3, and a new scan and look-up.
    virtual void resetItem(const std::shared_ptr<MDI_TvShow>& item);
};

class TagController : public QWidget {
    Q_OBJECT
public:
    explicit TagController(QWidget* parent = nullptr);
    ~TagController() override;

    // The main window (sheets go over it, the resize button toggles its height).
    void setWindow(QWidget* window) { m_window = window; }
    // None: the defaults (no save; the reset straight on the item).
    void setMetadataDelegate(TagViewDelegate* delegate) { m_delegate = delegate ? delegate : &m_ownDelegate; }
    TagViewDelegate* metadataDelegate() const { return m_delegate; }
    // Shows the item, or clears the page for none.
    void updateFields(const std::shared_ptr<MDI_TvShow>& item);
    std::shared_ptr<MDI_TvShow> curMovie() const { return m_item; }
    // Stores every text field the user changed and has not finished editing (no Tab,
    // no Return yet); true when there was one.
    bool commitEditing();

    // Edits of the item on show not saved into its file yet, a field still being typed
    // included.
    bool hasUnsavedEdits() const;
    // Before the item on show goes: its unsaved edits are asked about (askToSave) and
    // saved or dropped. False when the user cancelled or the save failed: the item
    // keeps its edits.
    bool settleUnsavedEdits();
    // The question; replaceable (by default UnsavedWork's question over the window).
    std::function<UnsavedWork::Answer(const QString& name)> askToSave;

    // The search-results sheet's answer (see searchRequested): a chosen row goes to the
    // delegate (tagSearchUpdate) with the chosen episode; none sends nothing.
    void searchFinished(const SearchChoice& choice);

    // The placeholder poster, "MovieTicket", at the poster's size.
    static QPixmap movieTicket();

    Ui::TagController* ui;

    // The poster chooser's answer (see posterChooserRequested): the item has taken the
    // poster at `selected` (-1 none); the page shows it.
    void posterChosen(qint64 selected);

signals:
    // A click on the poster of an item with poster candidates: run the poster chooser
    // over `window` for the item, then call posterChosen.
    void posterChooserRequested(QWidget* window, std::shared_ptr<MDI_Media> item);
    // Show the poster in the poster viewer; without a handler a plain window shows it.
    void quickViewRequested(QWidget* window, QImage image);
    // Run the search-results sheet over `window` for the item (no name replacement),
    // then call searchFinished.
    void searchRequested(QWidget* window, std::shared_ptr<MDI_Media> item, bool replaceName);

public slots:
    void saveClicked();
    void resetClicked();
    void searchClicked();
    void quickViewClicked();
    void onTmdbBtn();
    void onResizeBtn();
    void onResizeApp();
    // A dropped image file becomes the cover art.
    void imageViewDrop(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storeText(QLineEdit* field);
    // The user is about to change the item on show: from now on it holds unsaved edits.
    void editing();
    // Saves the item on show through the delegate; true when it was written.
    bool save();
    void showPoster();
    void genreChanged(int index);
    void ratingChanged(int index);
    void mediaTypeChanged(int index);
    void contentRatingChanged(int index);
    void videoTypeChanged(int index);
    void releaseDateChanged();

    TagFields m_fields;
    std::shared_ptr<MDI_TvShow> m_item;
    TagViewDelegate m_ownDelegate;
    TagViewDelegate* m_delegate = &m_ownDelegate;
    QPointer<QWidget> m_window;
    bool m_updating = false;
    // The item's tags as shown or last saved: its metadata and the extra tags kept
    // apart from it.
    struct Shown {
        MDB_Metadata metadata;
        MutableOrderedDictionary<QString, QString> extras;
    };
    // Kept from the item's first unsaved edit on (none: no unsaved edit).
    std::optional<Shown> m_shown;
    std::optional<Shown> m_beforeEdits;
    // A search result was picked since: Don't Save ends its look-up.
    bool m_picked = false;
};
