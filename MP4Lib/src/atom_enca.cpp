// 'enca', the encrypted audio sample entry: MP4EncaAtom, declared in atoms_visual.h.
#include "impl.h"
#include "sampleentries.h"

namespace mp4lib {
namespace impl {

// Lays out the fixed fields of an encrypted sound entry, followed by its 'esds' and 'sinf'
// children. A new entry first gets the base class's defaults, then its data reference and sound
// fields are filled in by position.
MP4EncaAtom::MP4EncaAtom(MP4File& file) : MP4Atom(file, "enca") {
    AddReserved(*this, "reserved1", 6);                                  // 0
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));  // 1
    AddReserved(*this, "reserved2", 16);                                 // 2
    AddProperty(new MP4Integer16Property(*this, "timeScale"));           // 3
    AddReserved(*this, "reserved3", 2);                                  // 4

    ExpectChildAtom("esds", true, true);
    ExpectChildAtom("sinf", true, true);
}

MP4EncaAtom::~MP4EncaAtom() {}

void MP4EncaAtom::Generate() {
    MP4Atom::Generate();  // 'esds' and 'sinf' (with its 'frma')

    // Data references count from 1, so this names the first 'dref' entry.
    static_cast<MP4Integer16Property*>(m_pProperties[sampleentries::kDataReferenceIndex])->SetValue(1);

    // Despite its name, this 16-byte field at index 2 carries the sound settings, copied in as one
    // block.
    MP4BytesProperty* reserved2 = static_cast<MP4BytesProperty*>(m_pProperties[sampleentries::kSoundFieldsIndex]);
    ReadOnlyLift lift(*reserved2);
    reserved2->SetValue(sampleentries::kSoundFields, sizeof(sampleentries::kSoundFields));
}

}  // namespace impl
}  // namespace mp4lib
