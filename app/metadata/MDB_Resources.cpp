#include "MDB_Resources.h"

#include <QDir>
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
    QString folder = environmentFolder("KELVANE_CONFIG_DIR");
    if (!folder.isEmpty()) return folder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Kelvane");
}

QString bundleName() { return QStringLiteral("Kelvane"); }
QString bundleShortVersion() { return QStringLiteral(KELVANE_VERSION); }

}  // namespace MDB_Resources
