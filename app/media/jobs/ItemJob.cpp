/*
 * Drives one queue item through its renditions by chaining step callbacks. startRendition sets the
 * paths, device and flags the steps read, builds the step list and runs the first; stepEnded then
 * runs the next, queues another rendition or ends the item. Job and steps share the item, the
 * ledger and the public rendition fields, which a step may change for those after it. finish is
 * the reported end and abandon the silent one; both set _finished, after which late step reports
 * are dropped.
 */
#include "ItemJob.h"

#include "EncodeStatusArea.h"
#include "FileLedger.h"
#include "JobSteps.h"
#include "MDI_Media.h"
#include "MDI_TvShow.h"
#include "Transcoder.h"

#include "MDB_Defaults.h"
#include "MDB_Devices.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MainQueue.h"

ItemJob::ItemJob(std::shared_ptr<MDI_Media> item, FileLedger& ledger, EncodeStatusArea* area,
                 std::function<void()> statusChanged, QStringList replaceable)
    : _item(std::move(item)), _ledger(ledger), _area(area), _statusChanged(std::move(statusChanged)),
      _replaceable(std::move(replaceable)), _alive(std::make_unique<QObject>()) {}

ItemJob::~ItemJob() = default;

QString ItemJob::statusTitle(const MDI_Media& item) {
    if (const auto* show = dynamic_cast<const MDI_TvShow*>(&item)) {
        // An item that was never looked up has no "TV Show" tag: its own series name stands in.
        QString series = show->getSeriesName();
        if (series.isEmpty()) series = show->series();
        // The name the file is written with; the item's own before it has one.
        QString name = item.tag(tag::name).trimmed();
        if (name.isEmpty()) name = item.name();
        // Two digits are a minimum width: season 1, episode 2 gives "s01e02", while episode 105
        // gives "e105".
        const QString episode = QStringLiteral("%1 - s%2e%3")
                                    .arg(name)
                                    .arg(show->getSeasonNum(), 2, 10, QLatin1Char('0'))
                                    .arg(show->getEpisodeNum(), 2, 10, QLatin1Char('0'));
        return series.isEmpty() ? episode : series + QStringLiteral(": ") + episode;
    }
    return item.name();
}

void ItemJob::addWarning(MDI_Media& item, const QString& line) {
    const QString old = item.warnings();
    // One warning per line, with no leading line break for the first; MuxStep splits at the breaks
    // to find lines already there.
    item.setWarnings(old.isEmpty() ? line : old + QLatin1Char('\n') + line);
}

void ItemJob::start(std::function<void(End)> ended) {
    _ended = std::move(ended);
    _title = statusTitle(*_item);
    startRendition();
}

QString ItemJob::statusText() const {
    if (!_item->createHDSD()) return QStringLiteral("(Transcoding)");
    return _item->createdHD() ? QStringLiteral("(Transcoding SD)") : QStringLiteral("(Transcoding HD)");
}

void ItemJob::startRendition() {
    MDI_Media& item = *_item;
    item.setStatus(MDI_Media::Transcoding);
    scanning = item.searchForeign();
    // Counts belong to one transcoder run: an SD rendition is never judged by the HD
    // run's frames.
    item.setFrameCount(0);
    item.setFrameTotal(0);

    outPath = item.outPath();
    device.clear();
    // The created flags choose the rendition: neither set makes HD, createdHD alone makes SD. By
    // the SD pass the item's path is already the one the HD pass set, so sdPath starts from that.
    if (!item.createHDSD()) {
        device = item.primaryDevice();
    } else if (!item.createdHD()) {
        outPath = Transcoder::hdPath(outPath);
        item.setOutPath(outPath);
        device = item.primaryDevice();
    } else if (!item.createdSD()) {
        outPath = Transcoder::sdPath(outPath);
        item.setOutPath(outPath);
        device = item.secondaryDevice();
    }
    writePath = Transcoder::partialPath(outPath);
    warning.clear();

    const auto title = item.getMainTitle();
    const QString size = title ? title->size() : QString();
    // HD needs both an HD source and an HD device: a 1080p source for an SD device is tagged "0",
    // for an HD device "2".
    const bool outputHD = MDB_Utility::isHD(size) && MDB_Devices::isHD(device);
    item.setOutputHD(outputHD);
    passthru = item.canPassthru() && item.passthruVideo();
    item.getMetadata().setTag(
        outputHD ? (MDB_Utility::is1080p(size) ? QStringLiteral("2") : QStringLiteral("1")) : QStringLiteral("0"),
        tag::hdVideo);
    statusChanged();

    if (_area) {
        _area->showFields(true);
        _area->showItem(true);
        _area->setThumbnail(item.getPoster());
        _area->setHDSD(!outputHD           ? QStringLiteral("SD")
                       : item.createHDSD() ? QStringLiteral("HD-SD")
                                           : QStringLiteral("HD"));
        _area->setTitle(_title);
        _area->setProgress(0);
        _area->setTime(QStringLiteral("(Starting...)"));
        _area->setStatus(statusText());
    }

    // Destroys the previous rendition's steps, which is why the next rendition is queued and not
    // started from the last step's own callback.
    _steps.clear();
    _steps.push_back(std::make_unique<TranscodeStep>());
    _steps.push_back(std::make_unique<TagStep>());
    if (passthru) _steps.push_back(std::make_unique<MuxStep>());
    if (MDB_Defaults::boolValue(MDB_SettingsKeys::AddITunes)) _steps.push_back(std::make_unique<LibraryMoveStep>());
    _steps.push_back(std::make_unique<NextRenditionStep>());
    runStep(0);
}

