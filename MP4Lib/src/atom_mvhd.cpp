// 'mvhd', the movie header: MP4MvhdAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// 10 zero bytes, the identity matrix (1.0 in 16.16 twice, 1.0 in 2.30 last),
// then 24 zero bytes (preview, poster, selection and current times).
const uint8_t kReservedBlock[70] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,                                                     //
    0x00, 0x01, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,                                         //
    0,    0,    0,    0,    0x00, 0x01, 0x00, 0x00, 0,    0,    0,    0,                                         //
    0,    0,    0,    0,    0,    0,    0,    0,    0x40, 0x00, 0x00, 0x00,                                      //
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
};

}  // namespace

MP4MvhdAtom::MP4MvhdAtom(MP4File& file) : MP4VersionedHeaderAtom(file, "mvhd") {}

// The fields are appended in file order behind two that are already there, so "timeScale" lands at
// index 4 and "nextTrackId" at 9. The version is passed on for the three times alone; the order
// and number of fields do not depend on it, so the indexes in Generate hold for either layout.
void MP4MvhdAtom::AddProperties(uint8_t version) {
    AddTimeProperty(version, "creationTime");
    AddTimeProperty(version, "modificationTime");
    AddProperty(new MP4Integer32Property(*this, "timeScale"));
    AddTimeProperty(version, "duration");

    MP4Float32Property* rate = new MP4Float32Property(*this, "rate");
    // A 16.16 number: a rate of 1.0 is stored as 0x00010000. The volume below is 8.8, where 1.0 is
    // 0x0100.
    rate->SetFixed32Format();
    AddProperty(rate);

    MP4Float32Property* volume = new MP4Float32Property(*this, "volume");
    volume->SetFixed16Format();
    AddProperty(volume);

    AddReserved(*this, "reserved1", 70);
    AddProperty(new MP4Integer32Property(*this, "nextTrackId"));
}

void MP4MvhdAtom::Generate() {
    MP4VersionedHeaderAtom::Generate();

    // Valid only after the base call, since the constructor adds no fields. 1000 units per second
    // makes a duration of 2500 mean 2.5 seconds.
    static_cast<MP4Integer32Property*>(m_pProperties[4])->SetValue(1000);
    static_cast<MP4Float32Property*>(m_pProperties[6])->SetValue(1.0f);
    static_cast<MP4Float32Property*>(m_pProperties[7])->SetValue(1.0f);

    MP4BytesProperty* reserved = static_cast<MP4BytesProperty*>(m_pProperties[8]);
    {
        // Reserved fields are read-only, so the value can be set only while the lift lives; the
        // braces end it right after.
        ReadOnlyLift lift(*reserved);
        reserved->SetValue(kReservedBlock, sizeof(kReservedBlock));
    }

    // No track exists yet, so the first one may take id 1.
    static_cast<MP4Integer32Property*>(m_pProperties[9])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
