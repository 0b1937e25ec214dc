// 'text', the QuickTime text sample description or text media information: MP4TextAtom, declared in
// atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

enum TextForm { kTextInStsd, kTextInGmhd, kTextElsewhere };

TextForm textFormFor(MP4Atom* pParentAtom) {
    const uint32_t parentId = ATOMID(pParentAtom->GetType());
    if (parentId == ATOMID("stsd")) return kTextInStsd;
    if (parentId == ATOMID("gmhd")) return kTextInGmhd;
    return kTextElsewhere;
}

// Fields 0 to 18 of the sample description; field 19 is the name.
constexpr uint32_t kStsdFixedFields = 19;
constexpr uint32_t kStsdName = 19;

// The unity matrix: 1.0 in 16.16 in the first two diagonal places, 1.0 in 2.30
// in the last.
const uint8_t kUnityMatrix[36] = {
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,
};

}  // namespace

MP4TextAtom::MP4TextAtom(MP4File& file) : MP4Atom(file, "text") {
    // The fields depend on the parent, which is known only once the box is
    // read or generated.
}

MP4TextAtom::~MP4TextAtom() {}

void MP4TextAtom::AddPropertiesStsdType() {
    AddReserved(*this, "reserved1", 6);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));

    AddProperty(new MP4Integer32Property(*this, "displayFlags"));
    AddProperty(new MP4Integer32Property(*this, "textJustification"));

    AddProperty(new MP4Integer16Property(*this, "bgColorRed"));
    AddProperty(new MP4Integer16Property(*this, "bgColorGreen"));
    AddProperty(new MP4Integer16Property(*this, "bgColorBlue"));

    AddProperty(new MP4Integer16Property(*this, "defTextBoxTop"));
    AddProperty(new MP4Integer16Property(*this, "defTextBoxLeft"));
    AddProperty(new MP4Integer16Property(*this, "defTextBoxBottom"));
    AddProperty(new MP4Integer16Property(*this, "defTextBoxRight"));

    AddReserved(*this, "reserved2", 8);

    AddProperty(new MP4Integer16Property(*this, "fontNumber"));
    AddProperty(new MP4Integer16Property(*this, "fontFace"));

    AddReserved(*this, "reserved3", 1);
    AddReserved(*this, "reserved4", 2);

    AddProperty(new MP4Integer16Property(*this, "foreColorRed"));
    AddProperty(new MP4Integer16Property(*this, "foreColorGreen"));
    AddProperty(new MP4Integer16Property(*this, "foreColorBlue"));

    // Always written NUL-terminated; read in any of its stored forms.
    AddProperty(new MP4StringProperty(*this, "name"));
}

void MP4TextAtom::AddPropertiesGmhdType() { AddProperty(new MP4BytesProperty(*this, "textData", 36)); }

void MP4TextAtom::Generate() {
    ASSERT(m_pParentAtom);
    if (m_pProperties.Size() > 0) return;  // the form is fixed once

    switch (textFormFor(m_pParentAtom)) {
    case kTextInStsd:
        AddPropertiesStsdType();
        GenerateStsdType();
        break;
    case kTextInGmhd:
        AddPropertiesGmhdType();
        GenerateGmhdType();
        break;
    case kTextElsewhere:
        log.warningf("%s: \"%s\": text atom in unexpected context, can not generate", "Generate", m_File.GetFilename());
        break;
    }
}

void MP4TextAtom::GenerateStsdType() {
    MP4Atom::Generate();
    static_cast<MP4Integer16Property*>(m_pProperties[1])->SetValue(1);  // dataReferenceIndex
    static_cast<MP4Integer32Property*>(m_pProperties[2])->SetValue(1);  // displayFlags
    static_cast<MP4Integer32Property*>(m_pProperties[3])->SetValue(1);  // textJustification
}

void MP4TextAtom::GenerateGmhdType() {
    MP4Atom::Generate();
    static_cast<MP4BytesProperty*>(m_pProperties[0])->SetValue(kUnityMatrix, sizeof(kUnityMatrix));
}

void MP4TextAtom::Read() {
    // The box reader sets the parent before it reads.
    ASSERT(m_pParentAtom);

    switch (textFormFor(m_pParentAtom)) {
    case kTextInStsd:
        AddPropertiesStsdType();
        ReadStsdType();
        break;
    case kTextInGmhd:
        AddPropertiesGmhdType();
        MP4Atom::Read();
        break;
    case kTextElsewhere:
        // No fields: the whole payload stays with the box as it was read.
        Skip();
        break;
    }
}

void MP4TextAtom::ReadStsdType() {
    ReadProperties(0, kStsdFixedFields);

    const uint64_t position = m_File.GetPosition();
    if (position == m_end) return;  // no name at all

    MP4StringProperty* pName = static_cast<MP4StringProperty*>(m_pProperties[kStsdName]);

    // A length byte that spans exactly the rest of the box marks a counted
    // (Pascal) name; it is held, and written back, NUL-terminated.
    uint8_t length = 0;
    m_File.PeekBytes(&length, 1);
    if (position + length + 1 == m_end) {
        pName->SetCountedFormat(true);
        try {
            ReadProperties(kStsdName, 1);
        } catch (Exception*) {
            pName->SetCountedFormat(false);
            throw;
        }
        pName->SetCountedFormat(false);
    } else {
        try {
            ReadProperties(kStsdName, 1);
        } catch (Exception* x) {
            // A name that runs up to the box's end and whose terminator is the
            // byte after the box.
            if (m_File.GetPosition() != m_end + 1) throw;
            delete x;
        }
    }

    // Whatever follows the name stays with the box.
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
