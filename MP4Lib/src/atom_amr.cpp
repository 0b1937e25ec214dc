// 'samr' and 'sawb', the AMR audio sample entries: MP4AmrAtom, declared in atoms_visual.h.
#include "impl.h"
#include "sampleentries.h"

namespace mp4lib {
namespace impl {

// Generate reaches these properties by position, so one added or moved here shifts the indexes it
// uses.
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
    // The base runs first; the values below go on top of what it leaves.
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[sampleentries::kDataReferenceIndex])->SetValue(1);

    MP4BytesProperty* reserved2 = static_cast<MP4BytesProperty*>(m_pProperties[sampleentries::kSoundFieldsIndex]);
    // The 16 reserved bytes are read-only, hence the lift, which lasts to the end of the function.
    // The array's own size goes along as the length.
    ReadOnlyLift lift(*reserved2);
    reserved2->SetValue(sampleentries::kSoundFields, sizeof(sampleentries::kSoundFields));
}

}  // namespace impl
}  // namespace mp4lib
