// 'udta', the user-data container: MP4UdtaAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4UdtaAtom::MP4UdtaAtom(MP4File& file) : MP4Atom(file, "udta") {
    ExpectChildAtom("chpl", false, true);
    ExpectChildAtom("cprt", false, false);
    ExpectChildAtom("hnti", false, true);
    ExpectChildAtom("meta", false, true);
    ExpectChildAtom("\251cpy", false, true);
    ExpectChildAtom("\251des", false, true);
    ExpectChildAtom("\251nam", false, true);
    ExpectChildAtom("\251cmt", false, true);
    ExpectChildAtom("\251prd", false, true);
}

MP4UdtaAtom::~MP4UdtaAtom() {}

void MP4UdtaAtom::Read() {
    // A track's user data also holds its hint statistics and its name.
    if (m_pParentAtom && ATOMID(m_pParentAtom->GetType()) == ATOMID("trak")) {
        ExpectChildAtom("hinf", false, true);
        ExpectChildAtom("name", false, true);
    }
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
