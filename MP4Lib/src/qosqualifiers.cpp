// The quality-of-service descriptor and its qualifiers.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4QosDescriptorBase::MP4QosDescriptorBase(MP4Atom& parentAtom, uint8_t tag) : MP4Descriptor(parentAtom, tag) {
    MP4Atom& a = parentAtom;
    // The tag decides the layout once, at construction: two properties for the descriptor itself,
    // one for a known qualifier. A tag not listed gets no property at all, which is why
    // CreateDescriptor uses another class for those.
    switch (tag) {
    case 0x0C:
        AddProperty(new MP4Integer8Property(a, "predefined"));
        // Accepts every tag except 0; the list may be empty or hold several qualifiers.
        AddProperty(new MP4QosQualifierProperty(a, "qualifiers", 0x01, 0xFF, false, false));
        break;
    case 0x01: AddProperty(new MP4Integer32Property(a, "maxDelay")); break;
    case 0x02: AddProperty(new MP4Integer32Property(a, "prefMaxDelay")); break;
    case 0x03: AddProperty(new MP4Float32Property(a, "lossProb")); break;
    case 0x04: AddProperty(new MP4Integer32Property(a, "maxGapLoss")); break;
    case 0x41: AddProperty(new MP4Integer32Property(a, "maxAUSize")); break;
    case 0x42: AddProperty(new MP4Integer32Property(a, "avgAUSize")); break;
    case 0x43: AddProperty(new MP4Integer32Property(a, "maxAURate")); break;
    default: break;
    }
}

MP4UnknownQosQualifier::MP4UnknownQosQualifier(MP4Atom& parentAtom) : MP4Descriptor(parentAtom) {
    AddProperty(new MP4BytesProperty(parentAtom, "data"));
}

void MP4UnknownQosQualifier::Read(MP4File& file) {
    ReadHeader(file);
    // The payload length is known only after the header, and the bytes property needs it before it
    // is read.
    static_cast<MP4BytesProperty*>(m_pProperties[0])->SetValueSize(m_size);
    PayloadReader payload(*this, file);
    ReadProperties(file);
    payload.Finish();
}

// The cases must match the qualifier tags in the MP4QosDescriptorBase constructor. 0x0C is left
// out, so a qualifier with that tag is kept as raw bytes and not as a nested descriptor.
MP4Descriptor* MP4QosQualifierProperty::CreateDescriptor(MP4Atom& parentAtom, uint8_t tag) {
    switch (tag) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x41:
    case 0x42:
    case 0x43: return new MP4QosDescriptorBase(parentAtom, tag);
    default: {
        MP4Descriptor* pDescriptor = new MP4UnknownQosQualifier(parentAtom);
        // The constructor takes no tag, and the descriptor needs it to be written back under the
        // same one.
        pDescriptor->SetTag(tag);
        return pDescriptor;
    }
    }
}

}  // namespace impl
}  // namespace mp4lib
