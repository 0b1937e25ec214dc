/* Generic iTunes metadata items: every item of a file's item list
 * ("moov.udta.meta.ilst") as a plain record, and the operations that list, add,
 * replace and remove items. Usable from C and C++.
 *
 * Memory: every buffer reachable from a record (code, mean, name, data entries
 * and their values) comes from the system allocator (malloc) and is released
 * by MP4ItmfItemFree / MP4ItmfItemListFree. A caller that fills a record itself
 * must therefore take its buffers from malloc as well. */
#ifndef MP4LIB_ITMF_GENERIC_H
#define MP4LIB_ITMF_GENERIC_H

#include <stdint.h>

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Type codes of a 'data' box (the box's 8-bit type code). Any other value is
 * carried through unchanged. */
typedef enum MP4ItmfBasicType_e MP4LIB_ENUM_INT32 {
    MP4_ITMF_BT_IMPLICIT = 0, /* no type: binary, or known from the item ("trkn", "disk", "gnre") */
    MP4_ITMF_BT_UTF8 = 1,
    MP4_ITMF_BT_UTF16 = 2,
    MP4_ITMF_BT_SJIS = 3,
    MP4_ITMF_BT_HTML = 6,
    MP4_ITMF_BT_XML = 7,
    MP4_ITMF_BT_UUID = 8,
    MP4_ITMF_BT_ISRC = 9,
    MP4_ITMF_BT_MI3P = 10,
    MP4_ITMF_BT_GIF = 12,
    MP4_ITMF_BT_JPEG = 13,
    MP4_ITMF_BT_PNG = 14,
    MP4_ITMF_BT_URL = 15,
    MP4_ITMF_BT_DURATION = 16,
    MP4_ITMF_BT_DATETIME = 17,
    MP4_ITMF_BT_GENRES = 18,
    MP4_ITMF_BT_INTEGER = 21,
    MP4_ITMF_BT_RIAA_PA = 24,
    MP4_ITMF_BT_UPC = 25,
    MP4_ITMF_BT_BMP = 27,

    MP4_ITMF_BT_UNDEFINED = 255 /* an image whose type is still to be found from its bytes */
} MP4ItmfBasicType;

/* One data entry: mirrors one 'data' box of an item. */
typedef struct MP4ItmfData_s {
    uint8_t typeSetIdentifier;
    MP4ItmfBasicType typeCode;
    uint32_t locale;
    uint8_t* value; /* owned copy of the value bytes, or null */
    uint32_t valueSize;
} MP4ItmfData;

typedef struct MP4ItmfDataList_s {
    MP4ItmfData* elements; /* owned array, or null */
    uint32_t size;
} MP4ItmfDataList;

/* One item of the item list. */
typedef struct MP4ItmfItem_s {
    /* Names the item box the record was read from (an opaque token, not a
     * pointer: no later box takes it over); null in a record made by
     * MP4ItmfItemAlloc. A listed record serves for one MP4ItmfSetItem or
     * MP4ItmfRemoveItem while its file stays open; after that, or once its item
     * is removed, the record is out of date and is refused (false, with an
     * error logged). */
    void* handle;
    char* code; /* item code, four bytes ("\251nam", "covr", "----") */
    char* mean; /* meaning of a freeform ("----") item, or null */
    char* name; /* name of a freeform item, or null */
    MP4ItmfDataList dataList;
} MP4ItmfItem;

typedef struct MP4ItmfItemList_s {
    MP4ItmfItem* elements; /* owned array, or null */
    uint32_t size;
} MP4ItmfItemList;

/* A new record with a copy of the code and numData zeroed data entries; no
 * handle, mean or name. Null when memory runs out. */
MP4ItmfItem* MP4ItmfItemAlloc(const char* code, uint32_t numData);
/* Release a record (a list) with every buffer it holds; null is ignored. */
void MP4ItmfItemFree(MP4ItmfItem* item);
void MP4ItmfItemListFree(MP4ItmfItemList* itemList);

/* New lists (MP4ItmfItemListFree): every item; the items of a code; the
 * freeform items whose mean is exactly `meaning` and, unless name is null or
 * empty, whose name is exactly `name`. Empty when nothing matches; null only
 * for a null handle or meaning, or a failure. */
MP4ItmfItemList* MP4ItmfGetItems(MP4FileRef hFile);
MP4ItmfItemList* MP4ItmfGetItemsByCode(MP4FileRef hFile, const char* code);
MP4ItmfItemList* MP4ItmfGetItemsByMeaning(MP4FileRef hFile, const char* meaning, const char* name);

/* Appends an item built from the record (the caller keeps the record). */
bool MP4ItmfAddItem(MP4FileRef hFile, const MP4ItmfItem* item);
/* Replaces the listed record's item in place by one built from the record. */
bool MP4ItmfSetItem(MP4FileRef hFile, const MP4ItmfItem* item);
/* Removes the listed record's item. */
bool MP4ItmfRemoveItem(MP4FileRef hFile, const MP4ItmfItem* item);
/* Add, set and remove fail ("operation not permitted in read mode") through a
 * handle opened for reading. */

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_ITMF_GENERIC_H */
