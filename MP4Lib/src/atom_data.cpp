// 'data', one typed value of an iTunes item: MP4DataAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {
// The type word (reserved 16 bits, type set identifier, basic type) and the locale.
constexpr uint64_t kDataFixedBytes = 8;
}  // namespace

MP4DataAtom::MP4DataAtom(MP4File& file)
    : MP4Atom(file, "data"), typeReserved(*new MP4Integer16Property(*this, "typeReserved")),
      typeSetIdentifier(*new MP4Integer8Property(*this, "typeSetIdentifier")),
      typeCode(*new MP4BasicTypeProperty(*this, "typeCode", itmf::BT_UNDEFINED)),
      locale(*new MP4Integer32Property(*this, "locale")), metadata(*new MP4BytesProperty(*this, "metadata")) {
    AddProperty(&typeReserved);
    AddProperty(&typeSetIdentifier);
    AddProperty(&typeCode);
    AddProperty(&locale);
    AddProperty(&metadata);
}

MP4DataAtom::~MP4DataAtom() {}

void MP4DataAtom::Read() {
    SizeTrailingBytes(*this, metadata, kDataFixedBytes);
    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
