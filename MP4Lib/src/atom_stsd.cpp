// 'stsd', the sample descriptions: MP4StsdAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4StsdAtom::MP4StsdAtom(MP4File& file) : MP4Atom(file, "stsd") {
    AddVersionAndFlags();

    MP4Integer32Property* entryCount = new MP4Integer32Property(*this, "entryCount");
    entryCount->SetReadOnly(true);
    AddProperty(entryCount);

    // Entries of other types are read and written the same way.
    for (const char* type : {"mp4a", "enca", "mp4s", "mp4v", "encv", "rtp ", "samr", "sawb", "s263", "avc1", "alac",
                             "text", "tx3g", "ac-3", "jpeg"}) {
        ExpectChildAtom(type, false, false);
    }
}

void MP4StsdAtom::Read() {
    MP4Atom::Read();

    MP4Integer32Property* entryCount = static_cast<MP4Integer32Property*>(m_pProperties[2]);
    const uint32_t children = GetNumberOfChildAtoms();
    if (entryCount->GetValue() != children) {
        log.warningf("%s: \"%s\": stsd inconsistency with number of entries", "Read", m_File.GetFilename());
        ReadOnlyLift lift(*entryCount);
        entryCount->SetValue(children);
    }
}

}  // namespace impl
}  // namespace mp4lib
