#include "EncoderController.h"

#include "EncodeStatusArea.h"
#include "MDI_Media.h"
#include "MediaLog.h"
#include "PipelineTagWriter.h"

#include "AuxiliaryExecutables.h"
#include "FileManager.h"
#include "MDB_SettingsKeys.h"
#include "MainQueue.h"
#include "MDB_Defaults.h"
#include "MDB_Devices.h"
#include "MDB_Utility.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

const char* const EncoderController::incompleteWarning =
    "It appears that only %.0f%% of the episode has been converted. There may be a problem with the source media. "
    "The episode has been tagged, but no further processing was performed. The episode file has been placed in the "
    "output folder.";
const char* const EncoderController::incompletePassthruWarning =
    "It appears that only %.0f%% of the episode has been converted. There may be a problem with the source media. "
    "The episode was unable to be fully processed and was removed.";
const char* const EncoderController::failedWarning =
    "An error has occurred during the conversion. The episode is not able to be processed. The episode file has been "
    "placed in the output folder.";
const char* const EncoderController::failedNothingKeptWarning =
    "An error has occurred during the conversion. The episode is not able to be processed. No episode file has "
    "been made.";
const char* const EncoderController::muxingWarning =
    "An error has occurred during the muxing. The movie is not able to be processed.";
const char* const EncoderController::replaceWarning =
    "The episode has been converted, but the new file could not take the place of the earlier file %1 (%2). The "
    "earlier file has been kept, and the new file has been left in the output folder as %3.";

namespace {

const QString hdSuffix = QStringLiteral("(HD).m4v");

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The HD rendition's path: the last component's ".m4v" becomes "(HD).m4v", once.
QString hdPath(const QString& path) {
    if (lastComponent(path).endsWith(hdSuffix)) return path;
    return MDI_Media::replaceM4vSuffix(path, hdSuffix);
}

// The SD rendition's path: a last component ending in "(HD).m4v" ends in ".m4v".
QString sdPath(const QString& path) {
    if (!lastComponent(path).endsWith(hdSuffix)) return path;
    return path.left(path.size() - hdSuffix.size()) + QStringLiteral(".m4v");
}

// Puts the file `from` in the place of `to` in one step (both in one folder), its data
// on the disk first, so that a crash leaves one or the other whole at `to`.
bool replaceFile(const QString& from, const QString& to, QString* error) {
    const QByteArray source = QFile::encodeName(from);
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int code = errno;
    if (fd >= 0) ::close(fd);
    if (synced && ::rename(source.constData(), QFile::encodeName(to).constData()) == 0) return true;
    *error = QString::fromLocal8Bit(std::strerror(synced ? errno : code));
    return false;
}

}  // namespace

QString EncoderController::partialPath(const QString& outPath) {
    return MDI_Media::replaceM4vSuffix(outPath, QStringLiteral(".part.m4v"));
}

EncoderController::EncoderController() : _alive(std::make_unique<QObject>()) {}

EncoderController::~EncoderController() {
    if (_muxController && _muxController->statusDelegate() == this) _muxController->setStatusDelegate(nullptr);
}

void EncoderController::setStatusArea(EncodeStatusArea* area) {
    _area = area;
    if (_muxController) _muxController->setStatusArea(area);
}

void EncoderController::setMuxController(MuxerController* muxer) {
    _muxController = muxer;
    if (_muxController) {
        _muxController->setStatusDelegate(this);
        _muxController->setStatusArea(_area);
    }
}

void EncoderController::reportStatusUpdate() {
    if (_statusDelegate) _statusDelegate->statusUpdate();
}

void EncoderController::reportEncodeComplete() {
    if (_encoderDelegate) _encoderDelegate->encodeComplete();
}

bool EncoderController::startMovieEncoding(const std::shared_ptr<MDI_Media>& item) {
    if (!item) return false;
    const qsizetype count = _encodeList ? _encodeList().size() : 1;
    if (_area) _area->setCount(QStringLiteral("[1 of %1]").arg(count));
    return encodeMovie(item);
}

QString EncoderController::transcodingStatus() const {
    if (!_curMovie || !_curMovie->createHDSD()) return QStringLiteral("(Transcoding)");
    return _curMovie->createdHD() ? QStringLiteral("(Transcoding SD)") : QStringLiteral("(Transcoding HD)");
}

