// The chain of the encode and retag browsers: their queue of items (a process-wide item
// list) with its cells, index for index, and the one chain of steps that works through
// it, one item at a time. A queued item (3) is scanned by the transcoder (4: HandBrakeCLI,
// JSON title set), looked up in the web database (6, 7, 8) and made ready (9); after a
// failed scan and after every finished look-up the loop takes the first queued item of
// the list. A search result the user picks for an item (8) waits until no step runs and
// is then queried as a step of its own.
//
// The browsers differ in what they load, what a finished scan means and what a web
// answer does; those are the subclasses' (EncodeBrowserController,
// RetagBrowserController): `loadFiles`, `scanFinished`, `answered`, `askNewName` and
// `forgetting`, with the few settings of `Policy`. Everything else stands here once: the
// scan (the child, its output, progress, stop, suspend and resume), the search answer
// and its retries (none after a look-up that could not ask the database: the item's
// warning and the search-name panel say why at once), the guard of every answer, the queue of picked items, removal and
// reordering, and the end of a chain.
//
// The chain reaches its window through BrowserWindow (the scan labels, the cells, the
// search-name panel, the drop box) and holds no widgets.
//
// Searching again: the editors' search-results sheet searches an item of the chain's
// again under another name through the chain's `searchAgain` (SearchAgain.h), which
// first ends the chain's own look-up of the item.
//
// How a look-up of an item ends: an answer makes it ready (9) with the answer; an empty
// answer asks the search-name panel (after the retries); Skip there, and Cancel of the
// running look-up (`stopScanning`), make it ready with the metadata it has, named as the
// answer step names it (output file "series.s01e02"); the item removed, or the
// application quitting, cancels the look-up and nothing of it arrives. The chain holds
// the one running look-up's handle (MDB_Lookup), so letting it go is the cancel.
//
// Failures: no transcoder found leaves the item at 3 (queued), the chain idle and
// `startScanning` false. A line "invalid title" puts the work item at 0 (error) before
// its scan ends; `scanFinished` reads that status. A stopped scan puts its item back at 3
// and ends the child without a `scanFinished` call. Each collected output is cut at
// 64 MiB (a report is outside input). An answer that comes when no step waits for it
// (its item removed, stopped or reset meanwhile) is dropped, and a step whose item has
// moved on ends so that the chain goes on. After `shutdown` nothing starts any more.
//
// Threads: main thread only. Nothing here waits for the child or the network.
#pragma once

#include "BrowserCell.h"
#include "ItemList.h"
#include "MDB_Lookup.h"
#include "MDI_Media.h"
#include "SearchAgain.h"
#include "ZuShellWrapper.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class BrowserWindow;
class MDI_TvShow;

class BrowserChain : public QObject, private ZuShellWrapperController {
    Q_OBJECT
public:
    // What tells one browser's chain from the other's.
    struct Policy {
        // A "Scanning title ..." progress text ends before this text.
        QString progressEnd;
        // Searches repeated after an empty answer (one `retryDelay` apart) before the
        // search-name panel is asked.
        int searchRetries = 0;
        // The loop looks up an item left scanned (5) as well as scanning queued ones.
        bool searchScanned = false;
    };

    BrowserChain(BrowserWindow* window, std::shared_ptr<MediaItemList> list, Policy policy, QObject* parent = nullptr);
    ~BrowserChain() override;
    BrowserChain(const BrowserChain&) = delete;
    BrowserChain& operator=(const BrowserChain&) = delete;

    // Queues sources (one title number per path, or none for 0) and starts the chain.
    virtual void loadFiles(const QStringList& paths, const QList<qint64>& titles = {}) = 0;
    // The application is about to quit: nothing starts any more, a running scan ends
    // (its child killed, without callbacks) and a pending retry is dropped. Waits for
    // nothing that needs the event loop. Safe to call again; the destructor calls it.
    virtual void shutdown();

    // ---- The chain ----
    // Scans the first queued item when no step runs (or, with `searchScanned`, looks up
    // the first scanned one, as a cancelled look-up leaves it); else the picked items.
    void initiateScan();
    // Starts the scan of `item` (its source and scan title): the item goes to 4, the
    // chain is busy with it, the labels say "Scanning...". False without a transcoder.
    virtual bool startScanning(const std::shared_ptr<MDI_TvShow>& item);
    // Stops a running scan: its item goes back to 3 and the chain is idle. A running
    // look-up (6 or 8) is cancelled at once instead: its request is aborted, nothing of
    // it arrives, and the item ends as a skipped look-up does (ready, 9, with what it
    // has: the show, season and episode its source's name told); the scan labels say it
    // was not looked up, and the chain is idle.
    void stopScanning();
    void suspendProcess();
    void resumeProcess();
    bool isScanning() const { return m_busy; }
    // The work item's query answer, or its own metadata (a skipped look-up, or no
    // tagging): the item takes it and the chain moves on.
    void queryComplete(MDB_Metadata& answer);

