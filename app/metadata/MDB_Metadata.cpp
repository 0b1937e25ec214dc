#include "MDB_Metadata.h"

#include "MDB_Certifications.h"
#include "MDB_Defaults.h"
#include "MDB_Resources.h"
#include "MDB_Utility.h"
#include "PropertyList.h"
#include "TagTable.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
    // the usual tag readers show them; 255 is "none".
    static const std::array<const char*, 126> names{
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
        "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
        "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
        "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
        "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
        "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave",
        "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
        "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
        "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
        "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
        "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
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

QByteArray pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::optional<QByteArray> fileBytes(const QString& path) { return MDB_Utility::readResource(QUrl::fromLocalFile(path)); }
QImage imageFromFile(const QString& path) { return decodeImage(fileBytes(path)); }

// The cover-art format of encoded image bytes that MP4 cover art holds as they are.
MP4ArtworkFormat coverFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF")) return MP4_ART_JPEG;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) return MP4_ART_PNG;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return MP4_ART_GIF;
    if (bytes.startsWith("BM")) return MP4_ART_BMP;
    return MP4_ART_UNDEFINED;
}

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

std::optional<QString> MDB_Metadata::ratingInCountry(const QString& country, bool isTV) const {
    const std::optional<QString> rating = getTag(ratingKey);
    if (!rating || rating->isEmpty()) return rating;
    return MDB_Certifications::certificationTranslate(*rating, country, isTV).value_or(*rating);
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

void MDB_Metadata::keepArtworkBytes(const std::optional<QByteArray>& bytes) {
    const bool keep = bytes && !_artwork.isNull() && coverFormat(*bytes) != MP4_ART_UNDEFINED;
    _artworkBytes = keep ? *bytes : QByteArray();
    _artworkBytesKey = keep ? _artwork.cacheKey() : 0;
}

std::pair<QByteArray, MP4ArtworkFormat> MDB_Metadata::encodedArtwork() const {
    if (_artwork.isNull()) return {QByteArray(), MP4_ART_UNDEFINED};
    // The bytes it came in, unless the image was replaced or changed since (its cache
    // key then differs); anything else is stored as PNG.
    if (!_artworkBytes.isEmpty() && _artworkBytesKey == _artwork.cacheKey())
        return {_artworkBytes, coverFormat(_artworkBytes)};
    return {pngBytes(_artwork), MP4_ART_PNG};
}

bool MDB_Metadata::takeArtwork(const std::optional<QByteArray>& bytes, const QUrl& url) {
    const QImage image = decodeImage(bytes);
    if (image.isNull()) return false;
    _artwork = image;
    keepArtworkBytes(bytes);
    _artworkURL = url;
    _artworkIndex = -1;
    _isEdited = _isArtworkEdited = true;
    return true;
}

void MDB_Metadata::clearArtwork() {
    _artwork = QImage();
    keepArtworkBytes(std::nullopt);
    _artworkURL = QUrl();
    _isEdited = _isArtworkEdited = true;
}

bool MDB_Metadata::setArtworkFromBundle(const QString& name, const QString& type) {
    if (name.isEmpty()) {
        clearArtwork();
        return true;
    }
    const std::optional<QString> path = bundleImage(name, type);
    return path && takeArtwork(fileBytes(*path), QUrl::fromLocalFile(*path));
}

bool MDB_Metadata::setArtworkFromPath(const QString& path) {
    if (path.isEmpty()) {
        clearArtwork();
        return true;
    }
    return takeArtwork(fileBytes(path), QUrl::fromLocalFile(path));
}

bool MDB_Metadata::setArtworkFromData(const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        clearArtwork();
        return true;
    }
    return takeArtwork(bytes, QUrl());
}

bool MDB_Metadata::setArtworkFromURL(const QUrl& url) {
    if (url.isEmpty()) {
        clearArtwork();
        return true;
    }
    return takeArtwork(MDB_Utility::readResource(url), url);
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
    const std::optional<QByteArray> bytes = MDB_Utility::readResource(_artworkURL);
    const QImage image = decodeImage(bytes);
    if (image.isNull()) return false;
    _artwork = image;
    keepArtworkBytes(bytes);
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
    _artworkBytes = other._artworkBytes;
    _artworkBytesKey = other._artworkBytesKey;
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
    keepArtworkBytes(std::nullopt);
    _artworkURL = _backdropURL = QUrl();
    _artworkFullsizeURLs.clear();
    _artworkThumbURLs.clear();
    _backdropFullsizeURLs.clear();
    _backdropThumbURLs.clear();
    _isArtworkEdited = false;
}

