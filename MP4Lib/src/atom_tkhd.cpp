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

MP4TkhdAtom::MP4TkhdAtom(MP4File& file) : MP4Atom(file, "tkhd") {
    AddVersionAndFlags();
}

void MP4TkhdAtom::AddProperties(uint8_t version) {
    if (version == 1) {
        AddProperty(new MP4Integer64Property(*this, "creationTime"));
        AddProperty(new MP4Integer64Property(*this, "modificationTime"));
    } else {
        AddProperty(new MP4Integer32Property(*this, "creationTime"));
        AddProperty(new MP4Integer32Property(*this, "modificationTime"));
    }
    AddProperty(new MP4Integer32Property(*this, "trackId"));
    AddReserved(*this, "reserved1", 4);
    if (version == 1)
        AddProperty(new MP4Integer64Property(*this, "duration"));
    else
        AddProperty(new MP4Integer32Property(*this, "duration"));
    AddReserved(*this, "reserved2", 8);
    AddProperty(new MP4Integer16Property(*this, "layer"));
    AddProperty(new MP4Integer16Property(*this, "alternate_group"));

    MP4Float32Property* volume = new MP4Float32Property(*this, "volume");
    volume->SetFixed16Format();
    AddProperty(volume);

    AddReserved(*this, "reserved3", 2);
    AddProperty(new MP4BytesProperty(*this, "matrix", sizeof(kIdentityMatrix)));

    MP4Float32Property* width = new MP4Float32Property(*this, "width");
    width->SetFixed32Format();
    AddProperty(width);

    MP4Float32Property* height = new MP4Float32Property(*this, "height");
    height->SetFixed32Format();
    AddProperty(height);
}

void MP4TkhdAtom::Generate() {
    const uint8_t version = m_File.Use64Bits(GetType()) ? 1 : 0;
    SetVersion(version);
    AddProperties(version);

    MP4Atom::Generate();

    const uint64_t now = MP4GetAbsTimestamp();
    static_cast<MP4IntegerProperty*>(m_pProperties[2])->SetValue(now);
    static_cast<MP4IntegerProperty*>(m_pProperties[3])->SetValue(now);

    static_cast<MP4BytesProperty*>(m_pProperties[12])->SetValue(kIdentityMatrix, sizeof(kIdentityMatrix));
}

void MP4TkhdAtom::Read() {
    ReadProperties(0, 1);
    AddProperties(GetVersion());
    ReadProperties(1);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
