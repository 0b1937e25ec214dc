// The metadata model and MP4 files: reading the tags of an open file and writing
// them into one, through the library's tag set (the names and items of the table
// shared with the application, contract::TextTag) and the freeform rating and
// cast-and-crew items; see VXMetadata.h.
#include "VXMetadata.h"

#include "metadataText.h"
#include "ratingCastItems.h"

#include "TagTable.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kelvane::muxer {

namespace {

using contract::NumberTag;
using contract::TextTag;

// Copies metadata between an open MP4 file and the model. fromFile() fills a new model through
// readMetaDataFromFileHandle(), which takes the library's tag set first, then the freeform rating
// and cast items, and last mends text that is not valid UTF-8. writeMetadataWithFileHandle() goes
// the other way: it changes a fetched tag set, stores it once, and then replaces the freeform
// items directly in the file. Both walk the same contract tables, limited to rows marked for the
// tool, and meet in tagsDict_, where numbers read from a file are kept as decimal text.
bool isToolTag(const TextTag& row) { return row.users & contract::toolTag; }
bool isToolTag(const NumberTag& row) { return row.users & contract::toolTag; }

// The one-byte flags that are set when non-zero and removed otherwise.
struct FlagItem {
    // A pointer to member, so that one loop can read a different field of the model for each row.
    uint8_t VXMetadata::*field;
    bool (*set)(const MP4Tags*, const uint8_t*);
};
// The content rating is not in this table because its 0 is a value to be written, not a reason to
// remove the item.
constexpr FlagItem flagItems[] = {
    {&VXMetadata::mediaKind, MP4TagsSetMediaType},
    {&VXMetadata::hdVideo, MP4TagsSetHDVideo},
    {&VXMetadata::gapless, MP4TagsSetGapless},
    {&VXMetadata::podcast, MP4TagsSetPodcast},
};

struct TagSetFree {
    void operator()(MP4Tags* tags) const { MP4TagsFree(tags); }
};
using TagSet = std::unique_ptr<MP4Tags, TagSetFree>;

// The list belongs to the caller, and the items and bytes reached through it go with it.
struct ItemListFree {
    void operator()(MP4ItmfItemList* list) const { MP4ItmfItemListFree(list); }
};
using ItemList = std::unique_ptr<MP4ItmfItemList, ItemListFree>;

// The tag set of an open file, or null.
TagSet fetchTags(MP4FileRef file) {
    TagSet tags(MP4TagsAlloc());
    // A failed fetch is turned into null, so callers have a single case to test.
    if (tags && !MP4TagsFetch(tags.get(), file)) tags.reset();
    return tags;
}

// Calls `visit(bytes)` for every data entry of every freeform item `name`, in order.
template <typename Visit>
void forEachItemValue(MP4FileRef file, const char* name, Visit visit) {
    ItemList items(MP4ItmfGetItemsByMeaning(file, iTunesItemMean, name));
    if (!items) return;
    for (uint32_t i = 0; i < items->size; ++i) {
        const MP4ItmfDataList& data = items->elements[i].dataList;
        for (uint32_t d = 0; d < data.size; ++d) {
            const MP4ItmfData& entry = data.elements[d];
            // The view points into the item list, which is freed when this function returns: a
            // visitor must copy what it wants to keep. An entry without a buffer is passed as
            // empty text, whatever size it claims.
            visit(std::string_view(reinterpret_cast<const char*>(entry.value), entry.value ? entry.valueSize : 0));
        }
    }
}

// Removes every item of that name, not just the first, so that a file with duplicates holds
// exactly one after addItem().
void removeItems(MP4FileRef file, const char* name) {
    ItemList items(MP4ItmfGetItemsByMeaning(file, iTunesItemMean, name));
    if (!items) return;
    for (uint32_t i = 0; i < items->size; ++i) MP4ItmfRemoveItem(file, &items->elements[i]);
}

// The extra byte for the terminator also means that an empty text still asks for one byte, so a
// null result means that memory ran out, never that the text was empty.
char* mallocCopy(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

// A new freeform item (mean "com.apple.iTunes") with one UTF-8 entry; its
// buffers come from malloc, as the library releases them.
void addItem(MP4FileRef file, const char* name, std::string_view value) {
    // "----" is the atom type of freeform items; the 1 asks for one data entry, which is what
    // makes elements[0] below valid.
    MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
    if (!item) return;
    item->mean = mallocCopy(iTunesItemMean);
    item->name = mallocCopy(name);
    MP4ItmfData& data = item->dataList.elements[0];
    data.typeCode = MP4_ITMF_BT_UTF8;
    data.value = reinterpret_cast<uint8_t*>(mallocCopy(value));
    // The terminator added by mallocCopy() is not counted as part of the value.
    data.valueSize = static_cast<uint32_t>(value.size());
    // An item with a failed copy is not added; either way it is released on the next line.
    if (item->mean && item->name && data.value) MP4ItmfAddItem(file, item);
    MP4ItmfItemFree(item);
}

// "3 / 12": an unsigned number, a run of "/", "-" or blanks, another number;
// missing parts count as 0, both are cut to 16 bits.
std::pair<uint16_t, uint16_t> indexAndTotal(const std::string& text) {
    // For "3 / 12", number() reads 3 and stops at the blank, the separator loop passes " / ", and
    // the second call reads 12, giving {3, 12}.
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    auto number = [&p] {
        // Masking after every digit keeps a long run of digits from overflowing; the return then
        // keeps the low 16 bits, so 65537 gives 1.
        uint64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) value = (value * 10 + uint64_t(*p++ - '0')) & 0xFFFFFFFF;
        return static_cast<uint16_t>(value);
    };
    const uint16_t index = number();
    const char* separators = p;
    while (*p == '/' || *p == '-' || *p == ' ') ++p;
    // Without a separator there is no total: "7" and "7x12" both give {7, 0}.
    const uint16_t total = p != separators ? number() : 0;
    return {index, total};
}

// A number's value, or a text's leading decimal number (0 without one).
int64_t integerOf(const VXTagValue& value) {
    // "12 bpm" gives 12; binary data and the empty value give 0, like a text without a leading
    // number.
    if (const auto* number = numberOf(value)) return *number;
    if (const auto* text = textOf(value)) return std::strtoll(text->c_str(), nullptr, 10);
    return 0;
}

MP4ArtworkFormat artworkFormatOf(VXImage::Kind kind) {
    switch (kind) {
    case VXImage::Kind::png: return MP4_ART_PNG;
    case VXImage::Kind::jpeg: return MP4_ART_JPEG;
    case VXImage::Kind::gif: return MP4_ART_GIF;
    case VXImage::Kind::bmp: return MP4_ART_BMP;
    // TIFF is named rather than left to a default, so that compilers can warn when a kind is added
    // without a case here.
    case VXImage::Kind::tiff: break;
    }
    return MP4_ART_UNDEFINED;
}

std::string decimal(int64_t value) { return std::to_string(value); }

}  // namespace

