// Any full box (version and flags first): MP4FullAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4FullAtom::MP4FullAtom(MP4File& file, const char* type)
    : MP4Atom(file, type), version(*new MP4Integer8Property(*this, "version")),
      flags(*new MP4Integer24Property(*this, "flags")) {
    AddProperty(&version);
    AddProperty(&flags);
}

}  // namespace impl
}  // namespace mp4lib
