// 'hinf', the statistics of a hint track: MP4HinfAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4HinfAtom::MP4HinfAtom(MP4File& file) : MP4Atom(file, "hinf") {
    ExpectChildAtom("trpy", false, true);
    ExpectChildAtom("nump", false, true);
    ExpectChildAtom("tpyl", false, true);
    ExpectChildAtom("maxr", false, false);
    ExpectChildAtom("dmed", false, true);
    ExpectChildAtom("dimm", false, true);
    ExpectChildAtom("drep", false, true);
    ExpectChildAtom("tmin", false, true);
    ExpectChildAtom("tmax", false, true);
    ExpectChildAtom("pmax", false, true);
    ExpectChildAtom("dmax", false, true);
    ExpectChildAtom("payt", false, true);
}

MP4HinfAtom::~MP4HinfAtom() {}

void MP4HinfAtom::Generate() {
    // One of every statistics box, whatever its marks say: the hint track
    // fills them all when it closes.
    for (uint32_t i = 0; i < m_pChildAtomInfos.Size(); i++) {
        MP4Atom* child = CreateAtom(m_File, this, m_pChildAtomInfos[i]->m_name);
        try {
            AddChildAtom(child);
        } catch (Exception*) {
            delete child;
            throw;
        }
        child->Generate();
    }
}

}  // namespace impl
}  // namespace mp4lib
