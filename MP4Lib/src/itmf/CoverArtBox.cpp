/*
 * Keeps cover-art images as child boxes of the first "covr" item and moves them between the box
 * tree and Item objects in memory. Reading hands out owning Items, writing copies an Item's type
 * and bytes into an existing data box, and add first appends an empty box and then fills it
 * through set. Indexes count children of any kind, and a child that is no data box makes get and
 * set report failure. Results are inverted throughout: true is failure.
 */
#include "itmf/CoverArtBox.h"

#include <cstring>

#include "impl.h"
#include "itmf/generic.h"

namespace mp4lib {
namespace impl {
namespace itmf {

namespace {

const char kCoverArtPath[] = "moov.udta.meta.ilst.covr";

// Child `index` of the cover-art item as a data box; null when the item is
// missing, the index is out of range or the child is no data box.
MP4DataAtom* dataBox(MP4File& file, uint32_t index) {
    MP4Atom* covr = file.FindAtom(kCoverArtPath);
    if (!covr || index >= covr->GetNumberOfChildAtoms()) return nullptr;
    return dynamic_cast<MP4DataAtom*>(covr->GetChildAtom(index));
}

// The parent lets go of the atom before it is deleted, so the tree keeps no pointer to freed
// memory.
void destroy(MP4Atom* atom) {
    if (MP4Atom* parent = atom->GetParentAtom()) parent->DeleteChildAtom(atom);
    delete atom;
}

}  // namespace

// ---- Item -------------------------------------------------------------------------

CoverArtBox::Item::Item() : type(BT_UNDEFINED), buffer(nullptr), size(0), autofree(false) {}

// The members need defined values first: operator= calls reset, which reads autofree and buffer to
// decide whether to free.
CoverArtBox::Item::Item(const Item& rhs) : type(BT_UNDEFINED), buffer(nullptr), size(0), autofree(false) {
    operator=(rhs);
}

CoverArtBox::Item& CoverArtBox::Item::operator=(const Item& rhs) {
    // Without this test reset would also empty rhs, and the type and size copied after it would be
    // those of a blank Item.
    if (this == &rhs) return *this;
    // The duplicate is made before anything is released, so a failed
    // allocation leaves this Item as it was.
    uint8_t* copy = rhs.buffer;
    if (rhs.autofree && rhs.buffer) {
        copy = static_cast<uint8_t*>(MP4Malloc(rhs.size));
        if (copy) std::memcpy(copy, rhs.buffer, rhs.size);
    }
    reset();
    type = rhs.type;
    size = rhs.size;
    autofree = rhs.autofree;
    buffer = copy;
    return *this;
}

CoverArtBox::Item::~Item() { reset(); }

void CoverArtBox::Item::reset() {
    if (autofree && buffer) MP4Free(buffer);
    type = BT_UNDEFINED;
    buffer = nullptr;
    size = 0;
    autofree = false;
}

// ---- Operations -------------------------------------------------------------------

bool CoverArtBox::list(MP4File& file, ItemList& out) {
    out.clear();
    MP4ItmfItemList* items = genericGetItemsByCode(file, "covr");
    try {
        if (items->size > 0) {
            // Get reads the same first item by path, child by child.
            MP4Atom* covr = file.FindAtom(kCoverArtPath);
            const uint32_t n = covr ? covr->GetNumberOfChildAtoms() : 0;
            out.resize(items->elements[0].dataList.size);
            // Two counters, because i walks the children and j the images found. With children
            // data, other, data and two slots, i = 1 fails and leaves j at 1, so the child at i =
            // 2 lands in out[1].
            for (uint32_t i = 0, j = 0; i < n && j < out.size(); i++) {
                if (!get(file, out[j], i)) j++;
            }
        }
    } catch (...) {
        genericItemListFree(items);
        throw;
    }
    genericItemListFree(items);
    return false;
}

bool CoverArtBox::get(MP4File& file, Item& item, uint32_t index) {
    item.reset();
    MP4DataAtom* data = dataBox(file, index);
    if (!data) return true;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    data->metadata.GetValue(&bytes, &size);
    item.buffer = bytes;
    item.size = bytes ? size : 0;
    // The Item takes over the bytes from GetValue and frees them in reset.
    item.autofree = true;
    item.type = data->typeCode.GetValue();
    return false;
}

bool CoverArtBox::set(MP4File& file, const Item& item, uint32_t index) {
    MP4DataAtom* data = dataBox(file, index);
    if (!data) return true;
    PROTECT_WRITE_OPERATION(file);
    const uint32_t size = item.buffer ? item.size : 0;
    const BasicType type = item.type == BT_UNDEFINED ? computeBasicType(item.buffer, size) : item.type;
    data->typeCode.SetValue(type);
    data->metadata.SetValue(item.buffer, size);
    return false;
}

bool CoverArtBox::add(MP4File& file, const Item& item) {
    PROTECT_WRITE_OPERATION(file);
    MP4Atom* covr = file.FindAtom(kCoverArtPath);
    if (!covr) {
        file.AddDescendantAtoms("moov", "udta.meta.ilst.covr");
        covr = file.FindAtom(kCoverArtPath);
        if (!covr) return true;
    }
    file.AddChildAtom(covr, "data");
    // The new box is the last child, so its index is the count less one: 2 when there are now
    // three.
    return set(file, item, covr->GetNumberOfChildAtoms() - 1);
}

bool CoverArtBox::remove(MP4File& file, uint32_t index) {
    MP4Atom* covr = file.FindAtom(kCoverArtPath);
    if (!covr) return true;
    if (index == kAllItems) {
        PROTECT_WRITE_OPERATION(file);
        destroy(covr);
        return false;
    }
    // Tested before the write check, so an index out of range returns true even for a file opened
    // for reading.
    if (index >= covr->GetNumberOfChildAtoms()) return true;
    PROTECT_WRITE_OPERATION(file);
    destroy(covr->GetChildAtom(index));
    // An item without children is not left behind; a later add builds the path again.
    if (covr->GetNumberOfChildAtoms() == 0) destroy(covr);
    return false;
}

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
