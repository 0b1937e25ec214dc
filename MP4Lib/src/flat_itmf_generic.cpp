// The generic item functions of the flat interface: thin, guarded calls of the
// generic items (itmf/generic.h).
#include <stdexcept>
#include <string>

#include "flat_frame.h"
#include "itmf/generic.h"

using mp4lib::impl::MP4File;
namespace flat = mp4lib::impl::flat;
namespace itmf = mp4lib::impl::itmf;

MP4ItmfItem* MP4ItmfItemAlloc(const char* code, uint32_t numData) {
    // No frame: the record's own allocation is the only failure, and it gives null.
    return itmf::genericItemAlloc(code ? code : "", numData);
}

void MP4ItmfItemFree(MP4ItmfItem* item) { itmf::genericItemFree(item); }

void MP4ItmfItemListFree(MP4ItmfItemList* itemList) { itmf::genericItemListFree(itemList); }

MP4ItmfItemList* MP4ItmfGetItems(MP4FileRef hFile) {
    return flat::call(hFile, __func__, nullptr, [](MP4File& file) { return itmf::genericGetItems(file); });
}

MP4ItmfItemList* MP4ItmfGetItemsByCode(MP4FileRef hFile, const char* code) {
    return flat::call(hFile, __func__, nullptr, [&](MP4File& file) {
        // A null code is a failure of the call, logged as such.
        if (!code) throw std::invalid_argument("null code");
        return itmf::genericGetItemsByCode(file, code);
    });
}

MP4ItmfItemList* MP4ItmfGetItemsByMeaning(MP4FileRef hFile, const char* meaning, const char* name) {
    if (!hFile || !meaning) return nullptr;
    return flat::call(hFile, __func__, nullptr,
                      [&](MP4File& file) { return itmf::genericGetItemsByMeaning(file, meaning, name ? name : ""); });
}

bool MP4ItmfAddItem(MP4FileRef hFile, const MP4ItmfItem* item) {
    return flat::call(hFile, __func__, false, [&](MP4File& file) { return itmf::genericAddItem(file, item); });
}

bool MP4ItmfSetItem(MP4FileRef hFile, const MP4ItmfItem* item) {
    return flat::call(hFile, __func__, false, [&](MP4File& file) { return itmf::genericSetItem(file, item); });
}

bool MP4ItmfRemoveItem(MP4FileRef hFile, const MP4ItmfItem* item) {
    return flat::call(hFile, __func__, false, [&](MP4File& file) { return itmf::genericRemoveItem(file, item); });
}
