// The movies browser: the finished movies of the user's iTunes media folder in the
// main window's third grid. Every file whose name contains ".m4v" (any case) below
// the first folder of the iTunes folder ("iTunes Path Bookmark") whose name contains
// "Movies" is one cell, titled with its name tag and pictured with its own cover art.
//
// Listing: once per run, the first time the browser is shown, on a queue of one thread
// (a QThreadPool of its own): the walk, then the light tag read of each file (the
// first few as the walk finds them). Cells reach the main thread in batches and are
// appended to the grid in walking order, so the first cells show while the rest are
// read. The walk follows no symbolic link to
// a folder (so a link loop ends), skips hidden entries and folders it cannot read, and
// lists each file once (a second link or hard link to a listed file is left out). A
// file whose tags cannot be read is listed by its file name.
//
// Covers: read when a cell is first drawn, off the main thread, scaled to the cell and
// kept in a cache keyed by path and modification time; the most recently asked cells
// load first, and a request whose cell has scrolled away is dropped (asked again when
// it is drawn). Until its cover is there a cell shows the placeholder; a file without
// a cover shows the ticket (iTunesMetadataController::posterPlaceholder).
//
// Selecting a cell reads the file's tags, cover and tracks into a temporary movie item
// and shows it in the movie editor (iTunesMetadataController). Edits change that item
// only until the editor's Save writes them into the file (MoviesBrowserController::
// saveMovie); selecting another cell with unsaved edits asks first. No child process,
// no web look-up, no drag and drop.
//
// Nothing here throws. A missing or unresolvable bookmark, or no "Movies" folder, lists
// nothing. Destroying the controller stops the listing between two files and waits for
// the file being read.
#pragma once

#include "MovieBrowserItem.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class iTunesMetadataController;
class iTunesMovieCell;
class MainWindow;
class InformationController;
class MDI_Media;
class MDI_Movie;
class MovieBrowserView;
class QProgressBar;

class MoviesBrowserController : public QObject, public MovieBrowserSource {
    Q_OBJECT
public:
    // Binds to the grid `view`; `progress` (may be null) shows the listing's progress;
    // `editor` (may be null) shows the selected movie.
    MoviesBrowserController(MovieBrowserView* view, QProgressBar* progress = nullptr,
                            iTunesMetadataController* editor = nullptr, QObject* parent = nullptr);
    ~MoviesBrowserController() override;

    // ---- Finding the movie files (any thread) ----
    // The folder that "iTunes Path Bookmark" names, when it resolves.
    static std::optional<QString> iTunesFolder();
    // The first folder of `iTunesFolder`, in name order, whose name contains "Movies"
    // (case-sensitive); hidden entries are skipped.
    static std::optional<QString> moviesFolder(const QString& iTunesFolder);
    // Every file below `folder` whose name contains ".m4v" in any case, in walking
    // order, each once. Stops early (with what it found) when `cancel` becomes true.
    static QStringList scanMoviesFolder(const QString& folder, const std::atomic<bool>* cancel = nullptr);
    // The same, handing each file to `found` as the walk finds it.
    static void walkMoviesFolder(const QString& folder, const std::atomic<bool>* cancel,
                                 const std::function<void(const QString&)>& found);

    // ---- The browser ----
    // Hiding stops showing the progress; showing refreshes the editor with the
    // selection and starts the listing the first time.
    void setHidden(bool hidden);
    // Queues the listing unless it ran or runs already.
    void loadMovieList();
    bool isListing() const { return m_listing; }
    bool listed() const { return m_listed; }
    // Cells listed so far, in grid order.
    int count() const override;
    const MovieBrowserItem* itemAt(int index) const override;
    int statusAt(int) const override { return NoStatus; }
    bool moveItems(const QList<int>&, int) override { return false; }
    const iTunesMovieCell* cellAt(int index) const;
    QList<int> selectedIndexes() const;
    void selectAll();

    // ---- Covers (main thread) ----
    // The cover of the file at `path` with modification time `version`, scaled to the
    // size the cell draws it at; null while it loads (the load is requested); the
    // ticket when the file has none.
    QImage cover(const QString& path, quint64 version);
    bool coverKnown(const QString& path, quint64 version) const;
    // Covers read or being read.
    int coversPending() const { return int(m_coverQueue.size()) + m_coversRunning; }

