/*
 * Holds what the job needs to know about the transcoder: the names of its files, its arguments,
 * the meaning of its output lines and the texts for its failures. Progress lines are parsed into a
 * `Progress` and shown in the status area; the frame counts go into the item, where they can be
 * compared once the child has ended. Parsing is kept apart from showing and storing, and a line
 * that does not parse changes nothing.
 */
#include "Transcoder.h"

#include "EncodeStatusArea.h"
#include "MDI_Media.h"

#include "FileManager.h"

#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <optional>

namespace Transcoder {

const char* const incompleteWarning =
    "It appears that only %1% of the episode has been converted. There may be a problem with the source media. "
    "The episode has been tagged, but no further processing was performed.";
const char* const incompletePassthruWarning =
    "It appears that only %1% of the episode has been converted. There may be a problem with the source media. "
    "The episode was unable to be fully processed and was removed.";
const char* const failedWarning =
    "An error has occurred during the conversion. The episode is not able to be processed.";
const char* const failedNothingKeptWarning =
    "An error has occurred during the conversion. The episode is not able to be processed. No episode file has "
    "been made.";
const char* const keptFile = "The unfinished file has been kept as %1.";
const char* const diskFull = "The disk is full: the episode could not be written completely into %1.";
const char* const replaceWarning =
    "The episode has been converted, but the new file could not take the place of the earlier file %1 (%2). The "
    "earlier file has been kept, and the new file has been left in the output folder as %3.";

namespace {

// OutputPlan.cpp has its own copy of this suffix. The two must stay equal, or the numbered HD
// names made there would not be recognised here.
const QString hdSuffix = QStringLiteral("(HD).m4v");

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Less than this left in a folder after a failed write is a full disk.
constexpr qint64 fullDiskBytes = qint64(1) << 20;

}  // namespace

QString partialPath(const QString& outPath) {
    return MDI_Media::replaceM4vSuffix(outPath, QStringLiteral(".part.m4v"));
}

// A path that is already an HD name comes back unchanged, so a base path of either kind gives the
// same pair; `sdPath` does the same for SD names.
QString hdPath(const QString& path) {
    if (lastComponent(path).endsWith(hdSuffix)) return path;
    return MDI_Media::replaceM4vSuffix(path, hdSuffix);
}

QString sdPath(const QString& path) {
    if (!lastComponent(path).endsWith(hdSuffix)) return path;
    return path.left(path.size() - hdSuffix.size()) + QStringLiteral(".m4v");
}

QStringList arguments(MDI_Media& item, const QString& device, bool passthru, const QString& program,
                      const QString& outPath, const QString& writePath) {
    QStringList arguments = item.getCmdArgs(device, passthru, program, outPath);
    // The item builds its arguments for the final path; only the value after "--output" is then
    // swapped for the path really written. The search skips element 0, and a list without that
    // option, or with nothing after it, is returned as it is.
    const qsizetype output = arguments.indexOf(QStringLiteral("--output"), 1);
    if (output > 0 && output + 1 < arguments.size()) arguments[output + 1] = writePath;
    return arguments;
}

// Meant for use after a failed write, as the space test alone does not show that anything failed.
// With 500,000 bytes left the folder counts as full, with 2,000,000 it does not, unless the exit
// status is ENOSPC. A volume that is read-only or not ready is not called full.
bool diskIsFull(int exitStatus, const QString& folder) {
    if (exitStatus == ENOSPC) return true;
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() && !storage.isReadOnly() && storage.bytesAvailable() >= 0 &&
           storage.bytesAvailable() < fullDiskBytes;
}

QString diskFullWarning(const QString& folder) { return QString::fromLatin1(diskFull).arg(folder); }

QString nothingKeptWarning(const QString& folder) {
    QString warning = QLatin1String(failedNothingKeptWarning);
    // The reason has to read on from the folder's name, as it is set in the middle of the
    // sentence.
    if (const std::optional<QString> why = FileManager::whyNotWritable(folder))
        warning += QStringLiteral(" The destination folder \u201c%1\u201d %2.").arg(folder, *why);
    return warning;
}

bool parseProgress(const QString& line, Progress* progress) {
    // For "Encoding: task 1 of 2, 45.20 % (ETA 00h12m34s)" group 1 is "45.20 ", trimmed before it
    // is converted. The group takes anything up to a "%", so the number check below is what turns
    // away other text.
    static const QRegularExpression task(QStringLiteral("^\\s*Encoding: task\\s*\\d+\\s*of\\s*\\d+\\s*,\\s*([^%]*)"));
    static const QRegularExpression eta(QStringLiteral("ETA\\s*(\\d+)\\s*h\\s*(\\d+)\\s*m\\s*(\\d+)\\s*s"));
    const auto m = task.match(line);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const double percent = m.captured(1).trimmed().toDouble(&ok);
    if (!ok) return false;
    // Starts from a fresh value, so that a line without an ETA does not carry over an earlier one;
    // `*progress` is written only on success.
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

bool parseFrameCounts(const QString& line, qint64* count, qint64* total) {
    // Only a log line counts: something (the time stamp) comes before "sync: got".
    static const QRegularExpression sync(QStringLiteral("\\S.*?sync: got\\s*(\\d*)\\s*(?:frames,\\s*(\\d*))?"));
    // "[12:00:01] sync: got 43000 frames, 43157 expected" gives 43000 and 43157, about 99.6 %. A
    // number that is missing becomes 0, so a line without the "frames," part gives a total of 0.
    const auto m = sync.match(line);
    if (!m.hasMatch()) return false;
    *count = m.captured(1).toLongLong();
    *total = m.captured(2).toLongLong();
    return true;
}

void showProgressLine(EncodeStatusArea* area, const QString& line, bool scanning) {
    Progress p;
    if (!area || !parseProgress(line, &p)) return;
    area->setProgress(p.percent);
    // An ETA on the same line wins, as it is set afterwards. Hours of 0 or more mean that an ETA
    // was read: 0, 12 and 34 show as "(00h 12m 34s remaining)". With neither case the earlier time
    // text stays.
    if (scanning && p.percent >= 100) area->setTime(QStringLiteral("(Estimating...)"));
    if (p.hours >= 0)
        area->setTime(QString::asprintf("(%02ldh %02ldm %02lds remaining)", p.hours, p.minutes, p.seconds));
}

void readFrameCountLine(MDI_Media& item, const QString& line) {
    qint64 count = 0, total = 0;
    // Other lines leave the stored counts alone; a later matching line overwrites them.
    if (!parseFrameCounts(line, &count, &total)) return;
    item.setFrameCount(count);
    item.setFrameTotal(total);
}

}  // namespace Transcoder
