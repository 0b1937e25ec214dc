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

bool MP4ElstAtom::NeedsWideTimes(const MP4Property* pProperty, uint64_t value) {
    MP4TableProperty* pTable = static_cast<MP4TableProperty*>(m_pProperties[kEntriesIndex]);
    if (pTable->GetNumProperties() < 2 || pTable->GetProperty(0)->GetType() != Integer32Property) return false;
    if (pProperty == pTable->GetProperty(0)) return value > UINT32_MAX;
    if (pProperty == pTable->GetProperty(1))
        return value > uint64_t(INT32_MAX) && value != UINT32_MAX && value != UINT64_MAX;
    return false;
}

bool MP4ElstAtom::WidenTimes() {
    MP4TableProperty* pTable = static_cast<MP4TableProperty*>(m_pProperties[kEntriesIndex]);
    if (pTable->GetNumProperties() < 2 || pTable->GetProperty(0)->GetType() != Integer32Property) return false;
    for (uint32_t column = 0; column < 2; column++) {
        auto* old = static_cast<MP4IntegerProperty*>(pTable->GetProperty(column));
        auto* wide = new MP4Integer64Property(*this, old->GetName());
        const uint32_t count = old->GetCount();
        wide->SetCount(count);
        for (uint32_t i = 0; i < count; i++) {
            const uint64_t value = old->GetValue(i);
            // The media time of an empty edit is -1 in either width.
            wide->SetValue(column == 1 && value == UINT32_MAX ? UINT64_MAX : value, i);
        }
        pTable->ReplaceProperty(column, wide);
    }
    SetVersion(1);
    return true;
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