QString MDB_Metadata::stringFromArray(const QList<QVariantMap>& list) {
    QStringList names;
    for (const QVariantMap& entry : list) {
        const QString name = entry.value(QStringLiteral("name")).toString();
        if (!name.trimmed().isEmpty()) names.append(name);
    }
    return names.join(QLatin1Char(','));
}

QList<QVariantMap> MDB_Metadata::dictArrayFromString(const std::optional<QString>& text) {
    QList<QVariantMap> list;
    if (!text) return list;
    // "A,B,C," and "A,,B" hold no nameless credit.
    for (const QString& piece : text->split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (!name.isEmpty()) list.append(QVariantMap{{QStringLiteral("name"), name}});
    }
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
    MDB_Metadata m{Bare{}};
    m._presetName = archive.value(QStringLiteral("VXSetName")).toString();
    const QVariantMap tags = archive.value(QStringLiteral("VXTagsDict")).toMap();
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString) m._tagsDict.insert(it.key(), it.value().toString());
    const QByteArray art = archive.value(QStringLiteral("VXArtwork")).toByteArray();
    m._artwork = decodeImage(art);
    m.keepArtworkBytes(art);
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

// ---- MP4 files ------------------------------------------------------------------------

namespace {

using kelvane::contract::CreditKey;
using kelvane::contract::creditKeys;
using kelvane::contract::NumberTag;
using kelvane::contract::TextTag;

const char* const appleMean = kelvane::contract::iTunesItemMean;
const char* const ownMean = "com.ardentel.metadata";
const char* const ratingItem = kelvane::contract::ratingItemName;
const char* const creditsItem = kelvane::contract::castCrewItemName;
const char* const ownItem = "MOVI";

bool isApplicationTag(const TextTag& row) { return row.users & kelvane::contract::applicationTag; }
bool isApplicationTag(const NumberTag& row) { return row.users & kelvane::contract::applicationTag; }
// The identifiers the application does not edit: a missing key leaves the file's value.
bool keepsFileValue(const NumberTag& row) {
    return row.name != std::string_view("TV Season") && row.name != std::string_view("TV Episode #") &&
           row.name != std::string_view("contentID");
}
// The application's own item: the web database ids. "TMDb EID" is read, never written.
constexpr std::array<const char*, 2> ownWrittenKeys{"TMDb ID", "IMDb ID"};
constexpr std::array<const char*, 3> ownReadKeys{"TMDb ID", "TMDb EID", "IMDb ID"};

// The leading decimal number of a text (blanks and a sign allowed, 0 without digits),
// wrapping like the field it goes into: callers keep the low bits they need.
quint64 leadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    quint64 value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); i++)
        value = value * 10 + quint64(text[i].unicode() - '0');
    return negative ? quint64(0) - value : value;
}

// "Track #" and "Disk #": the index, then after a run of "/", "-" or blanks the total.
std::pair<quint16, quint16> indexAndTotal(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) i++;
    auto number = [&] {
        quint64 value = 0;
        for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); i++)
            value = value * 10 + quint64(text[i].unicode() - '0');
        return quint16(value);
    };
    const quint16 index = number();
    const qsizetype separators = i;
    while (i < text.size() && (text[i] == QLatin1Char('/') || text[i] == QLatin1Char('-') || text[i] == QLatin1Char(' ')))
        i++;
    const quint16 total = i > separators ? number() : quint16(0);
    return {index, total};
}

QVariantList nameList(const std::optional<QString>& text) {
    QVariantList list;
    for (const QVariantMap& entry : MDB_Metadata::dictArrayFromString(text)) list.append(entry);
    return list;
}

QString namesOf(const QVariant& value) {
    QList<QVariantMap> list;
    for (const QVariant& entry : value.toList()) list.append(entry.toMap());
    return MDB_Metadata::stringFromArray(list);
}

// The genre is not in the shared table of texts: the writer clears its numeric item
// first, the reader falls back on it.
const char* const genreCode = kelvane::contract::tag::genreCode;