bool EncoderController::encodeMovie(const std::shared_ptr<MDI_Media>& item) {
    if (!item) return false;
    settleStop();
    const QString transcoder = AuxiliaryExecutables::path(QLatin1String(AuxiliaryExecutables::encoderName));
    _curMovie = item;
    item->setStatus(MDI_Media::Transcoding);
    _isScanning = item->searchForeign();
    // Counts belong to one transcoder run: an SD rendition is never judged by the HD
    // run's frames.
    item->setFrameCount(0);
    item->setFrameTotal(0);

    QString outPath = item->outPath();
    QString device;
    if (!item->createHDSD()) {
        device = item->primaryDevice();
    } else if (!item->createdHD()) {
        outPath = hdPath(outPath);
        item->setOutPath(outPath);
        device = item->primaryDevice();
    } else if (!item->createdSD()) {
        outPath = sdPath(outPath);
        item->setOutPath(outPath);
        device = item->secondaryDevice();
    }

    const auto title = item->getMainTitle();
    const QString size = title ? title->size() : QString();
    const bool outputHD = MDB_Utility::isHD(size) && MDB_Devices::isHD(device);
    item->setOutputHD(outputHD);
    _passthru = item->canPassthru() && item->passthruVideo();
    item->getMetadata().setTag(
        outputHD ? (MDB_Utility::is1080p(size) ? QStringLiteral("2") : QStringLiteral("1")) : QStringLiteral("0"),
        tag::hdVideo);
    reportStatusUpdate();

    if (_area) {
        _area->showFields(true);
        _area->showItem(true);
        _area->setThumbnail(item->getPoster());
        _area->setHDSD(!outputHD            ? QStringLiteral("SD")
                       : item->createHDSD() ? QStringLiteral("HD-SD")
                                            : QStringLiteral("HD"));
        _area->setTitle(MuxerController::statusTitle(*item));
        _area->setProgress(0);
        _area->setTime(QStringLiteral("(Starting...)"));
        _area->setStatus(transcodingStatus());
    }

    // What this transcode makes, as against what was there before it (never removed).
    // The transcoder writes beside the output path, over what a failed transcode may have
    // left there: a file at the output path is the user's until a complete transcode
    // replaces it, and one that is not there yet appears only once the transcoder ended.
    _writePath = partialPath(outPath);
    _outPathWasFree = !FileManager::itemExists(outPath);
    _runFiles = QStringList{_writePath};
    if (const QString marker = MDI_Media::markerPath(outPath); !FileManager::itemExists(marker)) _runFiles << marker;
    QStringList arguments = item->getCmdArgs(device, _passthru, transcoder, outPath);
    const qsizetype output = arguments.indexOf(QStringLiteral("--output"), 1);
    if (output > 0 && output + 1 < arguments.size()) arguments[output + 1] = _writePath;
    _shellWrapper = std::make_unique<ZuShellWrapper>(this, QString(), AuxiliaryExecutables::environment(), arguments);
    _shellWrapper->setOutputStringEncoding(1);
    ZuShellWrapper* runner = _shellWrapper.get();
    MainQueue::async(_alive.get(), [this, runner] {
        if (_shellWrapper.get() == runner) runner->startProcess();
    });
    if (_area) _area->setTime(_isScanning ? QStringLiteral("(Scanning...)") : QStringLiteral("(Estimating...)"));
    return true;
}

void EncoderController::processStarted(ZuShellWrapper* runner) {
    if (runner != _shellWrapper.get()) return;
    _isEncoding = true;
    if (_area) _area->setTime(QStringLiteral("(Transcoder Started...)"));
}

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
    const auto m = sync.match(line);
    if (!m.hasMatch()) return false;
    *count = m.captured(1).toLongLong();
    *total = m.captured(2).toLongLong();
    return true;
}

void EncoderController::stdOutputLine(const QString& line) {
    if (!_curMovie || !_area) return;
    Progress p;
    if (!parseProgress(line, &p)) return;
    _area->setProgress(p.percent);
    if (_isScanning && p.percent >= 100) _area->setTime(QStringLiteral("(Estimating...)"));
    if (p.hours >= 0)
        _area->setTime(QString::asprintf("(%02ldh %02ldm %02lds remaining)", p.hours, p.minutes, p.seconds));
}

void EncoderController::stdErrorLine(const QString& line) {
    if (!_curMovie) return;
    qint64 count = 0, total = 0;
    if (!parseFrameCounts(line, &count, &total)) return;
    _curMovie->setFrameCount(count);
    _curMovie->setFrameTotal(total);
}

