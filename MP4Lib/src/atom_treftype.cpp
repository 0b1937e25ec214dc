// A track reference list inside 'tref' ('chap', 'hint', ...): MP4TrefTypeAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4TrefTypeAtom::MP4TrefTypeAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    // Derived from the box size, never stored.
    MP4Integer32Property* entryCount = new MP4Integer32Property(*this, "entryCount");
    entryCount->SetImplicit(true);
    AddProperty(entryCount);

    MP4TableProperty* table = new MP4TableProperty(*this, "entries", entryCount);
    AddProperty(table);
    table->AddProperty(new MP4Integer32Property(*this, "trackId"));
}

void MP4TrefTypeAtom::Read() {
    // Whole 32-bit track ids; 1 to 3 bytes left over stay as the unread tail.
    const uint64_t count = GetSize() / 4;
    MP4Integer32Property* entryCount = static_cast<MP4Integer32Property*>(m_pProperties[0]);
    {
        ReadOnlyLift lift(*entryCount);
        entryCount->SetValue(static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)));
    }

    MP4Atom::Read();
}

uint32_t MP4TrefTypeAtom::GetEntryCount() {
    MP4IntegerProperty* entryCount = static_cast<MP4IntegerProperty*>(m_pProperties[0]);
    MP4TableProperty* table = static_cast<MP4TableProperty*>(m_pProperties[1]);
    MP4IntegerProperty* trackIds = static_cast<MP4IntegerProperty*>(table->GetProperty(0));
    // A count read from a file may promise more entries than there are.
    return static_cast<uint32_t>(std::min<uint64_t>(entryCount->GetValue(), trackIds->GetCount()));
}

uint32_t MP4TrefTypeAtom::RemoveTrackId(uint32_t trackId) {
    MP4IntegerProperty* entryCount = static_cast<MP4IntegerProperty*>(m_pProperties[0]);
    MP4TableProperty* table = static_cast<MP4TableProperty*>(m_pProperties[1]);
    MP4IntegerProperty* trackIds = static_cast<MP4IntegerProperty*>(table->GetProperty(0));
    uint32_t count = GetEntryCount();
    uint32_t removed = 0;
    for (uint32_t i = 0; i < count;) {
        if (trackIds->GetValue(i) == trackId) {
            trackIds->DeleteValue(i);
            adjustCount(*entryCount, -1);
            count--;
            removed++;
        } else {
            i++;
        }
    }
    return removed;
}

}  // namespace impl
}  // namespace mp4lib
