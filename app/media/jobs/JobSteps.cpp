#include "JobSteps.h"

#include "EncodeStatusArea.h"
#include "FileLedger.h"
#include "LibraryFolder.h"
#include "MDI_Media.h"
#include "MediaLog.h"
#include "MuxingTool.h"
#include "OutputPlan.h"
#include "PipelineTagWriter.h"
#include "Transcoder.h"

#include "AuxiliaryExecutables.h"
#include "FileManager.h"
#include "MainQueue.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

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

// Moves `from` to `to`, or, when something is at `to` that may not be replaced, to the
// first free numbered name beside it. Returns the name it took, empty on failure.
QString moveToFreeName(const QString& from, const QString& to, QString* error) {
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? to : OutputPlan::numbered(to, n);
        if (FileManager::itemExists(candidate)) continue;
        if (FileManager::moveItem(from, candidate, error)) return candidate;
        // Taken meanwhile: the next name; any other failure ends here.
        if (!FileManager::itemExists(candidate)) return QString();
    }
    if (error) *error = QStringLiteral("no free name");
    return QString();
}

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

}  // namespace

// ---- ChildStep ----

ChildStep::ChildStep() : _alive(std::make_unique<QObject>()) {}

ChildStep::~ChildStep() = default;

void ChildStep::launch(ItemJob& job, const QStringList& arguments, Done done) {
    _job = &job;
    _done = std::move(done);
    _runner = std::make_unique<ZuShellWrapper>(this, QString(), AuxiliaryExecutables::environment(), arguments);
    _runner->setOutputStringEncoding(1);
    ZuShellWrapper* runner = _runner.get();
    MainQueue::async(_alive.get(), [this, runner] {
        if (_runner.get() != runner) return;
        if (_stopped) {
            // Stopped before it began: nothing ran.
            if (_done) std::exchange(_done, nullptr)(StepEnd::Stopped);
            return;
        }
        _launched = true;
        runner->startProcess();
    });
}

void ChildStep::processStarted(ZuShellWrapper* runner) {
    if (runner != _runner.get()) return;
    started();
}

void ChildStep::processFinished(ZuShellWrapper* runner, int status) {
    if (runner != _runner.get() || !_done) return;
    Done done = std::exchange(_done, nullptr);
    done(_stopped ? StepEnd::Stopped : finished(status));
}

void ChildStep::stop() {
    _stopped = true;
    if (_runner && _launched) _runner->stopProcess();
}

void ChildStep::suspend() {
    if (!_runner) return;
    _runner->suspendProcess();
    if (_job && _job->area()) _job->area()->setStatus(QStringLiteral("(Paused)"));
}

void ChildStep::resume() {
    if (!_runner) return;
    _runner->resumeProcess();
    if (_job && _job->area()) _job->area()->setStatus(runningStatus());
}

void ChildStep::abandon() {
    // The runner kills the child (and reaps it) without callbacks.
    _done = nullptr;
    _runner.reset();
}

void ChildStep::finishNow() {
    stop();
    if (_runner && _launched && finishGraceMs() > 0 && _runner->waitForFinished(finishGraceMs())) return;
    abandon();
}

// ---- TranscodeStep ----

void TranscodeStep::start(ItemJob& job, Done done) {
    _job = &job;
    MDI_Media& item = job.item();
    const QString transcoder = AuxiliaryExecutables::path(QLatin1String(AuxiliaryExecutables::encoderName));
    // The transcoder writes beside the output path, over what a failed transcode may
    // have left there; a marker file that was there before is not this run's.
    job.ledger().made(job.writePath);
    if (const QString marker = MDI_Media::markerPath(job.outPath); !FileManager::itemExists(marker))
        job.ledger().made(marker);
    const QStringList arguments =
        Transcoder::arguments(item, job.device, job.passthru, transcoder, job.outPath, job.writePath);
    launch(job, arguments, std::move(done));
    if (job.area())
        job.area()->setTime(job.scanning ? QStringLiteral("(Scanning...)") : QStringLiteral("(Estimating...)"));
}

void TranscodeStep::started() {
    if (_job->area()) _job->area()->setTime(QStringLiteral("(Transcoder Started...)"));
}

QString TranscodeStep::runningStatus() const { return _job->statusText(); }

void TranscodeStep::stdOutputLine(const QString& line) {
    if (_job) Transcoder::showProgressLine(_job->area(), line, _job->scanning);
}

