// The images of the cover-art item: the item box "covr" under
// "moov.udta.meta.ilst", one 'data' box per image (type code 12 gif, 13 jpeg,
// 14 png, 27 bmp; the value is the image file's bytes).
//
// Every operation works on the first "covr" item of the item list. The
// results follow the inner convention of this layer: true means failure,
// false success. Changes alter the box tree in memory; set, add and remove
// refuse a file opened for reading ("operation not permitted in read mode").
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "itmf/type.h"

namespace mp4lib {
namespace impl {

class MP4File;

namespace itmf {

class CoverArtBox {
public:
    // One image in memory.
    class Item {
    public:
        Item();
        // A copy of an owning Item owns a duplicate of the bytes; a copy of a
        // borrowing one shares the buffer.
        Item(const Item& rhs);
        Item& operator=(const Item& rhs);
        ~Item();

        // Releases an owned buffer and returns to the new-Item state.
        void reset();

        BasicType type;   // BT_UNDEFINED: to be found from the bytes when written
        uint8_t* buffer;  // the image bytes (MP4Malloc / MP4Free)
        uint32_t size;    // byte count
        bool autofree;    // the Item owns the buffer
    };

    typedef std::vector<Item> ItemList;

    // Index of remove that stands for the whole item.
    static constexpr uint32_t kAllItems = std::numeric_limits<uint32_t>::max();

    // Every image of the first cover-art item, in order; always false.
    static bool list(MP4File& file, ItemList& out);
    // Image `index` as an owning Item.
    static bool get(MP4File& file, Item& item, uint32_t index);
    // Writes the Item's type (found from the bytes when undefined) and bytes
    // into data box `index`; its other fields stay.
    static bool set(MP4File& file, const Item& item, uint32_t index);
    // Appends the image as a new data box, creating the boxes down to 'covr'
    // where missing.
    static bool add(MP4File& file, const Item& item);
    // Removes data box `index` (the whole item once it is empty), or the
    // whole item for kAllItems.
    static bool remove(MP4File& file, uint32_t index = kAllItems);
};

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
