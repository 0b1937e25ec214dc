#include "MDB_Defaults.h"

#include "MDB_Log.h"
#include "MDB_Resources.h"
#include "PropertyList.h"

#include <QFile>

namespace MDB_Defaults {
namespace {

// Reads the user's file; `damaged` tells a file that exists but cannot be used.
QVariantMap readUserFile(bool* damaged) {
    QVariantMap values;
    *damaged = MDB_Resources::readUserDictionary(userFilePath(), QStringLiteral("defaults file"), &values) ==
               MDB_Resources::UserFileState::Damaged;
    return values;
}

}  // namespace

QString userFilePath() { return MDB_Resources::userConfigDirectory() + QStringLiteral("/defaults.plist"); }

QVariantMap registeredDefaults() {
    return PropertyList::readDictionary(MDB_Resources::pathForResource(QStringLiteral("Defaults-Zorv"), QStringLiteral("plist")));
}

QVariantMap userValues() {
    bool damaged = false;
    return readUserFile(&damaged);
}

QVariant value(const QString& key) {
    const QVariantMap user = userValues();
    auto it = user.constFind(key);
    if (it != user.cend()) return *it;
    return registeredDefaults().value(key);
}

bool boolValue(const QString& key) { return value(key).toBool(); }
QString stringValue(const QString& key) { return value(key).toString(); }
QVariantMap dictionaryValue(const QString& key) { return value(key).toMap(); }

bool setValue(const QString& key, const QVariant& newValue) {
    bool damaged = false;
    QVariantMap user = readUserFile(&damaged);
    const QString path = userFilePath();
    if (damaged && !MDB_Resources::keepDamagedFileAside(path)) return false;
    if (newValue.isValid())
        user.insert(key, newValue);
    else
        user.remove(key);
    QString error;
    if (PropertyList::writeFileAtomically(path, user, &error)) return true;
    qCWarning(lcMetadata).noquote() << "The defaults could not be written to" << path << "(" + error + ").";
    return false;
}

}  // namespace MDB_Defaults
