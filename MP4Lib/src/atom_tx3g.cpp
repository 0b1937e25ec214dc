// 'tx3g', the 3GPP timed-text sample entry: MP4Tx3gAtom, declared in atoms_items.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4Tx3gAtom::MP4Tx3gAtom(MP4File& file) : MP4Atom(file, "tx3g") {
    // The sample-entry opening, its six reserved bytes split in two.
    AddReserved(*this, "reserved1", 4);
    AddReserved(*this, "reserved2", 2);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));

    AddProperty(new MP4Integer32Property(*this, "displayFlags"));
    AddProperty(new MP4Integer8Property(*this, "horizontalJustification"));
    AddProperty(new MP4Integer8Property(*this, "verticalJustification"));

    AddProperty(new MP4Integer8Property(*this, "bgColorRed"));
    AddProperty(new MP4Integer8Property(*this, "bgColorGreen"));
    AddProperty(new MP4Integer8Property(*this, "bgColorBlue"));
    AddProperty(new MP4Integer8Property(*this, "bgColorAlpha"));

    AddProperty(new MP4Integer16Property(*this, "defTextBoxTop"));
    AddProperty(new MP4Integer16Property(*this, "defTextBoxLeft"));
    AddProperty(new MP4Integer16Property(*this, "defTextBoxBottom"));
    AddProperty(new MP4Integer16Property(*this, "defTextBoxRight"));

    // The default style record.
    AddProperty(new MP4Integer16Property(*this, "startChar"));
    AddProperty(new MP4Integer16Property(*this, "endChar"));
    AddProperty(new MP4Integer16Property(*this, "fontID"));
    AddProperty(new MP4Integer8Property(*this, "fontFace"));
    AddProperty(new MP4Integer8Property(*this, "fontSize"));
    AddProperty(new MP4Integer8Property(*this, "fontColorRed"));
    AddProperty(new MP4Integer8Property(*this, "fontColorGreen"));
    AddProperty(new MP4Integer8Property(*this, "fontColorBlue"));
    AddProperty(new MP4Integer8Property(*this, "fontColorAlpha"));

    // Any number, none included: the subtitle-track code adds the one it needs.
    ExpectChildAtom("ftab", false, false);
}

MP4Tx3gAtom::~MP4Tx3gAtom() {}

void MP4Tx3gAtom::Generate() {
    MP4Atom::Generate();
    static_cast<MP4Integer16Property*>(m_pProperties[2])->SetValue(1);
}

}  // namespace impl
}  // namespace mp4lib
