// The metadata model and MP4 files: the tags of the table shared with the muxing tool
// (contract::TextTag), the numbers, pairs and codes, the cover, and the freeform rating,
// credits and own items, read from and written into an open file; see MDB_Metadata.h.
#include "MDB_Metadata.h"

#include "MDB_MetadataImages.h"
#include "PropertyList.h"
#include "TagTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <array>
#include <cstdlib>
#include <cstring>

using namespace MDB_MetadataImages;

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
    return row.name != tag::tvSeason && row.name != tag::tvEpisode && row.name != tag::contentID;
}
// The application's own item: the web database ids, under the texts of their tag names.
// The episode id is read, never written.
constexpr std::array<TagName, 2> ownWrittenKeys{tag::tmdbID, tag::imdbID};
constexpr std::array<TagName, 3> ownReadKeys{tag::tmdbID, tag::tmdbEID, tag::imdbID};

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
    while (i < text.size() &&
           (text[i] == QLatin1Char('/') || text[i] == QLatin1Char('-') || text[i] == QLatin1Char(' ')))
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
const char* const genreCode = tag::genreCode;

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

    // Texts: a missing key clears (the item goes), an empty text keeps an empty item; but
    // a blank release date is no date: its item goes, as a blank number's does.
    auto text = [&](bool (*set)(const MP4Tags*, const char*), TagName key) {
        std::optional<QString> value = getTag(key);
        if (value && key == tag::releaseDate && value->trimmed().isEmpty()) value.reset();
        const QByteArray utf8 = value ? value->toUtf8() : QByteArray();
        set(tags, value ? utf8.constData() : nullptr);
    };
    for (const TextTag& tag : kelvane::contract::textTags())
        if (isApplicationTag(tag)) text(tag.set, tag.name);
    // Numbers in the field's width; `keepMissing`: a missing key leaves the file's value.
    // An empty text (a field nobody filled) is no number: its item goes, no 0 is written.
    auto number = [&]<typename T>(bool (*set)(const MP4Tags*, const T*), TagName key, bool keepMissing) {
        const std::optional<QString> value = getTag(key);
        if (!value) {
            if (!keepMissing) set(tags, nullptr);
            return;
        }
        if (value->trimmed().isEmpty()) {
            set(tags, nullptr);
            return;
        }
        const T n = T(leadingNumber(*value));
        set(tags, &n);
    };
    auto code = [&](bool (*set)(const MP4Tags*, const uint8_t*), quint8 value) { set(tags, value ? &value : nullptr); };
    auto pair = [&]<typename T>(bool (*set)(const MP4Tags*, const T*), TagName key) {
        const std::optional<QString> value = getTag(key);
        if (!value) {
            set(tags, nullptr);
            return;
        }
        const auto [index, total] = indexAndTotal(*value);
        T n{index, total};
        set(tags, &n);
    };

    MP4TagsSetGenreType(tags, nullptr);  // the genre is always written as text
    text(MP4TagsSetGenre, tag::genre);
    pair(MP4TagsSetTrack, tag::track);
    pair(MP4TagsSetDisk, tag::disk);
    number(MP4TagsSetTempo, tag::tempo, false);
    code(MP4TagsSetMediaType, _mediaKind);
    code(MP4TagsSetHDVideo, _hdVideo);
    code(MP4TagsSetGapless, _gapless);
    code(MP4TagsSetPodcast, _podcast);
    MP4TagsSetContentRating(tags, &_contentRating);  // 0 is written too
    number(MP4TagsSetPlaylistID, tag::playlistID, true);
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
    if (const std::optional<QString> rating = getTag(tag::rating)) {
        QString value = *rating;
        const QString annotation = getTag(tag::ratingAnnotation).value_or(QString());
        if (!value.isEmpty() && !annotation.isEmpty()) value += annotation;
        addItem(file, appleMean, ratingItem, value.toUtf8());
    }

    // The credits are built afresh: nothing of the file's list survives.
    QVariantMap credits;
    for (const CreditKey& key : creditKeys) {
        const std::optional<QString> value = getTag(key.tag);
        if (!value) continue;
        credits.insert(QLatin1String(key.plistKey), key.isList ? QVariant(nameList(value)) : QVariant(*value));
    }
    removeItems(file, appleMean, creditsItem);
    if (!credits.isEmpty()) addItem(file, appleMean, creditsItem, PropertyList::toXml(credits));

    QVariantMap ids;
    for (const TagName key : ownWrittenKeys) {
        if (const std::optional<QString> value = getTag(key)) ids.insert(tagKey(key), nameList(value));
    }
    removeItems(file, ownMean, ownItem);
    if (!ids.isEmpty()) addItem(file, ownMean, ownItem, PropertyList::toXml(ids));
    return true;
}

