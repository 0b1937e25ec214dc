// The frame of 'mvhd', 'tkhd' and 'mdhd': MP4VersionedHeaderAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

// Builds a header box in two stages, because the width of its times depends on the version. The
// constructor adds only version and flags, at indexes 0 and 1. Generate chooses the version or
// Read reads it, and AddProperties then appends the remaining fields. AddTimeProperty notes the
// index of each time field in m_timeFields, which IsTimeField and WidenTimes later walk.
MP4VersionedHeaderAtom::MP4VersionedHeaderAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    AddVersionAndFlags();
}

void MP4VersionedHeaderAtom::AddTimeProperty(uint8_t version, const char* name) {
    // Size() before the append is the index the new property gets. In 'mdhd' the two times, the
    // time scale and the duration follow flags, giving 2, 3 and 5.
    m_timeFields.push_back(m_pProperties.Size());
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
    // Relies on AddProperties appending the creation and modification times first, directly behind
    // flags.
    static_cast<MP4IntegerProperty*>(m_pProperties[2])->SetValue(now);
    static_cast<MP4IntegerProperty*>(m_pProperties[3])->SetValue(now);
}

bool MP4VersionedHeaderAtom::IsTimeField(const MP4Property* pProperty) const {
    for (uint32_t index : m_timeFields)
        if (m_pProperties[index] == pProperty) return true;
    return false;
}

bool MP4VersionedHeaderAtom::WidenTimes() {
    bool widened = false;
    for (uint32_t index : m_timeFields) {
        MP4Property* old = m_pProperties[index];
        if (old->GetType() == Integer64Property) continue;
        MP4Integer64Property* wide = new MP4Integer64Property(*this, old->GetName());
        wide->SetValue(static_cast<MP4IntegerProperty*>(old)->GetValue());
        wide->SetReadOnly(old->IsReadOnly());
        wide->SetImplicit(old->IsImplicit());
        // The same slot is reused, so the indexes in m_timeFields and the file order stay valid.
        m_pProperties[index] = wide;
        delete old;
        widened = true;
    }
    if (widened) SetVersion(1);
    return widened;
}

void MP4VersionedHeaderAtom::Read() {
    // Reads the version alone; flags, at index 1, are read with the fields appended next.
    ReadProperties(0, 1);
    AddProperties(GetVersion());
    ReadProperties(1);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
