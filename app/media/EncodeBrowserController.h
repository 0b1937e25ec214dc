// The encode browser's chains: sources come in (files, folders of episodes, disc
// folders and udf volumes), each becomes a queue item of the encode list with its output
// path, devices and language region (status 3); the transcoder scans them one at a time
// (4, 5, or 0 with a warning); the web database identifies them (6, 7, 8), with three
// retries one second apart on a timer before the search-name panel is asked; the answer
// fills name, rating, genre, sort name and artwork, and the item is ready (9).
//
// The scan itself (the child, its output and progress, stop, suspend and resume) is the
// `ScanChain` it shares with the retag browser; this class reads the finished report.
//
// The controller holds no widgets: the windows it needs (the episode and search-name
// panels, the disc notices, the scan labels, the grid) are reached through
// `EncodeBrowserWindow`, which the browser in app/ui implements and tests fake.
//
// Threads: everything here runs on the main thread but the folder walk of `loadFiles`
// when it is called elsewhere (a drop runs it on a thread of its own through
// `loadFilesInBackground`): the walk asks the episode panel through the main thread and
// waits for the answer, and hands the pending items to the main thread, which alone
// changes `pending`, `cells` and the encode list. The walk does the file-system work
// and makes the queue items itself, with the settings read once for the whole load;
// it hands them over in batches, in walk order, and the main thread turns at most
// `ItemsPerTurn` of them into cells and queue items at each turn of its event loop, so
// that a drop of thousands of files never holds the window up for long. The retry wait
// is a timer; nothing here blocks the main thread on a child process, the walk or the
// network.
//
// Failures: a source whose attributes cannot be read, or a walked file without usable
// season and episode marks, is skipped. A scan without a title leaves the item at 0 with
// the parser's warning and the chain goes on. An empty web answer becomes, after the
// retries, the search-name panel; skipping it makes the item ready with what it has.
#pragma once
#include "ItemList.h"
#include "MDB_TheMovieDbTvController.h"
#include "ScanChain.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

class MDI_Media;
class MDI_TvShow;

// One cell of the browser, or a pending item not yet made a queue item.
struct EncodeCell {
    QString path;         // the source
    QUrl url;             // the picture's file (the source at first, later the poster)
    quint64 version = 1;  // goes up with every new picture
    QString seriesName;
    QString episodeName;  // the title under the picture
    QString episode;      // "s01e02", empty for a disc
    qint64 title = 0;     // title number to scan, 0 for all
    qint64 episodeNum = -1;
    qint64 seasonNum = -1;
    bool volume = false;
    void setURL(const QUrl& u) {
        url = u;
        ++version;
    }
};

// Moves the queue items at `rows` (ascending) and their cells to `destination` (an
// index of the list before the move), keeping their order: the encode and retag queues'
// reordering. False, changing nothing, for no rows or a row or destination out of range.
bool moveQueueRows(MediaItemList& list, QList<std::shared_ptr<EncodeCell>>& cells, const QList<int>& rows,
                   int destination);

// One row of the episode panel.
struct EpisodeRow {
    bool include = true;
    qint64 titleID = 0;
    qint64 season = 1;
    qint64 episode = 1;
};

// What the chains ask of the windows (all on the main thread).
class EncodeBrowserWindow {
public:
    virtual ~EncodeBrowserWindow() = default;
    // The episode panel, modal. `series` comes back as the user left it; false when the
    // user cancelled (then nothing is added).
    virtual bool askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) = 0;
    // The search-name panel, modal: false when the user skipped the look-up, else the
    // new name in `newName`.
    virtual bool askSearchName(const QString& name, qint64 season, qint64 episode, QString& newName) = 0;
    // The disc notices, modal (each decides on its own "Hide ..." check box).
    virtual void showDvdNotice() = 0;
    virtual void showBlurayNotice() = 0;
    // No destination folder resolves: let the user choose one; true when a sheet was shown.
    virtual bool setPreferences() { return false; }
    // A scan or look-up chain started or ended.
    virtual void scanStateChange() {}
    // The scan labels, progress and image: shown with these texts, or hidden.
    virtual void showScanState(bool shown, const QString& title, const QString& status) = 0;
    // The cells changed (added, moved, removed, new pictures or names) or the icons.
    virtual void reloadCells() = 0;
    // `count` cells are about to be appended at the end, and have been: the grid can
    // insert them without a reload (by default the cells are reloaded).
    virtual void cellsAboutToBeAppended(int count) { (void)count; }
    virtual void cellsAppended() { reloadCells(); }
    // The grid's selection, ascending (the editors' notifications change its first cell).
    virtual QList<int> selectedIndexes() const { return {}; }
    virtual void setDrawDropbox(bool draw) = 0;
};