// The codes of the items whose first value is empty: the tag record leaves their
// fields null, as if the items were absent.
QSet<QByteArray> emptyItemCodes(MP4FileRef file) {
    QSet<QByteArray> codes;
    MP4ItmfItemList* list = MP4ItmfGetItems(file);
    if (!list) return codes;
    for (uint32_t i = 0; i < list->size; i++) {
        const MP4ItmfItem& item = list->elements[i];
        if (item.code && item.dataList.size > 0 && item.dataList.elements && item.dataList.elements[0].valueSize == 0)
            codes.insert(QByteArray(item.code));
    }
    MP4ItmfItemListFree(list);
    return codes;
}
// A tag record that frees itself.
struct TagRecord {
    const MP4Tags* tags = MP4TagsAlloc();
    ~TagRecord() { MP4TagsFree(tags); }
    TagRecord() = default;
    TagRecord(const TagRecord&) = delete;
    TagRecord& operator=(const TagRecord&) = delete;
    const MP4Tags* operator->() const { return tags; }
};

// Every freeform item of the mean and name, removed.
void removeItems(MP4FileRef file, const char* mean, const char* name) {
    MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(file, mean, name);
    if (!list) return;
    for (uint32_t i = 0; i < list->size; i++) MP4ItmfRemoveItem(file, &list->elements[i]);
    MP4ItmfItemListFree(list);
}

char* mallocCopy(const QByteArray& bytes) {
    char* copy = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (copy) {
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
        copy[bytes.size()] = '\0';
    }
    return copy;
}

// A new freeform item with one UTF-8 data entry holding the bytes (no terminator).
void addItem(MP4FileRef file, const char* mean, const char* name, const QByteArray& value) {
    MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
    if (!item) return;
    item->mean = mallocCopy(mean);
    item->name = mallocCopy(name);
    MP4ItmfData& data = item->dataList.elements[0];
    data.typeCode = MP4_ITMF_BT_UTF8;
    data.locale = 0;
    data.value = reinterpret_cast<uint8_t*>(mallocCopy(value));
    data.valueSize = data.value ? uint32_t(value.size()) : 0;
    MP4ItmfAddItem(file, item);
    MP4ItmfItemFree(item);
}

// Calls `each` with the bytes of every data entry of the freeform items, in order.
template <typename Each>
void forEachItemData(MP4FileRef file, const char* mean, const char* name, Each&& each) {
    MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(file, mean, name);
    if (!list) return;
    for (uint32_t i = 0; i < list->size; i++) {
        const MP4ItmfDataList& entries = list->elements[i].dataList;
        for (uint32_t d = 0; d < entries.size; d++)
            each(QByteArray(reinterpret_cast<const char*>(entries.elements[d].value), entries.elements[d].valueSize));
    }
    MP4ItmfItemListFree(list);
}

QImage decodeArtwork(const MP4TagArtwork& art) {
    return decodeImage(QByteArray(static_cast<const char*>(art.data), qsizetype(art.size)));
}

}  // namespace

