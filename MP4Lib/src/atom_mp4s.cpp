// 'mp4s', the MPEG-4 systems sample entry: MP4Mp4sAtom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4Mp4sAtom::MP4Mp4sAtom(MP4File& file) : MP4Atom(file, "mp4s") {
    AddReserved(*this, "reserved1", 6);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));

    ExpectChildAtom("esds", true, true);
}

MP4Mp4sAtom::~MP4Mp4sAtom() {}

void MP4Mp4sAtom::Generate() {
    // Creates the 'esds' with its ES descriptor.
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[1])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
