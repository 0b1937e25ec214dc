#include "impl.h"

namespace mp4lib {
namespace impl {

MP4SdpAtom::MP4SdpAtom(MP4File& file) : MP4Atom(file, "sdp ") {
    AddProperty(new MP4StringProperty(*this, "sdpText"));
}

MP4SdpAtom::~MP4SdpAtom() {}

void MP4SdpAtom::Read() {
    // The whole payload is the text, without a terminator; it ends at its
    // first zero byte.
    const uint64_t position = m_File.GetPosition();
    const uint64_t size = position < m_end ? m_end - position : 0;
    if (size >= UINT32_MAX)
        THROW_EXCEPTION(std::string("atom '") + m_type + "' SDP text of " + std::to_string(size) +
                        " bytes is too large");
    char* text = static_cast<char*>(MP4Calloc(size + 1));
    try {
        m_File.ReadBytes(reinterpret_cast<uint8_t*>(text), static_cast<uint32_t>(size));
        static_cast<MP4StringProperty*>(m_pProperties[0])->SetValue(text);
    } catch (Exception*) {
        MP4Free(text);
        throw;
    }
    MP4Free(text);
}

void MP4SdpAtom::Write() {
    MP4StringProperty* sdpText = static_cast<MP4StringProperty*>(m_pProperties[0]);
    const char* text = sdpText->GetValue();
    sdpText->SetFixedLength(text ? static_cast<uint32_t>(std::strlen(text)) : 0);
    try {
        MP4Atom::Write();
    } catch (Exception*) {
        sdpText->SetFixedLength(0);
        throw;
    }
    sdpText->SetFixedLength(0);
}

}  // namespace impl
}  // namespace mp4lib
