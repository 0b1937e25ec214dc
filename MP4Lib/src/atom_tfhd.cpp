// 'tfhd', the track fragment header: MP4TfhdAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4TfhdAtom::MP4TfhdAtom(MP4File& file) : MP4Atom(file, "tfhd") {
    AddVersionAndFlags();
    AddProperty(new MP4Integer32Property(*this, "trackId"));
}

MP4TfhdAtom::~MP4TfhdAtom() = default;

// Appends one field for each set bit, in stored order, so an index depends on the flags: with
// 0x09, baseDataOffset is property 3 and defaultSampleDuration is 4. Find these fields by name.
void MP4TfhdAtom::AddProperties(uint32_t flags) {
    if (flags & 0x01) AddProperty(new MP4Integer64Property(*this, "baseDataOffset"));
    if (flags & 0x02) AddProperty(new MP4Integer32Property(*this, "sampleDescriptionIndex"));
    if (flags & 0x08) AddProperty(new MP4Integer32Property(*this, "defaultSampleDuration"));
    if (flags & 0x10) AddProperty(new MP4Integer32Property(*this, "defaultSampleSize"));
    if (flags & 0x20) AddProperty(new MP4Integer32Property(*this, "defaultSampleFlags"));
}

void MP4TfhdAtom::Read() {
    // Version, flags and trackId come first, because the flags decide which fields follow.
    ReadProperties(0, 3);
    AddProperties(GetFlags());
    ReadProperties(3);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
