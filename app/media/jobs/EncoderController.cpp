#include "EncoderController.h"

#include "EncodeStatusArea.h"
#include "MDI_Media.h"
#include "LibraryFolder.h"
#include "OutputPlan.h"

#include "MainQueue.h"

#include <utility>

EncoderController::EncoderController() : _alive(std::make_unique<QObject>()) {}

EncoderController::~EncoderController() {
    // A job still running is killed with its files (the ledger plays back).
    if (_job) _job->abandon();
}

void EncoderController::reportStatusUpdate() {
    if (_statusDelegate) _statusDelegate->statusUpdate();
}

void EncoderController::reportEncodeComplete() {
    if (_encoderDelegate) _encoderDelegate->encodeComplete();
}

bool EncoderController::startMovieEncoding(const std::shared_ptr<MDI_Media>& item) {
    if (!item) return false;
    const ItemList list = _encodeList ? _encodeList() : ItemList{item};
    // Two queue items never write one file: later ones take free names.
    OutputPlan::separate(list, LibraryFolder::libraryImportFolder().value_or(QString()));
    _startedInRun = 0;
    showCount(list, item);
    return encodeMovie(item);
}

QStringList EncoderController::settleOutputs() {
    const ItemList list = _encodeList ? _encodeList() : ItemList();
    const QString library = LibraryFolder::libraryImportFolder().value_or(QString());
    OutputPlan::separate(list, library);
    return OutputPlan::existingFiles(list, library);
}

void EncoderController::keepBothFiles() {
    if (_encodeList) OutputPlan::keepBoth(_encodeList(), LibraryFolder::libraryImportFolder().value_or(QString()));
}

bool EncoderController::encodeMovie(const std::shared_ptr<MDI_Media>& item) {
    if (!item) return false;
    settleStop();
    _endedJob.reset();
    _job = std::make_unique<ItemJob>(
        item, _ledger, _area, [this] { reportStatusUpdate(); }, _replaceable);
    _job->start([this](ItemJob::End end) { jobEnded(end); });
    return true;
}

void EncoderController::jobEnded(ItemJob::End end) {
    // The job is on the stack: it goes once a later job starts or ends.
    _endedJob = std::move(_job);
    reportStatusUpdate();
    if (end == ItemJob::End::Stopped) {
        endRun();
        return;
    }
    startNextOrEnd();
}

void EncoderController::startNextOrEnd() {
    const ItemList list = _encodeList ? _encodeList() : ItemList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) && list.at(i)->status() == MDI_Media::Ready) {
            showCount(list, list.at(i));
            queueEncode(list.at(i));
            return;
        }
    }
    endRun();
}

void EncoderController::showCount(const ItemList& list, const std::shared_ptr<MDI_Media>& item) {
    // This run's items: those it started, this one, and the ready ones still to come
    // (items added meanwhile join it, items removed before their turn leave it).
    ++_startedInRun;
    qsizetype waiting = 0;
    for (const auto& other : list)
        if (other && other != item && other->status() == MDI_Media::Ready) ++waiting;
    if (_area) _area->setCount(QStringLiteral("[%1 of %2]").arg(_startedInRun).arg(_startedInRun + waiting));
}

void EncoderController::queueEncode(const std::shared_ptr<MDI_Media>& item) {
    MainQueue::async(_alive.get(), [this, item] { encodeMovie(item); });
}

void EncoderController::endRun() {
    if (_area) {
        _area->showFields(false);
        _area->showItem(false);
    }
    reportEncodeComplete();
}

void EncoderController::stopEncoding() {
    if (_job && !_job->isStopping()) {
        _job->stop();
        reportStatusUpdate();  // the item is back at 9
    }
}

void EncoderController::settleStop() {
    if (!_job || !_job->isStopping()) return;
    // Its end is not awaited: the runner kills it (and reaps it) without callbacks.
    _job->abandon();
    _endedJob = std::move(_job);
}

void EncoderController::shutdown() {
    if (!_job) return;
    // Reported as a stop: the run ends before this returns.
    _job->finishNow();
}

bool EncoderController::isEncoding() const { return _job && !_job->isStopping() && _job->runsChild(); }

bool EncoderController::isMuxing() const { return _job && !_job->isStopping() && _job->isMuxing(); }

std::shared_ptr<MDI_Media> EncoderController::runningItem() const {
    return isEncoding() ? _job->itemPointer() : nullptr;
}

ZuShellWrapper* EncoderController::shellWrapper() const { return _job ? _job->runner() : nullptr; }

std::shared_ptr<MDI_Media> EncoderController::currentMovie() const {
    return _job && !_job->isStopping() ? _job->itemPointer() : nullptr;
}

void EncoderController::suspendProcess() {
    if (_job && !_job->isStopping()) _job->suspend();
}

void EncoderController::resumeProcess() {
    if (_job && !_job->isStopping()) _job->resume();
}
