// The quality-of-service descriptor (tag 0x0C) and its qualifiers.
//
// One class serves the descriptor and the known qualifiers; its fields come
// from the tag it is built with:
//   0x0C  "predefined" (8-bit), "qualifiers" (any tags 1 to 255)
//   0x01  "maxDelay"       0x02  "prefMaxDelay"   0x03  "lossProb" (float)
//   0x04  "maxGapLoss"     0x41  "maxAUSize"      0x42  "avgAUSize"
//   0x43  "maxAURate"
// Qualifiers of other tags keep their payload as raw bytes.
#pragma once

#include "mp4descriptor.h"
#include "mp4property.h"

namespace mp4lib {
namespace impl {

class MP4QosDescriptorBase : public MP4Descriptor {
public:
    MP4QosDescriptorBase(MP4Atom& parentAtom, uint8_t tag);
};

// A qualifier of a tag without fields of its own: the whole payload as "data".
class MP4UnknownQosQualifier : public MP4Descriptor {
public:
    explicit MP4UnknownQosQualifier(MP4Atom& parentAtom);
    void Read(MP4File& file) override;
};

// The qualifier list of a QoS descriptor: its descriptors are qualifiers.
class MP4QosQualifierProperty : public MP4DescriptorProperty {
public:
    MP4QosQualifierProperty(MP4Atom& parentAtom, const char* name, uint8_t tagsStart, uint8_t tagsEnd, bool mandatory,
                            bool onlyOne)
        : MP4DescriptorProperty(parentAtom, name, tagsStart, tagsEnd, mandatory, onlyOne) {}

    // Tags 1 to 4 and 0x41 to 0x43: an MP4QosDescriptorBase of that tag; any
    // other tag an MP4UnknownQosQualifier of that tag.
    MP4Descriptor* CreateDescriptor(MP4Atom& parentAtom, uint8_t tag) override;
};

}  // namespace impl
}  // namespace mp4lib