class EncodeBrowserController : public QObject, public MDB_TheMovieDbTvController {
public:
    // `list` defaults to the process-wide encode list.
    explicit EncodeBrowserController(EncodeBrowserWindow* window, std::shared_ptr<MediaItemList> list = {},
                                     QObject* parent = nullptr);
    ~EncodeBrowserController() override;

    // ---- Loading ----
    // Classifies and walks each path (one title number per path, or none for 0) and adds
    // pending items; then queues `updateDatasource` on the main thread. Any thread.
    void loadFiles(const QStringList& paths, const QList<qint64>& titles = {});
    // A drop: runs `loadFiles` on a thread of its own; the drop box goes at once.
    void loadFilesInBackground(const QStringList& paths);
    // Adds a pending disc item.
    void addDisk(const QString& path);
    // Adds a pending episode item, asking the episode panel first when the season or the
    // episode is negative. Any thread.
    void addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file, qint64 title);
    // Turns the pending items into queue items and starts scanning: `ItemsPerTurn` at a
    // call, the rest on later turns of the event loop (queued by the call). Main thread.
    void updateDatasource();
    // Pending items turned into queue items at one turn of the event loop, and the items
    // a walk hands to the main thread at once.
    static constexpr qsizetype ItemsPerTurn = 100;
    static constexpr qsizetype HandOverBatch = 50;

    // Name guesses (pure, for any thread).
    struct Guess {
        QString series;
        qint64 season = -1;
        qint64 episode = -1;
    };
    static Guess guessFileName(const QString& fileName);
    struct WalkedFile {
        QString file;
        qint64 season = -1;
        qint64 episode = -1;
    };
    // The episode files of a folder walked as a series, in path order.
    static QList<WalkedFile> walkSeries(const QString& folder);
    // Every non-hidden file below `folder`, at any depth, sorted by path text.
    static QStringList scanPath(const QString& folder);
    // The source is a disc: a udf file system, one whose type cannot be read, or a
    // folder holding "VIDEO_TS" or "BDMV".
    static bool isUdfVolume(const QString& path);
    static bool isDiscFolder(const QString& path);
    // Whether the libdvdcss library can be loaded.
    static bool hasDvdcss();
    // The picture a cell shows for a looked-up item: its chosen poster (the thumbnail at
    // the artwork index), as the local copy of that thumbnail when there is one, else as
    // its web address (the grid reads it away from the main thread). Without a chosen
    // poster, the first local thumbnail; without any, the "MovieTicket" drawing.
    static QUrl cellPicture(const MDI_Media& item);
    // The output path for a source in `folder`: its name with ".m4v"; never the source
    // itself (an .m4v source in the destination folder gets " (2)" and so on).
    static QString outputPathFor(const QString& folder, const QString& source);

    // ---- Scan chain ----
    void initiateScan();
    bool startScanning(const std::shared_ptr<MDI_TvShow>& item);
    void stopScanning();
    void suspendProcess();
    void resumeProcess();
    bool isScanning() const { return m_scan.busy(); }

    // ---- Look-up chain ----
    void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) override;
    void queryComplete(MDB_Metadata& metadata) override;
    // A result picked in the episode editor ("search": row, -1 for none; "episode":
    // "Name.s01e02"). Observed from the default notification centre as well.
    void metadataSearchUpdate(const QVariantMap& userInfo);

    // ---- The editors' notifications (observed from the default notification centre) ----
    // "url": the first selected cell shows the picture at that address.
    void metadataViewUpdate(const QVariantMap& userInfo);
    // "name": the first selected cell's title.
    void metadataNameUpdate(const QVariantMap& userInfo);
    // "name", "url", "series", "season" (-1 for every season): each item of that series
    // (and season) shows the picture and takes the name as its series.
    void metadataSeriesUpdate(const QVariantMap& userInfo);
    // "url", "series", "season": the cells of that series (and season) show the picture,
    // and their items take it as artwork once it has been read (away from the main thread).
    void metadataSeriesViewUpdate(const QVariantMap& userInfo);
    // "previous", "series": cells and items of the previous series get the new one.
    // Not observed: nothing posts it.
    void metadataSeriesNameUpdate(const QVariantMap& userInfo);

    // ---- State ----
    const QList<std::shared_ptr<EncodeCell>>& cells() const { return m_cells; }
    const QList<std::shared_ptr<EncodeCell>>& pending() const { return m_pending; }
    const std::shared_ptr<MediaItemList>& movieList() const { return m_list; }
    std::shared_ptr<MDI_TvShow> workMovie() const { return m_scan.workItem(); }
    std::shared_ptr<MDI_TvShow> curMovie() const { return m_curMovie; }
    void setCurMovie(const std::shared_ptr<MDI_TvShow>& item) { m_curMovie = item; }
    std::shared_ptr<MDI_TvShow> itemAt(int index) const;
    // Removes cells and queue items together (indexes ascending); a running scan of a
    // removed item is stopped.
    void removeIndexes(const QList<int>& indexes);
    bool moveItems(const QList<int>& rows, int destination);
    // The wait before each repeated search (one second).
    void setRetryDelay(int milliseconds) { m_retryDelay = milliseconds; }
    quint64 searchCount() const { return m_searchCnt; }
    // The last scan's scan-label text (the transcoder's progress).
    QString scanStatusText() const { return m_scan.statusText(); }

