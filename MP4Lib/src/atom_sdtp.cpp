// 'sdtp', the sample dependency flags: MP4SdtpAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4SdtpAtom::MP4SdtpAtom(MP4File& file) : MP4FullAtom(file, "sdtp"), data(*new MP4BytesProperty(*this, "data")) {
    AddProperty(&data);
}

void MP4SdtpAtom::Read() {
    // One byte per sample after version and flags. A payload too short for
    // those two gets no data, and reading then fails at the field that does
    // not fit. A payload beyond 32 bits keeps the rest as its unread tail.
    const uint64_t payload = GetSize();
    const uint64_t bytes = payload >= 4 ? payload - 4 : 0;
    data.SetValueSize(static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