bool MDB_Metadata::writeMetadataToFile(MP4FileRef file, bool /*isTV*/) const {
    if (!file) return false;
    const TagRecord record;
    const MP4Tags* tags = record.tags;
    if (!tags) return true;  // no memory: the library logged it
    MP4TagsFetch(tags, file);

    // Texts: a missing key clears (the item goes), an empty text keeps an empty item.
    auto text = [&](bool (*set)(const MP4Tags*, const char*), const char* key) {
        const std::optional<QString> value = getTag(QLatin1String(key));
        const QByteArray utf8 = value ? value->toUtf8() : QByteArray();
        set(tags, value ? utf8.constData() : nullptr);
    };
    for (const TextTag& tag : kelvane::contract::textTags())
        if (isApplicationTag(tag)) text(tag.set, tag.name);
    // Numbers in the field's width; `keepMissing`: a missing key leaves the file's value.
    auto number = [&]<typename T>(bool (*set)(const MP4Tags*, const T*), const char* key, bool keepMissing) {
        const std::optional<QString> value = getTag(QLatin1String(key));
        if (!value) {
            if (!keepMissing) set(tags, nullptr);
            return;
        }
        const T n = T(leadingNumber(*value));
        set(tags, &n);
    };
    auto code = [&](bool (*set)(const MP4Tags*, const uint8_t*), quint8 value) {
        set(tags, value ? &value : nullptr);
    };
    auto pair = [&]<typename T>(bool (*set)(const MP4Tags*, const T*), const char* key) {
        const std::optional<QString> value = getTag(QLatin1String(key));
        if (!value) {
            set(tags, nullptr);
            return;
        }
        const auto [index, total] = indexAndTotal(*value);
        T n{index, total};
        set(tags, &n);
    };

    MP4TagsSetGenreType(tags, nullptr);  // the genre is always written as text
    text(MP4TagsSetGenre, "Genre");
    pair(MP4TagsSetTrack, "Track #");
    pair(MP4TagsSetDisk, "Disk #");
    number(MP4TagsSetTempo, "Tempo", false);
    code(MP4TagsSetMediaType, _mediaKind);
    code(MP4TagsSetHDVideo, _hdVideo);
    code(MP4TagsSetGapless, _gapless);
    code(MP4TagsSetPodcast, _podcast);
    MP4TagsSetContentRating(tags, &_contentRating);  // 0 is written too
    number(MP4TagsSetPlaylistID, "playlistID", true);
    for (const NumberTag& tag : kelvane::contract::numberTags())
        if (isApplicationTag(tag)) number(tag.set, tag.name, keepsFileValue(tag));

    // Only the first cover image is ever replaced or removed; further ones stay.
    if (_isArtworkEdited) {
        if (!_artwork.isNull()) {
            auto [bytes, format] = encodedArtwork();
            const MP4TagArtwork art{bytes.data(), uint32_t(bytes.size()), format};
            if (tags->artworkCount > 0)
                MP4TagsSetArtwork(tags, 0, &art);
            else
                MP4TagsAddArtwork(tags, &art);
        } else if (tags->artworkCount > 0) {
            MP4TagsRemoveArtwork(tags, 0);
        }
    }
    MP4TagsStore(tags, file);

    removeItems(file, appleMean, ratingItem);
    if (const std::optional<QString> rating = getTag(ratingKey)) {
        QString value = *rating;
        const QString annotation = getTag(QStringLiteral("Rating Annotation")).value_or(QString());
        if (!value.isEmpty() && !annotation.isEmpty()) value += annotation;
        addItem(file, appleMean, ratingItem, value.toUtf8());
    }

    // The credits are built afresh: nothing of the file's list survives.
    QVariantMap credits;
    for (const CreditKey& key : creditKeys) {
        const std::optional<QString> value = getTag(QLatin1String(key.tag));
        if (!value) continue;
        credits.insert(QLatin1String(key.plistKey), key.isList ? QVariant(nameList(value)) : QVariant(*value));
    }
    removeItems(file, appleMean, creditsItem);
    if (!credits.isEmpty()) addItem(file, appleMean, creditsItem, PropertyList::toXml(credits));

    QVariantMap ids;
    for (const char* key : ownWrittenKeys) {
        if (const std::optional<QString> value = getTag(QLatin1String(key)))
            ids.insert(QLatin1String(key), nameList(value));
    }
    removeItems(file, ownMean, ownItem);
    if (!ids.isEmpty()) addItem(file, ownMean, ownItem, PropertyList::toXml(ids));
    return true;
}

bool MDB_Metadata::writeMetadataToPath(const QString& path, bool isTV) const {
    const QByteArray name = QFile::encodeName(path);
    MP4FileRef file = MP4Modify(name.constData(), 0);
    if (!file) return false;
    writeMetadataToFile(file, isTV);
    return MP4Close(file, 0);
}

