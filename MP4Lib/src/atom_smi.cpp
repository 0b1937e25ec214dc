// 'SMI ', the Sorenson image description: MP4SmiAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4SmiAtom::MP4SmiAtom(MP4File& file) : MP4Atom(file, "SMI ") { AddProperty(new MP4BytesProperty(*this, "metadata")); }

MP4SmiAtom::~MP4SmiAtom() {}

void MP4SmiAtom::Read() {
    // The whole payload. One beyond 32 bits keeps the rest as the unread tail.
    static_cast<MP4BytesProperty*>(m_pProperties[0])
        ->SetValueSize(static_cast<uint32_t>(std::min<uint64_t>(GetSize(), UINT32_MAX)));
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
