// 'avc1', 'mp4v', 'encv': MP4VisualEntryAtom (atoms_codecs.h) and subclasses (also atoms_visual.h).
#include "impl.h"
#include "sampleentries.h"

namespace mp4lib {
namespace impl {

namespace {

// Depth 24, colour-table id -1 (none).
const uint8_t kDepthAndColorTable[4] = {0x00, 0x18, 0xFF, 0xFF};

// Index of the last field the constructor adds; it moves if a field is inserted before it.
enum { kReserved4 = 7 };

// Overwrites a read-only reserved field while the local lift exists. The cast is unchecked, so the
// index must name a bytes property, and size should equal the length the field was declared with.
void setReserved(MP4Atom& atom, uint32_t index, const uint8_t* bytes, uint32_t size) {
    MP4BytesProperty* reserved = static_cast<MP4BytesProperty*>(atom.GetProperty(index));
    ReadOnlyLift lift(*reserved);
    reserved->SetValue(bytes, size);
}

}  // namespace

// Lays out the fields shared by the subclasses, which add only their expected children. The order
// matters because Generate finds the fields by index.
MP4VisualEntryAtom::MP4VisualEntryAtom(MP4File& file, const char* type, const char* compressorName)
    : MP4Atom(file, type) {
    AddReserved(*this, "reserved1", 6);                                  // 0
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));  // 1
    AddReserved(*this, "reserved2", 16);                                 // 2
    AddProperty(new MP4Integer16Property(*this, "width"));               // 3
    AddProperty(new MP4Integer16Property(*this, "height"));              // 4
    AddReserved(*this, "reserved3", 14);                                 // 5

    MP4StringProperty* pCompressorName = new MP4StringProperty(*this, "compressorName", true);
    AddProperty(pCompressorName);  // 6
    pCompressorName->SetFixedLength(32);
    // The value fills a 32-byte field: "H.264" takes one length byte of 5, five characters and 26
    // zero bytes.
    pCompressorName->SetValue(compressorName);

    // Depth and colour table share this one 4-byte field here, so neither has a property name of
    // its own.
    AddReserved(*this, "reserved4", 4);  // 7
}

MP4VisualEntryAtom::~MP4VisualEntryAtom() {}

// Subclass constructors have registered their children by now, so the base call can create the
// mandatory ones, such as 'avcC' in 'avc1'.
void MP4VisualEntryAtom::Generate() {
    MP4Atom::Generate();  // the mandatory children

    static_cast<MP4Integer16Property*>(m_pProperties[sampleentries::kDataReferenceIndex])->SetValue(1);
    setReserved(*this, sampleentries::kResolutionIndex, sampleentries::kResolutionAndFrameCount,
                sizeof(sampleentries::kResolutionAndFrameCount));
    setReserved(*this, kReserved4, kDepthAndColorTable, sizeof(kDepthAndColorTable));
}

MP4Mp4vAtom::MP4Mp4vAtom(MP4File& file) : MP4VisualEntryAtom(file, "mp4v") {
    ExpectChildAtom("colr", false, true);
    ExpectChildAtom("esds", true, true);
    ExpectChildAtom("pasp", false, true);
}

MP4Mp4vAtom::~MP4Mp4vAtom() {}

MP4EncvAtom::MP4EncvAtom(MP4File& file) : MP4VisualEntryAtom(file, "encv") {
    ExpectChildAtom("esds", true, true);
    ExpectChildAtom("sinf", true, true);
    // Optional, unlike 'esds' and 'sinf', so a generated 'encv' starts without it.
    ExpectChildAtom("avcC", false, true);
}

MP4EncvAtom::~MP4EncvAtom() {}

MP4Avc1Atom::MP4Avc1Atom(MP4File& file) : MP4VisualEntryAtom(file, "avc1", "H.264") {
    ExpectChildAtom("avcC", true, true);
    ExpectChildAtom("btrt", false, true);
    ExpectChildAtom("colr", false, true);
    ExpectChildAtom("pasp", false, true);
}

MP4Avc1Atom::~MP4Avc1Atom() {}

}  // namespace impl
}  // namespace mp4lib
