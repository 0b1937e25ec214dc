/*
 * Answers a setting by laying the user's dictionary over the registered one, key by key. A read
 * goes to the calling thread's innermost snapshot if there is one, otherwise to the files.
 * Snapshots form a per-thread stack linked through m_outer, with currentSnapshot at its top. A
 * write starts from the file rather than from a snapshot, changes one key, writes the whole
 * dictionary back and then brings the thread's snapshots into line.
 */
#include "MDB_Defaults.h"

#include "DefaultsFile.h"
#include "MDB_Log.h"
#include "MDB_Resources.h"
#include "PropertyList.h"

#include <QFile>

namespace MDB_Defaults {
namespace {

using kelvane::contract::DefaultsFile;

FileWriter& fileWriter() {
    static FileWriter writer;
    return writer;
}

// Reads the user's file as the muxing tool does; `damaged` tells a file that exists but
// cannot be used.
QVariantMap readUserFile(bool* damaged) {
    const QString path = userFilePath();
    const DefaultsFile file = DefaultsFile::read(QFile::encodeName(path).toStdString());
    *damaged = file.state() == DefaultsFile::State::damaged;
    // Any state but read yields an empty map, but only a damaged file is logged and flagged;
    // otherwise setValue starts a fresh dictionary with nothing to set aside.
    if (file.state() != DefaultsFile::State::read) {
        if (*damaged)
            qCWarning(lcMetadata).noquote()
                << QStringLiteral("The defaults file %1 is damaged (%2); using the defaults.")
                       .arg(path, QString::fromStdString(file.reason()));
        return {};
    }
    const std::string xml = file.xml();
    QString error;
    const QVariant root = PropertyList::fromData(QByteArray(xml.data(), qsizetype(xml.size())), &error);
    if (root.typeId() == QMetaType::QVariantMap) return root.toMap();
    // Nested deeper than the application reads.
    *damaged = true;
    qCWarning(lcMetadata).noquote()
        << QStringLiteral("The defaults file %1 is damaged (%2); using the defaults.").arg(path, error);
    return {};
}

// The calling thread's innermost snapshot, or none.
thread_local Snapshot* currentSnapshot = nullptr;

}  // namespace

Snapshot::Snapshot() : m_outer(currentSnapshot) {
    // Reads the files directly, not through value(), so a nested snapshot does not inherit the
    // outer one's older values.
    reread();
    currentSnapshot = this;
}

// Snapshots must end in reverse order of creation, or currentSnapshot would be left pointing at a
// destroyed one.
Snapshot::~Snapshot() { currentSnapshot = m_outer; }

void Snapshot::reread() {
    m_user = userValues();
    m_registered = registeredDefaults();
}

QString userFilePath() { return QFile::decodeName(QByteArray::fromStdString(DefaultsFile::path())); }

QVariantMap registeredDefaults() {
    return PropertyList::readDictionary(
        MDB_Resources::pathForResource(QStringLiteral("Defaults-Zorv"), QStringLiteral("plist")));
}

QVariantMap userValues() {
    bool damaged = false;
    return readUserFile(&damaged);
}

QVariant value(const QString& key) {
    if (const Snapshot* snapshot = currentSnapshot) {
        auto it = snapshot->m_user.constFind(key);
        return it != snapshot->m_user.cend() ? *it : snapshot->m_registered.value(key);
    }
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
    // A damaged file was read as empty, so writing now would replace its contents with at most
    // this one key; if no copy can be kept, nothing is written.
    if (damaged && !MDB_Resources::keepDamagedFileAside(path)) return false;
    if (newValue.isValid())
        user.insert(key, newValue);
    else
        user.remove(key);
    QString error;
    const bool written =
        fileWriter() ? fileWriter()(path, user, &error) : PropertyList::writeFileAtomically(path, user, &error);
    if (written) {
        // Outer snapshots are updated too, or the old value would show again once the inner one
        // ends; their other keys stay as read.
        for (Snapshot* snapshot = currentSnapshot; snapshot; snapshot = snapshot->m_outer) {
            if (newValue.isValid())
                snapshot->m_user.insert(key, newValue);
            else
                snapshot->m_user.remove(key);
        }
        return true;
    }
    qCWarning(lcMetadata).noquote() << "The defaults could not be written to" << path << "(" + error + ").";
    return false;
}

void setFileWriter(FileWriter writer) { fileWriter() = std::move(writer); }

}  // namespace MDB_Defaults
