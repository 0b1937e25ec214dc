#include "MuxerController.h"

#include "EncodeStatusArea.h"
#include "MDI_Media.h"
#include "MDI_TvShow.h"
#include "MediaLog.h"
#include "PipelineTagWriter.h"

#include "AuxiliaryExecutables.h"
#include "FileManager.h"
#include "FolderBookmark.h"
#include "MDB_SettingsKeys.h"
#include "MainQueue.h"
#include "MDB_Defaults.h"
#include "MDB_Utility.h"

#include <utility>

namespace {

void addWarning(MDI_Media& item, const QString& line) {
    const QString old = item.warnings();
    item.setWarnings(old.isEmpty() ? line : old + QLatin1Char('\n') + line);
}

}  // namespace

const char* const MuxerController::retagFailure =
    "The muxed file lacks some of its tags (the series description and the web database's ids): they could not be "
    "written into it.";
const char* const MuxerController::iTunesMoveFailure =
    "The file could not be moved into iTunes (%1); it stays in the output folder.";

QString MuxerController::statusTitle(const MDI_Media& item) {
    if (const auto* show = dynamic_cast<const MDI_TvShow*>(&item)) {
        // An item that was never looked up has no "TV Show" tag: its own series name stands in.
        QString series = show->getSeriesName();
        if (series.isEmpty()) series = show->series();
        // The name the file is written with; the item's own before it has one.
        QString name = item.tag(tag::name).trimmed();
        if (name.isEmpty()) name = item.name();
        const QString episode = QStringLiteral("%1 - s%2e%3")
                                    .arg(name)
                                    .arg(show->getSeasonNum(), 2, 10, QLatin1Char('0'))
                                    .arg(show->getEpisodeNum(), 2, 10, QLatin1Char('0'));
        return series.isEmpty() ? episode : series + QStringLiteral(": ") + episode;
    }
    return item.name();
}

MuxerController::MuxerController() : _alive(std::make_unique<QObject>()) {}

MuxerController::~MuxerController() = default;

QStringList MuxerController::muxArguments(const MDI_Media& item, const QString& tool) {
    const QString destination = item.outPath();
    const auto title = item.getMainTitle();
    const QString video = title && title->isStreaming() && !title->stream().isEmpty() ? title->stream() : item.inPath();
    return {tool,
            QStringLiteral("-dest"),
            destination,
            QStringLiteral("-source"),
            MDI_Media::replaceM4vSuffix(destination, QStringLiteral(".tmp.m4v")),
            QStringLiteral("-video"),
            video,
            QStringLiteral("-optimize")};
}

bool MuxerController::muxMovie(const std::shared_ptr<MDI_Media>& item, const QString& transcoded) {
    if (!item) return false;
    const QString tool = AuxiliaryExecutables::path(QLatin1String(AuxiliaryExecutables::muxerName));
    const QStringList arguments = muxArguments(*item, tool);
    const QString destination = arguments.at(2);
    const QString intermediate = arguments.at(4);
    const QString source = transcoded.isEmpty() ? destination : transcoded;
    // The tool must never see the placeholder at the destination: without a moved-aside
    // source it would only optimize it and report success.
    QString error;
    if (!FileManager::moveItem(source, intermediate, &error)) {
        qCWarning(lcMedia).noquote()
            << QStringLiteral("The transcoded file %1 could not be moved aside for muxing (%2).").arg(source, error);
        return false;
    }
    // What is at the destination now was there before this run (an earlier file): the
    // tool replaces it only once it has succeeded, and nothing else may remove it.
    _keepDestination = FileManager::itemExists(destination);

    _curMovie = item;
    item->setStatus(MDI_Media::Muxing);
    if (_area) {
        _area->showFields(true);
        _area->setTitle(statusTitle(*item));
        _area->setProgress(0);
        _area->setStatus(QStringLiteral("(Muxing)"));
    }
    _shellWrapper = std::make_unique<ZuShellWrapper>(this, QString(), AuxiliaryExecutables::environment(), arguments);
    _shellWrapper->setOutputStringEncoding(1);
    ZuShellWrapper* runner = _shellWrapper.get();
    MainQueue::async(_alive.get(), [this, runner] {
        if (_shellWrapper.get() == runner) runner->startProcess();
    });
    return true;
}

void MuxerController::processStarted(ZuShellWrapper* runner) {
    if (runner != _shellWrapper.get()) return;
    _isMuxing = true;
    if (_area) _area->setTime(QStringLiteral("(Muxer Started...)"));
}

void MuxerController::stdErrorLine(const QString& line) {
    if (!_area || !_curMovie) return;
    const QString text = line.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0) return;
    const QString name = text.left(colon).trimmed();
    if (name.isEmpty()) return;
    // A decimal number right after the colon (white space allowed before it).
    const QString rest = text.mid(colon + 1).trimmed();
    qsizetype end = 0;
    while (end < rest.size() && (rest.at(end).isDigit() || rest.at(end) == QLatin1Char('.'))) ++end;
    bool ok = false;
    const double value = end > 0 ? rest.left(end).toDouble(&ok) : 0;
    _area->setStatus(QStringLiteral("(%1)").arg(name));
    if (ok) {
        _area->setProgress(value);
        _area->setTime(QString::asprintf("(%.0f%%)", value));
    } else {
        _area->setProgress(0);
        _area->setTime(QStringLiteral("(Starting...)"));
    }
}

