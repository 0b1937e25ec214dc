// 'samr' and 'sawb', the AMR audio sample entries: MP4AmrAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The sound entry's version, revision and vendor (8 zero bytes), 2 channels,
// 16 bits per sample, compression id and packet size 0.
const uint8_t kSoundFields[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};

enum { kDataReferenceIndex = 1, kReserved2 = 2 };

}  // namespace

MP4AmrAtom::MP4AmrAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    AddReserved(*this, "reserved1", 6);                                  // 0
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));  // 1
    AddReserved(*this, "reserved2", 16);                                 // 2
    AddProperty(new MP4Integer16Property(*this, "timeScale"));           // 3
    AddReserved(*this, "reserved3", 2);                                  // 4

    ExpectChildAtom("damr", true, true);
}

MP4AmrAtom::~MP4AmrAtom() {}

void MP4AmrAtom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[kDataReferenceIndex])->SetValue(1);

    MP4BytesProperty* reserved2 = static_cast<MP4BytesProperty*>(m_pProperties[kReserved2]);
    ReadOnlyLift lift(*reserved2);
    reserved2->SetValue(kSoundFields, sizeof(kSoundFields));
}

}  // namespace impl
}  // namespace mp4lib
