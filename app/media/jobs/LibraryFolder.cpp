#include "LibraryFolder.h"

#include "EncodeStatusArea.h"
#include "ItemJob.h"
#include "MDI_Media.h"

#include "FileManager.h"
#include "FolderBookmark.h"
#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"

namespace LibraryFolder {

const char* const moveFailure = "The file could not be moved into iTunes (%1); it stays in the output folder.";

std::optional<QString> importFolder(const QString& iTunesFolder) {
    for (const QString& entry : FileManager::contentsOfDirectory(iTunesFolder))
        if (entry.contains(QLatin1String("iTunes"))) return iTunesFolder + QLatin1Char('/') + entry;
    return std::nullopt;
}

bool moveToITunes(MDI_Media& item, const QString& file, EncodeStatusArea* area) {
    item.setStatus(MDI_Media::MovingToITunes);
    if (area) area->setStatus(QStringLiteral("(Moving to iTunes)"));
    const auto folder = FolderBookmark::resolve(MDB_Defaults::value(MDB_SettingsKeys::ITunesPathBookmark).toByteArray(),
                                                MDB_Utility::bookmarkResolution());
    if (!folder) {
        ItemJob::addWarning(item, QString::fromLatin1(moveFailure)
                                      .arg(QStringLiteral("the iTunes folder of the preferences cannot be found")));
        return false;
    }
    const std::optional<QString> imports = importFolder(*folder);
    if (!imports) {
        ItemJob::addWarning(
            item, QString::fromLatin1(moveFailure)
                      .arg(QStringLiteral("%1 holds no \u201cAutomatically Add to iTunes\u201d folder").arg(*folder)));
        return false;
    }
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    QString error;
    if (!FileManager::moveItem(file, *imports + QLatin1Char('/') + name, &error)) {
        ItemJob::addWarning(
            item, QString::fromLatin1(moveFailure).arg(error.isEmpty() ? QStringLiteral("move failed") : error));
        return false;
    }
    item.setStatus(MDI_Media::MovedToITunes);
    return true;
}

}  // namespace LibraryFolder
