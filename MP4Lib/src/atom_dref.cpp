// 'dref', the data reference box: MP4DrefAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

// Declares a counted list of data references, with three kinds of child box expected, and after
// reading makes the stored count match the children present.
MP4DrefAtom::MP4DrefAtom(MP4File& file) : MP4Atom(file, "dref") {
    AddVersionAndFlags();

    MP4Integer32Property* entryCount = new MP4Integer32Property(*this, "entryCount");
    entryCount->SetReadOnly(true);
    AddProperty(entryCount);

    ExpectChildAtom("url ", false, false);
    ExpectChildAtom("urn ", false, false);
    ExpectChildAtom("alis", false, false);
}

void MP4DrefAtom::Read() {
    MP4Atom::Read();

    // Index 2, because version and flags take 0 and 1.
    MP4Integer32Property* entryCount = static_cast<MP4Integer32Property*>(m_pProperties[2]);
    const uint32_t children = GetNumberOfChildAtoms();
    // A wrong count only warns: a stored 3 with one child becomes 1.
    if (entryCount->GetValue() != children) {
        log.warningf("%s: \"%s\": dref inconsistency with number of entries", "Read", m_File.GetFilename());
        // The constructor made the count read-only, so it is lifted for this write.
        ReadOnlyLift lift(*entryCount);
        entryCount->SetValue(children);
    }
}

}  // namespace impl
}  // namespace mp4lib
