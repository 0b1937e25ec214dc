// The metadata model's keyed archive; see MDB_Metadata.h.
#include "MDB_Metadata.h"

#include "MDB_MetadataImages.h"

using MDB_MetadataImages::decodeImage;

QVariantMap MDB_Metadata::encode() const {
    QVariantMap tags;
    for (auto it = _tagsDict.cbegin(); it != _tagsDict.cend(); ++it) tags.insert(it.key(), it.value());
    // These can be JPEG, GIF or BMP bytes as well as PNG. The format is not archived; fromArchive
    // finds it again from the bytes.
    const QByteArray png = encodedArtwork().first;
    return {{QStringLiteral("VXTagEncodeVersion"), 1},
            {QStringLiteral("VXSetName"), _presetName},
            {QStringLiteral("VXTagsDict"), tags},
            {QStringLiteral("VXArtwork"), png},
            {QStringLiteral("VXMediaKind"), int(_mediaKind)},
            {QStringLiteral("VXContentRating"), int(_contentRating)},
            {QStringLiteral("VXHDVideo"), int(_hdVideo)},
            {QStringLiteral("VXGapless"), int(_gapless)},
            {QStringLiteral("VXPodcast"), int(_podcast)}};
}

MDB_Metadata MDB_Metadata::fromArchive(const QVariantMap& archive) {
    // The bare constructor skips initTags, so a tag missing from the archive stays missing instead
    // of getting a default, and the edited flags start false.
    MDB_Metadata m{Bare{}};
    m._presetName = archive.value(QStringLiteral("VXSetName")).toString();
    const QVariantMap tags = archive.value(QStringLiteral("VXTagsDict")).toMap();
    // Values that are not text are dropped, keeping the map to strings.
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString) m._tagsDict.insert(it.key(), it.value().toString());
    const QByteArray art = archive.value(QStringLiteral("VXArtwork")).toByteArray();
    m._artwork = decodeImage(art);
    // Must follow the decoding: it checks the current image and records that image's cache key.
    m.keepArtworkBytes(art);
    // A missing code reads as 0, and a number above 255 keeps only its low eight bits: 300 becomes
    // 44.
    auto code = [&](const char* key) { return quint8(archive.value(QLatin1String(key)).toUInt()); };
    m._mediaKind = code("VXMediaKind");
    m._contentRating = code("VXContentRating");
    m._hdVideo = code("VXHDVideo");
    m._gapless = code("VXGapless");
    m._podcast = code("VXPodcast");
    return m;
}
