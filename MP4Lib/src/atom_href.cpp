// 'href', the sample entry of an href control track: MP4HrefAtom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4HrefAtom::MP4HrefAtom(MP4File& file) : MP4Atom(file, "href") {
    AddReserved(*this, "reserved1", 6);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));

    ExpectChildAtom("burl", false, true);
}

MP4HrefAtom::~MP4HrefAtom() {}

void MP4HrefAtom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[1])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
