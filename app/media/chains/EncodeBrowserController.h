// The encode browser's chains: sources come in (files, folders of episodes, disc
// folders and udf volumes), each becomes a queue item of the encode list with its output
// path, devices and language region (status 3); the transcoder scans them one at a time
// (4, 5, or 0 with a warning); the web database identifies them (6, 7, 8), with three
// retries one second apart on a timer before the search-name panel is asked; the answer
// fills name, rating, genre, sort name and artwork, and the item is ready (9).
//
// The list, the cells, the scan, the look-up's search step, the picked results and the
// loop are the `BrowserChain` it shares with the retag browser; this class loads sources,
// reads the finished scan report and takes the web answer.
//
// The controller holds no widgets: the windows it needs (the episode and search-name
// panels, the disc notices, the scan labels, the grid) are reached through
// `EncodeBrowserWindow`, which the browser in app/ui implements and tests fake.
//
// Threads: everything here runs on the main thread but the folder walk of `loadFiles`
// when it is called elsewhere (a drop runs it on a thread of its own through
// `loadFilesInBackground`): the walk asks the episode panel and the preferences sheet
// through the main thread and waits for the answer, and hands the pending items to the
// main thread, which alone changes `pending`, `cells` and the encode list. The walk does
// the file-system work and makes the queue items itself, with the settings read once for
// the whole load; it hands them over in batches, in walk order, and the main thread turns
// at most `ItemsPerTurn` of them into cells and queue items at each turn of its event
// loop, so that a drop of thousands of files never holds the window up for long. The
// retry wait is a timer; nothing here blocks the main thread on a child process or the
// network. `shutdown` (at quit, and from the destructor) stops the walks and waits for
// them without serving the event loop: a walk's question still waiting is given up (as
// if cancelled) and no queued call reaches the controller while it waits.
//
// Failures: a source whose attributes cannot be read, or a walked file without usable
// season and episode marks, is skipped. A scan without a title leaves the item at 0 with
// the parser's warning and the chain goes on. An empty web answer becomes, after the
// retries, the search-name panel; skipping it makes the item ready with what it has.
#pragma once
#include "BrowserChain.h"
#include "EditorNotifications.h"
#include "EncodeBrowserWindow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MDI_Media;
class MDI_TvShow;

class EncodeBrowserController : public BrowserChain {
public:
    // `list` defaults to the process-wide encode list.
    explicit EncodeBrowserController(EncodeBrowserWindow* window, std::shared_ptr<MediaItemList> list = {},
                                     QObject* parent = nullptr);
    ~EncodeBrowserController() override;

    // ---- Loading ----
    // Classifies and walks each path (one title number per path, or none for 0) and adds
    // pending items; then queues `updateDatasource` on the main thread. Any thread.
    void loadFiles(const QStringList& paths, const QList<qint64>& titles = {}) override;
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
    // The chain's shutdown, and the walks stopped and waited for (main thread).
    void shutdown() override;

    struct WalkedFile {
        QString file;
        qint64 season = -1;
        qint64 episode = -1;
        bool disc = false;  // a disc folder: one source, its numbers -1
        // The series a file directly in the folder names before its "s<n>e<n>" mark, when
        // that is not the folder's name; empty: the folder's name is the series.
        QString series;
    };
    // The sources of a folder walked as a series, in path order: the video files and disc
    // images (SourceKinds) whose path below the folder marks an episode, and each disc
    // folder below it (`isDiscFolder`) as one source, none of its files listed.
    static QList<WalkedFile> walkSeries(const QString& folder);
    // Every non-hidden file below `folder`, at any depth, sorted by path text.
    static QStringList scanPath(const QString& folder);
    // The source is a disc: a udf file system, one whose type cannot be read, or a
    // folder holding "VIDEO_TS" or "BDMV".
    static bool isUdfVolume(const QString& path);
    static bool isDiscFolder(const QString& path);
    // Whether the libdvdcss library can be loaded.
    static bool hasDvdcss();
    // The output path for a source in `folder`: its name with ".m4v"; never the source
    // itself (an .m4v source in the destination folder gets " (2)" and so on).
    static QString outputPathFor(const QString& folder, const QString& source);

    // ---- Look-up chain ----
    // A result picked in the episode editor for the selected item (its row, -1 for none,
    // and the episode as "Name.s01e02"), looked up as the chain looks up every pick
    // (`pickResult`); an item being transcoded keeps its tags. Observed from the default
    // notification centre as well.
    void metadataSearchUpdate(const EditorNotifications::SearchUpdate& update);

    // ---- The editors' notifications (observed from the default notification centre) ----
    // The first selected cell shows the picture at the address.
    void metadataViewUpdate(const EditorNotifications::ViewUpdate& update);
    // The first selected cell's title.
    void metadataNameUpdate(const EditorNotifications::NameUpdate& update);
    // Each item of the series (and season; -1 for every season) shows the picture and
    // takes the title as its series.
    void metadataSeriesUpdate(const EditorNotifications::SeriesUpdate& update);
    // The cells of the series (and season) show the picture, and their items take it as
    // artwork once it has been read (away from the main thread).
    void metadataSeriesViewUpdate(const EditorNotifications::SeriesViewUpdate& update);

    // ---- State ----
    const QList<std::shared_ptr<BrowserCell>>& pending() const { return m_pending; }

protected:
    // The report read into the item (titles, disc notices, episode panel), then the look-up.
    void scanFinished(const std::shared_ptr<MDI_TvShow>& item) override;
    // The answer replaces the item's tags; output name, rating, genre, sort name and
    // artwork follow; the cell shows the new name and poster; the item is ready.
    void answered(const std::shared_ptr<MDI_TvShow>& item, MDB_Metadata& answer, bool own) override;
    // The search-name panel; a new name renames the item and its output file too.
    bool askNewName(MDI_TvShow& item, const MDB_LookupFailure& failure) override;
    // A pick renames the item and its output file after the choice.
    void picking(MDI_TvShow& item, const QString& name, const QString& fileName) override;

private:
    struct ItemSettings;
    struct Load;
    class Questions;
    // Runs `question` on the main thread and waits for its answer (at once on the main
    // thread); none once the controller shuts down, before or while it waits.
    template <class Answer>
    std::optional<Answer> ask(std::function<Answer()> question);
    void addDisk(const QString& path, Load* load);
    void addEpisode(qint64 episode, qint64 season, const QString& series, const QString& file, qint64 title,
                    Load* load);
    // A new pending cell: into the load's batch (with its queue item made at once), or
    // straight to the main thread without one.
    void append(const std::shared_ptr<BrowserCell>& cell, Load* load);
    void handOver(Load& load);
    void takePending(const QList<std::shared_ptr<BrowserCell>>& cells, const QList<std::shared_ptr<MDI_TvShow>>& items);
    std::shared_ptr<MDI_TvShow> makeItem(const BrowserCell& cell, ItemSettings& settings);
    void queueDatasourceUpdate();
    void decodeScan(MDI_TvShow& item);
    void keepOffSource(MDI_TvShow& item);
    // The browser reloads once the handler has returned.
    void changedLater();

    EncodeBrowserWindow* const m_encodeWindow;
    QList<std::shared_ptr<BrowserCell>> m_pending;
    // The queue items made for the pending cells by the walk (same indexes), or none.
    QList<std::shared_ptr<MDI_TvShow>> m_pendingItems;
    bool m_updateQueued = false;
    bool m_updating = false;
    const std::shared_ptr<Questions> m_questions;
    QThreadPool m_walks;
};
