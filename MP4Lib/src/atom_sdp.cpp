// 'sdp ', a hint track's SDP text: MP4SdpAtom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4SdpAtom::MP4SdpAtom(MP4File& file) : MP4Atom(file, "sdp ") { AddProperty(new MP4StringProperty(*this, "sdpText")); }

MP4SdpAtom::~MP4SdpAtom() {}

void MP4SdpAtom::Read() { ReadTextToEnd(*static_cast<MP4StringProperty*>(m_pProperties[0])); }

void MP4SdpAtom::Write() { WriteWithUnterminatedText(*static_cast<MP4StringProperty*>(m_pProperties[0])); }

}  // namespace impl
}  // namespace mp4lib
