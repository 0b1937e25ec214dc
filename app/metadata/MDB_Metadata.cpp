#include "MDB_Metadata.h"

#include "MDB_Defaults.h"
#include "MDB_Resources.h"
#include "MDB_Utility.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <array>
#include <cmath>

namespace {

const std::array<QString, 4>& metadataGroups() {
    static const std::array<QString, 4> groups{QStringLiteral("TV Metadata List"), QStringLiteral("Music Metadata List"),
                                               QStringLiteral("Extra Metadata List"), QStringLiteral("Misc Metadata List")};
    return groups;
}

const QString& metadataListKey() {
    static const QString key = QStringLiteral("Metadata List");
    return key;
}

}  // namespace

OrderedDictionary<QString, bool> MDB_Metadata::orderedMetadataList() {
    const QVariantMap enabled = MDB_Defaults::dictionaryValue(metadataListKey());
    QList<bool> values;
    QList<QString> keys;
    for (const QString& group : metadataGroups()) {
        if (!enabled.value(group).toBool()) continue;
        // A QVariantMap walks its keys in ascending, case-sensitive order.
        const QVariantMap tags = MDB_Defaults::dictionaryValue(group);
        for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
            if (keys.contains(it.key())) continue;  // a tag in two groups keeps its first
            keys.append(it.key());
            values.append(it.value().toBool());
        }
    }
    return OrderedDictionary<QString, bool>(values, keys);
}

void MDB_Metadata::setMetadataListValue(bool value, const QString& tag) {
    for (const QString& group : metadataGroups()) {
        QVariantMap tags = MDB_Defaults::dictionaryValue(group);
        if (!tags.contains(tag)) continue;
        tags.insert(tag, value);
        MDB_Defaults::setValue(group, tags);
        return;
    }
}

const OrderedDictionary<quint8, QString>& MDB_Metadata::mediaTypes() {
    static const OrderedDictionary<quint8, QString> table(
        {"Home Video", "Music", "Audiobook", "Music Video", "Movie", "TV Show", "Booklet", "Ringtone", "Podcast",
         "iTunes U"},
        {0, 1, 2, 6, 9, 10, 11, 14, 21, 23});
    return table;
}

const OrderedDictionary<quint8, QString>& MDB_Metadata::contentRatings() {
    static const OrderedDictionary<quint8, QString> table({"None", "Clean", "Explicit"}, {0, 2, 4});
    return table;
}

std::optional<QString> MDB_Metadata::getGenreFromID(qint32 code) {
    // Codes 1 to 126 follow the ID3v1 genre list (code = ID3v1 number + 1), spelled as
    // iTunes writes them; 255 is "none".
    static const std::array<const char*, 126> names{
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hop-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
        "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
        "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
        "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
        "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
        "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave",
        "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
        "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
        "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progresive Rock",
        "Psychedelic Rock", "SYMPHONIC_ROCK", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
        "Humor", "Speech", "Chason", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
        "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
        "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall"};
    if (code >= 1 && code <= qint32(names.size())) return QString::fromUtf8(names[code - 1]);
    if (code == 255) return QStringLiteral("none");
    return std::nullopt;
}


namespace {

const QString hdVideoKey = QStringLiteral("HD Video");
const QString gaplessKey = QStringLiteral("Gapless");
const QString contentRatingKey = QStringLiteral("Content Rating");
const QString mediaKindKey = QStringLiteral("Media Kind");
const QString tmdbIdKey = QStringLiteral("TMDb ID");
const QString ratingKey = QStringLiteral("Rating");

bool isYes(const QString& value) {
    return value == QLatin1String("YES") || value == QLatin1String("Yes") || value == QLatin1String("yes") ||
           value == QLatin1String("1");
}

QImage decodeImage(const std::optional<QByteArray>& bytes) {
    QImage image;
    if (bytes && !bytes->isEmpty()) image.loadFromData(*bytes);
    return image;
}

QImage imageFromFile(const QString& path) { return decodeImage(MDB_Utility::readResource(QUrl::fromLocalFile(path))); }

// A shipped image by name, as given or with a usual image extension.
std::optional<QString> bundleImage(const QString& name, const QString& type) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return std::nullopt;
    QStringList types{type};
    if (type.isEmpty()) types << QStringLiteral("png") << QStringLiteral("jpg");
    for (const QString& t : types) {
        const QString path = MDB_Resources::pathForResource(name, t);
        if (QFile::exists(path)) return path;
    }
    return std::nullopt;
}

