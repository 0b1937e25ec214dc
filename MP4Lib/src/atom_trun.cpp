// 'trun', the track fragment run: MP4TrunAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4TrunAtom::MP4TrunAtom(MP4File& file) : MP4Atom(file, "trun") {
    AddVersionAndFlags();
    AddProperty(new MP4Integer32Property(*this, "sampleCount"));
}

MP4TrunAtom::~MP4TrunAtom() = default;

void MP4TrunAtom::AddProperties(uint32_t flags) {
    if (flags & 0x01) AddProperty(new MP4Integer32Property(*this, "dataOffset"));
    if (flags & 0x04) AddProperty(new MP4Integer32Property(*this, "firstSampleFlags"));

    // The table is there whatever the flags; its count is the third field.
    MP4TableProperty* samples =
        new MP4TableProperty(*this, "samples", static_cast<MP4IntegerProperty*>(m_pProperties[2]));
    AddProperty(samples);
    static const struct {
        uint32_t bit;
        const char* name;
    } kColumns[] = {
        {0x100, "sampleDuration"},
        {0x200, "sampleSize"},
        {0x400, "sampleFlags"},
        {0x800, "sampleCompositionTimeOffset"},
    };
    for (const auto& column : kColumns)
        if (flags & column.bit) samples->AddProperty(new MP4Integer32Property(*this, column.name));
}

void MP4TrunAtom::Read() {
    ReadProperties(0, 3);
    AddProperties(GetFlags());
    ReadProperties(3);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
