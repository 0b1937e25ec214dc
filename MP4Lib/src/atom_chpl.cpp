// 'chpl', the Nero chapter list: MP4ChplAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4ChplAtom::MP4ChplAtom(MP4File& file) : MP4Atom(file, "chpl") {
    AddVersionAndFlags();
    AddReserved(*this, "reserved", 1);

    // 32 bits whatever the version.
    MP4Integer32Property* pCount = new MP4Integer32Property(*this, "chaptercount");
    AddProperty(pCount);

    MP4TableProperty* pTable = new MP4TableProperty(*this, "chapters", pCount);
    AddProperty(pTable);
    // In units of 100 ns.
    pTable->AddProperty(new MP4Integer64Property(*this, "starttime"));
    // A length byte and the bytes, no terminator.
    pTable->AddProperty(new MP4StringProperty(*this, "title", true));
}

MP4ChplAtom::~MP4ChplAtom() {}

void MP4ChplAtom::Generate() {
    MP4Atom::Generate();
    SetVersion(1);
}

}  // namespace impl
}  // namespace mp4lib
