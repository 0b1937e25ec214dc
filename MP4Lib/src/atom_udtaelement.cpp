// A single user-data value directly under 'udta': MP4UdtaElementAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4UdtaElementAtom::MP4UdtaElementAtom(MP4File& file, const char* type)
    : MP4Atom(file, type), value(*new MP4BytesProperty(*this, "value")) {
    AddProperty(&value);
}

MP4UdtaElementAtom::~MP4UdtaElementAtom() {}

void MP4UdtaElementAtom::Read() {
    SizeTrailingBytes(*this, value, 0);
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