std::shared_ptr<VXMetadata> VXMetadata::fromFile(std::string url, MP4FileRef file) {
    auto metadata = std::make_shared<VXMetadata>();
    metadata->setPresetName(std::nullopt);
    metadata->sourceURL = std::move(url);
    metadata->readMetaDataFromFileHandle(file);
    // Both flags are cleared only after the read, which calls setArtwork(): a model just read
    // counts as unedited, and writing it back leaves the file's artwork alone.
    metadata->isEdited = false;
    metadata->isArtworkEdited = false;
    return metadata;
}

// Adds to the model only what the file has: a null pointer in the tag set means an absent item,
// and its key is not created. The freeform items are read even when the tag set could not be
// fetched.
void VXMetadata::readMetaDataFromFileHandle(MP4FileRef file) {
    // A text as the model keeps it; one past the bound is noted.
    const auto bounded = [this](const std::string& tag, std::string_view bytes) {
        bool shortened = false;
        std::string text = stringFromMetadata(bytes, maxTagTextBytes, &shortened);
        // The note holds the length in the file and the length kept, both in bytes.
        if (shortened) shortenedTexts.push_back({tag, bytes.size(), text.size()});
        return text;
    };
    if (const TagSet tags = fetchTags(file)) {
        const MP4Tags& t = *tags;
        for (const TextTag& item : contract::textTags())
            if (const char* text = t.*item.field; text && isToolTag(item))
                tagsDict_[item.name.text()] = bounded(item.name.text(), text);
        // The 32 bits are read as signed, so 4294967295 becomes "-1"; the cast to uint32_t when
        // writing restores the same bits.
        for (const NumberTag& item : contract::numberTags())
            if (const uint32_t* number = t.*item.field; number && isToolTag(item))
                tagsDict_[item.name.text()] = decimal(static_cast<int32_t>(*number));
        if (t.tempo) tagsDict_["Tempo"] = decimal(*t.tempo);
        if (t.iTunesAccountType) tagsDict_["iTunes Account Type"] = decimal(*t.iTunesAccountType);
        if (t.playlistID) tagsDict_["playlistID"] = decimal(static_cast<int64_t>(*t.playlistID));
        // "index/total" is a form that indexAndTotal() splits again; a track without a total reads
        // as "3/0".
        if (t.track) tagsDict_["Track #"] = decimal(t.track->index) + "/" + decimal(t.track->total);
        if (t.disk) tagsDict_["Disk #"] = decimal(t.disk->index) + "/" + decimal(t.disk->total);
        // A genre given as text wins over a numeric one. An id that genreFromIndex() does not know
        // leaves the tag unset.
        if (t.genre) {
            tagsDict_["Genre"] = bounded("Genre", t.genre);
        } else if (t.genreType) {
            if (auto name = genreFromIndex(*t.genreType)) tagsDict_["Genre"] = *name;
        }
        if (t.hdVideo) hdVideo = *t.hdVideo;
        if (t.mediaType) mediaKind = *t.mediaType;
        if (t.contentRating) contentRating = *t.contentRating;
        if (t.gapless) gapless = *t.gapless;
        if (t.podcast) podcast = *t.podcast;
        // Only the first image is taken; writing likewise touches only the image at index 0.
        if (t.artworkCount > 0 && t.artwork && t.artwork[0].data) {
            const auto* bytes = static_cast<const uint8_t*>(t.artwork[0].data);
            if (auto image = VXImage::fromBytes(std::vector<uint8_t>(bytes, bytes + t.artwork[0].size)))
                setArtwork(std::move(image));
        }
    }
    forEachItemValue(file, ratingItemName,
                     [&](std::string_view bytes) { applyRatingValue(*this, bounded(ratingItemName, bytes)); });
    forEachItemValue(file, castCrewItemName,
                     [&](std::string_view bytes) { applyCastCrewValue(*this, bounded(castCrewItemName, bytes)); });
    // A property list may spell characters that UTF-8 cannot hold (escaped surrogates).
    for (auto& [key, value] : tagsDict_)
        if (auto* text = std::get_if<std::string>(&value); text && !isValidUtf8(*text))
            *text = stringFromMetadata(*text);
}

