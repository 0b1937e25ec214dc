#include "RunFolder.h"

#include "AuxiliaryExecutables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace RunFolder {

namespace {

QString runFolder;

const QLatin1String ownerName("owner");
const QLatin1String ledgerName("partial-files");
const QLatin1String childrenName("tmp");

// The start time of process `pid` in clock ticks since boot (field 22 of /proc/<pid>/stat),
// or empty when there is no such process.
QByteArray startTimeOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    // The command name (field 2) is in parentheses and may hold spaces and ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return {};
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // Fields from the third on: the start time (22) is the 20th of them.
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

QByteArray ownerLine() {
    const qint64 pid = ::getpid();
    return QByteArray::number(pid) + ' ' + startTimeOf(pid) + '\n';
}

bool writeFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(data);
    return file.commit();
}

// Removes `path` when it is a plain file (never a folder, nor what a link points to).
void removePlainFile(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(native.constData());
}

}  // namespace

bool isOwn(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    static const QRegularExpression name(QStringLiteral("^Kelvane\\.[A-Za-z0-9]{6}$"));
    const QFileInfo info(path);
    if (!name.match(info.fileName()).hasMatch()) return false;
    // Directly in the system's temporary folder, the folder itself and not a link to one.
    const QString systemTemp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    if (systemTemp.isEmpty() || QFileInfo(info.absolutePath()).canonicalFilePath() != systemTemp) return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::access(native.constData(), R_OK | W_OK | X_OK) == 0;
}

bool isHeldByLiveRun(const QString& path) {
    QFile owner(QDir(path).filePath(ownerName));
    if (!owner.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> fields = owner.readLine().trimmed().split(' ');
    bool ok = false;
    const qint64 pid = fields.value(0).toLongLong(&ok);
    if (!ok || pid <= 0) return false;
    if (pid == ::getpid()) return true;
    const QByteArray started = startTimeOf(pid);
    if (started.isEmpty()) {
        // No /proc entry: the process is gone, unless /proc cannot be read at all.
        if (QFileInfo::exists(QStringLiteral("/proc/self/stat"))) return false;
        return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
    }
    // The same number given to a later process is another run.
    const QByteArray recorded = fields.value(1);
    return recorded.isEmpty() || recorded == started;
}

QStringList partialFiles(const QString& folder) {
    QFile ledger(QDir(folder).filePath(ledgerName));
    if (!ledger.open(QIODevice::ReadOnly)) return {};
    QStringList files;
    for (const QByteArray& entry : ledger.readAll().split('\0'))
        if (!entry.isEmpty()) files << QFile::decodeName(entry);
    return files;
}

void setPartialFiles(const QStringList& files) {
    if (runFolder.isEmpty() || !QFileInfo(runFolder).isDir()) return;
    QByteArray data;
    for (const QString& file : files) {
        if (!QDir::isAbsolutePath(file)) continue;
        data += QFile::encodeName(file);
        data += '\0';
    }
    writeFile(QDir(runFolder).filePath(ledgerName), data);
}

QStringList sweepDeadRuns() {
    QStringList removed;
    const QDir temp(QDir::tempPath());
    const QStringList names =
        temp.entryList({QStringLiteral("Kelvane.??????")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString folder = temp.filePath(name);
        if (folder == runFolder || !isOwn(folder)) continue;
        // A folder without an owner file belongs to no known run: it is left as it is.
        if (!QFileInfo::exists(QDir(folder).filePath(ownerName)) || isHeldByLiveRun(folder)) continue;
        for (const QString& file : partialFiles(folder)) {
            if (!QDir::isAbsolutePath(file) || !QFileInfo::exists(file)) continue;
            removePlainFile(file);
            if (!QFileInfo::exists(file)) removed << file;
        }
        QDir(folder).removeRecursively();
    }
    return removed;
}

QString settle(const QString& stored) {
    sweepDeadRuns();
    QString folder;
    // A killed run's folder is gone by now; another live run's is never taken over.
    if (isOwn(stored) && (stored == runFolder || !isHeldByLiveRun(stored))) {
        folder = stored;
    } else {
        QByteArray pattern = QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("Kelvane.XXXXXX")));
        if (!::mkdtemp(pattern.data())) return QString();  // mode 0700
        folder = QFile::decodeName(pattern);
    }
    runFolder = folder;
    writeFile(QDir(folder).filePath(ownerName), ownerLine());
    setPartialFiles({});
    const QString children = QDir(folder).filePath(childrenName);
    AuxiliaryExecutables::setTemporaryFolder(QDir().mkpath(children) ? children : QString());
    return folder;
}

QString current() { return runFolder; }

void remove(const QString& path) {
    AuxiliaryExecutables::setTemporaryFolder(QString());
    if (path == runFolder) runFolder.clear();
    if (isOwn(path)) QDir(path).removeRecursively();
}

}  // namespace RunFolder