void TranscodeStep::stdErrorLine(const QString& line) {
    if (_job) Transcoder::readFrameCountLine(_job->item(), line);
}

StepEnd TranscodeStep::finished(int status) {
    ItemJob& job = *_job;
    MDI_Media& item = job.item();
    EncodeStatusArea* area = job.area();
    const QString written = job.writePath;
    const bool full = Transcoder::diskIsFull(status, folderOf(written));
    // A failed or incomplete transcode's file keeps its partial name and is the user's:
    // the warning names it. A placeholder video of an incomplete one is of no use.
    auto handOver = [&](const QString& warning) {
        const bool kept = FileManager::itemExists(written) && !(job.passthru && status == 0);
        if (kept) job.ledger().keep(written);
        job.warning = full ? Transcoder::diskFullWarning(folderOf(written)) : warning;
        if (kept) job.warning += QLatin1Char(' ') + QString::fromLatin1(Transcoder::keptFile).arg(written);
    };
    if (status != 0) {
        // A file is said to be kept only when one is there.
        handOver(FileManager::itemExists(written) ? QString::fromLatin1(Transcoder::failedWarning)
                                                  : Transcoder::nothingKeptWarning(folderOf(written)));
        return StepEnd::Failed;
    }

    const qint64 count = item.frameCount();
    const qint64 total = item.frameTotal();
    const float ratio = total > 0 ? float(count) / float(total) : 0.0f;
    const bool complete = total != 0 && ratio >= 0.99f;
    item.setStatus(MDI_Media::Transcoded);
    if (area) {
        area->setProgress(0);
        area->setTime(QStringLiteral("(Transcoding Complete)"));
    }
    if (!complete) {
        const QString percent = QString::number(double(ratio * 100.0f), 'f', 0);
        QString warning =
            QString::fromLatin1(job.passthru ? Transcoder::incompletePassthruWarning : Transcoder::incompleteWarning)
                .arg(percent);
        if (!job.passthru && !full) {
            item.setStatus(MDI_Media::WritingTags);
            if (area) area->setStatus(QStringLiteral("(Tagging)"));
            PipelineTagWriter::write(item, true, written);
            if (item.status() == MDI_Media::Error) warning += QLatin1Char('\n') + item.warnings();
        }
        handOver(warning);
        if (area) area->setStatus(QStringLiteral("(Invalid)"));
        return StepEnd::Failed;
    }
    // Tagged under its partial name: only a tagged file takes the final name.
    return StepEnd::Done;
}

// ---- TagStep ----

bool TagStep::place(ItemJob& job) {
    const QString written = job.writePath;
    QString error;
    QString placed;
    if (FileManager::itemExists(job.outPath) && job.mayReplace(job.outPath)) {
        if (replaceFile(written, job.outPath, &error)) placed = job.outPath;
    } else {
        placed = moveToFreeName(written, job.outPath, &error);
    }
    if (placed.isEmpty()) {
        job.ledger().keep(written);
        job.warning = QString::fromLatin1(Transcoder::replaceWarning).arg(job.outPath, error, written);
        return false;
    }
    job.ledger().keep(written);
    if (placed != job.outPath) {
        job.outPath = placed;
        job.item().setOutPath(placed);
    }
    return true;
}

void TagStep::start(ItemJob& job, Done done) {
    MDI_Media& item = job.item();
    item.setStatus(MDI_Media::WritingTags);
    if (job.area()) job.area()->setStatus(QStringLiteral("(Tagging)"));
    const QString written = job.writePath;
    PipelineTagWriter::write(item, true, written);
    if (item.status() == MDI_Media::Error) {
        // The tags are not in the file (a file cut short by a full disk takes none): the
        // item ends here, the file under its partial name, and the warning says why.
        const QString folder = folderOf(written);
        job.warning = Transcoder::diskIsFull(0, folder) ? Transcoder::diskFullWarning(folder) : item.warnings();
        if (!job.passthru && FileManager::itemExists(written)) {
            job.ledger().keep(written);
            job.warning += QLatin1Char(' ') + QString::fromLatin1(Transcoder::keptFile).arg(written);
        }
        done(StepEnd::Failed);
        return;
    }
    // A kept video's transcode is only a placeholder: it stays under its partial name for
    // the muxing tool.
    if (!job.passthru && !place(job)) {
        done(StepEnd::Failed);
        return;
    }
    item.setStatus(MDI_Media::TagsWritten);
    job.statusChanged();
    done(StepEnd::Done);
}