    // ---- A result the user picks ----
    // The one way an editor's pick reaches the chain: `row` of the item's search list
    // (-1 none) and the chosen episode "Name.s01e02". With a result the item ends a
    // look-up of its own that runs (as Cancel does), takes the result (status 8; the
    // item keeps its own season and episode unless the choice numbers them), is named after the choice (name and series
    // the part before the last full stop, the episode the code after it; `picking`) and is queried once no step runs;
    // the answer goes through `answered` like any other (the item's `bypassMetadata` raised while it is a pick's: the
    // web's values win). Without a result an item left at 7 or 8 by nobody's step is ready (9). An item not in the list
    // changes nothing.
    void pickResult(const std::shared_ptr<MDI_TvShow>& item, qint64 row, const QString& episode);
    // The pick of `item` is undone by the editor: its query, running or waiting, ends
    // (nothing of it arrives) and an item left at 8 is ready (9) with the metadata it
    // has.
    void dropPick(const std::shared_ptr<MDI_TvShow>& item);

    // ---- Searching again ----
    // The search again of the chain's items (the sheet's new searches): an item the chain
    // is looking up ends that look-up first (as Cancel does: ready with what it has),
    // and the chain goes on with the next; a picked result waiting for its query is
    // forgotten.
    SearchAgain& searchAgain() { return m_searchAgain; }

    // ---- State ----
    const QList<std::shared_ptr<BrowserCell>>& cells() const { return m_cells; }
    const std::shared_ptr<MediaItemList>& movieList() const { return m_list; }
    // The item at `index` of the list (null outside it).
    std::shared_ptr<MDI_TvShow> itemAt(int index) const;
    // The item the chain works on; it stays on an item whose scan failed.
    std::shared_ptr<MDI_TvShow> workMovie() const { return m_work; }
    // The selected item (the one the editors show).
    std::shared_ptr<MDI_TvShow> curMovie() const { return m_curMovie; }
    void setCurMovie(const std::shared_ptr<MDI_TvShow>& item) { m_curMovie = item; }
    // The last text of the scan labels (the transcoder's progress).
    QString scanStatusText() const { return m_status; }
    // The wait before each repeated search (one second).
    void setRetryDelay(int milliseconds) { m_retryDelay = milliseconds; }
    quint64 searchCount() const { return m_searchCount; }

    // The picture a cell shows for a looked-up item: its chosen poster (the thumbnail at
    // the artwork index), as the local copy of that thumbnail when there is one, else as
    // its web address (the grid reads it away from the main thread). Without a chosen
    // poster, the first local thumbnail; without any, the "MovieTicket" drawing.
    static QUrl cellPicture(const MDI_Media& item);

    // ---- Editing ----
    // Removes cells and queue items together (indexes ascending). A running step of a
    // removed item ends (a scan is stopped, a look-up's answer is no longer awaited) and
    // the chain goes on with the next item.
    void removeIndexes(const QList<int>& indexes);
    void clearAll();
    // Moves the queue items at `rows` (ascending) and their cells to `destination` (an
    // index of the list before the move), keeping their order. False, changing nothing,
    // for no rows or a row or destination out of range.
    bool moveItems(const QList<int>& rows, int destination);

protected:
    // The show, season and episode that the source's name (or the episode panel) told
    // fill the item's tags where the answer left them blank: a skipped look-up, a query
    // that found no episode, a cancelled look-up.
    static void keepSourceNumbers(MDI_TvShow& item);
    // A scan of the work item `item` ended (not stopped); its output is `scanReport()`
    // and `scanErrors()`. The step goes on from here: to `beginSearch`, to
    // `queryComplete` with the item's own metadata, or to `moveOn`.
    virtual void scanFinished(const std::shared_ptr<MDI_TvShow>& item) = 0;
    // The web answer `answer` of the work item (`own`: the item's own metadata, as when
    // the look-up is skipped), checked to be the one awaited: the item takes it. The
    // chain then moves on. A picked result's answer comes here too (see `pickResult`).
    virtual void answered(const std::shared_ptr<MDI_TvShow>& item, MDB_Metadata& answer, bool own) = 0;
    // A picked result is about to be queried for `item` (it holds the result; its series
    // and episode are the chosen ones): the browser's own part, given the chosen show's
    // `name` and the output file's new name (`fileName`; both empty when the choice named
    // neither).
    virtual void picking(MDI_TvShow& item, const QString& name, const QString& fileName) {
        (void)item;
        (void)name;
        (void)fileName;
    }
    // A search gave nothing (`failure`: found nothing, kind None, or why it could not
    // ask): asks the search-name panel and, unless the user skipped, gives the item the
    // name to search by; false when skipped.
    virtual bool askNewName(MDI_TvShow& item, const MDB_LookupFailure& failure) = 0;
    // The item at a removed index (any media item), before it leaves the list.
    virtual void forgetting(const std::shared_ptr<MDI_Media>& item) { (void)item; }

