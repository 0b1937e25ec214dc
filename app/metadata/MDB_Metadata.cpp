// The metadata model: tags and their setters, the codes, merging and copying, and the
// conversions of credit lists; see MDB_Metadata.h. The tables are in
// MDB_MetadataTables.cpp, the artwork in MDB_MetadataArtwork.cpp, the archive in
// MDB_MetadataArchive.cpp, MP4 files in MDB_MetadataFile.cpp.
#include "MDB_Metadata.h"

#include "MDB_Certifications.h"
#include "MDB_Resources.h"

#include <QStringDecoder>

#include <cmath>

namespace {

// Matches four exact spellings; any other text, "true" or "yES" included, counts as no.
bool isYes(const QString& value) {
    return value == QLatin1String("YES") || value == QLatin1String("Yes") || value == QLatin1String("yes") ||
           value == QLatin1String("1");
}

// Decimal text of a number, without an exponent ("7", "7.5", "-0.25").
QString decimalText(double value) {
    // NaN and the infinities become a null string, which setTag takes as "remove", so such a
    // number stored through setTagValue deletes an ordinary tag.
    if (!std::isfinite(value)) return QString();
    // Below 9.0e15 a double holds whole numbers exactly and they fit a qint64, so the cast loses
    // nothing: 7.0 gives "7".
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return QString::number(qint64(value));
    // Fixed notation avoids an exponent, and the padding is then cut: 7.5 is first
    // "7.500000000000000", then "7.5". The cut stops at the decimal point, so zeros before it
    // survive.
    QString text = QString::number(value, 'f', 15);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    // Left over when all the decimals were zeros: 1e-16 becomes "0.", then "0".
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

}  // namespace

MDB_Metadata::MDB_Metadata() : _presetName(QStringLiteral("Unnamed Set")) { MDB_Metadata::initTags(); }

// Goes through the ordinary setters, so a newly constructed object already has isEdited true; code
// that needs a clean object must reset the flag afterwards.
void MDB_Metadata::initTags() {
    setContentRatingType(QStringLiteral("None"));
    setTag(QStringLiteral("%1 (%2)").arg(MDB_Resources::bundleName(), MDB_Resources::bundleShortVersion()),
           tag::encodingTool);
    for (const TagName name :
         {tag::name, tag::sortName, tag::releaseDate, tag::description, tag::longDescription, tag::rating,
          tag::contentID, tag::genre, tag::cast, tag::director, tag::producers, tag::screenwriters})
        setTag(QStringLiteral(""), name);
}

// None means the key is absent; a tag stored as empty text is returned as such. The four tags that
// setTag turns into codes do not reach this map through it, so read those from their own fields.
std::optional<QString> MDB_Metadata::getTag(const QString& key) const {
    auto it = _tagsDict.constFind(key);
    return it == _tagsDict.cend() ? std::nullopt : std::optional<QString>(*it);
}

bool MDB_Metadata::setTag(const QString& value, const QString& key) {
    // The code-backed tags are handled before the null test: a null value here sets the code to 0
    // instead of removing a key. "2" gives 2, a yes gives 1, and the result is true even when the
    // code stays the same.
    if (key == tagKey(tag::hdVideo)) {
        _hdVideo = value == QLatin1String("2") ? 2 : isYes(value) ? 1 : 0;
        _isEdited = true;
        return true;
    }
    if (key == tagKey(tag::gapless)) {
        _gapless = isYes(value) ? 1 : 0;
        _isEdited = true;
        return true;
    }
    // Both setters return false even when they change the code, so the result does not tell
    // whether this tag was taken.
    if (key == tagKey(tag::contentRating)) return setContentRatingType(value);
    if (key == tagKey(tag::mediaKind)) return setMediaType(value);
    // Must come before the comparison below: Qt treats a null and an empty string as equal, so
    // removing a tag stored as empty text would otherwise look like no change.
    if (value.isNull()) {
        if (!_tagsDict.remove(key)) return false;
        _isEdited = true;
        return true;
    }
    auto it = _tagsDict.constFind(key);
    // Storing the same value again leaves the edited flag alone.
    if (it != _tagsDict.cend() && *it == value) return false;
    _tagsDict.insert(key, value);
    _isEdited = true;
    return true;
}

bool MDB_Metadata::setTagValue(const QVariant& value, const QString& key) {
    switch (value.typeId()) {
    // Floating-point values need decimalText because QVariant's own text can use an exponent for
    // very large or very small numbers.
    case QMetaType::Double:
    case QMetaType::Float: return setTag(decimalText(value.toDouble()), key);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return setTag(value.toString(), key);
    case QMetaType::Bool: return setTag(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"), key);
    case QMetaType::QVariantList: {
        QList<QVariantMap> names;
        // An entry that is not a dictionary becomes an empty map, whose missing name joinNames
        // later drops.
        for (const QVariant& item : value.toList()) names.append(item.toMap());
        return setTag(stringFromArray(names), key);
    }
    default:
        if (!value.isValid() || value.isNull()) return setTag(QString(), key);
        return setTag(value.toString(), key);
    }
}

// Marks the object edited even when the key was absent, unlike setTag with a null value. The codes
// are not reset here.
void MDB_Metadata::deleteTag(const QString& key) {
    _tagsDict.remove(key);
    _isEdited = true;
}

std::optional<QString> MDB_Metadata::ratingInCountry(const QString& country, bool isTV) const {
    const std::optional<QString> rating = getTag(tag::rating);
    if (!rating || rating->isEmpty()) return rating;
    return MDB_Certifications::certificationTranslate(*rating, country, isTV).value_or(*rating);
}

// Writes the map directly instead of through setTag, so the edited flag keeps its state; none
// removes the rating.
void MDB_Metadata::setRatingForCountry(const QString&, const std::optional<QString>& rating) {
    if (rating)
        _tagsDict.insert(tagKey(tag::rating), *rating);
    else
        _tagsDict.remove(tagKey(tag::rating));
}

bool MDB_Metadata::setMediaType(const QString& name) {
    // Looks up the code by its display name: the position among the values is also the position of
    // the key. An unknown name leaves the code and the edited flag as they were.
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

// For writable tags the other's value wins, and keys it lacks stay: {A:1, B:2} merged with {B:3}
// gives {A:1, B:3}. Artwork goes the other way, as an existing cover is kept. Of the codes only
// the media kind is taken.
bool MDB_Metadata::mergeMetadata(const MDB_Metadata& other) {
    for (const QString& key : writableMetadata())
        if (auto value = other.getTag(key)) _tagsDict.insert(key, *value);
    fillEmptyArtwork(other);
    _mediaKind = other._mediaKind;
    _isEdited = true;
    return true;
}

MDB_Metadata MDB_Metadata::copy() const {
    // Starts from the constructor's defaults, which remain for each tag the source lacks.
    MDB_Metadata result;
    if (!_presetName.isEmpty()) result._presetName = _presetName;
    result.mergeMetadata(*this);
    // mergeMetadata carries over only the media kind, so the other codes must be set here.
    result._contentRating = _contentRating;
    result._gapless = _gapless;
    result._hdVideo = _hdVideo;
    result._podcast = _podcast;
    return result;
}

// Lays the other's tags over this object's without removing keys the other lacks. The map is
// written directly, so isEdited is not set; the podcast code is not carried over.
void MDB_Metadata::copyTagsAndCodes(const MDB_Metadata& other) {
    if (auto id = other.getTag(tag::tmdbID)) _tagsDict.insert(tagKey(tag::tmdbID), *id);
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
    // Without the test, copying an object that has no cover onto itself would still mark its
    // artwork edited.
    if (&other != this) fillEmptyArtwork(other);
}

void MDB_Metadata::replaceMetadata(const MDB_Metadata& other) {
    copyTagsAndCodes(other);
    // Copying onto itself must stop here, or the object would lose its own pictures and address
    // lists.
    if (&other == this) return;
    // The other's pictures are not taken over; only the tags, the codes and the bytes fetched
    // ahead are. The cover and backdrop have to be set again afterwards.
    _artwork = _backdrop = QImage();
    keepArtworkBytes(std::nullopt);
    _artworkURL = _backdropURL = QUrl();
    _artworkFullsizeURLs.clear();
    _artworkThumbURLs.clear();
    _backdropFullsizeURLs.clear();
    _backdropThumbURLs.clear();
    _isArtworkEdited = false;
    _fetched = other._fetched;
}

QString MDB_Metadata::joinNames(const QStringList& names) {
    QStringList kept;
    for (const QString& name : names)
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty()) kept.append(trimmed);
    return kept.join(QStringLiteral(", "));
}

// A comma inside a name also separates: "A, Jr." comes back as two names.
QStringList MDB_Metadata::splitNames(const QString& text) {
    QStringList names;
    for (const QString& piece : text.split(QLatin1Char(',')))
        if (const QString name = piece.trimmed(); !name.isEmpty()) names.append(name);
    return names;
}

QString MDB_Metadata::stringFromArray(const QList<QVariantMap>& list) {
    QStringList names;
    for (const QVariantMap& entry : list) names.append(entry.value(QStringLiteral("name")).toString());
    return joinNames(names);
}

QList<QVariantMap> MDB_Metadata::dictArrayFromString(const std::optional<QString>& text) {
    QList<QVariantMap> list;
    if (!text) return list;
    for (const QString& name : splitNames(*text)) list.append(QVariantMap{{QStringLiteral("name"), name}});
    return list;
}

QString MDB_Metadata::stringFromMetadata(const char* bytes) {
    if (!bytes) return QString();
    const QByteArray data(bytes);
    // UTF-8 goes first because its strict rules reject most foreign data, while UTF-16 accepts
    // nearly any even number of bytes.
    for (auto encoding : {QStringConverter::Utf8, QStringConverter::Utf16}) {
        // Stateless makes a sequence cut off at the end an error instead of being held for a next
        // call, so truncated UTF-8 does not pass as valid.
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(data);
        if (!decoder.hasError()) return text;
    }
    return QStringLiteral("");
}
