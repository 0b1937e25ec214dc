/*
 * Finds the helper programs and builds the environment they start with. path() joins a checked
 * name to the folder that directory() picks, and environment() copies the system environment and
 * puts the folder last given to setTemporaryFolder() in its TMPDIR. That folder is the one piece
 * of shared state, read and written under a mutex.
 */
#include "AuxiliaryExecutables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace AuxiliaryExecutables {

namespace {
// Read wherever a runner is made (a scan's may be made on a worker thread).
QMutex folderLock;
QString childrenFolder;
}  // namespace

QString directory() {
    const QString fromEnvironment = qEnvironmentVariable("KELVANE_LIBEXEC_DIR");
    // A relative value is resolved against the current directory of the moment, so the result
    // changes when that directory does.
    if (!fromEnvironment.isEmpty()) return QDir::cleanPath(QDir::current().absoluteFilePath(fromEnvironment));
    if (!QCoreApplication::instance()) return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec"));
}

QString path(const QString& name) {
    // A separator or ".." would lead out of the folder, so such names are turned down before the
    // file system is asked.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    const QString folder = directory();
    if (folder.isEmpty()) return {};
    const QFileInfo info(folder + QLatin1Char('/') + name);
    if (!info.exists() || info.isDir() || !info.isExecutable()) return {};
    return info.absoluteFilePath();
}

void setTemporaryFolder(const QString& folder) {
    const QMutexLocker locked(&folderLock);
    childrenFolder = folder;
}

QString temporaryFolder() {
    const QMutexLocker locked(&folderLock);
    return childrenFolder;
}

QProcessEnvironment environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString folder = temporaryFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) environment.insert(QStringLiteral("TMPDIR"), folder);
    return environment;
}

}  // namespace AuxiliaryExecutables
