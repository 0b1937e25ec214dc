// 'urn ', a data entry of 'dref': MP4UrnAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4UrnAtom::MP4UrnAtom(MP4File& file) : MP4Atom(file, "urn ") {
    AddVersionAndFlags();
    AddProperty(new MP4StringProperty(*this, "name"));
    AddProperty(new MP4StringProperty(*this, "location"));
}

void MP4UrnAtom::Read() {
    ReadProperties(0, 3);
    // The location may be missing: the box then ends after the name.
    if (m_File.GetPosition() < m_end) ReadProperties(3);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