void MuxerController::processFinished(ZuShellWrapper* runner, int status) {
    if (runner == _shellWrapper.get()) finish(status);
}

void MuxerController::finish(int status) {
    std::shared_ptr<MDI_Media> item = std::move(_curMovie);
    _curMovie.reset();
    const bool stopped = _isStopMuxing;
    _isStopMuxing = false;
    _isMuxing = false;
    const bool keepDestination = std::exchange(_keepDestination, false);
    if (!item) return;

    const QString destination = item->outPath();
    const QString intermediate = MDI_Media::replaceM4vSuffix(destination, QStringLiteral(".tmp.m4v"));
    const bool success = status == 0 && !stopped;
    if (success) {
        // The tool carries the tags it knows; the series description and the web
        // database's ids are not among them, so the item's tags go into its output too.
        const QString earlierWarnings = item->warnings();
        PipelineTagWriter::write(*item, true, destination);
        if (item->status() == MDI_Media::Error) {
            item->setWarnings(earlierWarnings);
            addWarning(*item, QString::fromLatin1(retagFailure));
        }
        item->setStatus(MDI_Media::Muxed);
        if (_area) {
            _area->setProgress(0);
            _area->setTime(QStringLiteral("(Muxing Complete)"));
        }
        if (MDB_Defaults::boolValue(MDB_SettingsKeys::AddITunes)) moveToITunes(*item, destination, _area);
        if (item->createHDSD()) {
            if (!item->createdHD())
                item->setCreatedHD(true);
            else if (!item->createdSD())
                item->setCreatedSD(true);
        }
        removeLeftover(intermediate, "muxing tool's source");
    } else {
        // Stopped or failed: the transcoded file only holds a placeholder for the
        // source's video, and what the tool left under the final name is partial;
        // neither may stand in the output folder as a finished file. An earlier file at
        // the destination stays.
        if (!keepDestination)
            removeLeftover(destination, stopped ? "stopped muxing's output" : "muxing tool's partial output");
        removeLeftover(intermediate, stopped ? "stopped muxing's source" : "failed muxing's source");
    }
    removeLeftover(MDI_Media::markerPath(destination), "chapter markers");

    if (_area) _area->showFields(false);
    if (stopped) {
        item->setStatus(MDI_Media::Ready);
        if (_delegate) _delegate->muxStatusStopped();
        return;
    }
    if (!_delegate) return;
    if (success)
        _delegate->muxStatusComplete();
    else
        _delegate->muxStatusError();
}

void MuxerController::stopMuxing() {
    if (_curMovie && _shellWrapper) {
        _isStopMuxing = true;
        _shellWrapper->stopProcess();
    }
    _isMuxing = false;
}

void MuxerController::shutdown() {
    if (!_curMovie || !_shellWrapper) return;
    stopMuxing();
    // The tool removes its temporary files when it is stopped; its end is then handled
    // as any stop's.
    if (_shellWrapper->waitForFinished(shutdownGraceMs)) return;
    // It did not end (or never started): killed, its end handled here.
    _shellWrapper.reset();
    finish(-1);
}

void MuxerController::suspendProcess() {
    if (!_curMovie || !_shellWrapper) return;
    _shellWrapper->suspendProcess();
    if (_area) _area->setStatus(QStringLiteral("(Paused)"));
}

void MuxerController::resumeProcess() {
    if (!_curMovie || !_shellWrapper) return;
    _shellWrapper->resumeProcess();
    if (_area) _area->setStatus(QStringLiteral("(Muxing)"));
}

std::optional<QString> MuxerController::iTunesImportFolder(const QString& iTunesFolder) {
    for (const QString& entry : FileManager::contentsOfDirectory(iTunesFolder))
        if (entry.contains(QLatin1String("iTunes"))) return iTunesFolder + QLatin1Char('/') + entry;
    return std::nullopt;
}

bool MuxerController::moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area) {
    item.setStatus(MDI_Media::MovingToITunes);
    if (area) area->setStatus(QStringLiteral("(Moving to iTunes)"));
    const auto folder = FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::ITunesPathBookmark).toByteArray(),
                                                MDB_Utility::bookmarkResolution());
    if (!folder) {
        addWarning(item, QString::fromLatin1(iTunesMoveFailure)
                             .arg(QStringLiteral("the iTunes folder of the preferences cannot be found")));
        return false;
    }
    const std::optional<QString> importFolder = iTunesImportFolder(*folder);
    if (!importFolder) {
        addWarning(item,
                   QString::fromLatin1(iTunesMoveFailure)
                       .arg(QStringLiteral("%1 holds no \u201cAutomatically Add to iTunes\u201d folder").arg(*folder)));
        return false;
    }
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    QString error;
    if (!FileManager::moveItem(file, *importFolder + QLatin1Char('/') + name, &error)) {
        addWarning(item,
                   QString::fromLatin1(iTunesMoveFailure).arg(error.isEmpty() ? QStringLiteral("move failed") : error));
        return false;
    }
    item.setStatus(MDI_Media::MovedToITunes);
    return true;
}
