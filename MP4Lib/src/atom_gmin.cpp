// 'gmin', the generic media information of a QuickTime 'gmhd': MP4GminAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4GminAtom::MP4GminAtom(MP4File& file) : MP4Atom(file, "gmin") {
    AddVersionAndFlags();
    AddProperty(new MP4Integer16Property(*this, "graphicsMode"));
    AddProperty(new MP4Integer16Property(*this, "opColorRed"));
    AddProperty(new MP4Integer16Property(*this, "opColorGreen"));
    AddProperty(new MP4Integer16Property(*this, "opColorBlue"));
    AddProperty(new MP4Integer16Property(*this, "balance"));
    AddReserved(*this, "reserved", 2);
}

MP4GminAtom::~MP4GminAtom() {}

void MP4GminAtom::Generate() {
    MP4Atom::Generate();
    // Dither copy, with the neutral grey as operation colour.
    static_cast<MP4Integer16Property*>(m_pProperties[2])->SetValue(0x0040);
    static_cast<MP4Integer16Property*>(m_pProperties[3])->SetValue(0x8000);
    static_cast<MP4Integer16Property*>(m_pProperties[4])->SetValue(0x8000);
    static_cast<MP4Integer16Property*>(m_pProperties[5])->SetValue(0x8000);
    static_cast<MP4Integer16Property*>(m_pProperties[6])->SetValue(0);
}

}  // namespace impl
}  // namespace mp4lib
