// Helpers shared by the metadata, text and user-data boxes.
#include "impl.h"

namespace mp4lib {
namespace impl {

void SizeTrailingBytes(MP4Atom& atom, MP4BytesProperty& property, uint64_t fixedBytes) {
    const uint64_t payload = atom.GetSize();
    const uint64_t size = payload > fixedBytes ? payload - fixedBytes : 0;
    if (size > UINT32_MAX) {
        THROW_EXCEPTION(std::string("atom '") + atom.GetType() + "' is too large; property: " + property.GetName() +
                        " of " + std::to_string(size) + " bytes");
    }
    property.SetValueSize(static_cast<uint32_t>(size), 0);
}

}  // namespace impl
}  // namespace mp4lib