// Makes the file's items follow the model: a tag the model lacks is removed, not left as it was.
// The setters take a pointer, and null means removal. False is returned only for a null file.
bool VXMetadata::writeMetadataWithFileHandle(MP4FileRef file) const {
    if (!file) return false;
    if (const TagSet tags = fetchTags(file)) {
        const MP4Tags* t = tags.get();
        for (const TextTag& item : contract::textTags()) {
            if (!isToolTag(item)) continue;
            const auto text = textForKey(item.name.text());
            item.set(t, text ? text->c_str() : nullptr);
        }
        const auto genre = textForKey("Genre");
        // The file gets one form of the genre, the other being cleared first. "Rock" is in the
        // table and is written as id 18; "Drama" is not, gives 0 and is written as text.
        if (const int genreId = genreIndexFromString(genre)) {
            const auto id = static_cast<uint16_t>(genreId);
            MP4TagsSetGenre(t, nullptr);
            MP4TagsSetGenreType(t, &id);
        } else {
            MP4TagsSetGenreType(t, nullptr);
            MP4TagsSetGenre(t, genre ? genre->c_str() : nullptr);
        }
        // No tag gives no pair, and the item is removed; the text "3/12" gives {3, 12}; a plain
        // number 5 gives {5, 0}.
        const auto pair = [this](const char* key) -> std::optional<std::pair<uint16_t, uint16_t>> {
            const auto found = tagsDict_.find(key);
            if (found == tagsDict_.end()) return std::nullopt;
            if (const auto* text = textOf(found->second)) return indexAndTotal(*text);
            return std::pair<uint16_t, uint16_t>{static_cast<uint16_t>(integerOf(found->second)), 0};
        };
        if (const auto track = pair("Track #")) {
            const MP4TagTrack value{track->first, track->second};
            MP4TagsSetTrack(t, &value);
        } else {
            MP4TagsSetTrack(t, nullptr);
        }
        if (const auto disk = pair("Disk #")) {
            const MP4TagDisk value{disk->first, disk->second};
            MP4TagsSetDisk(t, &value);
        } else {
            MP4TagsSetDisk(t, nullptr);
        }
        // Keeps an absent tag apart from one that is 0: the first removes the item, the second
        // writes a 0.
        const auto valueOf = [this](const char* key) -> std::optional<int64_t> {
            const auto found = tagsDict_.find(key);
            if (found == tagsDict_.end()) return std::nullopt;
            return integerOf(found->second);
        };
        for (const NumberTag& item : contract::numberTags()) {
            if (!isToolTag(item)) continue;
            const auto value = valueOf(item.name.text());
            const auto number = static_cast<uint32_t>(value.value_or(0));
            item.set(t, value ? &number : nullptr);
        }
        // These two are handled outside the table loop because their items are 16 and 64 bits
        // wide, not 32.
        const auto tempo = valueOf("Tempo");
        const auto tempoValue = static_cast<uint16_t>(tempo.value_or(0));
        MP4TagsSetTempo(t, tempo ? &tempoValue : nullptr);
        const auto playlist = valueOf("playlistID");
        const auto playlistValue = static_cast<uint64_t>(playlist.value_or(0));
        MP4TagsSetPlaylistID(t, playlist ? &playlistValue : nullptr);

        for (const FlagItem& item : flagItems) {
            const uint8_t value = this->*item.field;
            item.set(t, value ? &value : nullptr);
        }
        const uint8_t iTunesU = 1;
        // The iTunes U flag has no tag of its own here: it follows media kind 23 and is removed
        // for any other kind.
        MP4TagsSetITunesU(t, mediaKind == 23 ? &iTunesU : nullptr);
        MP4TagsSetContentRating(t, &contentRating);

        // Artwork that was not edited is left alone. Otherwise the image replaces the first one or
        // is added if there is none, and a model without an image removes the first.
        if (isArtworkEdited) {
            if (const auto image = artwork()) {
                MP4TagArtwork art{const_cast<uint8_t*>(image->bytes.data()), static_cast<uint32_t>(image->bytes.size()),
                                  artworkFormatOf(image->kind)};
                if (t->artworkCount > 0)
                    MP4TagsSetArtwork(t, 0, &art);
                else
                    MP4TagsAddArtwork(t, &art);
            } else if (t->artworkCount > 0) {
                MP4TagsRemoveArtwork(t, 0);
            }
        }
        // Until this call the setters have changed only the fetched set, not the file's items.
        MP4TagsStore(t, file);
    }

    // The old item goes even when the model has no rating, so that clearing a rating clears it in
    // the file too.
    const auto rating = ratingItemValue(*this);
    removeItems(file, ratingItemName);
    if (rating) addItem(file, ratingItemName, *rating);

    // The existing value must be read before removeItems() runs, as castCrewItemValue() takes it
    // as input. With several entries the last one counts.
    std::optional<std::string> previous;
    forEachItemValue(file, castCrewItemName,
                     [&previous](std::string_view bytes) { previous = stringFromMetadata(bytes); });
    // Three outcomes: no value leaves the file's item as it is, an empty one removes it, and any
    // other text replaces it.
    if (const auto cast =
            castCrewItemValue(*this, previous ? std::optional<std::string_view>(*previous) : std::nullopt)) {
        removeItems(file, castCrewItemName);
        if (!cast->empty()) addItem(file, castCrewItemName, *cast);
    }
    return true;
}

}  // namespace kelvane::muxer
