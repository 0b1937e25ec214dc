// The frame of 'mvhd', 'tkhd' and 'mdhd': MP4VersionedHeaderAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4VersionedHeaderAtom::MP4VersionedHeaderAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    AddVersionAndFlags();
}

void MP4VersionedHeaderAtom::AddTimeProperty(uint8_t version, const char* name) {
    if (version == 1)
        AddProperty(new MP4Integer64Property(*this, name));
    else
        AddProperty(new MP4Integer32Property(*this, name));
}

void MP4VersionedHeaderAtom::Generate() {
    const uint8_t version = m_File.Use64Bits(GetType()) ? 1 : 0;
    SetVersion(version);
    AddProperties(version);

    MP4Atom::Generate();

    // One moment for both times.
    const uint64_t now = MP4GetAbsTimestamp();
    static_cast<MP4IntegerProperty*>(m_pProperties[2])->SetValue(now);
    static_cast<MP4IntegerProperty*>(m_pProperties[3])->SetValue(now);
}

void MP4VersionedHeaderAtom::Read() {
    ReadProperties(0, 1);
    AddProperties(GetVersion());
    ReadProperties(1);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
