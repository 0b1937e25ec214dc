// 'mean', the meaning of a freeform iTunes item: MP4MeanAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4MeanAtom::MP4MeanAtom(MP4File& file) : MP4FullAtom(file, "mean"), value(*new MP4BytesProperty(*this, "value")) {
    AddProperty(&value);
}

MP4MeanAtom::~MP4MeanAtom() {}

void MP4MeanAtom::Read() {
    // Behind version and flags.
    SizeTrailingBytes(*this, value, 4);
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
