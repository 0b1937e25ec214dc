// 'hnti', the hint information of a track or movie: MP4HntiAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4HntiAtom::MP4HntiAtom(MP4File& file) : MP4Atom(file, "hnti") {}

MP4HntiAtom::~MP4HntiAtom() {}

void MP4HntiAtom::Read() {
    MP4Atom* grandParent = m_pParentAtom ? m_pParentAtom->GetParentAtom() : nullptr;
    ASSERT(grandParent);

    // A track's hint information is its SDP text; the movie's is the session's.
    if (ATOMID(grandParent->GetType()) == ATOMID("trak"))
        ExpectChildAtom("sdp ", false, true);
    else
        ExpectChildAtom("rtp ", false, true);

    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