void ItemJob::runStep(size_t index) {
    _current = index;
    // A step without a child reports from within its start, so stepEnded and the next runStep can
    // nest here; _current must be set before the call.
    _steps[index]->start(*this, [this, index](StepEnd end) { stepEnded(index, end); });
}

void ItemJob::stepEnded(size_t index, StepEnd end) {
    if (_finished || index != _current) return;
    // A stop wins over the step's own result: a step that reports Done after the stop still ends
    // the item as Stopped.
    if (_stopping || end == StepEnd::Stopped) {
        finish(End::Stopped);
        return;
    }
    if (end == StepEnd::Failed) {
        finish(End::Failed);
        return;
    }
    if (index + 1 < _steps.size()) {
        runStep(index + 1);
        return;
    }
    // The last step has just set a created flag. After the HD pass createdSD is still false, so
    // another rendition follows; after the SD pass it is true and the item completes.
    if (_item->createHDSD() && !_item->createdSD()) {
        // What the finished rendition made and kept no longer is the run's.
        _ledger.playBack("finished rendition's intermediate file");
        MainQueue::async(_alive.get(), [this] {
            // A stop may come while this is queued; it then queues its own finish, and no new
            // rendition may begin.
            if (!_stopping && !_finished) startRendition();
        });
        return;
    }
    finish(End::Complete);
}

void ItemJob::finish(End end) {
    if (_finished) return;
    // Set before anything else, so a second finish, such as one that stop left queued, does
    // nothing.
    _finished = true;
    _ledger.playBack(end == End::Stopped  ? "stopped item's file"
                     : end == End::Failed ? "failed item's file"
                                          : "finished item's intermediate file");
    if (end == End::Complete) {
        _item->setStatus(MDI_Media::Complete);
    } else if (end == End::Failed) {
        _item->setStatus(MDI_Media::Error);
        // Replaces the item's warnings; an empty one leaves them as they are.
        if (!warning.isEmpty()) _item->setWarnings(warning);
    } else {
        _item->setStatus(MDI_Media::Ready);
    }
    if (_area) _area->showFields(false);
    // Called last, so the receiver finds the files removed and the final status set.
    if (_ended) _ended(end);
}

void ItemJob::stop() {
    if (_finished || _stopping) return;
    _stopping = true;
    // The item goes back to ready: it is transcoded again from the start.
    _item->setStatus(MDI_Media::Ready);
    // A step with a runner reports its end later, through stepEnded, and finish runs from there.
    if (_current < _steps.size() && _steps[_current]->runner()) {
        _steps[_current]->stop();
        return;
    }
    // Between two steps (the next rendition queued): nothing to wait for.
    MainQueue::async(_alive.get(), [this] { finish(End::Stopped); });
}

void ItemJob::suspend() {
    if (_current < _steps.size()) _steps[_current]->suspend();
}

void ItemJob::resume() {
    if (_current < _steps.size()) _steps[_current]->resume();
}

void ItemJob::abandon() {
    if (_finished) return;
    _finished = true;
    // The children end before the play-back, so none can write a file again after its removal. No
    // status is set here and _ended is not called.
    for (auto& step : _steps) step->abandon();
    _ledger.playBack("stopped item's file");
}

void ItemJob::finishNow() {
    if (_finished) return;
    stop();
    // If the child ends within its grace time, its report has already run finish. Otherwise the
    // step drops its callback without a report, and the next line ends the item.
    if (_current < _steps.size() && _steps[_current]->runner()) _steps[_current]->finishNow();
    if (!_finished) finish(End::Stopped);
}

bool ItemJob::isMuxing() const { return !_finished && _current < _steps.size() && _steps[_current]->isMuxing(); }

bool ItemJob::runsChild() const { return runner() != nullptr; }

ZuShellWrapper* ItemJob::runner() const {
    // The bound check covers a job not yet started, whose step list is empty. A runner exists from
    // launch on, so it is returned even while the child's start is still queued.
    return !_finished && _current < _steps.size() ? _steps[_current]->runner() : nullptr;
}
