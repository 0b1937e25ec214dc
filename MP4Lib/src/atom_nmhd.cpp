// 'nmhd', the null media header: MP4NmhdAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4NmhdAtom::MP4NmhdAtom(MP4File& file) : MP4Atom(file, "nmhd") { AddVersionAndFlags(); }

}  // namespace impl
}  // namespace mp4lib
