/*
 * Carries a finished file into the import folder inside the bookmarked iTunes folder. The move
 * resolves the bookmark, looks for the import folder, then makes a plain move or, with the
 * caller's consent, swaps the new file over one of the same name. A failure ends in one warning on
 * the item, built from `moveFailure` and a reason. The replace itself touches no item: it reports
 * through its result and its error text.
 */
#include "LibraryFolder.h"

#include "EncodeStatusArea.h"
#include "FileLedger.h"
#include "ItemJob.h"
#include "MDI_Media.h"

#include "FileManager.h"
#include "FolderBookmark.h"
#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <stdio.h>

namespace LibraryFolder {

const char* const moveFailure = "The file could not be moved into iTunes (%1); it stays in the output folder.";

std::optional<QString> importFolder(const QString& iTunesFolder) {
    for (const QString& entry : FileManager::contentsOfDirectory(iTunesFolder))
        if (entry.contains(QLatin1String("iTunes"))) return iTunesFolder + QLatin1Char('/') + entry;
    return std::nullopt;
}

// The setting is tested here and not in `moveToITunes`, so whoever calls the move has to decide
// beforehand whether the item goes to the library at all.
std::optional<QString> libraryImportFolder() {
    if (!MDB_Defaults::boolValue(MDB_SettingsKeys::AddITunes)) return std::nullopt;
    const auto folder = FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::ITunesPathBookmark).toByteArray(),
                                                MDB_Utility::bookmarkResolution());
    return folder ? importFolder(*folder) : std::nullopt;
}

namespace {

std::function<void()> betweenMoveAndRename;

// Puts `file` in the place of `target` (in another folder, perhaps on another file
// system): moved beside it under a hidden name first, then renamed over it. On failure
// `file` is where it was and `target` as it was. The hidden file is in the run's ledger
// from before the move until it has taken the target's place or gone back, so that a
// start after a kill in between removes it (and never the target).
bool replaceInFolder(const QString& file, const QString& target, FileLedger* ledger, QString* error) {
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    QString hidden;
    for (int n = 1; n < 100 && hidden.isEmpty(); ++n) {
        // For "/L/Add/Show.m4v" the first candidate is "/L/Add/.Show.m4v.kelvane-1", then "-2" and
        // so on up to "-99". It shares the target's folder, so the final rename stays within one
        // folder.
        const QString candidate =
            QStringLiteral("%1/.%2.kelvane-%3").arg(target.left(slash), target.mid(slash + 1)).arg(n);
        if (!FileManager::itemExists(candidate)) hidden = candidate;
    }
    if (hidden.isEmpty()) {
        *error = QStringLiteral("no free name beside %1").arg(target);
        return false;
    }
    if (ledger) ledger->made(hidden);
    // Each exit after `made` goes through here, so that `keep` follows it whether or not the
    // replace worked.
    const auto settled = [&](bool replaced) {
        if (ledger) ledger->keep(hidden);
        return replaced;
    };
    if (!FileManager::moveItem(file, hidden, error)) return settled(false);
    if (betweenMoveAndRename) betweenMoveAndRename();
    // POSIX rename puts the new file over an existing target in one step: the name never goes
    // missing, and the hidden name is gone afterwards.
    if (::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(target).constData()) == 0)
        return settled(true);
    *error = QString::fromLocal8Bit(std::strerror(errno));
    // errno has been turned into text by now; this second move could change it.
    FileManager::moveItem(hidden, file);
    return settled(false);
}

}  // namespace

void setBetweenMoveAndRename(std::function<void()> step) { betweenMoveAndRename = std::move(step); }

bool moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area,
                  const std::function<bool(const QString&)>& mayReplace, FileLedger* ledger) {
    item.setStatus(MDI_Media::MovingToITunes);
    if (area) area->setStatus(QStringLiteral("(Moving to iTunes)"));
    const auto folder = FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::ITunesPathBookmark).toByteArray(),
                                                MDB_Utility::bookmarkResolution());
    if (!folder) {
        ItemJob::addWarning(item, QString::fromLatin1(moveFailure)
                                      .arg(QStringLiteral("the iTunes folder of the preferences cannot be found")));
        return false;
    }
    // Looked up apart from the bookmark, so that a missing iTunes folder and a missing import
    // folder give different reasons.
    const std::optional<QString> imports = importFolder(*folder);
    if (!imports) {
        ItemJob::addWarning(
            item, QString::fromLatin1(moveFailure)
                      .arg(QStringLiteral("%1 holds no \u201cAutomatically Add to iTunes\u201d folder").arg(*folder)));
        return false;
    }
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    const QString target = *imports + QLatin1Char('/') + name;
    QString error;
    // `mayReplace` is asked only when something has the target's name, and an empty function
    // counts as a no. Without consent the plain move runs, and a file already there makes it fail.
    const bool replace = mayReplace && FileManager::itemExists(target) && mayReplace(target);
    if (!(replace ? replaceInFolder(file, target, ledger, &error) : FileManager::moveItem(file, target, &error))) {
        ItemJob::addWarning(
            item, QString::fromLatin1(moveFailure).arg(error.isEmpty() ? QStringLiteral("move failed") : error));
        return false;
    }
    item.setStatus(MDI_Media::MovedToITunes);
    return true;
}

}  // namespace LibraryFolder
