// 'stdp', the sample degradation priorities: MP4StdpAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4StdpAtom::MP4StdpAtom(MP4File& file) : MP4Atom(file, "stdp") {
    AddVersionAndFlags();

    // Derived from the box size, never stored.
    MP4Integer32Property* entryCount = new MP4Integer32Property(*this, "entryCount");
    entryCount->SetImplicit(true);
    AddProperty(entryCount);

    MP4TableProperty* table = new MP4TableProperty(*this, "entries", entryCount);
    AddProperty(table);
    table->AddProperty(new MP4Integer16Property(*this, "priority"));
}

void MP4StdpAtom::Read() {
    // 16-bit priorities after version and flags; an odd byte left over is
    // kept with the box's unread tail. A payload too short for version and
    // flags has no priorities, and reading then fails at the field that does
    // not fit.
    const uint64_t payload = GetSize();
    const uint64_t count = payload >= 4 ? (payload - 4) / 2 : 0;
    MP4Integer32Property* entryCount = static_cast<MP4Integer32Property*>(m_pProperties[2]);
    {
        ReadOnlyLift lift(*entryCount);
        entryCount->SetValue(static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)));
    }

    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
