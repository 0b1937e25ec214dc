// Every call from the property family into the atom and descriptor classes.
//
// The property code reaches atoms and descriptors only through the functions
// below (declared in mp4property.h), so the property family builds on forward
// declarations alone.
#include "mp4property_atomdeps.h"

namespace mp4lib {
namespace impl {
namespace propertydeps {

const char* AtomType(MP4Atom& atom) {
    return atom.GetType();
}

MP4Atom* AtomParent(MP4Atom& atom) {
    return atom.GetParentAtom();
}

const char* AtomFilename(MP4Atom& atom) {
    return atom.GetFile().GetFilename();
}

void DescriptorGenerate(MP4Descriptor& descriptor) {
    descriptor.Generate();
}

void DescriptorRead(MP4Descriptor& descriptor, MP4File& file) {
    descriptor.Read(file);
}

void DescriptorWrite(MP4Descriptor& descriptor, MP4File& file) {
    descriptor.Write(file);
}

void DescriptorDump(MP4Descriptor& descriptor, uint8_t indent, bool dumpImplicits) {
    descriptor.Dump(indent, dumpImplicits);
}

bool DescriptorFindProperty(MP4Descriptor& descriptor, const char* name, MP4Property** ppProperty,
                            uint32_t* pIndex) {
    return descriptor.FindProperty(name, ppProperty, pIndex);
}

void DeleteDescriptor(MP4Descriptor* descriptor) {
    delete descriptor;
}

}  // namespace propertydeps

}  // namespace impl
}  // namespace mp4lib
