// 'tkhd', the track header: MP4TkhdAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The identity matrix: 1.0 in 16.16 twice on the diagonal, 1.0 in 2.30 last.
const uint8_t kIdentityMatrix[36] = {
    0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0,    0,    0,    0,     //
    0,    0,    0,    0,    0, 1, 0, 0, 0,    0,    0,    0,     //
    0,    0,    0,    0,    0, 0, 0, 0, 0x40, 0x00, 0x00, 0x00,  //
};

}  // namespace

MP4TkhdAtom::MP4TkhdAtom(MP4File& file) : MP4VersionedHeaderAtom(file, "tkhd") {}

// The order here is the stored order, and it fixes the indexes. Each time field is a single
// property whatever the version, so the matrix stays at index 12.
void MP4TkhdAtom::AddProperties(uint8_t version) {
    AddTimeProperty(version, "creationTime");
    AddTimeProperty(version, "modificationTime");
    AddProperty(new MP4Integer32Property(*this, "trackId"));
    AddReserved(*this, "reserved1", 4);
    AddTimeProperty(version, "duration");
    AddReserved(*this, "reserved2", 8);
    AddProperty(new MP4Integer16Property(*this, "layer"));
    AddProperty(new MP4Integer16Property(*this, "alternate_group"));

    MP4Float32Property* volume = new MP4Float32Property(*this, "volume");
    // 8.8 fixed point in two bytes: 1.0 is stored as 0x0100.
    volume->SetFixed16Format();
    AddProperty(volume);

    AddReserved(*this, "reserved3", 2);
    AddProperty(new MP4BytesProperty(*this, "matrix", sizeof(kIdentityMatrix)));

    MP4Float32Property* width = new MP4Float32Property(*this, "width");
    // 16.16 fixed point in four bytes: a width of 320 is stored as 0x01400000.
    width->SetFixed32Format();
    AddProperty(width);

    MP4Float32Property* height = new MP4Float32Property(*this, "height");
    height->SetFixed32Format();
    AddProperty(height);
}

void MP4TkhdAtom::Generate() {
    // This must come first: the constructor adds no fields of its own, so the matrix property
    // exists only once the base has called AddProperties().
    MP4VersionedHeaderAtom::Generate();

    static_cast<MP4BytesProperty*>(m_pProperties[12])->SetValue(kIdentityMatrix, sizeof(kIdentityMatrix));
}

}  // namespace impl
}  // namespace mp4lib