void EncoderController::processFinished(ZuShellWrapper* runner, int status) {
    if (runner != _shellWrapper.get()) return;
    if (_isStopEncoding) {
        _isStopEncoding = false;
        removePartialFiles();
        endRun();
        return;
    }
    const std::shared_ptr<MDI_Media> item = _curMovie;
    if (!item) {
        endRun();
        return;
    }
    if (status != 0) {
        // What the transcoder wrote and the marker file stay for the user to look at.
        keepInOutputFolder(item->outPath());
        endItem(MDI_Media::Error, failureWarning(item->outPath()));
        return;
    }

    const qint64 count = item->frameCount();
    const qint64 total = item->frameTotal();
    const float ratio = total > 0 ? float(count) / float(total) : 0.0f;
    const bool complete = total != 0 && ratio >= 0.99f;
    const QString outPath = item->outPath();
    const QString written = _writePath;
    const QString marker = MDI_Media::markerPath(outPath);

    item->setStatus(MDI_Media::Transcoded);
    if (_area) {
        _area->setProgress(0);
        _area->setTime(QStringLiteral("(Transcoding Complete)"));
    }

    if (!complete) {
        QString warning =
            QString::asprintf(_passthru ? incompletePassthruWarning : incompleteWarning, double(ratio * 100.0f));
        if (!_passthru) {
            item->setStatus(MDI_Media::WritingTags);
            if (_area) _area->setStatus(QStringLiteral("(Tagging)"));
            PipelineTagWriter::write(*item, true, written);
            if (item->status() == MDI_Media::Error) warning += QLatin1Char('\n') + item->warnings();
            keepInOutputFolder(outPath);
        } else {
            removeLeftover(written, "incomplete output");
        }
        if (_area) _area->setStatus(QStringLiteral("(Invalid)"));
        removeLeftover(marker, "chapter markers");
        endItem(MDI_Media::Error, warning);
        return;
    }

    // A kept video's transcode is only a placeholder: the muxing tool's output alone
    // replaces an earlier file, so the transcode then stays beside it.
    const QString tagged = _passthru && !_outPathWasFree ? written : outPath;
    if (QString error; tagged == outPath && !replaceFile(written, outPath, &error)) {
        removeLeftover(marker, "chapter markers");
        endItem(MDI_Media::Error, QString::fromLatin1(replaceWarning).arg(outPath, error, written));
        return;
    }
    item->setStatus(MDI_Media::WritingTags);
    if (_area) _area->setStatus(QStringLiteral("(Tagging)"));
    PipelineTagWriter::write(*item, true, tagged);
    if (item->status() == MDI_Media::Error) {
        // The tags are not in the file: the item ends here with the tag writer's warning.
        removeLeftover(marker, "chapter markers");
        endItem(MDI_Media::Error, item->warnings());
        return;
    }
    item->setStatus(MDI_Media::TagsWritten);
    reportStatusUpdate();

    if (_passthru) {
        _isEncoding = false;
        if (!_muxController || !_muxController->muxMovie(item, tagged)) {
            removeLeftover(marker, "chapter markers");
            muxStatusError();
        }
        return;
    }
    if (MDB_Defaults::boolValue(MDB_SettingsKeys::AddITunes)) {
        MuxerController::moveToITunes(*item, outPath, _area);
        reportStatusUpdate();
    }
    if (item->createHDSD()) {
        if (!item->createdHD())
            item->setCreatedHD(true);
        else if (!item->createdSD())
            item->setCreatedSD(true);
    }
    removeLeftover(marker, "chapter markers");
    if (item->createHDSD() && !item->createdSD()) {
        queueEncode(item);
        return;
    }
    endItem(MDI_Media::Complete, QString());
}

QString EncoderController::failureWarning(const QString& outPath) const {
    // A file is said to be in the output folder only when one is there.
    if (FileManager::itemExists(_writePath) || (_outPathWasFree && FileManager::itemExists(outPath)))
        return QLatin1String(failedWarning);
    QString warning = QLatin1String(failedNothingKeptWarning);
    const QString folder = outPath.left(std::max<qsizetype>(outPath.lastIndexOf(QLatin1Char('/')), 1));
    if (const std::optional<QString> why = FileManager::whyNotWritable(folder))
        warning += QStringLiteral(" The destination folder \u201c%1\u201d %2.").arg(folder, *why);
    return warning;
}