private:
    // A scan ended: its report read into the item, then the look-up.
    void scanFinished(const std::shared_ptr<MDI_TvShow>& item);

    struct ItemSettings;
    struct Load;
    void appendPending(const std::shared_ptr<EncodeCell>& cell);
    void addDisk(const QString& path, Load* load);
    void addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file, qint64 title,
                    Load* load);
    // A new pending cell: into the load's batch (with its queue item made at once), or
    // straight to the main thread without one.
    void append(const std::shared_ptr<EncodeCell>& cell, Load* load);
    void handOver(Load& load);
    void takePending(const QList<std::shared_ptr<EncodeCell>>& cells, const QList<std::shared_ptr<MDI_TvShow>>& items);
    std::shared_ptr<MDI_TvShow> makeItem(const EncodeCell& cell, ItemSettings& settings);
    void queueDatasourceUpdate();
    void decodeScan(MDI_TvShow& item);
    void setFilterFlags(MDI_TvShow& item);
    void search(MDI_TvShow& item);
    void nextItem(bool lookupEnding);
    void setScanState(bool shown, const QString& title = {}, const QString& status = {}) {
        m_scan.setScanState(shown, title, status);
    }
    void changed() { m_scan.changed(); }
    int indexOf(const MDI_TvShow* item) const;
    void keepOffSource(MDI_TvShow& item);
    void queryPicked();
    // The browser reloads once the handler has returned.
    void changedLater();

    EncodeBrowserWindow* m_window;
    std::shared_ptr<MediaItemList> m_list;
    QList<std::shared_ptr<EncodeCell>> m_cells;
    QList<std::shared_ptr<EncodeCell>> m_pending;
    // The queue items made for the pending cells by the walk (same indexes), or none.
    QList<std::shared_ptr<MDI_TvShow>> m_pendingItems;
    bool m_updateQueued = false;
    bool m_updating = false;
    std::shared_ptr<MDI_TvShow> m_curMovie;
    // The one scan or look-up that runs, and on which item.
    ScanChain m_scan;
    quint64 m_searchCnt = 0;
    int m_retryDelay = 1000;
    QTimer m_retryTimer;
    // Items picked in the editor while a chain ran: queried once it is idle.
    QList<std::weak_ptr<MDI_TvShow>> m_picked;
    QThreadPool m_walks;
    std::atomic<bool> m_closing{false};
};
