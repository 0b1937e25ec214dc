// One queue item's job: its renditions (one, or HD then SD), each an explicit list of
// steps run one after the other:
//   transcode -> write tags -> mux (only when the source video is kept)
//             -> move into the library folder (when "Add iTunes" is set) -> next rendition
// Each step (JobSteps.h) is a small class with `start(job, done)`; the two that run a
// child (the transcoder, the muxing tool) do so through the one child runner. A step
// reports Done, Failed (the job's `warning` says why) or Stopped.
//
// The end of the item is written here once, whatever step it came from:
//  - every step done: the next rendition starts (queued), or the item gets status 20;
//  - a step failed: status 0 with the step's warning;
//  - stopped: the item is back at 9 (at once, when the stop is asked for).
// In each case the ledger (FileLedger) is played back first: what the item's run made
// and did not become a result is removed.
//
// The status area names the item the same way in every step of every rendition
// (`title`, fixed when the job starts from `statusTitle`).
//
// Threads: main thread only. The start of the job, of every step and of the next
// rendition is queued on the main queue; deleting the job cancels what it queued.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class EncodeStatusArea;
class FileLedger;
class MDI_Media;
class ZuShellWrapper;
class ItemJob;

enum class StepEnd { Done, Failed, Stopped };

class JobStep {
public:
    using Done = std::function<void(StepEnd)>;
    virtual ~JobStep() = default;
    virtual void start(ItemJob& job, Done done) = 0;
    // A step with a child: the child is asked to end (its end is then reported as
    // Stopped), paused or resumed; `abandon` ends it now, with no report. `finishNow`
    // (quit) asks it to end, waits for it a while, and reports its end before it returns.
    virtual void stop() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void abandon() {}
    virtual void finishNow() {}
    virtual ZuShellWrapper* runner() const { return nullptr; }
    virtual bool isMuxing() const { return false; }
};

class ItemJob {
public:
    enum class End { Complete, Failed, Stopped };

    // `replaceable`: the files the user agreed, at Start, may be replaced by this run.
    ItemJob(std::shared_ptr<MDI_Media> item, FileLedger& ledger, EncodeStatusArea* area,
            std::function<void()> statusChanged, QStringList replaceable);
    ~ItemJob();
    ItemJob(const ItemJob&) = delete;
    ItemJob& operator=(const ItemJob&) = delete;

    // The status area's title line: "series: name - sNNeNN" for a TV item (the series from
    // its "TV Show" tag, else its own series name; without either "name - sNNeNN"; the
    // name is the "Name" tag the file is written with, else the item's name), else the
    // name.
    static QString statusTitle(const MDI_Media& item);
    // Adds `line` to the item's warnings, as a line of its own.
    static void addWarning(MDI_Media& item, const QString& line);

    // Starts the first rendition that is still to be made; `ended` is called once, when
    // the item has ended (never from within `start`).
    void start(std::function<void(End)> ended);
    // The item goes back to 9 now; its files go when its child has ended.
    void stop();
    void suspend();
    void resume();
    // A stopped job whose child has not ended yet: killed, its files removed, no report.
    void abandon();
    // At quit: what runs is stopped and ended before this returns (reported as Stopped).
    void finishNow();

    bool isStopping() const { return _stopping; }
    bool isMuxing() const;
    bool runsChild() const;
    ZuShellWrapper* runner() const;

    // ---- for the steps ----
    MDI_Media& item() const { return *_item; }
    const std::shared_ptr<MDI_Media>& itemPointer() const { return _item; }
    FileLedger& ledger() const { return _ledger; }
    EncodeStatusArea* area() const { return _area; }
    void statusChanged() const {
        if (_statusChanged) _statusChanged();
    }
    const QString& title() const { return _title; }
    // Whether a file at `path` may be replaced: the user agreed at Start.
    bool mayReplace(const QString& path) const { return _replaceable.contains(path); }
    QString statusText() const;  // "(Transcoding)", "(Transcoding HD)" or "(Transcoding SD)"

    // The rendition being made.
    QString outPath;    // its output path (the item's, as the rendition sets it)
    QString writePath;  // where the transcoder writes: the output path's ".part.m4v"
    QString device;
    bool passthru = false;
    bool scanning = false;  // the transcoder begins with a subtitle scan
    QString warning;        // why a step failed

private:
    void startRendition();
    void runStep(size_t index);
    void stepEnded(size_t index, StepEnd end);
    void finish(End end);

    std::shared_ptr<MDI_Media> _item;
    FileLedger& _ledger;
    EncodeStatusArea* _area;
    std::function<void()> _statusChanged;
    QStringList _replaceable;
    QString _title;
    std::function<void(End)> _ended;
    std::vector<std::unique_ptr<JobStep>> _steps;
    size_t _current = 0;
    bool _stopping = false;
    bool _finished = false;
    std::unique_ptr<QObject> _alive;  // context of what the job queues on the main queue
};
