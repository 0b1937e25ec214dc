// The movies browser as the main window shows it: the finished movies of the user's
// iTunes media folder in the main window's third grid (one cell per file, titled with
// its name tag and pictured with its own cover art), the listing's progress bar, and
// the movie editor for the selected cell. The files are MoviesBrowserController's
// (app/media: the folder walk, the listing, the covers, reading and saving the movie);
// this class binds them to the windows.
//
// The browser lists its folder each time it is shown: files put into the folder since
// appear, files that went are removed, and the cells that stayed keep their places and
// the selection. What it lists is said in a line (folderText: "Movies in <folder>",
// "No movies in <folder>", or why there is no folder to list), which the empty grid
// shows in its middle. Until its cover is there a
// cell shows the placeholder; a file without a cover shows the ticket
// (iTunesMetadataController::posterPlaceholder).
//
// Selecting a cell shows the file's movie in the movie editor (iTunesMetadataController).
// Edits change that item only until the editor's Save writes them into the file;
// selecting another cell, or quitting, with unsaved edits asks first (the browser is one
// of the windows' unsaved work, UnsavedWork). A save that fails
// says why and keeps the edits (and the selection, and the application open). The main
// window's genre pop-up narrows the grid to the movies of one genre (setGenre): the
// other cells are hidden, the rows stay. No child process, no web look-up, no drag and
// drop.
#pragma once

#include "MovieBrowserItem.h"
#include "MoviesBrowserController.h"
#include "UnsavedWork.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class iTunesMetadataController;
class iTunesMovieCell;
class MDI_Media;
class MovieBrowserView;
class QProgressBar;

class MoviesBrowser : public QObject, public MovieBrowserSource, public MoviesBrowserWindow {
    Q_OBJECT
public:
    // Binds to the grid `view`; `progress` (may be null) shows the listing's progress;
    // `editor` (may be null) shows the selected movie.
    MoviesBrowser(MovieBrowserView* view, QProgressBar* progress = nullptr, iTunesMetadataController* editor = nullptr,
                  QObject* parent = nullptr);
    ~MoviesBrowser() override;
    MoviesBrowserController& controller() { return *m_controller; }

    // Hiding stops showing the progress; showing refreshes the editor with the
    // selection and lists the folder again.
    void setHidden(bool hidden);
    bool isListing() const { return m_controller->isListing(); }
    bool listed() const { return m_controller->listed(); }
    // What the browser lists, in a line: its "Movies" folder with or without movies, or
    // why there is none.
    QString folderText() const;
    // Cells listed so far, in grid order.
    int count() const override;
    const MovieBrowserItem* itemAt(int index) const override;
    std::optional<MDI_Media::Status> statusAt(int) const override { return NoStatus; }
    bool moveItems(const QList<int>&, int) override { return false; }
    const iTunesMovieCell* cellAt(int index) const;
    QList<int> selectedIndexes() const;
    void selectAll();

    // ---- The genre pop-up ----
    // Shows only the movies whose genre tag is `genre` (any case); empty shows all. A
    // selected movie that is no longer shown is deselected (unsaved edits asked first).
    void setGenre(const QString& genre);
    QString genre() const { return m_genre; }
    // Whether the cell at `row` is shown under the chosen genre.
    bool isShown(int row) const;

    // ---- Covers ----
    // The cover of the file at `path` with modification time `version`, scaled to the
    // size the cell draws it at; null while it loads (the load is requested); the
    // ticket when the file has none.
    QImage cover(const QString& path, quint64 version);
    bool coverKnown(const QString& path, quint64 version) const { return m_controller->coverKnown(path, version); }
    int coversPending() const { return m_controller->coversPending(); }

    // ---- The selected movie ----
    MDI_Movie* currentMovie() const { return m_controller->currentMovie().get(); }
    // Edits not saved into the file yet, a field still being edited included.
    bool hasUnsavedEdits() const;
    // Writes the selected movie's edits into its file; false, with the reason shown,
    // when it fails (the file then is as it was).
    bool saveCurrentMovie();

    // Before the selected movie goes (another is shown, the application quits): its
    // unsaved edits are asked about and saved when the user says so. False when the
    // user cancelled, or when that save failed: the movie keeps its edits (and the
    // editor says why the save failed).
    bool settleUnsavedEdits();

    // Asks whether to save the edits of the movie called `name` before it goes: Save,
    // Don't Save (the edits go), or Cancel (the movie stays, with its edits).
    // Replaceable (the default is a question box over the grid).
    using SaveAnswer = UnsavedWork::Answer;
    std::function<SaveAnswer(const QString& name)> askToSave;
    // Set when the information pane shows the movie editor: the pane gets the selected
    // movie (a file that cannot be read: an item in error whose warning says so) or
    // none, and picks the page; the editor is not refreshed directly.
    std::function<void(const std::shared_ptr<MDI_Media>&)> showInPane;

    // MoviesBrowserWindow
    void entriesAboutToBeAppended(int first, int count) override;
    void entriesAppended() override;
    void entriesAboutToBeRemoved(int first, int count) override;
    void entriesRemoved(int first, int count) override;
    void foldersFound() override;
    void entryChanged(int row) override;
    void listingProgress(int percent, bool determinate) override;
    void listingFinished() override;
    bool entryVisible(int row) const override;
    void coverArrived(int row) override;

signals:
    // Cells were appended to the grid.
    void cellsAdded(int total);
    // The selected movie changed (none for no selection).
    void currentMovieChanged(MDI_Movie* movie);
    // A save ended; `ok` false with the reason in `message`.
    void saved(bool ok, const QString& message);
    // folderText() changed.
    void folderTextChanged(const QString& text);

private:
    void selectionChanged();
    void showMovie(int row);
    void refreshEditor(int row);
    // Tells the grid and the signal's receivers a new folderText().
    void updateFolderText();

    QPointer<MovieBrowserView> m_view;
    class MoviesBrowserModel* m_model;
    QPointer<QProgressBar> m_progress;
    QPointer<iTunesMetadataController> m_editor;
    std::unique_ptr<MoviesBrowserController> m_controller;
    bool m_hidden = true;
    std::vector<std::unique_ptr<iTunesMovieCell>> m_cells;
    qreal m_coverScale = 1;
    QImage m_ticket;
    bool m_changingSelection = false;
    // The selected movie's file went in the removal under way.
    bool m_currentGone = false;
    QString m_folderText;
    QString m_genre;
    void applyGenre(int row);
};
