/*
 * Deletes a leftover path and logs the reason when that fails; a path where nothing exists counts
 * as success, without a log line.
 */
#include "MediaLog.h"

#include "FileManager.h"

Q_LOGGING_CATEGORY(lcMedia, "kelvane.media")

bool removeLeftover(const QString& path, const char* what) {
    if (!FileManager::itemExists(path)) return true;
    QString error;
    if (FileManager::removeItem(path, &error)) return true;
    qCWarning(lcMedia).noquote() << QStringLiteral("The %1 %2 could not be removed (%3).")
                                        .arg(QLatin1String(what), path, error.isEmpty() ? QStringLiteral("?") : error);
    return false;
}
