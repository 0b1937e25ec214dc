#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// 10 zero bytes, the identity matrix (1.0 in 16.16 twice, 1.0 in 2.30 last),
// then 24 zero bytes (preview, poster, selection and current times).
const uint8_t kReservedBlock[70] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,                 //
    0x00, 0x01, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,     //
    0,    0,    0,    0,    0x00, 0x01, 0x00, 0x00, 0,    0,    0,    0,     //
    0,    0,    0,    0,    0,    0,    0,    0,    0x40, 0x00, 0x00, 0x00,  //
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,  //
};

}  // namespace

MP4MvhdAtom::MP4MvhdAtom(MP4File& file) : MP4Atom(file, "mvhd") {
    AddVersionAndFlags();
}

void MP4MvhdAtom::AddProperties(uint8_t version) {
    if (version == 1) {
        AddProperty(new MP4Integer64Property(*this, "creationTime"));
        AddProperty(new MP4Integer64Property(*this, "modificationTime"));
        AddProperty(new MP4Integer32Property(*this, "timeScale"));
        AddProperty(new MP4Integer64Property(*this, "duration"));
    } else {
        AddProperty(new MP4Integer32Property(*this, "creationTime"));
        AddProperty(new MP4Integer32Property(*this, "modificationTime"));
        AddProperty(new MP4Integer32Property(*this, "timeScale"));
        AddProperty(new MP4Integer32Property(*this, "duration"));
    }

    MP4Float32Property* rate = new MP4Float32Property(*this, "rate");
    rate->SetFixed32Format();
    AddProperty(rate);

    MP4Float32Property* volume = new MP4Float32Property(*this, "volume");
    volume->SetFixed16Format();
    AddProperty(volume);

    AddReserved(*this, "reserved1", 70);
    AddProperty(new MP4Integer32Property(*this, "nextTrackId"));
}

void MP4MvhdAtom::Generate() {
    const uint8_t version = m_File.Use64Bits(GetType()) ? 1 : 0;
    SetVersion(version);
    AddProperties(version);

    MP4Atom::Generate();

    // One moment for both times; the 32-bit layout keeps the low 32 bits.
    const uint64_t now = MP4GetAbsTimestamp();
    static_cast<MP4IntegerProperty*>(m_pProperties[2])->SetValue(now);
    static_cast<MP4IntegerProperty*>(m_pProperties[3])->SetValue(now);

    static_cast<MP4Integer32Property*>(m_pProperties[4])->SetValue(1000);
    static_cast<MP4Float32Property*>(m_pProperties[6])->SetValue(1.0f);
    static_cast<MP4Float32Property*>(m_pProperties[7])->SetValue(1.0f);

    MP4BytesProperty* reserved = static_cast<MP4BytesProperty*>(m_pProperties[8]);
    reserved->SetReadOnly(false);
    reserved->SetValue(kReservedBlock, sizeof(kReservedBlock));
    reserved->SetReadOnly(true);

    static_cast<MP4Integer32Property*>(m_pProperties[9])->SetValue(1);
}

void MP4MvhdAtom::Read() {
    ReadProperties(0, 1);
    AddProperties(GetVersion());
    ReadProperties(1);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
