// 'name', the name of a freeform iTunes item: MP4NameAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4NameAtom::MP4NameAtom(MP4File& file) : MP4FullAtom(file, "name"), value(*new MP4BytesProperty(*this, "value")) {
    AddProperty(&value);
}

MP4NameAtom::~MP4NameAtom() {}

void MP4NameAtom::Read() {
    // Behind version and flags.
    SizeTrailingBytes(*this, value, 4);
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