bool MDB_Metadata::readMetaDataFromFile(MP4FileRef file, bool /*isTV*/) {
    bool hasArtwork = false;
    {
        const TagRecord record;
        const MP4Tags* tags = record.tags;
        if (!tags) return false;
        MP4TagsFetch(tags, file);
        const QSet<QByteArray> empty = emptyItemCodes(file);
        auto text = [&](const char* field, const char* key, const char* code = nullptr) {
            if (field)
                _tagsDict.insert(QLatin1String(key), stringFromMetadata(field));
            else if (code && empty.contains(code))  // an empty text, written as such
                _tagsDict.insert(QLatin1String(key), QStringLiteral(""));
        };
        for (const TextTag& tag : kelvane::contract::textTags())
            if (isApplicationTag(tag)) text(tags->*tag.field, tag.name, tag.code);
        auto decimal = [&](const auto* field, const char* key) {
            if (field) _tagsDict.insert(QLatin1String(key), QString::number(*field));
        };
        // The 32-bit identifiers as signed decimals: the writer reads "-1" back to the
        // same 32 bits.
        auto signedId = [&](const uint32_t* field, const char* key) {
            if (field) _tagsDict.insert(QLatin1String(key), QString::number(qint32(*field)));
        };
        auto pairText = [&](const auto* field, const char* key) {
            if (field) _tagsDict.insert(QLatin1String(key), QStringLiteral("%1/%2").arg(field->index).arg(field->total));
        };
        auto byte = [](const uint8_t* field, quint8& target) {
            if (field) target = *field;
        };

        if (tags->genre || empty.contains(genreCode)) {
            text(tags->genre, "Genre", genreCode);
        } else if (tags->genreType) {
            if (const std::optional<QString> genre = getGenreFromID(*tags->genreType))
                _tagsDict.insert(QStringLiteral("Genre"), *genre);
        }
        pairText(tags->track, "Track #");
        pairText(tags->disk, "Disk #");
        decimal(tags->tempo, "Tempo");
        byte(tags->hdVideo, _hdVideo);
        byte(tags->mediaType, _mediaKind);
        byte(tags->contentRating, _contentRating);
        byte(tags->gapless, _gapless);
        text(tags->purchaseDate, "Purchase Date");
        for (const NumberTag& tag : kelvane::contract::numberTags())
            if (isApplicationTag(tag)) signedId(tags->*tag.field, tag.name);
        decimal(tags->playlistID, "playlistID");
        byte(tags->podcast, _podcast);

        // A cover the platform cannot decode leaves the art as it was.
        hasArtwork = tags->artwork != nullptr;
        if (hasArtwork) {
            const MP4TagArtwork& art = tags->artwork[0];
            const QByteArray bytes(static_cast<const char*>(art.data), qsizetype(art.size));
            const QImage image = decodeImage(bytes);
            if (!image.isNull()) {
                _artwork = image;
                keepArtworkBytes(bytes);
            }
        }
    }

    // The rating is kept as the file has it: translating it here would write another
    // country's rating (or none) back into a file whose rating the user never touched.
    forEachItemData(file, appleMean, ratingItem, [&](const QByteArray& bytes) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) return;
        static const QRegularExpression separators(QStringLiteral("[|\\\\]"));
        const QStringList parts = text.split(separators);
        if (parts.size() >= 3) _tagsDict.insert(ratingKey, QStringLiteral("%1|%2|%3|").arg(parts[0], parts[1], parts[2]));
        if (parts.size() >= 4 && !parts[3].isEmpty()) _tagsDict.insert(QStringLiteral("Rating Annotation"), parts[3]);
    });

    forEachItemData(file, appleMean, creditsItem, [&](const QByteArray& bytes) {
        const QVariantMap credits = PropertyList::fromData(bytes).toMap();
        for (const CreditKey& key : creditKeys) {
            const QVariant value = credits.value(QLatin1String(key.plistKey));
            const QString converted = key.isList ? namesOf(value) : value.toString();
            if (!converted.isEmpty()) _tagsDict.insert(QLatin1String(key.tag), converted);
        }
    });

    forEachItemData(file, ownMean, ownItem, [&](const QByteArray& bytes) {
        const QVariantMap ids = PropertyList::fromData(bytes).toMap();
        for (const char* key : ownReadKeys) {
            const QString converted = namesOf(ids.value(QLatin1String(key)));
            if (!converted.isEmpty()) _tagsDict.insert(QLatin1String(key), converted);
        }
    });
    return hasArtwork;
}

QImage MDB_Metadata::readImageFromFile(const QUrl& url) {
    const QByteArray name = QFile::encodeName(url.toLocalFile());
    MP4FileRef file = MP4ReadProvider(name.constData(), nullptr);
    if (!file) return QImage();
    const TagRecord record;
    if (record.tags) MP4TagsFetchArtwork(record.tags, file);
    MP4Close(file, 0);
    return record.tags && record->artwork ? decodeArtwork(record->artwork[0]) : QImage();
}

namespace {

// Reads the open file into a freshly initialised object and marks it clean.
template <typename Metadata>
void initFromFile(Metadata& metadata, MP4FileRef file, bool isTV) {
    metadata.readMetaDataFromFile(file, isTV);
    metadata.setIsEdited(false);
    metadata.setIsArtworkEdited(false);
}

}  // namespace

MDB_TvMetadata::MDB_TvMetadata(const QString& /*sourcePath*/, MP4FileRef file) : MDB_TvMetadata() {
    initFromFile(*this, file, true);
}

MDB_MovieMetadata::MDB_MovieMetadata(const QString& /*sourcePath*/, MP4FileRef file) : MDB_MovieMetadata() {
    initFromFile(*this, file, false);
}
