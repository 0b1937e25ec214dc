// The pixel-aspect box ('pasp') of a video track's sample entry ("avc1" or
// "mp4v"): read, add, change, remove, list, and a "hSpacing,vSpacing" text form.
//
// The routines that return bool return false; every failure is thrown as the
// library's Exception with the routine's name ("add", "get", "set", "remove",
// "convertFromCSV") and messages such as "video-track required", "supported
// coding not found", "pasp-box not found", "pasp-box already exists"; nothing
// is logged. A failed get or convertFromCSV leaves the item at its defaults.
// Only add tests for a null handle ("invalid file handle").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "impl.h"
#include "qtff/coding.h"

namespace mp4lib {
namespace impl {
namespace qtff {

class PictureAspectRatioBox {
public:
    class Item {
    public:
        Item() { reset(); }
        void reset();
        std::string convertToCSV() const;
        std::string& convertToCSV(std::string& buffer) const;
        void convertFromCSV(const std::string& text);

        uint32_t hSpacing;
        uint32_t vSpacing;
    };

    typedef IndexedItemOf<Item> IndexedItem;
    typedef std::vector<IndexedItem> ItemList;

    static bool add(MP4FileRef file, uint16_t trackIndex, const Item& item);
    static bool add(MP4FileRef file, uint32_t trackId, const Item& item);
    static bool get(MP4FileRef file, uint16_t trackIndex, Item& item);
    static bool get(MP4FileRef file, uint32_t trackId, Item& item);
    static bool set(MP4FileRef file, uint16_t trackIndex, const Item& item);
    static bool set(MP4FileRef file, uint32_t trackId, const Item& item);
    static bool remove(MP4FileRef file, uint16_t trackIndex);
    static bool remove(MP4FileRef file, uint32_t trackId);
    static bool list(MP4FileRef file, ItemList& itemList);
};

}  // namespace qtff
}  // namespace impl
}  // namespace mp4lib
