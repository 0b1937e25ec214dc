// 'ftab', the font table of a 'tx3g' entry: MP4FtabAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4FtabAtom::MP4FtabAtom(MP4File& file) : MP4Atom(file, "ftab") {
    MP4Integer16Property* pCount = new MP4Integer16Property(*this, "entryCount");
    AddProperty(pCount);

    MP4TableProperty* pTable = new MP4TableProperty(*this, "fontEntries", pCount);
    AddProperty(pTable);
    pTable->AddProperty(new MP4Integer16Property(*this, "fontID"));
    pTable->AddProperty(new MP4StringProperty(*this, "name", true));
}

MP4FtabAtom::~MP4FtabAtom() {}

}  // namespace impl
}  // namespace mp4lib
