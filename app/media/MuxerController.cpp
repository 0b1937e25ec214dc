/*
 * Builds the muxing tool's command line, sorts the lines it prints into progress and source
 * warnings, and finishes its output by writing the tags again and moving the file into the iTunes
 * import folder. The functions are static and keep no state between calls: results go into the
 * item's status and warnings, and progress into the status area when there is one. Failures after
 * muxing are reported as added warning lines, so earlier warnings of the same item survive them.
 */
#include "MuxerController.h"

#include "EncodeStatusArea.h"
#include "MDI_Media.h"
#include "MDI_TvShow.h"
#include "PipelineTagWriter.h"

#include "FileManager.h"
#include "FolderBookmark.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Defaults.h"
#include "MDB_Utility.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <stdio.h>

const char* const MuxerController::retagFailure =
    "The muxed file lacks some of its tags (the series description and the web database's ids): they could not be "
    "written into it.";
// %1 takes the reason, filled in by each failing branch of `moveToITunes`.
const char* const MuxerController::iTunesMoveFailure =
    "The file could not be moved into iTunes (%1); it stays in the output folder.";

// Season 1, episode 2 of "Show" named "Pilot" gives "Show: Pilot - s01e02". Numbers are padded to
// two digits, so an item without any shows "s00e00".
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

// The "-source" file is derived from the output path and so lies beside it. A missing main title,
// or a stream title without a stream file, falls back to the item's source.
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

bool MuxerController::showProgressLine(EncodeStatusArea* area, const QString& line) {
    // Anchored at both ends, so a log line that merely contains such words is not taken for
    // progress. Group 2 holds a percentage, group 3 a word; one line never has both.
    static const QRegularExpression progress(
        QStringLiteral("^(Muxing|Optimizing):\\s*(?:(\\d+(?:\\.\\d+)?)%|(Started|Complete))$"));
    const QRegularExpressionMatch match = progress.match(line.trimmed());
    // "Optimizing:" comes with a percentage only.
    if (!match.hasMatch() || (match.captured(1) == QLatin1String("Optimizing") && match.hasCaptured(3))) return false;
    // The line is recognised even without a status area, so the result tells a caller what kind of
    // line it was in either case.
    if (!area) return true;
    area->setStatus(QStringLiteral("(%1)").arg(match.captured(1)));
    // "Muxing: 42.7%" sets the bar to 42.7 and the text to "(43%)"; a line with a word instead
    // sets the bar back to 0.
    if (match.hasCaptured(2)) {
        const double value = match.captured(2).toDouble();
        area->setProgress(value);
        area->setTime(QString::asprintf("(%.0f%%)", value));
    } else {
        area->setProgress(0);
        area->setTime(QStringLiteral("(Starting...)"));
    }
    return true;
}

bool MuxerController::isSourceWarning(const QString& line, const QStringList& sources) {
    const QString text = line.trimmed();
    if (text.startsWith(QLatin1String("Skipping track ")) || text.startsWith(QLatin1String("Shortened tag ")))
        return true;
    // The line must name one of the item's own files exactly as given in `sources`. An empty entry
    // is skipped, since it names no file.
    for (const QString& source : sources)
        if (!source.isEmpty() && text.startsWith(QStringLiteral("Warning: %1: ").arg(source))) return true;
    return false;
}

void MuxerController::addWarning(MDI_Media& item, const QString& line) {
    const QString old = item.warnings();
    item.setWarnings(old.isEmpty() ? line : old + QLatin1Char('\n') + line);
}

// The outcome of the write is read from the item's status. On an error the warnings are set back
// to those from before the call, so that `retagFailure` stands in for whatever the write left
// there; the error status itself stays.
void MuxerController::retagOutput(MDI_Media& item, const QString& file) {
    const QString earlierWarnings = item.warnings();
    PipelineTagWriter::write(item, true, file);
    if (item.status() != MDI_Media::Error) return;
    item.setWarnings(earlierWarnings);
    addWarning(item, QString::fromLatin1(retagFailure));
}

std::optional<QString> MuxerController::iTunesImportFolder(const QString& iTunesFolder) {
    // The comparison is case-sensitive, and the first match wins, so the order of the listing
    // decides between several.
    for (const QString& entry : FileManager::contentsOfDirectory(iTunesFolder))
        if (entry.contains(QLatin1String("iTunes"))) return iTunesFolder + QLatin1Char('/') + entry;
    return std::nullopt;
}

std::optional<QString> MuxerController::libraryImportFolder() {
    // With the setting off, the bookmark is not resolved at all. `moveToITunes` does not look at
    // this setting, so its caller has to decide whether a move is wanted.
    if (!MDB_Defaults::boolValue(MDB_SettingsKeys::AddITunes)) return std::nullopt;
    const auto folder = FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::ITunesPathBookmark).toByteArray(),
                                                MDB_Utility::bookmarkResolution());
    return folder ? iTunesImportFolder(*folder) : std::nullopt;
}

namespace {

// Puts `file` in the place of `target` (in another folder, perhaps on another file
// system): moved beside it under a hidden name first, then renamed over it. On failure
// `file` is where it was and `target` as it was.
bool replaceInFolder(const QString& file, const QString& target, QString* error) {
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    QString hidden;
    // Tries the numbers 1 to 99 and takes the first free name: for "Film.m4v" that is
    // ".Film.m4v.kelvane-1" in the same folder.
    for (int n = 1; n < 100 && hidden.isEmpty(); ++n) {
        const QString candidate =
            QStringLiteral("%1/.%2.kelvane-%3").arg(target.left(slash), target.mid(slash + 1)).arg(n);
        if (!FileManager::itemExists(candidate)) hidden = candidate;
    }
    if (hidden.isEmpty()) {
        *error = QStringLiteral("no free name beside %1").arg(target);
        return false;
    }
    // The slow part, perhaps a copy between file systems, happens under the hidden name, while the
    // file at `target` is still untouched.
    if (!FileManager::moveItem(file, hidden, error)) return false;
    // Both names are now in one folder, so the rename replaces `target` in a single step. On
    // failure the error text is taken before the move back, which could change errno.
    if (::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(target).constData()) == 0) return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    FileManager::moveItem(hidden, file);
    return false;
}

}  // namespace

bool MuxerController::moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area,
                                   const std::function<bool(const QString&)>& mayReplace) {
    // Set before anything can fail: each early return below leaves this status in place, with one
    // warning line that gives the reason.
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
    const QString target = *importFolder + QLatin1Char('/') + name;
    QString error;
    // An empty `mayReplace` must not be called, hence the first test. The question is put only
    // when a file of that name is there; without consent the plain move is used.
    const bool replace = mayReplace && FileManager::itemExists(target) && mayReplace(target);
    if (!(replace ? replaceInFolder(file, target, &error) : FileManager::moveItem(file, target, &error))) {
        // The move may fail without giving a text, so a general reason stands in.
        addWarning(item,
                   QString::fromLatin1(iTunesMoveFailure).arg(error.isEmpty() ? QStringLiteral("move failed") : error));
        return false;
    }
    item.setStatus(MDI_Media::MovedToITunes);
    return true;
}
