// The QuickTime image descriptions 'SVQ3', 'h263', 'jpeg', 'raw ' and 'yuv2': MP4VideoAtom, declared in
// atoms_visual.h.
#include "impl.h"
#include "sampleentries.h"

namespace mp4lib {
namespace impl {

namespace {

// Describes a visual sample entry whose depth and colour table are separate 16-bit properties, so
// each can be reached by name. The constructor fixes the field order and accepts an optional 'SMI
// ' child; Generate then fills in defaults by index. These two indexes, like those in
// sampleentries, must follow the order of the AddProperty calls.
enum { kDepth = 7, kColorTableId = 8 };

}  // namespace

MP4VideoAtom::MP4VideoAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    AddReserved(*this, "reserved1", 6);                                  // 0
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));  // 1
    AddReserved(*this, "reserved2", 16);                                 // 2
    AddProperty(new MP4Integer16Property(*this, "width"));               // 3
    AddProperty(new MP4Integer16Property(*this, "height"));              // 4
    AddReserved(*this, "reserved3", 14);                                 // 5

    MP4StringProperty* compressorName = new MP4StringProperty(*this, "compressorName", true);
    AddProperty(compressorName);  // 6
    compressorName->SetFixedLength(32);
    compressorName->SetValue("");

    AddProperty(new MP4Integer16Property(*this, "depth"));         // 7
    // Ends the fixed fields: 6 + 2 + 16 + 2 + 2 + 14 + 32 + 2 + 2 = 78 bytes.
    AddProperty(new MP4Integer16Property(*this, "colorTableId"));  // 8

    ExpectChildAtom("SMI ", false, true);
}

MP4VideoAtom::~MP4VideoAtom() {}

void MP4VideoAtom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[sampleentries::kDataReferenceIndex])->SetValue(1);

    MP4BytesProperty* reserved3 = static_cast<MP4BytesProperty*>(m_pProperties[sampleentries::kResolutionIndex]);
    {
        // Reserved fields are read-only, so the lift must be in place before SetValue; the inner
        // block ends it right after.
        ReadOnlyLift lift(*reserved3);
        reserved3->SetValue(sampleentries::kResolutionAndFrameCount, sizeof(sampleentries::kResolutionAndFrameCount));
    }

    static_cast<MP4Integer16Property*>(m_pProperties[kDepth])->SetValue(24);
    // As a signed 16-bit number this is -1, meaning no colour table.
    static_cast<MP4Integer16Property*>(m_pProperties[kColorTableId])->SetValue(0xFFFF);
}

}  // namespace impl
}  // namespace mp4lib
