// Generic iTunes metadata items: conversion between the item boxes under
// "moov.udta.meta.ilst" of an open file and the plain records of
// mp4lib/itmf_generic.h, and the list, add, replace and remove operations on
// the item list.
//
// Records own plain heap memory from the system allocator (malloc/free), so
// that callers may fill records with their own malloc'd buffers and free any
// record with genericItemFree / genericItemListFree.
//
// Truth values: true means success. Changes alter the box tree in memory; they
// reach the disk when a file opened for modification or creation is closed.
// Add, replace and remove refuse a file opened for reading ("operation not
// permitted in read mode") before anything is changed.
#pragma once

#include <cstdint>
#include <string>

#include "mp4lib/itmf_generic.h"

namespace mp4lib {
namespace impl {

class MP4Atom;
class MP4File;

namespace itmf {

// A new record with a copy of the code and `numData` zeroed data entries; null
// when the record itself cannot be allocated.
MP4ItmfItem* genericItemAlloc(const std::string& code, uint32_t numData);

// Release a record (a list) with everything it owns; null is ignored.
void genericItemFree(MP4ItmfItem* item);
void genericItemListFree(MP4ItmfItemList* list);

// New lists the caller frees with genericItemListFree; never null (an empty
// list when the file has no item list or nothing matches).
MP4ItmfItemList* genericGetItems(MP4File& file);
// Items whose type equals the code, compared as four-character codes.
MP4ItmfItemList* genericGetItemsByCode(MP4File& file, const std::string& code);
// Freeform ("----") items whose 'mean' holds exactly `meaning` and, unless
// `name` is empty, whose 'name' holds exactly `name`.
MP4ItmfItemList* genericGetItemsByMeaning(MP4File& file, const std::string& meaning, const std::string& name);

// Appends a new item built from the record as the last child of the item list,
// creating 'udta', 'meta' (with its "mdir" handler) and 'ilst' where missing.
// False for a null record.
bool genericAddItem(MP4File& file, const MP4ItmfItem* item);
// Replaces the record's box (found by its serial among the item list's
// children) by a new one built from the record, at the same position. False
// for a null record, a record without handle, or an out-of-date record (its
// box is no longer in the item list: an error is logged).
bool genericSetItem(MP4File& file, const MP4ItmfItem* item);
// Removes and destroys the record's box; false as for genericSetItem.
bool genericRemoveItem(MP4File& file, const MP4ItmfItem* item);

// ---- Inner routines -----------------------------------------------------------

// Fills a record (cleared first) from an item box.
void __itemAtomToModel(MP4Atom& atom, MP4ItmfItem& model);
// Builds the children of a new, empty item box that is already attached to
// the item list. A freeform record without a meaning raises
// "assert failure: (model.mean)".
void __itemModelToAtom(const MP4ItmfItem& model, MP4Atom& atom);

void __dataInit(MP4ItmfData& data);
void __dataListInit(MP4ItmfDataList& list);
void __itemInit(MP4ItmfItem& item);
void __itemListInit(MP4ItmfItemList& list);
MP4ItmfItemList* __itemListAlloc();
void __dataClear(MP4ItmfData& data);
void __dataListClear(MP4ItmfDataList& list);
void __itemClear(MP4ItmfItem& item);
void __itemListClear(MP4ItmfItemList& list);
void __itemListResize(MP4ItmfItemList& list, uint32_t size);
void __dataListResize(MP4ItmfDataList& list, uint32_t size);

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
