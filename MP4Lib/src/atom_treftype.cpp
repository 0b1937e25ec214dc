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

}  // namespace impl
}  // namespace mp4lib
