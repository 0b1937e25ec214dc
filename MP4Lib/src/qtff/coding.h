// The video sample entry that a QuickTime picture box ('pasp', 'colr') hangs
// under, and the box steps that the picture-box routines share.
//
// Every failure throws the library's Exception (by pointer, owned by the
// catcher) with the message and the routine's name; nothing here logs.
// Failures of the box tree (a track id the file lacks) pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "impl.h"

namespace mp4lib {
namespace impl {
namespace qtff {

// A box's item with the track it belongs to, as the list routines give it.
template <typename Item>
class IndexedItemOf {
public:
    IndexedItemOf() { reset(); }
    void reset() {
        trackIndex = 0xFFFF;
        trackId = 0;
        item.reset();
    }

    uint16_t trackIndex;  // 0xFFFF: none
    uint16_t trackId;     // the low 16 bits of the track's id
    Item item;
};

// Finds the supported coding ("avc1" or "mp4v"; the last one when there are
// several) of the video track at the index. True, with a null coding, when the
// track has none. Throws "invalid track-index: <i>" for 0xFFFF, "media handler
// not found", "media handler type-property not found", "video-track required".
bool findCoding(MP4FileRef file, uint16_t trackIndex, MP4Atom*& coding);

// The coding of the track; throws "supported coding not found" in the name of
// `function` when it has none.
MP4Atom& codingOf(MP4FileRef file, uint16_t trackIndex, const char* function);

// The file object of a handle; the routines require an open file.
MP4File& fileOf(MP4FileRef file);

// The last child of the coding with the type, or null.
MP4Atom* findChild(MP4Atom& coding, const char* type);

// The box a routine works on: `box` itself, or, when it is null, throws
// "<type>-box not found" in the name of `function`.
MP4Atom& existingChild(MP4Atom* box, const char* type, const char* function);

// A new box of the type with its default properties, appended to the coding.
MP4Atom& appendChild(MP4File& file, MP4Atom& coding, const char* type);

// The box detached from the coding and destroyed.
void deleteChild(MP4Atom& coding, MP4Atom* box);

// Reads `count` unsigned decimals, each at most `max`, with one separator
// character (any) between each pair; white space before a number or a
// separator is skipped and the text must be used up exactly. False on any
// other text.
bool parseNumbers(const std::string& text, uint64_t* values, size_t count, uint64_t max);

// Reads an integer property into `value` when the box has it.
template <typename T>
void readIfPresent(MP4Atom& box, const char* path, T& value) {
    if (MP4IntegerProperty* p = integerPropertyAt(&box, path)) value = static_cast<T>(p->GetValue());
}

// Writes an integer property when the box has it.
inline void writeIfPresent(MP4Atom& box, const char* path, uint64_t value) {
    if (MP4IntegerProperty* p = integerPropertyAt(&box, path)) p->SetValue(value);
}

// The list routine of both box kinds: one entry per track that has a type and
// whose get succeeds, in track order; get's library failures drop the entry.
template <typename Box>
void listTracks(MP4FileRef file, typename Box::ItemList& list) {
    list.clear();
    MP4File& f = fileOf(file);
    const uint32_t count = f.GetNumberOfTracks();
    for (uint32_t i = 0; i < count && i < 0xFFFF; i++) {
        const uint32_t id = f.FindTrackId(static_cast<uint16_t>(i));
        if (id == 0 || !f.GetTrackType(id)) continue;
        typename Box::IndexedItem entry;
        entry.trackIndex = static_cast<uint16_t>(i);
        entry.trackId = static_cast<uint16_t>(id);
        try {
            Box::get(file, entry.trackIndex, entry.item);
        } catch (Exception* x) {
            delete x;
            continue;
        }
        list.push_back(entry);
    }
}

}  // namespace qtff
}  // namespace impl
}  // namespace mp4lib
