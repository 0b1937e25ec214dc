/*
 * Works through the encode queue one item at a time. A start gives the items separate output paths
 * and runs the chosen item as a job; when that job ends, the first ready item in the list is
 * queued as the next one, until none is left or the job was stopped, and then the delegate hears
 * that the run is over. A job being stopped stays in `_job` until its end arrives or a new job
 * displaces it, so most state queries treat a stopping job as no job. The static helpers build
 * output names, arguments and warning texts, and read progress out of the transcoder's lines.
 */
#include "EncoderController.h"

#include "EncodeStatusArea.h"
#include "MDI_Media.h"
#include "MuxerController.h"
#include "jobs/OutputPlan.h"

#include "FileManager.h"
#include "MainQueue.h"

#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <utility>

// Only `%1` is a placeholder; the percent sign after it is plain text, so 42 reads "only 42% of
// the episode".
const char* const EncoderController::incompleteWarning =
    "It appears that only %1% of the episode has been converted. There may be a problem with the source media. "
    "The episode has been tagged, but no further processing was performed.";
const char* const EncoderController::incompletePassthruWarning =
    "It appears that only %1% of the episode has been converted. There may be a problem with the source media. "
    "The episode was unable to be fully processed and was removed.";
const char* const EncoderController::failedWarning =
    "An error has occurred during the conversion. The episode is not able to be processed.";
const char* const EncoderController::failedNothingKeptWarning =
    "An error has occurred during the conversion. The episode is not able to be processed. No episode file has "
    "been made.";
const char* const EncoderController::keptFile = "The unfinished file has been kept as %1.";
const char* const EncoderController::diskFull =
    "The disk is full: the episode could not be written completely into %1.";
const char* const EncoderController::muxingWarning =
    "An error has occurred during the muxing. The movie is not able to be processed.";
const char* const EncoderController::replaceWarning =
    "The episode has been converted, but the new file could not take the place of the earlier file %1 (%2). The "
    "earlier file has been kept, and the new file has been left in the output folder as %3.";

namespace {

const QString hdSuffix = QStringLiteral("(HD).m4v");

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Less than this left in a folder after a failed write is a full disk.
constexpr qint64 fullDiskBytes = qint64(1) << 20;

}  // namespace

QString EncoderController::partialPath(const QString& outPath) {
    return MDI_Media::replaceM4vSuffix(outPath, QStringLiteral(".part.m4v"));
}

// A path that already carries the mark comes back unchanged, so a second call adds nothing:
// "Show.m4v" and "Show(HD).m4v" both give "Show(HD).m4v".
QString EncoderController::hdPath(const QString& path) {
    if (lastComponent(path).endsWith(hdSuffix)) return path;
    return MDI_Media::replaceM4vSuffix(path, hdSuffix);
}

QString EncoderController::sdPath(const QString& path) {
    if (!lastComponent(path).endsWith(hdSuffix)) return path;
    // The mark includes the extension, so its 8 characters are cut and the extension is put back:
    // "Show(HD).m4v" becomes "Show.m4v".
    return path.left(path.size() - hdSuffix.size()) + QStringLiteral(".m4v");
}

QStringList EncoderController::transcoderArguments(MDI_Media& item, const QString& device, bool passthru,
                                                   const QString& program, const QString& outPath,
                                                   const QString& writePath) {
    QStringList arguments = item.getCmdArgs(device, passthru, program, outPath);
    // The item builds its arguments for the final path; only the value after `--output` is then
    // swapped for the file really written. The search skips the first argument, and a missing
    // option, or one without a value, leaves the list as it was.
    const qsizetype output = arguments.indexOf(QStringLiteral("--output"), 1);
    if (output > 0 && output + 1 < arguments.size()) arguments[output + 1] = writePath;
    return arguments;
}

// Full means that the exit status is the system's "no space" error, or that less than 1 MiB
// (1048576 bytes) is left in the folder. The validity and sign tests keep a volume that cannot be
// queried from counting as full, and a read-only one is excluded because its free space says
// nothing about the write.
bool EncoderController::diskIsFull(int exitStatus, const QString& folder) {
    if (exitStatus == ENOSPC) return true;
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() && !storage.isReadOnly() && storage.bytesAvailable() >= 0 &&
           storage.bytesAvailable() < fullDiskBytes;
}

QString EncoderController::diskFullWarning(const QString& folder) { return QString::fromLatin1(diskFull).arg(folder); }

QString EncoderController::nothingKeptWarning(const QString& folder) {
    QString warning = QLatin1String(failedNothingKeptWarning);
    // The reason is added only when the folder has one. Both values go into a single `arg` call,
    // so a "%2" inside a folder name is not taken for a placeholder.
    if (const std::optional<QString> why = FileManager::whyNotWritable(folder))
        warning += QStringLiteral(" The destination folder \u201c%1\u201d %2.").arg(folder, *why);
    return warning;
}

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
    OutputPlan::separate(list, MuxerController::libraryImportFolder().value_or(QString()));
    _startedInRun = 0;
    showCount(list, item);
    return encodeMovie(item);
}

QStringList EncoderController::settleOutputs() {
    const ItemList list = _encodeList ? _encodeList() : ItemList();
    const QString library = MuxerController::libraryImportFolder().value_or(QString());
    // Separating comes first because it can change output paths; the existing files must be looked
    // up under the final ones.
    OutputPlan::separate(list, library);
    return OutputPlan::existingFiles(list, library);
}

