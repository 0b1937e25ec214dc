// 'elst', the edit list: MP4ElstAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {
constexpr uint32_t kEntriesIndex = 3;
}  // namespace

MP4ElstAtom::MP4ElstAtom(MP4File& file) : MP4Atom(file, "elst") {
    AddVersionAndFlags();

    MP4Integer32Property* pCount = new MP4Integer32Property(*this, "entryCount");
    AddProperty(pCount);
    // The columns follow from the version (AddProperties).
    AddProperty(new MP4TableProperty(*this, "entries", pCount));
}

MP4ElstAtom::~MP4ElstAtom() {}

void MP4ElstAtom::AddProperties(uint8_t version) {
    MP4TableProperty* pTable = static_cast<MP4TableProperty*>(m_pProperties[kEntriesIndex]);
    if (version == 1) {
        pTable->AddProperty(new MP4Integer64Property(*this, "segmentDuration"));
        pTable->AddProperty(new MP4Integer64Property(*this, "mediaTime"));
    } else {
        pTable->AddProperty(new MP4Integer32Property(*this, "segmentDuration"));
        pTable->AddProperty(new MP4Integer32Property(*this, "mediaTime"));
    }
    pTable->AddProperty(new MP4Integer16Property(*this, "mediaRate"));
    // The fraction of the rate in the ISO layout; kept as a plain column.
    pTable->AddProperty(new MP4Integer16Property(*this, "reserved"));
}

void MP4ElstAtom::Generate() {
    // Version 0 whatever the file's flags for 64-bit times.
    SetVersion(0);
    AddProperties(GetVersion());
    MP4Atom::Generate();
}

void MP4ElstAtom::Read() {
    ReadProperties(0, 1);
    AddProperties(GetVersion());
    // The table refuses a count of rows that the box cannot hold before it
    // reserves anything for them.
    ReadProperties(1);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