bool MDB_Metadata::readMetaDataFromFile(MP4FileRef file, bool /*isTV*/) {
    bool hasArtwork = false;
    {
        const TagRecord record;
        const MP4Tags* tags = record.tags;
        if (!tags) return false;
        MP4TagsFetch(tags, file);
        const QSet<QByteArray> empty = emptyItemCodes(file);
        auto text = [&](const char* field, TagName key, const char* code = nullptr) {
            if (field)
                _tagsDict.insert(tagKey(key), stringFromMetadata(field));
            else if (code && empty.contains(code))  // an empty text, written as such
                _tagsDict.insert(tagKey(key), QStringLiteral(""));
        };
        for (const TextTag& tag : kelvane::contract::textTags())
            if (isApplicationTag(tag)) text(tags->*tag.field, tag.name, tag.code);
        auto decimal = [&](const auto* field, TagName key) {
            if (field) _tagsDict.insert(tagKey(key), QString::number(*field));
        };
        // The 32-bit identifiers as signed decimals: the writer reads "-1" back to the
        // same 32 bits.
        auto signedId = [&](const uint32_t* field, TagName key) {
            if (field) _tagsDict.insert(tagKey(key), QString::number(qint32(*field)));
        };
        auto pairText = [&](const auto* field, TagName key) {
            if (field) _tagsDict.insert(tagKey(key), QStringLiteral("%1/%2").arg(field->index).arg(field->total));
        };
        auto byte = [](const uint8_t* field, quint8& target) {
            if (field) target = *field;
        };

        if (tags->genre || empty.contains(genreCode)) {
            text(tags->genre, tag::genre, genreCode);
        } else if (tags->genreType) {
            if (const std::optional<QString> genre = getGenreFromID(*tags->genreType))
                _tagsDict.insert(tagKey(tag::genre), *genre);
        }
        pairText(tags->track, tag::track);
        pairText(tags->disk, tag::disk);
        decimal(tags->tempo, tag::tempo);
        byte(tags->hdVideo, _hdVideo);
        byte(tags->mediaType, _mediaKind);
        byte(tags->contentRating, _contentRating);
        byte(tags->gapless, _gapless);
        text(tags->purchaseDate, tag::purchaseDate);
        for (const NumberTag& tag : kelvane::contract::numberTags())
            if (isApplicationTag(tag)) signedId(tags->*tag.field, tag.name);
        decimal(tags->playlistID, tag::playlistID);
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
        if (parts.size() >= 3)
            _tagsDict.insert(tagKey(tag::rating), QStringLiteral("%1|%2|%3|").arg(parts[0], parts[1], parts[2]));
        // An empty annotation is written as an empty fourth part, and read back as such.
        if (parts.size() >= 4) _tagsDict.insert(tagKey(tag::ratingAnnotation), parts[3]);
    });

    forEachItemData(file, appleMean, creditsItem, [&](const QByteArray& bytes) {
        const QVariantMap credits = PropertyList::fromData(bytes).toMap();
        for (const CreditKey& key : creditKeys) {
            const QVariant value = credits.value(QLatin1String(key.plistKey));
            // A list without names stores nothing; the studio text is stored as it is, empty too.
            if (key.isList) {
                if (const QString names = namesOf(value); !names.isEmpty()) _tagsDict.insert(tagKey(key.tag), names);
            } else if (value.typeId() == QMetaType::QString) {
                _tagsDict.insert(tagKey(key.tag), value.toString());
            }
        }
    });

    forEachItemData(file, ownMean, ownItem, [&](const QByteArray& bytes) {
        const QVariantMap ids = PropertyList::fromData(bytes).toMap();
        // An id written empty is an empty list, read back as an empty text.
        for (const TagName key : ownReadKeys) {
            const QVariant value = ids.value(tagKey(key));
            if (value.typeId() == QMetaType::QVariantList) _tagsDict.insert(tagKey(key), namesOf(value));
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
