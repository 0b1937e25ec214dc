// 'vmhd', the video media header: MP4VmhdAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4VmhdAtom::MP4VmhdAtom(MP4File& file) : MP4Atom(file, "vmhd") {
    AddVersionAndFlags();
    // Graphics mode and the three colour components.
    AddReserved(*this, "reserved", 8);
}

void MP4VmhdAtom::Generate() {
    MP4Atom::Generate();
    SetFlags(1);
}

}  // namespace impl
}  // namespace mp4lib
