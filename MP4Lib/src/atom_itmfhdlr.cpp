// 'hdlr' inside 'meta', the metadata handler: MP4ItmfHdlrAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {
// Version and flags, reserved1, the handler type and reserved2.
constexpr uint64_t kHandlerFixedBytes = 4 + 4 + 4 + 12;
}  // namespace

MP4ItmfHdlrAtom::MP4ItmfHdlrAtom(MP4File& file)
    : MP4FullAtom(file, "hdlr"), reserved1(*new MP4Integer32Property(*this, "reserved1")),
      handlerType(*new MP4BytesProperty(*this, "handlerType", 4)),
      reserved2(*new MP4BytesProperty(*this, "reserved2", 12)), name(*new MP4BytesProperty(*this, "name", 1)) {
    AddProperty(&reserved1);
    AddProperty(&handlerType);
    AddProperty(&reserved2);
    AddProperty(&name);

    static const uint8_t mdir[4] = {'m', 'd', 'i', 'r'};
    handlerType.SetValue(mdir, sizeof(mdir));
}

MP4ItmfHdlrAtom::~MP4ItmfHdlrAtom() {}

void MP4ItmfHdlrAtom::Read() {
    SizeTrailingBytes(*this, name, kHandlerFixedBytes);
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
