/*
 * Turns a folder path into bookmark bytes and back, asking at both ends whether the folder exists.
 * create() makes the path absolute and clean before encoding it; resolve() checks and cleans what
 * it decodes.
 */
#include "FolderBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace FolderBookmark {

namespace {

bool isFolder(const QString& path) {
    QFileInfo info(path);
    return info.exists() && info.isDir();
}

}  // namespace

QByteArray create(const QString& folder, quint64) {
    if (folder.isEmpty() || folder.contains(QChar(0))) return {};
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (!isFolder(path)) return {};
    return path.toUtf8();
}

std::optional<QString> resolve(const QByteArray& bookmark, quint64) {
    if (bookmark.isEmpty() || bookmark.contains('\0')) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString path = decoder(bookmark);
    // The decoding takes place when the result is converted to the QString above, so hasError()
    // can be asked only after that.
    if (decoder.hasError() || !path.startsWith(QLatin1Char('/'))) return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    if (!isFolder(clean)) return std::nullopt;
    return clean;
}

bool startAccessing(const QString& folder) { return !folder.isEmpty() && isFolder(folder); }

void stopAccessing(const QString&) {}

}  // namespace FolderBookmark
