// Object descriptor commands.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4Descriptor* CreateODCommand(MP4Atom& parentAtom, uint8_t tag) {
    // Each command class sets its own tag in its constructor, so none has to be set here. The
    // caller takes over the new object.
    switch (tag) {
    case 0x01: return new MP4ODUpdateDescriptor(parentAtom);
    case 0x02: return new MP4ODRemoveDescriptor(parentAtom);
    case 0x03: return new MP4ESUpdateDescriptor(parentAtom);
    case 0x04: return new MP4ESRemoveDescriptor(parentAtom);
    default: return nullptr;
    }
}

MP4ODUpdateDescriptor::MP4ODUpdateDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x01) {
    // The equal bounds admit only tag 0x11. At least one object descriptor is required, and more
    // may follow.
    AddProperty(new MP4DescriptorProperty(parentAtom, nullptr, 0x11, 0x11, true, false));
}

MP4ODRemoveDescriptor::MP4ODRemoveDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x02) {
    MP4Integer32Property* pCount = new MP4Integer32Property(parentAtom, "entryCount");
    // The count is not stored in the file, so Read has to work it out from the payload size.
    pCount->SetImplicit();
    AddProperty(pCount);
    MP4TableProperty* pTable = new MP4TableProperty(parentAtom, "entries", pCount);
    pTable->AddProperty(new MP4BitfieldProperty(parentAtom, "objectDescriptorId", 10));
    AddProperty(pTable);
}

void MP4ODRemoveDescriptor::Read(MP4File& file) {
    ReadHeader(file);
    // As many 10-bit ids as the payload holds.
    MP4Integer32Property* pCount = static_cast<MP4Integer32Property*>(m_pProperties[0]);
    {
        // The count is opened for writing only within this block. It must be set before
        // ReadProperties, which takes the table's length from it.
        ReadOnlyLift lift(*pCount);
        // The division rounds down: a payload of 4 bytes has 32 bits, giving 3 ids with 2 bits
        // over. The product is formed in 64 bits so that a large size does not wrap before the
        // division.
        pCount->SetValue(static_cast<uint32_t>(uint64_t(m_size) * 8 / 10));
    }
    PayloadReader payload(*this, file);
    ReadProperties(file);
    payload.Finish();
}

namespace {

// The fields of the ES update and remove commands.
void addEsCommandFields(MP4Descriptor& d, MP4Atom& a) {
    d.AddProperty(new MP4BitfieldProperty(a, "objectDescriptorId", 10));
    // Brings the 10-bit id up to 16 bits, so the references behind it start on a byte boundary.
    d.AddProperty(new MP4BitfieldProperty(a, "pad", 6));
    d.AddProperty(new MP4DescriptorProperty(a, "esIdRefs", 0x0F, 0x0F, true, false));
}

}  // namespace

MP4ESUpdateDescriptor::MP4ESUpdateDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x03) {
    addEsCommandFields(*this, parentAtom);
}

MP4ESRemoveDescriptor::MP4ESRemoveDescriptor(MP4Atom& parentAtom) : MP4Descriptor(parentAtom, 0x04) {
    addEsCommandFields(*this, parentAtom);
}

}  // namespace impl
}  // namespace mp4lib
