// 'ohdr', the OMA DRM common headers: MP4OhdrAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Positions in m_pProperties, counted with version and flags at 0 and 1. They must follow the
// order of the AddProperty calls in the constructor; a field inserted there shifts them.
enum : uint32_t {
    kContentIdLength = 5,
    kRightsIssuerUrlLength = 6,
    kTextualHeadersLength = 7,
    kContentId = 8,
    kRightsIssuerUrl = 9,
    kTextualHeaders = 10,
};

}  // namespace

MP4OhdrAtom::MP4OhdrAtom(MP4File& file) : MP4Atom(file, "ohdr") {
    AddVersionAndFlags();
    AddProperty(new MP4Integer8Property(*this, "EncryptionMethod"));
    AddProperty(new MP4Integer8Property(*this, "EncryptionPadding"));
    AddProperty(new MP4Integer64Property(*this, "PlaintextLength"));
    AddProperty(new MP4Integer16Property(*this, "ContentIDLength"));
    AddProperty(new MP4Integer16Property(*this, "RightsIssuerURLLength"));
    AddProperty(new MP4Integer16Property(*this, "TextualHeadersLength"));
    AddProperty(new OhdrMP4StringProperty(*this, "ContentID"));
    AddProperty(new OhdrMP4StringProperty(*this, "RightsIssuerURL"));
    AddProperty(new MP4BytesProperty(*this, "TextualHeaders"));
}

MP4OhdrAtom::~MP4OhdrAtom() = default;

void MP4OhdrAtom::Read() {
    // The first eight fields, 0 to 7, have fixed widths and include the three lengths. They are
    // read first because the fields behind them carry no size of their own.
    ReadProperties(0, kContentId);
    auto length = [&](uint32_t index) {
        return static_cast<uint32_t>(static_cast<MP4Integer16Property*>(m_pProperties[index])->GetValue());
    };
    // With lengths 20, 30 and 0, "ContentID" takes 20 bytes, "RightsIssuerURL" the next 30 and
    // "TextualHeaders" none.
    static_cast<OhdrMP4StringProperty*>(m_pProperties[kContentId])->SetFixedLength(length(kContentIdLength));
    static_cast<OhdrMP4StringProperty*>(m_pProperties[kRightsIssuerUrl])
        ->SetFixedLength(length(kRightsIssuerUrlLength));
    static_cast<MP4BytesProperty*>(m_pProperties[kTextualHeaders])->SetFixedSize(length(kTextualHeadersLength));
    ReadProperties(kContentId);
    // Whatever the box holds behind the textual headers is passed over, not parsed.
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
