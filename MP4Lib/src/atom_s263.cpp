// 's263', the H.263 video sample entry: MP4S263Atom, declared in atoms_visual.h.
#include "impl.h"
#include "sampleentries.h"

namespace mp4lib {
namespace impl {

namespace {

// The rest of the visual entry after the size: resolution 72 dpi both ways, a
// zero data size, one frame, an empty 32-byte compressor name, depth 24 and
// colour-table id -1.
const uint8_t kVisualTail[50] = {
    0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  // 14
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 32
    0x00, 0x18, 0xFF, 0xFF,                                                                          // 4
};

}  // namespace

MP4S263Atom::MP4S263Atom(MP4File& file) : MP4Atom(file, "s263") {
    AddReserved(*this, "reserved1", 6);                                  // 0
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));  // 1
    AddReserved(*this, "reserved2", 16);                                 // 2
    AddProperty(new MP4Integer16Property(*this, "width"));               // 3
    AddProperty(new MP4Integer16Property(*this, "height"));              // 4
    AddReserved(*this, "reserved3", 50);                                 // 5

    ExpectChildAtom("d263", true, true);
}

MP4S263Atom::~MP4S263Atom() {}

void MP4S263Atom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[sampleentries::kDataReferenceIndex])->SetValue(1);

    MP4BytesProperty* reserved3 = static_cast<MP4BytesProperty*>(m_pProperties[sampleentries::kResolutionIndex]);
    ReadOnlyLift lift(*reserved3);
    reserved3->SetValue(kVisualTail, sizeof(kVisualTail));
}

}  // namespace impl
}  // namespace mp4lib