// Decimal text of a number, without an exponent ("7", "7.5", "-0.25").
QString decimalText(double value) {
    if (!std::isfinite(value)) return QString();
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return QString::number(qint64(value));
    QString text = QString::number(value, 'f', 15);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

}  // namespace

MDB_Metadata::MDB_Metadata() : _presetName(QStringLiteral("Unnamed Set")) { MDB_Metadata::initTags(); }

void MDB_Metadata::initTags() {
    setContentRatingType(QStringLiteral("None"));
    setTag(QStringLiteral("%1 (%2)").arg(MDB_Resources::bundleName(), MDB_Resources::bundleShortVersion()),
           QStringLiteral("Encoding Tool"));
    for (const char* key : {"Name", "Sort Name", "Release Date", "Description", "Long Description", "Rating", "contentID",
                            "Genre", "Cast", "Director", "Producers", "Screenwriters"})
        setTag(QStringLiteral(""), QLatin1String(key));
}

std::optional<QString> MDB_Metadata::getTag(const QString& key) const {
    auto it = _tagsDict.constFind(key);
    return it == _tagsDict.cend() ? std::nullopt : std::optional<QString>(*it);
}

bool MDB_Metadata::setTag(const QString& value, const QString& key) {
    if (key == hdVideoKey) {
        _hdVideo = value == QLatin1String("2") ? 2 : isYes(value) ? 1 : 0;
        _isEdited = true;
        return true;
    }
    if (key == gaplessKey) {
        _gapless = isYes(value) ? 1 : 0;
        _isEdited = true;
        return true;
    }
    if (key == contentRatingKey) return setContentRatingType(value);
    if (key == mediaKindKey) return setMediaType(value);
    if (value.isNull()) {
        if (!_tagsDict.remove(key)) return false;
        _isEdited = true;
        return true;
    }
    auto it = _tagsDict.constFind(key);
    if (it != _tagsDict.cend() && *it == value) return false;
    _tagsDict.insert(key, value);
    _isEdited = true;
    return true;
}

bool MDB_Metadata::setTagValue(const QVariant& value, const QString& key) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return setTag(decimalText(value.toDouble()), key);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return setTag(value.toString(), key);
    case QMetaType::Bool:
        return setTag(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"), key);
    case QMetaType::QVariantList: {
        QList<QVariantMap> names;
        for (const QVariant& item : value.toList()) names.append(item.toMap());
        return setTag(stringFromArray(names), key);
    }
    default:
        if (!value.isValid() || value.isNull()) return setTag(QString(), key);
        return setTag(value.toString(), key);
    }
}

void MDB_Metadata::deleteTag(const QString& key) {
    _tagsDict.remove(key);
    _isEdited = true;
}

void MDB_Metadata::setRatingForCountry(const QString&, const std::optional<QString>& rating) {
    if (rating)
        _tagsDict.insert(ratingKey, *rating);
    else
        _tagsDict.remove(ratingKey);
}

bool MDB_Metadata::setMediaType(const QString& name) {
    const qsizetype at = mediaTypes().allValues().indexOf(name);
    if (at >= 0) {
        _mediaKind = mediaTypes().keyAtIndex(at);
        _isEdited = true;
    }
    return false;
}

bool MDB_Metadata::setContentRatingType(const QString& name) {
    const qsizetype at = contentRatings().allValues().indexOf(name);
    if (at >= 0) {
        _contentRating = contentRatings().keyAtIndex(at);
        _isEdited = true;
    }
    return false;
}

bool MDB_Metadata::takeArtwork(const QImage& image, const QUrl& url) {
    if (image.isNull()) return false;
    _artwork = image;
    _artworkURL = url;
    _artworkIndex = -1;
    _isEdited = _isArtworkEdited = true;
    return true;
}

void MDB_Metadata::clearArtwork() {
    _artwork = QImage();
    _artworkURL = QUrl();
    _isEdited = _isArtworkEdited = true;
}

bool MDB_Metadata::setArtworkFromBundle(const QString& name, const QString& type) {
    if (name.isEmpty()) {
        clearArtwork();
        return true;
    }
    const std::optional<QString> path = bundleImage(name, type);
    return path && takeArtwork(imageFromFile(*path), QUrl::fromLocalFile(*path));
}

bool MDB_Metadata::setArtworkFromPath(const QString& path) {
    if (path.isEmpty()) {
        clearArtwork();
        return true;
    }
    return takeArtwork(imageFromFile(path), QUrl::fromLocalFile(path));
}