// ---- MuxStep ----

void MuxStep::start(ItemJob& job, Done done) {
    _job = &job;
    MDI_Media& item = job.item();
    // An earlier file at the output path is replaced only by the tool's complete output,
    // and only when the user agreed; otherwise the output takes a free name.
    if (FileManager::itemExists(job.outPath) && !job.mayReplace(job.outPath)) {
        job.outPath = OutputPlan::freePath(job.outPath, [](const QString& p) { return FileManager::itemExists(p); });
        item.setOutPath(job.outPath);
    }
    const QString tool = AuxiliaryExecutables::path(QLatin1String(AuxiliaryExecutables::muxerName));
    const QStringList arguments = MuxingTool::arguments(item, tool);
    const QString intermediate = arguments.at(4);
    _sources = QStringList{intermediate, arguments.at(6)};
    // The tool must never see the placeholder at the destination: without a moved-aside
    // source it would only optimize it and report success.
    QString error;
    if (!FileManager::moveItem(job.writePath, intermediate, &error)) {
        qCWarning(lcMedia).noquote() << QStringLiteral(
                                            "The transcoded file %1 could not be moved aside for muxing (%2).")
                                            .arg(job.writePath, error);
        job.warning = QString::fromLatin1(MuxingTool::failedWarning);
        done(StepEnd::Failed);
        return;
    }
    job.ledger().renamed(job.writePath, intermediate);
    if (!FileManager::itemExists(job.outPath)) job.ledger().made(job.outPath);

    item.setStatus(MDI_Media::Muxing);
    if (EncodeStatusArea* area = job.area()) {
        area->showFields(true);
        area->setTitle(job.title());
        area->setProgress(0);
        area->setStatus(QStringLiteral("(Muxing)"));
    }
    launch(job, arguments, std::move(done));
}

void MuxStep::started() {
    if (_job->area()) _job->area()->setTime(QStringLiteral("(Muxer Started...)"));
}

void MuxStep::stdErrorLine(const QString& line) {
    if (!_job) return;
    const QString text = line.trimmed();
    if (text.isEmpty() || MuxingTool::showProgressLine(_job->area(), text)) return;
    qCWarning(lcMedia).noquote() << QStringLiteral("The muxing tool, writing %1: %2").arg(_job->outPath, text);
    if (MuxingTool::isSourceWarning(text, _sources) && !_sourceWarnings.contains(text)) _sourceWarnings << text;
}

StepEnd MuxStep::finished(int status) {
    ItemJob& job = *_job;
    MDI_Media& item = job.item();
    if (status != 0) {
        job.warning = Transcoder::diskIsFull(status, folderOf(job.outPath))
                          ? Transcoder::diskFullWarning(folderOf(job.outPath))
                          : QString::fromLatin1(MuxingTool::failedWarning);
        // What the tool said of the sources may tell why.
        for (const QString& line : std::as_const(_sourceWarnings)) job.warning += QLatin1Char('\n') + line;
        return StepEnd::Failed;
    }
    MuxingTool::retagOutput(item, job.outPath);
    // The finished file lacks what the tool dropped or cut of the sources: the item says
    // so (a second rendition made of the same sources does not say it twice).
    for (const QString& line : std::as_const(_sourceWarnings))
        if (!item.warnings().split(QLatin1Char('\n')).contains(line)) ItemJob::addWarning(item, line);
    item.setStatus(MDI_Media::Muxed);
    if (EncodeStatusArea* area = job.area()) {
        area->setProgress(0);
        area->setTime(QStringLiteral("(Muxing Complete)"));
    }
    job.ledger().keep(job.outPath);
    return StepEnd::Done;
}

// ---- LibraryMoveStep ----

void LibraryMoveStep::start(ItemJob& job, Done done) {
    LibraryFolder::moveToITunes(
        job.item(), job.outPath, job.area(), [&job](const QString& path) { return job.mayReplace(path); },
        &job.ledger());
    job.statusChanged();
    done(StepEnd::Done);
}

// ---- NextRenditionStep ----

void NextRenditionStep::start(ItemJob& job, Done done) {
    MDI_Media& item = job.item();
    if (item.createHDSD()) {
        if (!item.createdHD())
            item.setCreatedHD(true);
        else if (!item.createdSD())
            item.setCreatedSD(true);
    }
    done(StepEnd::Done);
}