void EncoderController::keepBothFiles() {
    if (_encodeList) OutputPlan::keepBoth(_encodeList(), MuxerController::libraryImportFolder().value_or(QString()));
}

bool EncoderController::encodeMovie(const std::shared_ptr<MDI_Media>& item) {
    if (!item) return false;
    // The order matters: a stopping job is first moved out of `_job`, then destroyed with
    // `_endedJob`, and only then is the new one made. Do not call this while a job runs unstopped,
    // since the assignment below would destroy it, nor from inside a job's own callback.
    settleStop();
    _endedJob.reset();
    _job = std::make_unique<ItemJob>(
        item, _ledger, _area, [this] { reportStatusUpdate(); }, _replaceable);
    _job->start([this](ItemJob::End end) { jobEnded(end); });
    return true;
}

// For "Encoding: task 1 of 2, 45.30 % (ETA 00h12m34s)" this gives 45.3 percent, 0 hours, 12
// minutes and 34 seconds. A line without an ETA still succeeds with the time fields at their
// defaults; `progress` is written only on success.
bool EncoderController::parseProgress(const QString& line, Progress* progress) {
    static const QRegularExpression task(QStringLiteral("^\\s*Encoding: task\\s*\\d+\\s*of\\s*\\d+\\s*,\\s*([^%]*)"));
    static const QRegularExpression eta(QStringLiteral("ETA\\s*(\\d+)\\s*h\\s*(\\d+)\\s*m\\s*(\\d+)\\s*s"));
    const auto m = task.match(line);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const double percent = m.captured(1).trimmed().toDouble(&ok);
    if (!ok) return false;
    Progress p;
    p.percent = percent;
    if (const auto e = eta.match(line, m.capturedEnd(1)); e.hasMatch()) {
        p.hours = e.captured(1).toLong();
        p.minutes = e.captured(2).toLong();
        p.seconds = e.captured(3).toLong();
    }
    *progress = p;
    return true;
}

bool EncoderController::parseFrameCounts(const QString& line, qint64* count, qint64* total) {
    // Only a log line counts: something (the time stamp) comes before "sync: got".
    static const QRegularExpression sync(QStringLiteral("\\S.*?sync: got\\s*(\\d*)\\s*(?:frames,\\s*(\\d*))?"));
    // "[10:00:00] sync: got 1200 frames, 1250 expected" gives 1200 and 1250. The second number is
    // optional: without it the total is 0 and the line still counts.
    const auto m = sync.match(line);
    if (!m.hasMatch()) return false;
    *count = m.captured(1).toLongLong();
    *total = m.captured(2).toLongLong();
    return true;
}

void EncoderController::showProgressLine(EncodeStatusArea* area, const QString& line, bool scanning) {
    Progress p;
    if (!area || !parseProgress(line, &p)) return;
    area->setProgress(p.percent);
    // An ETA on the same line replaces this text, as it is set afterwards. A line with neither
    // leaves the earlier time showing.
    if (scanning && p.percent >= 100) area->setTime(QStringLiteral("(Estimating...)"));
    if (p.hours >= 0)
        area->setTime(QString::asprintf("(%02ldh %02ldm %02lds remaining)", p.hours, p.minutes, p.seconds));
}

void EncoderController::readFrameCountLine(MDI_Media& item, const QString& line) {
    qint64 count = 0, total = 0;
    if (!parseFrameCounts(line, &count, &total)) return;
    item.setFrameCount(count);
    item.setFrameTotal(total);
}

void EncoderController::jobEnded(ItemJob::End end) {
    // The job is on the stack: it goes once a later job starts or ends.
    _endedJob = std::move(_job);
    // `_job` is empty by now, so a delegate that asks during this call finds nothing encoding and
    // no current movie.
    reportStatusUpdate();
    // A stop ends the run even if ready items remain; any other end goes on to the next item.
    if (end == ItemJob::End::Stopped) {
        endRun();
        return;
    }
    startNextOrEnd();
}

void EncoderController::startNextOrEnd() {
    const ItemList list = _encodeList ? _encodeList() : ItemList();
    // The list is fetched anew and searched from the top after each job, so reordered or added
    // items are picked up. This relies on the ended job having moved its item off `Ready`, or the
    // same item would be chosen again.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) && list.at(i)->status() == MDI_Media::Ready) {
            showCount(list, list.at(i));
            queueEncode(list.at(i));
            return;
        }
    }
    endRun();
}

// With three other ready items the first label is "[1 of 4]" and the next "[2 of 4]"; one item
// added in between makes that "[2 of 5]". `_startedInRun` must be reset before a run's first call.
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
    // Queued rather than called directly because the ended job is still on the stack here, and
    // `encodeMovie` destroys it. The shared pointer keeps the item alive if it leaves the list
    // meanwhile.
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
    // A second stop does nothing. The job stays in `_job` until `jobEnded` or `settleStop` takes
    // it out.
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

// Null in phases without a child process, where `currentMovie` still returns the item.
std::shared_ptr<MDI_Media> EncoderController::runningItem() const {
    return isEncoding() ? _job->itemPointer() : nullptr;
}

// Unlike the queries around it, this also answers for a job that is stopping.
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
