// The layout that the sample entries share (atoms_codecs.h, atoms_visual.h):
// the property indexes of their common fields and the constant bytes that
// several of them write into their reserved blocks when generated. Nothing
// here fails.
#pragma once

#include <cstdint>

namespace mp4lib {
namespace impl {
namespace sampleentries {

// Every sample entry: six reserved bytes (property 0), then the data
// reference index (property 1).
constexpr uint32_t kDataReferenceIndex = 1;

// The sound entries that keep the sound fields as one 16-byte block ('samr',
// 'sawb', 'enca'): the block's property index and what it holds when
// generated: version, revision and vendor (8 zero bytes), 2 channels, 16 bits
// per sample, compression id and packet size 0.
constexpr uint32_t kSoundFieldsIndex = 2;
inline constexpr uint8_t kSoundFields[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};

// The visual entries: after width (3) and height (4), a 14-byte block
// (property 5) of resolution 72 dpi both ways (16.16), a zero data size and
// one frame.
constexpr uint32_t kResolutionIndex = 5;
inline constexpr uint8_t kResolutionAndFrameCount[14] = {0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00,
                                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

}  // namespace sampleentries
}  // namespace impl
}  // namespace mp4lib