bool MDB_Metadata::setArtworkFromData(const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        clearArtwork();
        return true;
    }
    return takeArtwork(decodeImage(bytes), QUrl());
}

bool MDB_Metadata::setArtworkFromURL(const QUrl& url) {
    if (url.isEmpty()) {
        clearArtwork();
        return true;
    }
    return takeArtwork(decodeImage(MDB_Utility::readResource(url)), url);
}

bool MDB_Metadata::setArtworkFromIndex(qint64 index) {
    if (index < 0 || index >= _artworkFullsizeURLs.size()) {
        _artworkIndex = -1;
        _artwork = QImage();
        _artworkURL = QUrl();
        return false;
    }
    _artworkURL = _artworkFullsizeURLs.at(index);
    _artworkIndex = index;
    const QImage image = decodeImage(MDB_Utility::readResource(_artworkURL));
    if (image.isNull()) return false;
    _artwork = image;
    _artworkURL = QUrl();
    _isEdited = _isArtworkEdited = true;
    return true;
}

void MDB_Metadata::copyArtwork(const MDB_Metadata& other) {
    if (other._artworkIndex >= 0)
        setArtworkFromIndex(other._artworkIndex);
    else if (!other._artworkURL.isEmpty())
        setArtworkFromURL(other._artworkURL);
}

std::optional<QUrl> MDB_Metadata::getArtworkURL() const {
    if (!_artworkURL.isEmpty()) return _artworkURL;
    if (_artworkIndex >= 0 && _artworkIndex < _artworkFullsizeURLs.size()) return _artworkFullsizeURLs.at(_artworkIndex);
    return std::nullopt;
}

qint64 MDB_Metadata::getArtworkIndexFromURL(const QUrl& url) const {
    const qsizetype at = _artworkFullsizeURLs.indexOf(url);
    return at < 0 ? NotFound : at;
}

bool MDB_Metadata::setBackdropFromBundle(const QString& name) {
    if (name.isEmpty()) {
        _backdrop = QImage();
        _backdropURL = QUrl();
        return true;
    }
    const std::optional<QString> path = bundleImage(name, QString());
    const QImage image = path ? imageFromFile(*path) : QImage();
    if (image.isNull()) return false;
    _backdrop = image;
    _backdropURL = QUrl();
    return true;
}

bool MDB_Metadata::setBackdropFromPath(const QString& path) {
    if (path.isEmpty()) {
        _backdrop = QImage();
        return true;
    }
    const QImage image = imageFromFile(path);
    if (image.isNull()) return false;
    _backdrop = image;
    return true;
}

bool MDB_Metadata::setBackdropFromURL(const QUrl& url) {
    if (url.isEmpty()) {
        _backdrop = QImage();
        _backdropURL = QUrl();
        return true;
    }
    const QImage image = decodeImage(MDB_Utility::readResource(url));
    if (image.isNull()) return false;
    _backdrop = image;
    _backdropURL = url;
    return true;
}

void MDB_Metadata::fillEmptyArtwork(const MDB_Metadata& other) {
    if (!_artwork.isNull()) return;
    _artwork = other._artwork;
    _isArtworkEdited = true;
}

bool MDB_Metadata::mergeMetadata(const MDB_Metadata& other) {
    for (const QString& key : writableMetadata())
        if (auto value = other.getTag(key)) _tagsDict.insert(key, *value);
    fillEmptyArtwork(other);
    _mediaKind = other._mediaKind;
    _isEdited = true;
    return true;
}

MDB_Metadata MDB_Metadata::copy() const {
    MDB_Metadata result;
    if (!_presetName.isEmpty()) result._presetName = _presetName;
    result.mergeMetadata(*this);
    result._contentRating = _contentRating;
    result._gapless = _gapless;
    result._hdVideo = _hdVideo;
    result._podcast = _podcast;
    return result;
}

void MDB_Metadata::copyTagsAndCodes(const MDB_Metadata& other) {
    if (auto id = other.getTag(tmdbIdKey)) _tagsDict.insert(tmdbIdKey, *id);
    if (&other == this) return;
    for (const QString& key : availableMetadata())
        if (auto value = other.getTag(key)) _tagsDict.insert(key, *value);
    _mediaKind = other._mediaKind;
    _contentRating = other._contentRating;
    _gapless = other._gapless;
    _hdVideo = other._hdVideo;
}

void MDB_Metadata::copyMetadata(const MDB_Metadata& other) {
    copyTagsAndCodes(other);
    if (&other != this) fillEmptyArtwork(other);
}

