// 'colr', the colour information of a visual sample entry: MP4ColrAtom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The colour description kinds whose layouts the box knows.
const uint32_t kNclc = ATOMID("nclc");  // QuickTime: primaries, transfer function, matrix
const uint32_t kNclx = ATOMID("nclx");  // ISO: the same and a full-range flag
const uint32_t kProf = ATOMID("prof");  // an ICC profile
const uint32_t kRicc = ATOMID("rICC");  // a restricted ICC profile

}  // namespace

MP4ColrAtom::MP4ColrAtom(MP4File& file) : MP4Atom(file, "colr") {
    // Four characters, no length byte and no terminator.
    MP4StringProperty* kind = new MP4StringProperty(*this, "colorParameterType");
    AddProperty(kind);
    kind->SetFixedLength(4);
    kind->SetValue("nclc");

    AddProperty(new MP4Integer16Property(*this, "primariesIndex"));
    AddProperty(new MP4Integer16Property(*this, "transferFunctionIndex"));
    AddProperty(new MP4Integer16Property(*this, "matrixIndex"));
}

MP4ColrAtom::~MP4ColrAtom() {}

void MP4ColrAtom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4StringProperty*>(m_pProperties[0])->SetValue("nclc");
    for (uint32_t i = 1; i <= 3; i++) static_cast<MP4Integer16Property*>(m_pProperties[i])->SetValue(1);
}

void MP4ColrAtom::Read() {
    // The kind first: it decides what follows.
    ReadProperties(0, 1);
    const char* kind = static_cast<MP4StringProperty*>(m_pProperties[0])->GetValue();
    const uint32_t id = kind ? ATOMID(kind) : 0;

    if (id == kNclx) {
        AddProperty(new MP4BitfieldProperty(*this, "fullRangeFlag", 1));
        MP4BitfieldProperty* reserved = new MP4BitfieldProperty(*this, "reserved", 7);
        reserved->SetReadOnly(true);
        AddProperty(reserved);
    }

    if (id != kNclc && id != kNclx) {
        // No index fields in this kind: they go, last first.
        for (uint32_t i = m_pProperties.Size() - 1; i >= 1; i--) {
            MP4Property* property = m_pProperties[i];
            m_pProperties.Delete(i);
            delete property;
        }
        if (id == kProf || id == kRicc) {
            const uint64_t position = m_File.GetPosition();
            const uint64_t size = position < m_end ? m_end - position : 0;
            if (size > UINT32_MAX)
                THROW_EXCEPTION(std::string("atom 'colr': ICC profile of ") + std::to_string(size) +
                                " bytes is too large");
            MP4BytesProperty* profile = new MP4BytesProperty(*this, "ICCProfile", 0);
            AddProperty(profile);
            profile->SetValueSize(static_cast<uint32_t>(size));
        }
    }

    ReadProperties(1);
    // Anything else (the parameters of a kind the box does not know, bytes
    // after the fields) is kept as the unread tail.
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
