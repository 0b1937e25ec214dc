// 'uuid' with the iPod extended type: IPodUUIDAtom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The extended type of the iPod marker box.
const uint8_t kIpodMagic[16] = {0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5,
                                0xBA, 0x39, 0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3};

}  // namespace

IPodUUIDAtom::IPodUUIDAtom(MP4File& file) : MP4Atom(file, "uuid") {
    SetExtendedType(kIpodMagic);

    MP4Integer32Property* value = new MP4Integer32Property(*this, "value");
    AddProperty(value);
    value->SetValue(1);
}

IPodUUIDAtom::~IPodUUIDAtom() {}

}  // namespace impl
}  // namespace mp4lib
