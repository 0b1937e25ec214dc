// The metadata model's image helpers, shared by its artwork, archive and MP4 file
// code: decoding encoded bytes (a null image when they do not decode), PNG bytes of an
// image, the MP4 cover-art format of encoded bytes, and the shipped images by name.
#pragma once

#include <mp4lib/mp4lib.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace MDB_MetadataImages {

QImage decodeImage(const std::optional<QByteArray>& bytes);
QByteArray pngBytes(const QImage& image);
// The bytes of a local file; nothing when it cannot be read.
std::optional<QByteArray> fileBytes(const QString& path);
QImage imageFromFile(const QString& path);
// The cover-art format of encoded image bytes that MP4 cover art holds as they are
// (JPEG, PNG, GIF, BMP); MP4_ART_UNDEFINED for any other.
MP4ArtworkFormat coverFormat(const QByteArray& bytes);
// A shipped image by name, as given or with a usual image extension.
std::optional<QString> bundleImage(const QString& name, const QString& type);

}  // namespace MDB_MetadataImages
