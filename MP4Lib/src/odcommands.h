// Object descriptor commands, the access units of an object descriptor
// stream (tags 1 to 4):
//   MP4ODUpdateDescriptor   1  object descriptors (tag 0x11) to add or replace
//   MP4ODRemoveDescriptor   2  the 10-bit ids of object descriptors to remove
//   MP4ESUpdateDescriptor   3  ES id references of one object descriptor
//   MP4ESRemoveDescriptor   4  ES id references to remove from one
#pragma once

#include "mp4descriptor.h"

namespace mp4lib {
namespace impl {

// A new command for tags 1 to 4, null for any other tag.
MP4Descriptor* CreateODCommand(MP4Atom& parentAtom, uint8_t tag);

class MP4ODUpdateDescriptor : public MP4Descriptor {
public:
    explicit MP4ODUpdateDescriptor(MP4Atom& parentAtom);
};

// "entryCount" (implicit: not in the file) and the table "entries" of 10-bit
// "objectDescriptorId"s; reading takes as many ids as the payload's bits hold.
class MP4ODRemoveDescriptor : public MP4Descriptor {
public:
    explicit MP4ODRemoveDescriptor(MP4Atom& parentAtom);
    void Read(MP4File& file) override;
};

class MP4ESUpdateDescriptor : public MP4Descriptor {
public:
    explicit MP4ESUpdateDescriptor(MP4Atom& parentAtom);
};

class MP4ESRemoveDescriptor : public MP4Descriptor {
public:
    explicit MP4ESRemoveDescriptor(MP4Atom& parentAtom);
};

}  // namespace impl
}  // namespace mp4lib
