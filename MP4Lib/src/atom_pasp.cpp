// 'pasp', the pixel aspect ratio: MP4PaspAtom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4PaspAtom::MP4PaspAtom(MP4File& file) : MP4Atom(file, "pasp") {
    AddProperty(new MP4Integer32Property(*this, "hSpacing"));
    AddProperty(new MP4Integer32Property(*this, "vSpacing"));
}

MP4PaspAtom::~MP4PaspAtom() {}

void MP4PaspAtom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer32Property*>(m_pProperties[0])->SetValue(1);
    static_cast<MP4Integer32Property*>(m_pProperties[1])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