void MDB_Metadata::replaceMetadata(const MDB_Metadata& other) {
    copyTagsAndCodes(other);
    if (&other == this) return;
    _artwork = _backdrop = QImage();
    _artworkURL = _backdropURL = QUrl();
    _artworkFullsizeURLs.clear();
    _artworkThumbURLs.clear();
    _backdropFullsizeURLs.clear();
    _backdropThumbURLs.clear();
    _isArtworkEdited = false;
}

QString MDB_Metadata::stringFromArray(const QList<QVariantMap>& list) {
    QStringList names;
    for (const QVariantMap& entry : list) names.append(entry.value(QStringLiteral("name")).toString());
    return names.join(QLatin1Char(','));
}

QList<QVariantMap> MDB_Metadata::dictArrayFromString(const std::optional<QString>& text) {
    QList<QVariantMap> list;
    if (!text) return list;
    for (const QString& piece : text->split(QLatin1Char(',')))
        list.append(QVariantMap{{QStringLiteral("name"), piece.trimmed()}});
    return list;
}

QString MDB_Metadata::stringFromMetadata(const char* bytes) {
    if (!bytes) return QString();
    const QByteArray data(bytes);
    for (auto encoding : {QStringConverter::Utf8, QStringConverter::Utf16}) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(data);
        if (!decoder.hasError()) return text;
    }
    return QStringLiteral("");
}

const QStringList& MDB_Metadata::availableMetadata() {
    static const QStringList keys{
        "Name", "Artist", "Album Artist", "Album", "Grouping", "Composer", "Comments", "Genre", "Release Date",
        "Track #", "Disk #", "Tempo", "TV Show", "TV Episode #", "TV Network", "TV Episode ID", "TV Season",
        "Description", "Long Description", "Series Description", "Rating", "Rating Annotation", "Studio", "Cast",
        "Director", "Codirector", "Producers", "Screenwriters", "Lyrics", "Copyright", "Encoded By", "Keywords",
        "Category", "contentID", "artistID", "playlistID", "genreID", "composerID", "XID", "iTunes Account",
        "Sort Name", "Sort Artist", "Sort Album Artist", "Sort Album", "Sort Composer", "Sort TV Show"};
    return keys;
}

const QStringList& MDB_Metadata::writableMetadata() {
    static const QStringList keys{
        "Name", "Artist", "Album Artist", "Album", "Grouping", "Composer", "Comments", "Genre", "Release Date",
        "Track #", "Disk #", "Tempo", "TV Show", "TV Episode #", "TV Network", "TV Episode ID", "TV Season",
        "Cast", "Director", "Codirector", "Producers", "Screenwriters", "Studio", "Description",
        "Long Description", "Series Description", "Rating", "Rating Annotation", "Lyrics", "Copyright",
        "Encoded By", "Keywords", "Category", "contentID", "XID", "iTunes Account", "Sort Name", "Sort Artist",
        "Sort Album Artist", "Sort Album", "Sort Composer", "Sort TV Show"};
    return keys;
}

QVariantMap MDB_Metadata::encode() const {
    QVariantMap tags;
    for (auto it = _tagsDict.cbegin(); it != _tagsDict.cend(); ++it) tags.insert(it.key(), it.value());
    QByteArray png;
    if (!_artwork.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        _artwork.save(&buffer, "PNG");
    }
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
    MDB_Metadata m{Bare{}};
    m._presetName = archive.value(QStringLiteral("VXSetName")).toString();
    const QVariantMap tags = archive.value(QStringLiteral("VXTagsDict")).toMap();
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString) m._tagsDict.insert(it.key(), it.value().toString());
    m._artwork = decodeImage(archive.value(QStringLiteral("VXArtwork")).toByteArray());
    auto code = [&](const char* key) { return quint8(archive.value(QLatin1String(key)).toUInt()); };
    m._mediaKind = code("VXMediaKind");
    m._contentRating = code("VXContentRating");
    m._hdVideo = code("VXHDVideo");
    m._gapless = code("VXGapless");
    m._podcast = code("VXPodcast");
    return m;
}

MDB_TvMetadata::MDB_TvMetadata() { applyTvDefaults(); }

void MDB_TvMetadata::initTags() {
    MDB_Metadata::initTags();
    applyTvDefaults();
}

void MDB_TvMetadata::applyTvDefaults() {
    setMediaType(QStringLiteral("TV Show"));
    for (const char* key : {"Series Description", "TV Show", "TV Episode #", "TV Network", "TV Season",
                            "First Air Date", "playlistID", "artistID"})
        setTag(QStringLiteral(""), QLatin1String(key));
}
