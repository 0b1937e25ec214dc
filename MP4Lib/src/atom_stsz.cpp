// 'stsz', the sample sizes: MP4StszAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4StszAtom::MP4StszAtom(MP4File& file) : MP4Atom(file, "stsz") {
    AddVersionAndFlags();
    AddProperty(new MP4Integer32Property(*this, "sampleSize"));

    MP4Integer32Property* sampleCount = new MP4Integer32Property(*this, "sampleCount");
    AddProperty(sampleCount);

    MP4TableProperty* table = new MP4TableProperty(*this, "entries", sampleCount);
    AddProperty(table);
    table->AddProperty(new MP4Integer32Property(*this, "entrySize"));
}

namespace {

// The per-sample table is stored only when the samples have no common size.
void markTable(MP4Atom& atom) {
    const bool commonSize = static_cast<MP4Integer32Property*>(atom.GetProperty(2))->GetValue() != 0;
    atom.GetProperty(4)->SetImplicit(commonSize);
}

}  // namespace

void MP4StszAtom::Read() {
    ReadProperties(0, 4);
    markTable(*this);
    ReadProperties(4);
    Skip();
}

void MP4StszAtom::Write() {
    markTable(*this);
    MP4Atom::Write();
}

}  // namespace impl
}  // namespace mp4lib
