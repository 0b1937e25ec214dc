// The movies browser's library side: the finished movies of the user's iTunes media
// folder, their covers and the movie being edited. Every file whose name contains
// ".m4v" (any case) below the first folder of the iTunes folder ("iTunes Path
// Bookmark") whose name contains "Movies" is one entry, named with its name tag. The
// window (MoviesBrowserWindow: the grid, its selection and the movie editor) shows the
// entries and asks for their covers and for the movie of the entry it selects.
//
// Listing: each time the window asks (it asks whenever it is shown), on a queue of one
// thread (a QThreadPool of its own): the walk, then the light tag read of each file
// (the first few as the walk finds them). Entries reach the main thread in batches and
// are appended in walking order, so the first cells show while the rest are read. A
// listing after the first reads only the files that came or changed since: new files
// are appended, files that went are removed after the walk, changed ones are read
// again; the entries that stayed, and the movie being edited, are left as they are
// (but for a movie whose file went: it goes with its entry). A request while a listing
// runs is answered by one more listing after it. The walk follows no symbolic link to
// a folder (so a link loop ends), skips hidden entries and folders it cannot read, and
// lists each file once (a second link or hard link to a listed file is left out). A
// file whose tags cannot be read is listed by its file name.
//
// Covers: read when the window first asks for one (as its cell is drawn), on a pool of
// two threads, scaled as the window says (`coverSize`, called on those threads) and kept
// in a cache bounded in bytes, keyed by path and modification time; the most recently
// asked load first, and a request whose cell has scrolled away is dropped (asked again
// when it is drawn). A file without a cover is remembered as such.
//
// The movie: the window's selection reads the file's tags, cover and tracks into a
// temporary item (TagFileReader); edits change that item only until `saveMovie` writes
// them through TagFileWriter, checked against the file's state when it was read.
//
// Nothing here throws. A missing or unresolvable bookmark, or no "Movies" folder, lists
// nothing (folders() says which). Destroying the controller stops the listing between two files and waits for
// the file being read and the covers being read. Main thread, but the finders.
#pragma once

#include "MDI_Movie.h"
#include "TagFileWriter.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One listed movie file.
struct MovieEntry {
    QString path;
    QString name;         // its name tag, or its file name without extension
    QString sortName;     // its sort-name tag, or the name
    QString genre;        // its genre tag ("Unknown" without one), empty when unreadable
    quint64 version = 1;  // the file's modification time in ms (the cover's version)
};

// What the library asks of the movies browser's window (main thread).
class MoviesBrowserWindow {
public:
    virtual ~MoviesBrowserWindow() = default;
    // `count` entries are appended at `first`, and have been.
    virtual void entriesAboutToBeAppended(int first, int count) = 0;
    virtual void entriesAppended() = 0;
    // `count` entries are removed at `first` (their files went), and have been.
    virtual void entriesAboutToBeRemoved(int first, int count) = 0;
    virtual void entriesRemoved(int first, int count) = 0;
    // The listing found its folders (folders()), or found them changed.
    virtual void foldersFound() = 0;
    // The entry at `row` changed (its name or version, after a save).
    virtual void entryChanged(int row) = 0;
    // The listing's progress (`determinate` false: not known yet), and its end.
    virtual void listingProgress(int percent, bool determinate) = 0;
    virtual void listingFinished() = 0;
    // Whether the entry's cell is in view: covers are read for those only.
    virtual bool entryVisible(int row) const = 0;
    // The cover of the entry at `row` arrived (or the file has none).
    virtual void coverArrived(int row) = 0;
};

class MoviesBrowserController : public QObject {
public:
    // `coverSize`: the size a cover of the given size is scaled to (any thread).
    MoviesBrowserController(MoviesBrowserWindow* window, std::function<QSize(QSize)> coverSize,
                            QObject* parent = nullptr);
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

    // ---- The list ----
    // Queues a listing (see above); while one runs, another follows it.
    void loadMovieList();
    bool isListing() const { return m_listing; }
    // A listing has ended.
    bool listed() const { return m_listed; }
    // The folders the last listing looked in: the iTunes folder (empty when none is
    // chosen or it does not resolve) and its "Movies" folder (empty when it has none).
    // `known` is false until the first listing has found them.
    struct Folders {
        QString iTunes;
        QString movies;
        bool known = false;
        bool operator==(const Folders&) const = default;
    };
    const Folders& folders() const { return m_folders; }
    int count() const { return int(m_entries.size()); }
    const MovieEntry* entryAt(int row) const;

    // ---- Covers ----
    // The cover of the file at `path` with modification time `version`, scaled: none
    // while it loads (the load is requested); a null image when the file has none.
    std::optional<QImage> cover(const QString& path, quint64 version);
    bool coverKnown(const QString& path, quint64 version) const;
    // Covers asked for or being read.
    int coversPending() const { return int(m_coverQueue.size()) + m_coversRunning; }
    // The cells in view changed: requests of cells that scrolled away give way.
    void visibleChanged() { schedulePump(); }

    // ---- The movie being edited ----
    // Reads the movie of the entry at `row` (none: no movie); false when the file does
    // not open as an MP4 file (then there is no movie).
    bool loadMovie(int row);
    const std::shared_ptr<MDI_Movie>& currentMovie() const { return m_current; }
    int currentRow() const { return m_currentRow; }
    // True when the movie holds edits that are not in its file yet.
    bool hasUnsavedEdits() const;
    // Writes the movie's tags, cover and edited tracks' names and languages into its
    // file (TagFileWriter). None on success (the entry then shows the new name and
    // cover), else why the file was not changed.
    std::optional<QString> saveMovie();

private:
    struct Batch;
    // The files listed now and their versions, for a listing to tell what changed.
    using Known = QHash<QString, quint64>;
    void runListing(const QString& iTunes, const Known& known, const std::shared_ptr<std::atomic<bool>>& cancel);
    void appendEntries(std::vector<MovieEntry>& entries);
    void setFolders(const Folders& folders);
    void finishListing(std::vector<MovieEntry>& changed, const QStringList& gone);
    void removeEntries(int first, int count);
    void schedulePump();
    void pumpCovers();
    void coverLoaded(const QString& key, const QImage& image);
    void refreshEntry(int row);
    static QString coverKey(const QString& path, quint64 version);
    // The tracks whose name or language differ from the file's.
    QList<TagFileWriter::TrackEdit> trackEdits() const;

    MoviesBrowserWindow* m_window;
    std::function<QSize(QSize)> m_coverSize;
    QThreadPool m_listQueue;
    QThreadPool m_coverPool;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_listing = false;
    bool m_listed = false;
    bool m_listAgain = false;
    Folders m_folders;
    std::vector<MovieEntry> m_entries;
    QHash<QString, int> m_rowOf;

    // Covers: cache, requests (most recent last), loads running.
    QCache<QString, QImage> m_covers;
    std::vector<QString> m_coverQueue;  // paths
    QSet<QString> m_coverRequested;     // keys queued or running
    int m_coversRunning = 0;
    bool m_pumpQueued = false;

    // The movie: the item, its file's state and tracks as read.
    std::shared_ptr<MDI_Movie> m_current;
    int m_currentRow = -1;
    TagFileWriter::Stamp m_stamp;
    QList<TagFileWriter::TrackEdit> m_fileTracks;
};
