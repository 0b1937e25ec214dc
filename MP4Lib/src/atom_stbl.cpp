// 'stbl', the sample table container: MP4StblAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4StblAtom::MP4StblAtom(MP4File& file) : MP4Atom(file, "stbl") {
    ExpectChildAtom("stsd", true, true);
    ExpectChildAtom("stts", true, true);
    ExpectChildAtom("ctts", false, true);
    // Mandatory although 'stz2' may stand in its place; such a table is read
    // with a warning about the missing 'stsz'.
    ExpectChildAtom("stsz", true, true);
    ExpectChildAtom("stz2", false, true);
    ExpectChildAtom("stsc", true, true);
    ExpectChildAtom("stco", false, true);
    ExpectChildAtom("co64", false, true);
    ExpectChildAtom("stss", false, true);
    ExpectChildAtom("stsh", false, true);
    ExpectChildAtom("stdp", false, true);
    ExpectChildAtom("sdtp", false, true);
}

void MP4StblAtom::Generate() {
    // 'stsd', 'stts', 'stsz', 'stsc'.
    MP4Atom::Generate();

    // The chunk offsets, 64-bit when the file's media data may pass 4 GiB.
    MP4Atom* chunkOffsets = CreateAtom(m_File, this, m_File.Use64Bits(GetType()) ? "co64" : "stco");
    AddChildAtom(chunkOffsets);
    chunkOffsets->Generate();
}

}  // namespace impl
}  // namespace mp4lib
