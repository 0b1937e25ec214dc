// 'mdat', the media data box: MP4MdatAtom, declared in atom_mdat.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4MdatAtom::MP4MdatAtom(MP4File& file) : MP4Atom(file, "mdat") {
    // The samples are read through the tracks' offsets, never held by the box.
    SetKeepUnreadTail(false);
}

void MP4MdatAtom::Read() { Skip(); }

void MP4MdatAtom::Write() { ASSERT(false); }

}  // namespace impl
}  // namespace mp4lib