    // ---- The selected movie ----
    // The temporary item of the selected file, or none.
    MDI_Movie* currentMovie() const { return m_current.get(); }
    // True when the current item holds edits that are not in its file yet.
    bool hasUnsavedEdits() const;
    // Writes the current item's tags, cover and track names and languages into its
    // file in place (the metadata library's crash-safe write). On success the cell
    // shows the new name and cover. False, with the file as it was, when the file
    // cannot be opened for modification or the write fails.
    bool saveCurrentMovie();
    // The whole write of one item into the file at its output path; `tracks` gives
    // each edited track's file track id, name and language code.
    struct TrackEdit {
        quint32 id = 0;
        QString name;
        QString language;
    };
    static bool saveMovie(MDI_Movie& movie, const QList<TrackEdit>& tracks);
    // The item of the file at `path`: its tags (and nothing else) as the file has them,
    // its cover, and one title made from the file's tracks (numbered 1). None when the
    // file does not open as an MP4 file.
    static std::unique_ptr<MDI_Movie> movieFromFile(const QString& path);

    // Asks whether to save the edits of the movie called `name` before another is
    // shown; true for Save. Replaceable (the default is a question box over the grid).
    std::function<bool(const QString& name)> askToSave;
    // Set when the information pane shows the movie editor: the pane gets the selected
    // movie (a file that cannot be read: an item in error whose warning says so) or
    // none, and picks the page; the editor is not refreshed directly.
    std::function<void(const std::shared_ptr<MDI_Media>&)> showInPane;

signals:
    // Cells were appended to the grid.
    void cellsAdded(int total);
    // The listing has ended (also when nothing was found).
    void listingFinished();
    // The selected movie changed (none for no selection).
    void currentMovieChanged(MDI_Movie* movie);
    // A save ended; `ok` false with the reason in `message`.
    void saved(bool ok, const QString& message);

private:
    struct Batch;
    void runListing(const QString& iTunes, const std::shared_ptr<std::atomic<bool>>& cancel);
    void appendCells(std::vector<std::unique_ptr<iTunesMovieCell>>& cells);
    void finishListing();
    void setProgress(int percent, bool determinate);
    void selectionChanged();
    void showMovie(int row);
    void refreshCell(int row);
    void pumpCovers();
    void coverLoaded(const QString& key, const QImage& image);
    bool rowVisible(int row) const;
    static QString coverKey(const QString& path, quint64 version);
    // The file tracks' names and languages as the item was read, to write only edits.
    QList<TrackEdit> trackEdits() const;

    QPointer<MovieBrowserView> m_view;
    class MoviesBrowserModel* m_model;
    QPointer<QProgressBar> m_progress;
    QPointer<iTunesMetadataController> m_editor;
    QThreadPool m_listQueue;
    QThreadPool m_coverQueue_pool;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_listing = false;
    bool m_listed = false;
    bool m_hidden = true;
    std::vector<std::unique_ptr<iTunesMovieCell>> m_cells;
    QHash<QString, int> m_rowOf;

    // Covers: cache, requests (most recent last), loads running.
    QCache<QString, QImage> m_covers;
    std::vector<QString> m_coverQueue;  // paths
    QSet<QString> m_coverRequested;     // keys queued or running
    int m_coversRunning = 0;
    bool m_pumpQueued = false;
    qreal m_coverScale = 1;
    QImage m_ticket;

    // What the editor shows: the editor holds on to it for the sheets.
    std::shared_ptr<MDI_Movie> m_current;
    void refreshEditor(int row);
    int m_currentRow = -1;
    QHash<quint32, QPair<QString, QString>> m_fileTracks;  // as read: id -> name, language
    bool m_changingSelection = false;
};

// Makes the movies browser of the main window's third grid, its progress bar and the
// movie editor, and shows the browser whenever segment 2 is chosen. The editor is the
// movie page of `pane`, or a window of its own without a pane. The controller is a
// child of `window`.
MoviesBrowserController* bindMoviesBrowser(MainWindow* window, InformationController* pane = nullptr);