void EncoderController::keepInOutputFolder(const QString& outPath) {
    if (!_outPathWasFree || FileManager::itemExists(outPath) || !FileManager::itemExists(_writePath)) return;
    // A file that appeared at the output path meanwhile is never replaced.
    if (QString error; !FileManager::moveItem(_writePath, outPath, &error))
        qCWarning(lcMedia).noquote() << QStringLiteral("The unfinished transcode %1 could not be renamed to %2 (%3).")
                                            .arg(_writePath, outPath, error);
}

void EncoderController::muxStatusComplete() {
    const std::shared_ptr<MDI_Media> item = _curMovie;
    if (!item) return;
    if (item->createHDSD() && !item->createdSD()) {
        queueEncode(item);
        return;
    }
    endItem(MDI_Media::Complete, QString());
}

void EncoderController::muxStatusError() {
    if (!_curMovie) return;
    endItem(MDI_Media::Error, QLatin1String(muxingWarning));
}

void EncoderController::muxStatusStopped() {
    _curMovie.reset();
    reportStatusUpdate();  // the item is back at 9
    endRun();
}

void EncoderController::endItem(qint32 status, const QString& warning) {
    if (_curMovie) {
        _curMovie->setStatus(status);
        if (!warning.isEmpty()) _curMovie->setWarnings(warning);
    }
    reportStatusUpdate();
    startNextOrEnd();
}

void EncoderController::startNextOrEnd() {
    const ItemList list = _encodeList ? _encodeList() : ItemList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i) && list.at(i)->status() == MDI_Media::Ready) {
            if (_area) _area->setCount(QStringLiteral("[%1 of %2]").arg(i + 1).arg(list.size()));
            queueEncode(list.at(i));
            return;
        }
    }
    _curMovie.reset();
    endRun();
}

void EncoderController::queueEncode(const std::shared_ptr<MDI_Media>& item) {
    MainQueue::async(_alive.get(), [this, item] { encodeMovie(item); });
}

void EncoderController::endRun() {
    _isEncoding = false;
    if (_area) {
        _area->showFields(false);
        _area->showItem(false);
    }
    reportEncodeComplete();
}

void EncoderController::stopEncoding() {
    if (_curMovie) {
        if (_muxController && _muxController->currentMovie()) {
            _muxController->stopMuxing();
        } else if (_shellWrapper) {
            _isStopEncoding = true;
            _shellWrapper->stopProcess();
            if (_curMovie->status() == MDI_Media::Transcoding) {
                // The item goes back to ready: what its transcoder made has no use.
                _partialFiles = _runFiles;
                _curMovie->setStatus(MDI_Media::Ready);
            }
        }
    }
    _isEncoding = false;
    _curMovie.reset();
}

void EncoderController::settleStop() {
    if (!_isStopEncoding) return;
    // Its end is not awaited: the runner kills it (and reaps it) without callbacks.
    _isStopEncoding = false;
    _shellWrapper.reset();
    removePartialFiles();
}

void EncoderController::removePartialFiles() {
    const QStringList files = std::exchange(_partialFiles, QStringList());
    for (const QString& file : files) removeLeftover(file, "stopped transcode's file");
}

void EncoderController::shutdown() {
    if (_muxController) _muxController->shutdown();
    stopEncoding();
    if (!_isStopEncoding) return;
    settleStop();
    endRun();
}

std::shared_ptr<MDI_Media> EncoderController::runningItem() const {
    if (_muxController && _muxController->currentMovie()) return _muxController->currentMovie();
    if (_curMovie && _curMovie->status() == MDI_Media::Transcoding) return _curMovie;
    return nullptr;
}

void EncoderController::suspendProcess() {
    if (!_curMovie) return;
    if (_muxController && _muxController->currentMovie()) {
        _muxController->suspendProcess();
        return;
    }
    if (_shellWrapper) _shellWrapper->suspendProcess();
    if (_area) _area->setStatus(QStringLiteral("(Paused)"));
}

void EncoderController::resumeProcess() {
    if (!_curMovie) return;
    if (_muxController && _muxController->currentMovie()) {
        _muxController->resumeProcess();
        return;
    }
    if (_shellWrapper) _shellWrapper->resumeProcess();
    if (_area) _area->setStatus(transcodingStatus());
}
