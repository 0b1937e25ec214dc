// 'ac-3', the AC-3 audio sample entry: MP4Ac3Atom, declared in atoms_codecs.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4Ac3Atom::MP4Ac3Atom(MP4File& file) : MP4Atom(file, "ac-3") {
    AddReserved(*this, "reserved1", 6);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));  // 1
    AddReserved(*this, "reserved2", 8);
    AddProperty(new MP4Integer16Property(*this, "channelCount"));  // 3
    AddProperty(new MP4Integer16Property(*this, "sampleSize"));    // 4
    AddReserved(*this, "reserved3", 4);
    // The integer part of the 16.16 sample rate; its fraction is "reserved4".
    AddProperty(new MP4Integer16Property(*this, "samplingRate"));  // 6
    AddReserved(*this, "reserved4", 2);

    ExpectChildAtom("dac3", true, true);
}

MP4Ac3Atom::~MP4Ac3Atom() {}

void MP4Ac3Atom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[1])->SetValue(1);
    static_cast<MP4Integer16Property*>(m_pProperties[3])->SetValue(2);
    static_cast<MP4Integer16Property*>(m_pProperties[4])->SetValue(16);
}

}  // namespace impl
}  // namespace mp4lib
