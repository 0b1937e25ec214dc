// The metadata model's image helpers; see MDB_MetadataImages.h.
#include "MDB_MetadataImages.h"

#include "MDB_Resources.h"
#include "MDB_Utility.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <QUrl>

namespace MDB_MetadataImages {

// Missing bytes and empty bytes skip the loader and give the same null image as bytes that do not
// decode, so isNull() is the one test a caller needs.
QImage decodeImage(const std::optional<QByteArray>& bytes) {
    QImage image;
    if (bytes && !bytes->isEmpty()) image.loadFromData(*bytes);
    return image;
}

QByteArray pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::optional<QByteArray> fileBytes(const QString& path) {
    return MDB_Utility::readResource(QUrl::fromLocalFile(path));
}
QImage imageFromFile(const QString& path) { return decodeImage(fileBytes(path)); }

// Compares just the leading signature, so a truncated image still gets its format; the bytes are
// not decoded here.
MP4ArtworkFormat coverFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF")) return MP4_ART_JPEG;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) return MP4_ART_PNG;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return MP4_ART_GIF;
    if (bytes.startsWith("BM")) return MP4_ART_BMP;
    return MP4_ART_UNDEFINED;
}

std::optional<QString> bundleImage(const QString& name, const QString& type) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return std::nullopt;
    QStringList types{type};
    // With no type the bare name is tried first, then name.png, then name.jpg, and the first
    // existing file wins. A given type is tried alone.
    if (type.isEmpty()) types << QStringLiteral("png") << QStringLiteral("jpg");
    for (const QString& t : types) {
        const QString path = MDB_Resources::pathForResource(name, t);
        if (QFile::exists(path)) return path;
    }
    return std::nullopt;
}

}  // namespace MDB_MetadataImages
