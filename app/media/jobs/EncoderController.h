// The encode queue's driver. It runs the encode list
// one item at a time: Start hands it the first ready item (status 9); the count line
// says "[n of m]" of this run's items only (not the finished or failed items of earlier
// runs still in the list); each item runs as an ItemJob (its renditions and steps, see jobs/), and
// when it has ended the first ready item of the list starts, or the run ends. Stop,
// Pause and Resume reach the running job; at quit `shutdown` ends it before it returns.
// What a run makes and when it is removed is the ledger's (jobs/FileLedger.h); the
// output paths of the ready items are settled at Start (jobs/OutputPlan.h), and only
// the files the user then agreed to (`setReplaceable`) may be replaced.
//
// What each tool knows stands beside the step that runs it: jobs/Transcoder.h,
// jobs/MuxingTool.h, jobs/LibraryFolder.h.
//
// Threads: main thread only. Every start (the first item, the next, the SD rendition) is
// queued on the main queue, so it begins after the current callback.
#pragma once

#include "FileLedger.h"
#include "ItemJob.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EncodeStatusArea;
class MDI_Media;
class ZuShellWrapper;

class StatusDelegate {
public:
    virtual ~StatusDelegate() = default;
    // Refresh the status icons of the items.
    virtual void statusUpdate() {}
};

class EncodeStatusDelegate {
public:
    virtual ~EncodeStatusDelegate() = default;
    // A queue run has ended.
    virtual void encodeComplete() {}
};

class EncoderController {
public:
    using ItemList = QList<std::shared_ptr<MDI_Media>>;

    EncoderController();
    ~EncoderController();

    // The encode list, read at every start of a run and every choice of the next item.
    void setEncodeList(std::function<ItemList()> list) { _encodeList = std::move(list); }
    void setStatusArea(EncodeStatusArea* area) { _area = area; }
    StatusDelegate* statusDelegate() const { return _statusDelegate; }
    void setStatusDelegate(StatusDelegate* d) { _statusDelegate = d; }
    EncodeStatusDelegate* encoderDelegate() const { return _encoderDelegate; }
    void setEncoderDelegate(EncodeStatusDelegate* d) { _encoderDelegate = d; }
    // The files on the disk the user agreed, at Start, may be replaced by this run.
    void setReplaceable(const QStringList& files) { _replaceable = files; }
    // Start's question (OutputPlan over the encode list): ready items that share an output
    // file are given free names, and the files on the disk they would write over are
    // returned (those in the iTunes import folder too, when finished files move there);
    // `keepBothFiles` gives the items that would write over one names free in both.
    QStringList settleOutputs();
    void keepBothFiles();

    // Starts a run with this item ("[1 of m]", m the ready items); false for no item.
    bool startMovieEncoding(const std::shared_ptr<MDI_Media>& item);
    // Starts the job of one item (queued); true once handed over.
    bool encodeMovie(const std::shared_ptr<MDI_Media>& item);
    void stopEncoding();
    void suspendProcess();
    void resumeProcess();
    // At quit: stops what runs as `stopEncoding` does and ends it now, its files removed.
    void shutdown();

    // A child (the transcoder or the muxing tool) runs, not stopped.
    bool isEncoding() const;
    bool isMuxing() const;
    // The item whose transcoder or muxing tool runs (or is about to), or none.
    std::shared_ptr<MDI_Media> runningItem() const;
    // The runner of the running child, or none.
    ZuShellWrapper* shellWrapper() const;
    std::shared_ptr<MDI_Media> currentMovie() const;

    void reportStatusUpdate();
    void reportEncodeComplete();

private:
    void jobEnded(ItemJob::End end);
    void startNextOrEnd();
    void endRun();
    void queueEncode(const std::shared_ptr<MDI_Media>& item);
    // "[n of m]": `item` is the n-th item this run starts, of m.
    void showCount(const ItemList& list, const std::shared_ptr<MDI_Media>& item);
    // A stopped job whose child has not ended: killed, its files removed.
    void settleStop();

    std::unique_ptr<QObject> _alive;  // context of the tasks queued on the main queue
    std::function<ItemList()> _encodeList;
    EncodeStatusArea* _area = nullptr;
    StatusDelegate* _statusDelegate = nullptr;
    EncodeStatusDelegate* _encoderDelegate = nullptr;
    QStringList _replaceable;
    qsizetype _startedInRun = 0;
    FileLedger _ledger;
    std::unique_ptr<ItemJob> _job;
    std::unique_ptr<ItemJob> _endedJob;  // kept until the callbacks that ended it have returned
};
