// 'ftyp', the file type box: MP4FtypAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4FtypAtom::MP4FtypAtom(MP4File& file)
    : MP4Atom(file, "ftyp"), majorBrand(*new MP4StringProperty(*this, "majorBrand")),
      minorVersion(*new MP4Integer32Property(*this, "minorVersion")),
      compatibleBrands(*new MP4StringProperty(*this, "compatibleBrands", false, false, true)) {
    majorBrand.SetFixedLength(4);
    compatibleBrands.SetFixedLength(4);
    AddProperty(&majorBrand);
    AddProperty(&minorVersion);
    AddProperty(&compatibleBrands);
}

void MP4FtypAtom::Generate() {
    MP4Atom::Generate();

    majorBrand.SetValue("mp42");
    minorVersion.SetValue(0);
    compatibleBrands.SetCount(2);
    compatibleBrands.SetValue("mp42", 0);
    compatibleBrands.SetValue("isom", 1);
}

void MP4FtypAtom::Read() {
    // Whole 4-byte brands after the major brand and the minor version. A
    // payload too short for those two has no brands; reading it then fails
    // at the field that does not fit.
    const uint64_t payload = GetSize();
    const uint64_t brands = payload >= 8 ? (payload - 8) / 4 : 0;
    compatibleBrands.SetCount(static_cast<uint32_t>(std::min<uint64_t>(brands, UINT32_MAX)));

    MP4Atom::Read();
}

}  // namespace impl
}  // namespace mp4lib
