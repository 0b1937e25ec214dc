// 'c608', the closed-caption (CEA-608) sample entry: MP4C608Atom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4C608Atom::MP4C608Atom(MP4File& file) : MP4Atom(file, "c608") {
    AddReserved(*this, "reserved1", 4);
    AddReserved(*this, "reserved2", 2);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));
}

MP4C608Atom::~MP4C608Atom() {}

void MP4C608Atom::Generate() {
    MP4Atom::Generate();
    static_cast<MP4Integer16Property*>(m_pProperties[2])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
