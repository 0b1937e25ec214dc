/*
 * Works out the folders for shipped resources, user data and user settings, and loads user
 * property lists with a report of the outcome. Resource paths start from one folder, named by the
 * environment or else found relative to the running program. The functions cache nothing, so a
 * folder is worked out anew at each call.
 */
#include "MDB_Resources.h"

#include "DefaultsFile.h"
#include "MDB_Log.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace MDB_Resources {
namespace {

QString environmentFolder(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

}  // namespace

QString resourceDirectory() {
    QString folder = environmentFolder("KELVANE_RESOURCE_DIR");
    if (!folder.isEmpty()) return folder;
    // Resolves the link to the real program file, so /opt/k/bin/app leads to /opt/k/share/kelvane.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../share/kelvane"));
}

QString pathForResource(const QString& name, const QString& type) {
    return resourceDirectory() + QLatin1Char('/') + name + (type.isEmpty() ? QString() : QLatin1Char('.') + type);
}

QString userDataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kelvane");
}

QString userConfigDirectory() {
    return QFile::decodeName(QByteArray::fromStdString(kelvane::contract::DefaultsFile::folder()));
}

// The caller's dictionary is assigned only for Read; otherwise its contents stay as they were.
UserFileState readUserDictionary(const QString& path, const QString& what, QVariantMap* dictionary) {
    if (!QFile::exists(path)) return UserFileState::Missing;
    QString error;
    const QVariant root = PropertyList::readFile(path, &error);
    if (root.typeId() == QMetaType::QVariantMap) {
        *dictionary = root.toMap();
        return UserFileState::Read;
    }
    // A list that parses but has, say, an array at its root leaves the error empty.
    if (error.isEmpty()) error = QStringLiteral("the property list does not hold a dictionary");
    qCWarning(lcMetadata).noquote()
        << QStringLiteral("The %1 %2 is damaged (%3); using the defaults.").arg(what, path, error);
    return UserFileState::Damaged;
}

bool keepDamagedFileAside(const QString& path) {
    const QString kept = path + QStringLiteral(".damaged");
    // QFile::rename does not overwrite, so an earlier kept copy must go first.
    QFile::remove(kept);
    return QFile::rename(path, kept);
}

QString bundleName() { return QStringLiteral("Kelvane"); }
QString bundleShortVersion() { return QStringLiteral(KELVANE_VERSION); }
QString bundleCopyright() { return QStringLiteral("Copyright \u00A9 2026 The Kelvane developers"); }

}  // namespace MDB_Resources
