/*
 * Moves, removes and lists file-system entries and probes folders, keeping no state between calls.
 * moveItem() checks both ends, tries a rename that refuses an existing destination, and goes on to
 * copyAcrossFileSystems() only when the system reports that the two paths lie on different file
 * systems. The copy ends with that same rename. Existence is asked with lstat, so a link counts as
 * an item itself, whatever it points to.
 */
#include "FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileManager {

namespace {

// The result is false in every case, so that callers can store the reason and return in one
// statement.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// rename(2) that never replaces an existing destination.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These two codes mean that the flag or the call is not supported here; any other, such as
    // EEXIST or EXDEV, is the real answer and goes to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // A file system without the flag: link() never replaces; for folders (which cannot be
    // linked) check first.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

bool copyAcrossFileSystems(const QString& from, const QString& to, QString* error) {
    QFileInfo source(from);
    // Opening a link would read its target and turn the link into a plain file, so links are
    // refused along with folders.
    if (source.isDir() || source.isSymLink())
        return fail(error, QStringLiteral("cannot move %1 to another file system").arg(from));
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return fail(error, in.errorString());
    const QFileInfo dest(to);
    // The temporary file shares the destination's folder so that the last rename stays within one
    // file system: "/x/film.m4v" is first written as "/x/.film.m4v." plus six characters.
    QTemporaryFile out(dest.absolutePath() + QStringLiteral("/.") + dest.fileName() + QStringLiteral(".XXXXXX"));
    if (!out.open()) return fail(error, out.errorString());
    bool ok = true;
    for (;;) {
        const QByteArray buffer = in.read(1 << 20);
        if (buffer.isEmpty()) {
            // An empty read means either the end or an error, and only the end makes the copy
            // complete.
            ok = in.atEnd();
            break;
        }
        if (out.write(buffer) != buffer.size()) {
            ok = false;
            break;
        }
    }
    // The buffered data must reach the system before fsync can put it on disk. The permissions are
    // copied because a temporary file starts out private to its owner.
    ok = ok && out.flush() && ::fsync(out.handle()) == 0 && out.setPermissions(in.permissions());
    if (!ok) return fail(error, QStringLiteral("copy of %1 failed").arg(from));  // the temporary file goes
    if (renameNoReplace(QFile::encodeName(out.fileName()), QFile::encodeName(to)) != 0)
        return fail(error, systemError(errno));
    // The data now has the destination's name, so the destructor has no temporary file left to
    // remove.
    out.setAutoRemove(false);
    // When this fails the finished copy stays, so a false result can leave the file at both paths.
    if (!QFile::remove(from)) return fail(error, QStringLiteral("%1 was copied but could not be removed").arg(from));
    return true;
}

}  // namespace

bool moveItem(const QString& from, const QString& to, QString* error) {
    if (from.isEmpty() || to.isEmpty()) return fail(error, QStringLiteral("empty path"));
    if (!itemExists(from)) return fail(error, QStringLiteral("%1 does not exist").arg(from));
    if (itemExists(to)) return fail(error, QStringLiteral("%1 exists").arg(to));
    if (renameNoReplace(QFile::encodeName(from), QFile::encodeName(to)) == 0) return true;
    // Kept at once, since later calls may overwrite errno.
    const int code = errno;
    if (code != EXDEV) return fail(error, systemError(code));
    return copyAcrossFileSystems(from, to, error);
}

bool removeItem(const QString& path, QString* error) {
    if (path.isEmpty() || !itemExists(path)) return fail(error, QStringLiteral("%1 does not exist").arg(path));
    const QFileInfo info(path);
    // isDir() follows links, so without the second test a link to a folder would be treated as the
    // folder it names instead of being unlinked.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            return fail(error, QStringLiteral("%1 could not be removed entirely").arg(path));
        return true;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0) return fail(error, systemError(errno));
    return true;
}

QStringList contentsOfDirectory(const QString& folder) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists() || !dir.isReadable()) return {};
    // QDir::System brings in dangling links and special files, which would otherwise be missing
    // from the list.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    names.removeIf([](const QString& n) { return n.startsWith(QLatin1Char('.')); });
    // UTF-8 bytes and QString's own UTF-16 order can differ: U+1F600 comes after U+FF5E here (F0
    // against EF), but before it in UTF-16 (D83D against FF5E).
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

bool itemExists(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString typedPath(const QString& typed) {
    const QString path = typed.trimmed();
    // mid(1) drops just the "~" and keeps the slash, so "~/Movies" becomes the home path followed
    // by "/Movies".
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

std::optional<QString> whyNotWritable(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (folder.isEmpty()) return QStringLiteral("does not exist");
    // stat follows links, so a link to a folder is judged by the folder it leads to.
    if (::stat(native.constData(), &st) != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return QStringLiteral("does not exist");
        return QString::fromLocal8Bit(std::strerror(code));
    }
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("is not a folder");
    // mkstemp writes the chosen name over the X's in this buffer, which is how unlink below knows
    // what to remove.
    QByteArray probe = native + "/.kelvane-write-check.XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return std::nullopt;
    }
    const int code = errno;
    if (code == EROFS || code == EACCES || code == EPERM) return QStringLiteral("is read-only");
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace FileManager
