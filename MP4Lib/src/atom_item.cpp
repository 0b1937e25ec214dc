// One item of an iTunes item list ('\251nam', 'covr', '----', ...): MP4ItemAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4ItemAtom::MP4ItemAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    ExpectChildAtom("mean", false, true);
    ExpectChildAtom("name", false, true);
    ExpectChildAtom("data", true, false);
}

MP4ItemAtom::~MP4ItemAtom() {}

}  // namespace impl
}  // namespace mp4lib