    // "s01e02".
    static QString episodeCode(qint64 season, qint64 episode);
    // The transcoder filters of a scanned item from the settings ("Decomb", "Denoise",
    // "Detelecine", "Deblock"; decomb and detelecine turn the scan's own finding over).
    static void setFilterFlags(MDI_TvShow& item);
    // What every web answer gives an item by the user's settings: the rating of its
    // region, the genre of `source` as it stands (the look-up thread made a query's
    // genre the user's; none for none), its sort name by the user's rules, HD, and the
    // foreign-audio search ("Burn Foreign"). Nothing here asks the web.
    static void applyAnswerSettings(MDI_TvShow& item, const MDB_Metadata& source);
    // One of `backdrops` for the item: the one the look-up fetched with its answer, else
    // one at random, read away from the main thread ("Backdrop Art"); without that
    // setting the "NoArtworkBackground" drawing. Nothing for no backdrops.
    void chooseBackdrop(const std::shared_ptr<MDI_TvShow>& item, const QList<QUrl>& backdrops);
    // The finished scan's standard output and standard error.
    const QString& scanReport() const { return m_out; }
    const QString& scanErrors() const { return m_err; }
    // The work item (scanned) goes to 6 and is searched.
    void beginSearch(const std::shared_ptr<MDI_TvShow>& item);
    // The step ends; the loop takes the next item from the main queue (`lookUpEnded`:
    // the work item is let go of).
    void moveOn(bool lookUpEnded);
    // A result the user picked for `item` (now at 8) is queried once no step runs.
    void queryPickedResult(const std::shared_ptr<MDI_TvShow>& item);
    int indexOf(const MDI_Media* item) const;
    // The scan labels: shown with these texts, or hidden.
    void setScanState(bool shown, const QString& title = {}, const QString& status = {});
    // The cells changed.
    void changed();
    // Any thread.
    bool closing() const { return m_closing; }

    BrowserWindow* const m_window;
    const std::shared_ptr<MediaItemList> m_list;
    QList<std::shared_ptr<BrowserCell>> m_cells;

private:
    void stdOutput(const QString& text) override;
    void stdError(const QString& text) override;
    void processStarted(ZuShellWrapper*) override {}
    void processFinished(ZuShellWrapper* runner, int status) override;

    void nextItem(bool lookUpEnded);
    void search(MDI_TvShow& item);
    void query(MDI_TvShow& item);
    // The search answer of the work item; a search that could not ask the database
    // (`failure`) is not repeated (asking again would fail again, and a server that does
    // not answer takes its time-outs each time).
    void searchComplete(const MDB_Lookup::Results& results, const MDB_LookupFailure& failure);
    void queryPicked();
    // The search of the work item gave nothing: its warning says why, and the
    // search-name panel asks for another name (searched again) or skips the look-up.
    void searchGaveNothing(const MDB_LookupFailure& failure);
    // The work item leaves the list: its step ends without an answer.
    void abandonWork();
    // The running look-up (6 or 8) of the work item is cancelled: nothing of it arrives,
    // and the item is made ready as a skipped one.
    void cancelWorkLookup();
    // The work item is made ready with the metadata it has (Skip, Cancel): 7, 8, then
    // the answer step with its own metadata.
    void takeOwnMetadata(const std::shared_ptr<MDI_TvShow>& item);
    // Ends the chain's look-up of `item` and forgets a pick of it, before a search again.
    bool yieldToSearchAgain(const std::shared_ptr<MDI_Media>& item);

    const Policy m_policy;
    std::unique_ptr<ZuShellWrapper> m_runner;
    // The one scan or look-up that runs (`m_busy`), and on which item.
    std::shared_ptr<MDI_TvShow> m_work;
    bool m_busy = false;
    // The work item's metadata before the first search result was copied in, while that
    // result is queried: a cancelled query leaves no candidate's tags behind.
    std::unique_ptr<MDB_TvMetadata> m_beforeCandidate;
    // The work item's running search or query; letting it go cancels it.
    std::unique_ptr<MDB_Lookup> m_lookup;
    std::shared_ptr<MDI_TvShow> m_curMovie;
    QString m_out, m_err, m_status;
    quint64 m_searchCount = 0;
    // The warning of the last look-up that gave nothing (a new search that finds takes
    // it away again).
    QString m_lookupWarning;
    int m_retryDelay = 1000;
    QTimer m_retryTimer;
    // Items picked in an editor while a step ran: queried once none runs.
    QList<std::weak_ptr<MDI_TvShow>> m_picked;
    SearchAgain m_searchAgain;
    std::atomic<bool> m_closing{false};
};
