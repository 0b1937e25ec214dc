// 'damr', the AMR specific box: MP4DamrAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

// Lays out the box's five fields in stored order; for a new box, the base class generates first,
// then vendor and decoder version get fixed values.
MP4DamrAtom::MP4DamrAtom(MP4File& file) : MP4Atom(file, "damr") {
    AddProperty(new MP4Integer32Property(*this, "vendor"));
    AddProperty(new MP4Integer8Property(*this, "decoderVersion"));
    AddProperty(new MP4Integer16Property(*this, "modeSet"));
    AddProperty(new MP4Integer8Property(*this, "modeChangePeriod"));
    AddProperty(new MP4Integer8Property(*this, "framesPerSample"));
}

MP4DamrAtom::~MP4DamrAtom() {}

void MP4DamrAtom::Generate() {
    MP4Atom::Generate();

    // Indexes follow the constructor's AddProperty order; the casts are unchecked, so reordering
    // fields breaks them.
    static_cast<MP4Integer32Property*>(m_pProperties[0])->SetValue(ATOMID("zavo"));
    static_cast<MP4Integer8Property*>(m_pProperties[1])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
