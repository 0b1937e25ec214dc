/*
 * Maps the metadata items of a file to an MP4Tags record and back. Values live in shadow members
 * of Tags; the record holds only pointers to them, and a null pointer means that the tag is
 * absent. Fetching fills the shadows from the item list and points the record at them, the setters
 * do the same from caller values, and storing writes a shadow where its pointer is set and removes
 * the item where it is null. Cover art takes its own path through CoverArtBox, and its array in
 * the record has to be rebuilt whenever the images change. The record therefore depends on the
 * Tags object staying alive.
 */
#include "itmf/Tags.h"

#include <cerrno>
#include <cstring>

#include "impl.h"
#include "itmf/generic.h"

namespace mp4lib {
namespace impl {
namespace itmf {

// Item codes are four bytes long. The octal escape \251 is the single byte 0xA9 and ends after
// three digits, so the letters behind it are separate characters.
const std::string Tags::CODE_NAME = "\251nam";
const std::string Tags::CODE_ARTIST = "\251ART";
const std::string Tags::CODE_ALBUMARTIST = "aART";
const std::string Tags::CODE_ALBUM = "\251alb";
const std::string Tags::CODE_GROUPING = "\251grp";
const std::string Tags::CODE_COMPOSER = "\251wrt";
const std::string Tags::CODE_COMMENTS = "\251cmt";
const std::string Tags::CODE_GENRE = "\251gen";
// Genre has two independent items: free text under CODE_GENRE and a 16-bit number under this code.
// Neither is derived from the other here.
const std::string Tags::CODE_GENRETYPE = "gnre";
const std::string Tags::CODE_RELEASEDATE = "\251day";
const std::string Tags::CODE_TRACK = "trkn";
const std::string Tags::CODE_DISK = "disk";
const std::string Tags::CODE_TEMPO = "tmpo";
const std::string Tags::CODE_COMPILATION = "cpil";
const std::string Tags::CODE_TRACKSUBTITLE = "\251st3";
const std::string Tags::CODE_SONGDESCRIPTION = "\251des";
const std::string Tags::CODE_ARTDIRECTOR = "\251ard";
const std::string Tags::CODE_ARRANGER = "\251arg";
const std::string Tags::CODE_LYRICIST = "\251aut";
const std::string Tags::CODE_ACKNOWLEDGEMENT = "\251cak";
const std::string Tags::CODE_CONDUCTOR = "\251con";
const std::string Tags::CODE_LINEARNOTES = "\251lnt";
const std::string Tags::CODE_RECORDCOMPANY = "\251mak";
const std::string Tags::CODE_ORIGINALARTIST = "\251ope";
const std::string Tags::CODE_PHONOGRAMRIGHTS = "\251phg";
const std::string Tags::CODE_PRODUCER = "\251prd";
const std::string Tags::CODE_PERFORMER = "\251prf";
const std::string Tags::CODE_PUBLISHER = "\251pub";
const std::string Tags::CODE_SOUNDENGINEER = "\251sne";
const std::string Tags::CODE_SOLOIST = "\251sol";
const std::string Tags::CODE_CREDITS = "\251src";
const std::string Tags::CODE_THANKS = "\251thx";
const std::string Tags::CODE_ONLINEEXTRAS = "\251url";
const std::string Tags::CODE_EXECUTIVEPRODUCER = "\251xpd";
const std::string Tags::CODE_TVSHOW = "tvsh";
const std::string Tags::CODE_TVNETWORK = "tvnn";
const std::string Tags::CODE_TVEPISODEID = "tven";
const std::string Tags::CODE_TVSEASON = "tvsn";
const std::string Tags::CODE_TVEPISODE = "tves";
const std::string Tags::CODE_DESCRIPTION = "desc";
const std::string Tags::CODE_LONGDESCRIPTION = "ldes";
const std::string Tags::CODE_SERIESDESCRIPTION = "sdes";
const std::string Tags::CODE_LYRICS = "\251lyr";
const std::string Tags::CODE_SORTNAME = "sonm";
const std::string Tags::CODE_SORTARTIST = "soar";
const std::string Tags::CODE_SORTALBUMARTIST = "soaa";
const std::string Tags::CODE_SORTALBUM = "soal";
const std::string Tags::CODE_SORTCOMPOSER = "soco";
const std::string Tags::CODE_SORTTVSHOW = "sosn";
const std::string Tags::CODE_COPYRIGHT = "cprt";
const std::string Tags::CODE_ENCODINGTOOL = "\251too";
const std::string Tags::CODE_ENCODEDBY = "\251enc";
const std::string Tags::CODE_PURCHASEDATE = "purd";
const std::string Tags::CODE_ITUNESU = "itnu";
const std::string Tags::CODE_PODCAST = "pcst";
const std::string Tags::CODE_KEYWORDS = "keyw";
const std::string Tags::CODE_CATEGORY = "catg";
const std::string Tags::CODE_HDVIDEO = "hdvd";
const std::string Tags::CODE_MEDIATYPE = "stik";
const std::string Tags::CODE_CONTENTRATING = "rtng";
const std::string Tags::CODE_GAPLESS = "pgap";
const std::string Tags::CODE_ITUNESACCOUNT = "apID";
const std::string Tags::CODE_ITUNESACCOUNTTYPE = "akID";
const std::string Tags::CODE_ITUNESCOUNTRY = "sfID";
const std::string Tags::CODE_CONTENTID = "cnID";
const std::string Tags::CODE_ARTISTID = "atID";
const std::string Tags::CODE_PLAYLISTID = "plID";
const std::string Tags::CODE_GENREID = "geID";
const std::string Tags::CODE_COMPOSERID = "cmID";
// The trailing space belongs to the code and makes up its fourth byte.
const std::string Tags::CODE_XID = "xid ";

namespace {

// Big-endian integers of `width` bytes.
uint64_t readBigEndian(const uint8_t* bytes, uint32_t width) {
    uint64_t value = 0;
    // Each step shifts the earlier bytes up by eight bits: 01 2C gives 1, then 0x012C, which is
    // 300. A width above 8 would push the first bytes out of the value.
    for (uint32_t i = 0; i < width; i++) value = (value << 8) | bytes[i];
    return value;
}

void writeBigEndian(uint8_t* bytes, uint64_t value, uint32_t width) {
    // Fills from the last byte backwards, as the low byte is the one at hand: 300 in two bytes
    // writes 2C to bytes[1], then 01 to bytes[0]. Bits above the width are dropped.
    for (uint32_t i = width; i > 0; i--) {
        bytes[i - 1] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// The record's format of an image's basic type.
MP4ArtworkFormat formatOf(BasicType type) {
    switch (type) {
    case BT_BMP: return MP4_ART_BMP;
    case BT_GIF: return MP4_ART_GIF;
    case BT_JPEG: return MP4_ART_JPEG;
    case BT_PNG: return MP4_ART_PNG;
    // Types without a counterpart in the record, BT_UNDEFINED among them, show as undefined.
    default: return MP4_ART_UNDEFINED;
    }
}

// Frees an item list however the code between leaves.
struct ItemListHolder {
    // The holder owns the list. It must not be copied, since each copy would free the same list
    // again.
    MP4ItmfItemList* list;
    ~ItemListHolder() { genericItemListFree(list); }
};

}  // namespace

Tags::Tags() : hasMetadata(false) {
// The field table expands this once per field. Value-initialising the shadow type gives numbers 0
// and strings no text, so no shadow is read before it has a value.
#define MP4LIB_ITMF_TAG_ZERO(kind, field, setter, code) field = Shadow##kind();
    MP4LIB_ITMF_TAG_FIELDS(MP4LIB_ITMF_TAG_ZERO)
#undef MP4LIB_ITMF_TAG_ZERO
}

Tags::~Tags() {}

// ---- Record ------------------------------------------------------------------------

void Tags::c_alloc(MP4Tags*& tags) {
    MP4Tags* record = new MP4Tags();  // every field null
    // The record refers back to this object but does not own it; c_free deletes the record alone.
    record->handle = this;
    tags = record;
}

void Tags::c_free(MP4Tags*& tags) {
    if (!tags) return;
    // Two allocators are at work: the artwork array comes from MP4MallocArray and goes through
    // MP4Free, while the record was made with new. The image bytes the array points to belong to
    // the Items and are not freed here.
    MP4Free(const_cast<MP4TagArtwork*>(tags->artwork));
    delete tags;
    tags = nullptr;
}

// ---- Fetch ---------------------------------------------------------------------------

void Tags::c_fetch(MP4Tags& tags, MP4File& file) {
    // The map below stores pointers into this list, so the holder is declared first and destroyed
    // last. The fetch methods copy what they need into the shadows, and nothing in the record
    // points into the list afterwards.
    ItemListHolder holder{genericGetItems(file)};
    const MP4ItmfItemList& list = *holder.list;
    // Set from this file alone, so a fetch from a file without items turns it back to false.
    hasMetadata = list.size > 0;

    CodeItemMap items;
    for (uint32_t i = 0; i < list.size; i++) {
        if (list.elements[i].code) items.emplace(list.elements[i].code, &list.elements[i]);  // the first of a code wins
    }

// One macro per kind of field. The integer kinds share the name fetchInteger, and the type of the
// shadow picks the overload and with it the byte width. Track, disk and genre ignore the code
// argument because their methods use a fixed one.
#define MP4LIB_ITMF_FETCH_STRING(field, code) fetchString(items, code, field, tags.field);
#define MP4LIB_ITMF_FETCH_INT8(field, code) fetchInteger(items, code, field, tags.field);
#define MP4LIB_ITMF_FETCH_INT16(field, code) fetchInteger(items, code, field, tags.field);
#define MP4LIB_ITMF_FETCH_INT32(field, code) fetchInteger(items, code, field, tags.field);
#define MP4LIB_ITMF_FETCH_INT64(field, code) fetchInteger(items, code, field, tags.field);
#define MP4LIB_ITMF_FETCH_TRACK(field, code) fetchTrack(items, field, tags.field);
#define MP4LIB_ITMF_FETCH_DISK(field, code) fetchDisk(items, field, tags.field);
#define MP4LIB_ITMF_FETCH_GENRE(field, code) fetchGenre(items, field, tags.field);
#define MP4LIB_ITMF_FETCH(kind, field, setter, code) MP4LIB_ITMF_FETCH_##kind(field, code)
    // Expands to one fetch call for each field in the table. The constructor and c_store walk the
    // same table, which keeps clearing, fetching and storing in step when a field is added.
    MP4LIB_ITMF_TAG_FIELDS(MP4LIB_ITMF_FETCH)
#undef MP4LIB_ITMF_FETCH

    CoverArtBox::ItemList images;
    CoverArtBox::list(file, images);
    // The former images move into the local list and are freed when it goes out of scope. Until
    // the next line has run, the record's array still refers to them.
    artwork.swap(images);
    updateArtworkShadow(tags);
}

const MP4ItmfData* Tags::firstValue(const CodeItemMap& items, const std::string& code, uint32_t minSize) {
    auto it = items.find(code);
    if (it == items.end()) return nullptr;
    const MP4ItmfDataList& data = it->second->dataList;
    // An item with no data, or with an empty first value, counts as absent, so its field becomes
    // null. Only the first data element is looked at, even if the item has more.
    if (data.size == 0 || !data.elements || !data.elements[0].value || data.elements[0].valueSize == 0) return nullptr;
    // A value shorter than the item's fixed layout is not a value of it.
    if (data.elements[0].valueSize < minSize) return nullptr;
    return &data.elements[0];
}

void Tags::fetchString(const CodeItemMap& items, const std::string& code, std::string& shadow, const char*& field) {
    // Shadow and pointer are cleared first, so a tag missing from this file does not keep the
    // value of an earlier fetch.
    shadow.clear();
    field = nullptr;
    if (const MP4ItmfData* data = firstValue(items, code, 1)) {
        // The length comes from the item because the stored bytes carry no terminator; c_str then
        // supplies one. A zero byte inside the value stays in the shadow and is written back by
        // storeString, though a reader of the C string stops there.
        shadow.assign(reinterpret_cast<const char*>(data->value), data->valueSize);
        field = shadow.c_str();
    }
}

void Tags::fetchInteger(const CodeItemMap& items, const std::string& code, uint8_t& shadow, const uint8_t*& field) {
    shadow = 0;
    field = nullptr;
    if (const MP4ItmfData* data = firstValue(items, code, 1)) {
        shadow = data->value[0];
        field = &shadow;
    }
}

void Tags::fetchInteger(const CodeItemMap& items, const std::string& code, uint16_t& shadow, const uint16_t*& field) {
    shadow = 0;
    field = nullptr;
    // The minimum size guards the two-byte read: a one-byte value is treated as absent. Bytes 00
    // 78 give 120.
    if (const MP4ItmfData* data = firstValue(items, code, 2)) {
        shadow = static_cast<uint16_t>(readBigEndian(data->value, 2));
        field = &shadow;
    }
}

void Tags::fetchInteger(const CodeItemMap& items, const std::string& code, uint32_t& shadow, const uint32_t*& field) {
    shadow = 0;
    field = nullptr;
    if (const MP4ItmfData* data = firstValue(items, code, 4)) {
        shadow = static_cast<uint32_t>(readBigEndian(data->value, 4));
        field = &shadow;
    }
}

void Tags::fetchInteger(const CodeItemMap& items, const std::string& code, uint64_t& shadow, const uint64_t*& field) {
    shadow = 0;
    field = nullptr;
    if (const MP4ItmfData* data = firstValue(items, code, 8)) {
        shadow = readBigEndian(data->value, 8);
        field = &shadow;
    }
}

void Tags::fetchTrack(const CodeItemMap& items, MP4TagTrack& shadow, const MP4TagTrack*& field) {
    shadow.index = 0;
    shadow.total = 0;
    field = nullptr;
    // Six bytes are required because the last one read is at offset 5. The number sits at offset 2
    // and the total at offset 4: 00 00 00 03 00 0C reads as track 3 of 12. Whatever follows is
    // ignored.
    if (const MP4ItmfData* data = firstValue(items, CODE_TRACK, 6)) {
        shadow.index = static_cast<uint16_t>(readBigEndian(data->value + 2, 2));
        shadow.total = static_cast<uint16_t>(readBigEndian(data->value + 4, 2));
        field = &shadow;
    }
}

void Tags::fetchDisk(const CodeItemMap& items, MP4TagDisk& shadow, const MP4TagDisk*& field) {
    shadow.index = 0;
    shadow.total = 0;
    field = nullptr;
    if (const MP4ItmfData* data = firstValue(items, CODE_DISK, 6)) {
        shadow.index = static_cast<uint16_t>(readBigEndian(data->value + 2, 2));
        shadow.total = static_cast<uint16_t>(readBigEndian(data->value + 4, 2));
        field = &shadow;
    }
}

void Tags::fetchGenre(const CodeItemMap& items, uint16_t& shadow, const uint16_t*& field) {
    shadow = 0;
    field = nullptr;
    if (const MP4ItmfData* data = firstValue(items, CODE_GENRETYPE, 2)) {
        shadow = static_cast<uint16_t>(readBigEndian(data->value, 2));
        field = &shadow;
    }
}

// ---- Partial fetches ------------------------------------------------------------------

void Tags::fetchMovieInfo(MP4Tags& tags, MP4File& file) {
    // Reads four fields only: name, genre text, genre number and sort name. The other shadows and
    // pointers stay as they are, so this may run on a record that is already partly filled.
    ItemListHolder holder{genericGetItems(file)};
    const MP4ItmfItemList& list = *holder.list;
    // Only ever raised here, unlike in c_fetch: an empty item list does not undo what an earlier
    // fetch found.
    if (list.size > 0) hasMetadata = true;

    CodeItemMap items;
    for (uint32_t i = 0; i < list.size; i++) {
        // emplace does not overwrite, so the first item of a code counts, as in the full fetch.
        if (list.elements[i].code) items.emplace(list.elements[i].code, &list.elements[i]);
    }
    fetchString(items, CODE_NAME, name, tags.name);
    fetchString(items, CODE_GENRE, genre, tags.genre);
    fetchGenre(items, genreType, tags.genreType);
    fetchString(items, CODE_SORTNAME, sortName, tags.sortName);
}

void Tags::fetchArtwork(MP4Tags& tags, MP4File& file) {
    CoverArtBox::ItemList images;
    if (CoverArtBox::list(file, images))
        artwork.clear();
    else
        artwork.swap(images);
    // Needed on both branches, as each one replaces or frees the buffers that the record's array
    // points to.
    updateArtworkShadow(tags);
}

// ---- Store ---------------------------------------------------------------------------

void Tags::c_store(MP4Tags& tags, MP4File& file) {
    // Comes before any change, so a file opened for reading is refused with its items untouched.
    PROTECT_WRITE_OPERATION(file);

// Both the shadow and the record's pointer are passed on. The pointer only decides between storing
// and removing; the value written is taken from the shadow. Pointing a record field at other
// memory by hand therefore does not change what is stored, which is why values go through the
// setters.
#define MP4LIB_ITMF_STORE_STRING(field, code) storeString(file, code, field, tags.field);
#define MP4LIB_ITMF_STORE_INT8(field, code) storeInteger(file, code, field, tags.field);
#define MP4LIB_ITMF_STORE_INT16(field, code) storeInteger(file, code, field, tags.field);
#define MP4LIB_ITMF_STORE_INT32(field, code) storeInteger(file, code, field, tags.field);
#define MP4LIB_ITMF_STORE_INT64(field, code) storeInteger(file, code, field, tags.field);
#define MP4LIB_ITMF_STORE_TRACK(field, code) storeTrack(file, field, tags.field);
#define MP4LIB_ITMF_STORE_DISK(field, code) storeDisk(file, field, tags.field);
#define MP4LIB_ITMF_STORE_GENRE(field, code) storeGenre(file, field, tags.field);
#define MP4LIB_ITMF_STORE(kind, field, setter, code) MP4LIB_ITMF_STORE_##kind(field, code)
    MP4LIB_ITMF_TAG_FIELDS(MP4LIB_ITMF_STORE)
#undef MP4LIB_ITMF_STORE

    // The file ends up with exactly the model's images: every cover-art item
    // goes (a file may hold more than one), then the images are added anew.
    while (!CoverArtBox::remove(file, CoverArtBox::kAllItems)) {
    }
    // Runs in list order, so the images keep their indexes. With no images the loop does nothing
    // and the file is left without a cover-art item.
    for (const CoverArtBox::Item& item : artwork) CoverArtBox::add(file, item);
}

void Tags::storeString(MP4File& file, const std::string& code, const std::string& shadow, const char* field) {
    // Null removes the tag, while an empty string stores an item with an empty value. A later
    // fetch reports that item as absent, because firstValue rejects a size of 0.
    if (!field)
        remove(file, code);
    else
        store(file, code, BT_UTF8, shadow.data(), static_cast<uint32_t>(shadow.size()));
}

void Tags::storeInteger(MP4File& file, const std::string& code, uint8_t shadow, const uint8_t* field) {
    if (!field)
        remove(file, code);
    else
        store(file, code, BT_INTEGER, &shadow, 1);
}

void Tags::storeInteger(MP4File& file, const std::string& code, uint16_t shadow, const uint16_t* field) {
    if (!field) {
        remove(file, code);
        return;
    }
    // The bytes are laid out by hand so that the file holds big-endian values whatever the byte
    // order of the machine: 120 becomes 00 78.
    uint8_t bytes[2];
    writeBigEndian(bytes, shadow, 2);
    store(file, code, BT_INTEGER, bytes, sizeof bytes);
}

void Tags::storeInteger(MP4File& file, const std::string& code, uint32_t shadow, const uint32_t* field) {
    if (!field) {
        remove(file, code);
        return;
    }
    uint8_t bytes[4];
    writeBigEndian(bytes, shadow, 4);
    store(file, code, BT_INTEGER, bytes, sizeof bytes);
}

void Tags::storeInteger(MP4File& file, const std::string& code, uint64_t shadow, const uint64_t* field) {
    if (!field) {
        remove(file, code);
        return;
    }
    uint8_t bytes[8];
    writeBigEndian(bytes, shadow, 8);
    store(file, code, BT_INTEGER, bytes, sizeof bytes);
}

void Tags::storeTrack(MP4File& file, const MP4TagTrack& shadow, const MP4TagTrack* field) {
    if (!field) {
        remove(file, CODE_TRACK);
        return;
    }
    // Starts as zeros, so the two bytes before the number and the two after the total are written
    // as 0. Track 3 of 12 becomes 00 00 00 03 00 0C 00 00.
    uint8_t bytes[8] = {};
    writeBigEndian(bytes + 2, shadow.index, 2);
    writeBigEndian(bytes + 4, shadow.total, 2);
    store(file, CODE_TRACK, BT_IMPLICIT, bytes, sizeof bytes);
}

void Tags::storeDisk(MP4File& file, const MP4TagDisk& shadow, const MP4TagDisk* field) {
    if (!field) {
        remove(file, CODE_DISK);
        return;
    }
    // Same layout as the track but without the two closing bytes: disk 1 of 2 becomes 00 00 00 01
    // 00 02. That is just the six bytes fetchDisk asks for.
    uint8_t bytes[6] = {};
    writeBigEndian(bytes + 2, shadow.index, 2);
    writeBigEndian(bytes + 4, shadow.total, 2);
    store(file, CODE_DISK, BT_IMPLICIT, bytes, sizeof bytes);
}

void Tags::storeGenre(MP4File& file, uint16_t shadow, const uint16_t* field) {
    if (!field) {
        remove(file, CODE_GENRETYPE);
        return;
    }
    uint8_t bytes[2];
    writeBigEndian(bytes, shadow, 2);
    // Written with the implicit type, like track and disk, whereas storeInteger marks its values
    // as BT_INTEGER.
    store(file, CODE_GENRETYPE, BT_IMPLICIT, bytes, sizeof bytes);
}

void Tags::store(MP4File& file, const std::string& code, BasicType basicType, const void* buffer, uint32_t size) {
    // Storing replaces: the old items of the code go first, so exactly one is left once the new
    // one has been added.
    remove(file, code);

    // The item is a temporary one with a single data element. It is filled here, passed to
    // genericAddItem and freed by this method whether or not that succeeds.
    MP4ItmfItem* item = genericItemAlloc(code, 1);
    if (!item) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    try {
        MP4ItmfData& data = item->dataList.elements[0];
        data.typeSetIdentifier = 0;
        data.typeCode = static_cast<MP4ItmfBasicType>(basicType);
        data.locale = 0;
        data.valueSize = size;
        data.value = static_cast<uint8_t*>(MP4Malloc(size));
        // An empty value has nothing to copy, and the test keeps memcpy from being called for it.
        if (size) std::memcpy(data.value, buffer, size);
        genericAddItem(file, item);
    } catch (...) {
        genericItemFree(item);
        throw;
    }
    genericItemFree(item);
}

void Tags::remove(MP4File& file, const std::string& code) {
    // Every item of the code goes, so that a file holding duplicates shows
    // the stored value afterwards and not an older twin.
    ItemListHolder holder{genericGetItemsByCode(file, code)};
    for (uint32_t i = 0; i < holder.list->size; i++) genericRemoveItem(file, &holder.list->elements[i]);
}

// ---- Setters -------------------------------------------------------------------------

void Tags::c_setString(const char* value, std::string& shadow, const char*& field) {
    // Null means that the tag is to be removed at the next store. The shadow is emptied as well,
    // so it holds no text that the record does not show.
    if (!value) {
        shadow.clear();
        field = nullptr;
        return;
    }
    shadow = value;
    // Taken afresh after the assignment, because the string may have moved its characters to a new
    // buffer and the old pointer would dangle.
    field = shadow.c_str();
}

namespace {
template <typename T>
void setInteger(const T* value, T& shadow, const T*& field) {
    // Absent and zero are different states: null clears the field, while a pointer to 0 leaves it
    // pointing at a shadow of 0, which c_store writes as a real value.
    if (!value) {
        shadow = 0;
        field = nullptr;
        return;
    }
    shadow = *value;
    // The record gets the address of the shadow and not of the caller's variable, which may go out
    // of scope after the call.
    field = &shadow;
}

// Serves both track and disk, whose types share the member names index and total.
template <typename T>
void setPair(const T* value, T& shadow, const T*& field) {
    if (!value) {
        shadow.index = 0;
        shadow.total = 0;
        field = nullptr;
        return;
    }
    shadow.index = value->index;
    shadow.total = value->total;
    field = &shadow;
}
}  // namespace

void Tags::c_setInteger(const uint8_t* value, uint8_t& shadow, const uint8_t*& field) {
    setInteger(value, shadow, field);
}

void Tags::c_setInteger(const uint16_t* value, uint16_t& shadow, const uint16_t*& field) {
    setInteger(value, shadow, field);
}

void Tags::c_setInteger(const uint32_t* value, uint32_t& shadow, const uint32_t*& field) {
    setInteger(value, shadow, field);
}

void Tags::c_setInteger(const uint64_t* value, uint64_t& shadow, const uint64_t*& field) {
    setInteger(value, shadow, field);
}

void Tags::c_setTrack(const MP4TagTrack* value, MP4TagTrack& shadow, const MP4TagTrack*& field) {
    setPair(value, shadow, field);
}

void Tags::c_setDisk(const MP4TagDisk* value, MP4TagDisk& shadow, const MP4TagDisk*& field) {
    setPair(value, shadow, field);
}

// ---- Artwork -------------------------------------------------------------------------

void Tags::c_addArtwork(MP4Tags& tags, const MP4TagArtwork& art) {
    // An empty slot is appended and then filled by c_setArtwork, so conversion and copying exist
    // in one place. Growing the vector may copy the Items, which gives owned images new buffers;
    // the record's array is out of date until it is rebuilt.
    artwork.push_back(CoverArtBox::Item());
    try {
        c_setArtwork(tags, static_cast<uint32_t>(artwork.size() - 1), art);
    } catch (...) {
        // Takes the empty slot away again. The rebuild is still needed, because the push may
        // already have moved the other images' buffers.
        artwork.pop_back();
        updateArtworkShadow(tags);
        throw;
    }
}

void Tags::c_setArtwork(MP4Tags& tags, uint32_t index, const MP4TagArtwork& art) {
    // An index past the end is ignored without an error, and the record stays unchanged.
    if (index >= artwork.size()) return;

    // A null buffer is an empty image, whatever size it claims.
    const uint32_t size = art.data ? art.size : 0;
    BasicType type;
    switch (art.type) {
    case MP4_ART_BMP: type = BT_BMP; break;
    case MP4_ART_GIF: type = BT_GIF; break;
    case MP4_ART_JPEG: type = BT_JPEG; break;
    case MP4_ART_PNG: type = BT_PNG; break;
    // Without a known format from the caller, the type is worked out from the image bytes.
    default: type = computeBasicType(art.data, size); break;
    }

    // The copy is made before the old image is released, because art.data may point at the very
    // buffer being replaced, for instance when it was taken from the record.
    uint8_t* copy = static_cast<uint8_t*>(MP4Malloc(size));
    if (size) std::memcpy(copy, art.data, size);

    CoverArtBox::Item& item = artwork[index];
    item.reset();
    item.type = type;
    item.buffer = copy;
    item.size = size;
    item.autofree = true;
    updateArtworkShadow(tags);
}

void Tags::c_removeArtwork(MP4Tags& tags, uint32_t index) {
    if (index >= artwork.size()) return;
    // Later images move down by one: after removing index 0 of three, the former 1 and 2 are 0 and
    // 1. The move assigns Items, which duplicates owned bytes, so the buffer addresses change too
    // and the array must be rebuilt.
    artwork.erase(artwork.begin() + index);
    updateArtworkShadow(tags);
}

void Tags::updateArtworkShadow(MP4Tags& tags) {
    MP4Free(const_cast<MP4TagArtwork*>(tags.artwork));
    // Cleared straight after the free, so the early return for an empty list leaves null and 0 and
    // no pointer to the freed array.
    tags.artwork = nullptr;
    tags.artworkCount = 0;
    if (artwork.empty()) return;

    auto* array = static_cast<MP4TagArtwork*>(MP4MallocArray(artwork.size(), sizeof(MP4TagArtwork)));
    for (size_t i = 0; i < artwork.size(); i++) {
        // The array borrows the image bytes. They stay valid only until the Item is changed, moved
        // or destroyed, so every change to artwork in this class ends in a call of this method.
        array[i].data = artwork[i].buffer;
        array[i].size = artwork[i].size;
        array[i].type = formatOf(artwork[i].type);
    }
    // Published only when all entries are filled, with the count to match.
    tags.artwork = array;
    tags.artworkCount = static_cast<uint32_t>(artwork.size());
}

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
