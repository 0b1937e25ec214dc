// 'stz2', the compact sample sizes: MP4Stz2Atom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4Stz2Atom::MP4Stz2Atom(MP4File& file) : MP4Atom(file, "stz2") {
    AddVersionAndFlags();
    AddReserved(*this, "reserved", 3);
    AddProperty(new MP4Integer8Property(*this, "fieldSize"));
    AddProperty(new MP4Integer32Property(*this, "sampleCount"));
}

void MP4Stz2Atom::Read() {
    ReadProperties(0, 4);

    const uint8_t fieldSize = static_cast<MP4Integer8Property*>(m_pProperties[3])->GetValue();
    MP4Integer32Property* sampleCount = static_cast<MP4Integer32Property*>(m_pProperties[4]);

    // With 4-bit fields a row is a byte of two sizes: (count + 1) / 2 rows,
    // computed in 64 bits so that the largest count does not wrap to 0.
    MP4TableProperty* table = fieldSize == 4 ? new MP4HalfSizeTableProperty(*this, "entries", sampleCount)
                                             : new MP4TableProperty(*this, "entries", sampleCount);
    AddProperty(table);
    // 16 bits for 16-bit fields; one byte for 4, 8 and any value the format
    // does not allow.
    if (fieldSize == 16)
        table->AddProperty(new MP4Integer16Property(*this, "entrySize"));
    else
        table->AddProperty(new MP4Integer8Property(*this, "entrySize"));

    ReadProperties(4);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
