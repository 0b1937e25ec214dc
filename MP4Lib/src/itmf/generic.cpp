#include "itmf/generic.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "impl.h"

namespace mp4lib {
namespace impl {
namespace itmf {

namespace {

const char kItemListPath[] = "moov.udta.meta.ilst";

// A box type is four bytes; a code of another length is cut or filled with
// spaces so that no more than its own bytes are ever read.
std::string boxType(const std::string& code) {
    std::string type = code.substr(0, 4);
    type.resize(4, ' ');
    return type;
}

// A new zero-terminated copy of `size` bytes; null when memory runs out.
char* copyText(const uint8_t* bytes, uint32_t size) {
    char* s = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!s) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    if (size) std::memcpy(s, bytes, size);
    s[size] = '\0';
    return s;
}

// The bytes of a 'mean' or 'name' box (or null when it is of another class).
MP4BytesProperty* textValue(MP4Atom* atom) {
    if (auto* mean = dynamic_cast<MP4MeanAtom*>(atom)) return &mean->value;
    if (auto* name = dynamic_cast<MP4NameAtom*>(atom)) return &name->value;
    return nullptr;
}

// The first child of exactly that type, or null.
MP4Atom* childOfType(MP4Atom& parent, const char* type) {
    const uint32_t id = ATOMID(type);
    for (uint32_t i = 0; i < parent.GetNumberOfChildAtoms(); i++) {
        MP4Atom* child = parent.GetChildAtom(i);
        if (ATOMID(child->GetType()) == id) return child;
    }
    return nullptr;
}

// Whether the text box holds exactly these bytes.
bool holds(MP4Atom* atom, const std::string& text) {
    MP4BytesProperty* value = textValue(atom);
    return value && !value->CompareToString(text);
}

// A list with one record per box, in order.
MP4ItmfItemList* listOf(const std::vector<MP4Atom*>& atoms) {
    MP4ItmfItemList* list = __itemListAlloc();
    try {
        __itemListResize(*list, static_cast<uint32_t>(atoms.size()));
        for (uint32_t i = 0; i < list->size; i++) __itemAtomToModel(*atoms[i], list->elements[i]);
    } catch (...) {
        genericItemListFree(list);
        throw;
    }
    return list;
}

// The handle of a record: the serial of its box, which no later box takes
// over (its address would be, once the box is deleted).
void* handleOf(MP4Atom& atom) { return reinterpret_cast<void*>(static_cast<uintptr_t>(atom.GetSerial())); }

// Position of the record's box among the item list's children. A record whose
// box has been removed or replaced since it was listed names none: that is
// logged, since the caller's record is out of date.
bool indexOf(MP4File& file, MP4Atom* ilst, const MP4ItmfItem& item, const char* operation, uint32_t& index) {
    for (uint32_t i = 0; ilst && i < ilst->GetNumberOfChildAtoms(); i++) {
        if (handleOf(*ilst->GetChildAtom(i)) == item.handle) {
            index = i;
            return true;
        }
    }
    log.errorf("%s: \"%s\": the item record is out of date: its item was removed or replaced since it was listed",
               operation, file.GetFilename());
    return false;
}

}  // namespace

// ---- Record routines ------------------------------------------------------------

void __dataInit(MP4ItmfData& data) {
    data.typeSetIdentifier = 0;
    data.typeCode = MP4_ITMF_BT_IMPLICIT;
    data.locale = 0;
    data.value = nullptr;
    data.valueSize = 0;
}

void __dataListInit(MP4ItmfDataList& list) {
    list.elements = nullptr;
    list.size = 0;
}

void __itemInit(MP4ItmfItem& item) {
    item.handle = nullptr;
    item.code = nullptr;
    item.mean = nullptr;
    item.name = nullptr;
    __dataListInit(item.dataList);
}

void __itemListInit(MP4ItmfItemList& list) {
    list.elements = nullptr;
    list.size = 0;
}

MP4ItmfItemList* __itemListAlloc() {
    auto* list = static_cast<MP4ItmfItemList*>(std::malloc(sizeof(MP4ItmfItemList)));
    if (!list) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    __itemListInit(*list);
    return list;
}

void __dataClear(MP4ItmfData& data) {
    std::free(data.value);
    __dataInit(data);
}

void __dataListClear(MP4ItmfDataList& list) {
    for (uint32_t i = 0; i < list.size && list.elements; i++) __dataClear(list.elements[i]);
    std::free(list.elements);
    __dataListInit(list);
}

void __itemClear(MP4ItmfItem& item) {
    std::free(item.code);
    std::free(item.mean);
    std::free(item.name);
    __dataListClear(item.dataList);
    __itemInit(item);
}

void __itemListClear(MP4ItmfItemList& list) {
    for (uint32_t i = 0; i < list.size && list.elements; i++) __itemClear(list.elements[i]);
    std::free(list.elements);
    __itemListInit(list);
}

void __itemListResize(MP4ItmfItemList& list, uint32_t size) {
    __itemListClear(list);
    if (size == 0) return;
    auto* elements = static_cast<MP4ItmfItem*>(std::malloc(sizeof(MP4ItmfItem) * size_t(size)));
    if (!elements) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    for (uint32_t i = 0; i < size; i++) __itemInit(elements[i]);
    list.elements = elements;
    list.size = size;
}

void __dataListResize(MP4ItmfDataList& list, uint32_t size) {
    __dataListClear(list);
    // Room for at least one entry, so that a list sized to 0 still owns an
    // array, as a resized list always does.
    auto* elements = static_cast<MP4ItmfData*>(std::malloc(sizeof(MP4ItmfData) * (size ? size_t(size) : 1)));
    if (!elements) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    for (uint32_t i = 0; i < size; i++) __dataInit(elements[i]);
    list.elements = elements;
    list.size = size;
}

// ---- Box <-> record -------------------------------------------------------------

void __itemAtomToModel(MP4Atom& atom, MP4ItmfItem& model) {
    __itemClear(model);
    model.handle = handleOf(atom);
    model.code =
        copyText(reinterpret_cast<const uint8_t*>(atom.GetType()), static_cast<uint32_t>(std::strlen(atom.GetType())));

    if (ATOMID(atom.GetType()) == ATOMID("----")) {
        MP4BytesProperty* mean = textValue(childOfType(atom, "mean"));
        if (!mean) return;
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        mean->GetValue(&bytes, &size);
        model.mean = copyText(bytes, size);
        MP4Free(bytes);
        if (MP4BytesProperty* name = textValue(childOfType(atom, "name"))) {
            bytes = nullptr;
            size = 0;
            name->GetValue(&bytes, &size);
            model.name = copyText(bytes, size);
            MP4Free(bytes);
        }
    }

    uint32_t count = 0;
    for (uint32_t i = 0; i < atom.GetNumberOfChildAtoms(); i++) {
        if (ATOMID(atom.GetChildAtom(i)->GetType()) == ATOMID("data")) count++;
    }
    if (count == 0) return;

    __dataListResize(model.dataList, count);
    uint32_t n = 0;
    for (uint32_t i = 0; i < atom.GetNumberOfChildAtoms() && n < count; i++) {
        MP4Atom* child = atom.GetChildAtom(i);
        if (ATOMID(child->GetType()) != ATOMID("data")) continue;
        MP4ItmfData& entry = model.dataList.elements[n++];
        auto* data = dynamic_cast<MP4DataAtom*>(child);
        if (!data) continue;  // a 'data' box the reader did not recognise: an empty entry
        entry.typeSetIdentifier = data->typeSetIdentifier.GetValue();
        entry.typeCode = static_cast<MP4ItmfBasicType>(data->typeCode.GetValue());
        entry.locale = data->locale.GetValue();
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        data->metadata.GetValue(&bytes, &size);
        // The record's buffers are released with free(); MP4Malloc hands out
        // the system allocator's blocks, so the copy is taken over as it is.
        entry.value = bytes;
        entry.valueSize = bytes ? size : 0;
    }
}

void __itemModelToAtom(const MP4ItmfItem& model, MP4Atom& atom) {
    MP4File& file = atom.GetFile();
    if (ATOMID(atom.GetType()) == ATOMID("----")) {
        ASSERT(model.mean);
        auto* mean = dynamic_cast<MP4MeanAtom*>(file.AddChildAtom(&atom, "mean"));
        ASSERT(mean);
        mean->value.SetValue(reinterpret_cast<const uint8_t*>(model.mean),
                             static_cast<uint32_t>(std::strlen(model.mean)));
        if (model.name) {
            auto* name = dynamic_cast<MP4NameAtom*>(file.AddChildAtom(&atom, "name"));
            ASSERT(name);
            name->value.SetValue(reinterpret_cast<const uint8_t*>(model.name),
                                 static_cast<uint32_t>(std::strlen(model.name)));
        }
    }

    for (uint32_t i = 0; i < model.dataList.size && model.dataList.elements; i++) {
        const MP4ItmfData& entry = model.dataList.elements[i];
        auto* data = dynamic_cast<MP4DataAtom*>(file.AddChildAtom(&atom, "data"));
        ASSERT(data);
        data->typeSetIdentifier.SetValue(entry.typeSetIdentifier);
        data->typeCode.SetValue(static_cast<BasicType>(entry.typeCode));
        data->locale.SetValue(entry.locale);
        data->metadata.SetValue(entry.value, entry.value ? entry.valueSize : 0);
    }
}

// ---- Allocation -----------------------------------------------------------------

MP4ItmfItem* genericItemAlloc(const std::string& code, uint32_t numData) {
    auto* item = static_cast<MP4ItmfItem*>(std::malloc(sizeof(MP4ItmfItem)));
    if (!item) return nullptr;
    __itemInit(*item);
    try {
        item->code = copyText(reinterpret_cast<const uint8_t*>(code.data()), static_cast<uint32_t>(code.size()));
        __dataListResize(item->dataList, numData);
    } catch (Exception* x) {
        // Out of memory for the parts: nothing half-made is handed out.
        delete x;
        genericItemFree(item);
        return nullptr;
    }
    return item;
}

void genericItemFree(MP4ItmfItem* item) {
    if (!item) return;
    __itemClear(*item);
    std::free(item);
}

void genericItemListFree(MP4ItmfItemList* list) {
    if (!list) return;
    __itemListClear(*list);
    std::free(list);
}

// ---- Listing --------------------------------------------------------------------

MP4ItmfItemList* genericGetItems(MP4File& file) {
    std::vector<MP4Atom*> atoms;
    if (MP4Atom* ilst = file.FindAtom(kItemListPath)) {
        for (uint32_t i = 0; i < ilst->GetNumberOfChildAtoms(); i++) atoms.push_back(ilst->GetChildAtom(i));
    }
    return listOf(atoms);
}

MP4ItmfItemList* genericGetItemsByCode(MP4File& file, const std::string& code) {
    std::vector<MP4Atom*> atoms;
    if (MP4Atom* ilst = file.FindAtom(kItemListPath)) {
        const uint32_t id = ATOMID(boxType(code).c_str());
        for (uint32_t i = 0; i < ilst->GetNumberOfChildAtoms(); i++) {
            MP4Atom* child = ilst->GetChildAtom(i);
            if (ATOMID(child->GetType()) == id) atoms.push_back(child);
        }
    }
    return listOf(atoms);
}

MP4ItmfItemList* genericGetItemsByMeaning(MP4File& file, const std::string& meaning, const std::string& name) {
    std::vector<MP4Atom*> atoms;
    if (MP4Atom* ilst = file.FindAtom(kItemListPath)) {
        for (uint32_t i = 0; i < ilst->GetNumberOfChildAtoms(); i++) {
            MP4Atom* child = ilst->GetChildAtom(i);
            if (ATOMID(child->GetType()) != ATOMID("----")) continue;
            if (!holds(childOfType(*child, "mean"), meaning)) continue;
            if (!name.empty() && !holds(childOfType(*child, "name"), name)) continue;
            atoms.push_back(child);
        }
    }
    return listOf(atoms);
}

// ---- Changing the item list -------------------------------------------------------

namespace {

// Fills a new item box of the list from the model; a failure removes the box
// again, so no half-built item stays behind.
void fillOrDiscard(MP4Atom& ilst, MP4Atom* atom, const MP4ItmfItem& item) {
    try {
        __itemModelToAtom(item, *atom);
    } catch (Exception*) {
        ilst.DeleteChildAtom(atom);
        delete atom;
        throw;
    }
}

}  // namespace

bool genericAddItem(MP4File& file, const MP4ItmfItem* item) {
    if (!item) return false;
    PROTECT_WRITE_OPERATION(file);
    // A freeform item cannot be written without its meaning: refuse it before
    // the item list is touched.
    const std::string code = boxType(item->code ? item->code : "");
    if (ATOMID(code.c_str()) == ATOMID("----") && !item->mean)
        throw new Exception("assert failure: (model.mean)", __FILE__, __LINE__, "__itemModelToAtom");

    MP4Atom* ilst = file.FindAtom(kItemListPath);
    if (!ilst) {
        file.AddDescendantAtoms("moov", "udta.meta.ilst");
        ilst = file.FindAtom(kItemListPath);
    }
    if (!ilst) throw new Exception("assert failure: (ilst)", __FILE__, __LINE__, "genericAddItem");

    fillOrDiscard(*ilst, file.AddChildAtom(ilst, code.c_str()), *item);
    return true;
}

bool genericSetItem(MP4File& file, const MP4ItmfItem* item) {
    if (!item || !item->handle) return false;
    uint32_t index = 0;
    MP4Atom* ilst = file.FindAtom(kItemListPath);
    if (!indexOf(file, ilst, *item, "MP4ItmfSetItem", index)) return false;
    PROTECT_WRITE_OPERATION(file);
    const std::string code = boxType(item->code ? item->code : "");
    if (ATOMID(code.c_str()) == ATOMID("----") && !item->mean)
        throw new Exception("assert failure: (model.mean)", __FILE__, __LINE__, "__itemModelToAtom");

    MP4Atom* old = ilst->GetChildAtom(index);
    ilst->DeleteChildAtom(old);
    delete old;
    fillOrDiscard(*ilst, file.InsertChildAtom(ilst, code.c_str(), index), *item);
    return true;
}

bool genericRemoveItem(MP4File& file, const MP4ItmfItem* item) {
    if (!item || !item->handle) return false;
    uint32_t index = 0;
    MP4Atom* ilst = file.FindAtom(kItemListPath);
    if (!indexOf(file, ilst, *item, "MP4ItmfRemoveItem", index)) return false;
    PROTECT_WRITE_OPERATION(file);
    MP4Atom* atom = ilst->GetChildAtom(index);
    ilst->DeleteChildAtom(atom);
    delete atom;
    return true;
}

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
