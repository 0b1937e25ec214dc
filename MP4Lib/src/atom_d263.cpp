// 'd263', the H.263 specific box: MP4D263Atom, declared in atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

MP4D263Atom::MP4D263Atom(MP4File& file) : MP4Atom(file, "d263") {
    AddProperty(new MP4Integer32Property(*this, "vendor"));
    AddProperty(new MP4Integer8Property(*this, "decoderVersion"));
    AddProperty(new MP4Integer8Property(*this, "h263Level"));
    AddProperty(new MP4Integer8Property(*this, "h263Profile"));

    ExpectChildAtom("bitr", false, true);
}

MP4D263Atom::~MP4D263Atom() {}

void MP4D263Atom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer32Property*>(m_pProperties[0])->SetValue(ATOMID("zavo"));
    static_cast<MP4Integer8Property*>(m_pProperties[1])->SetValue(1);
}

void MP4D263Atom::Write() {
    MP4Atom* bitr = FindAtom("d263.bitr");
    if (bitr) {
        MP4Property* avg = nullptr;
        MP4Property* max = nullptr;
        bitr->FindProperty("bitr.avgBitrate", &avg);
        ASSERT(avg);
        bitr->FindProperty("bitr.maxBitrate", &max);
        ASSERT(max);
        // Both fields are integers in every 'bitr' the factory makes; a raw
        // box of that type holds no such fields and is never found here.
        if (avg->GetType() <= Integer64Property && max->GetType() <= Integer64Property &&
            static_cast<MP4IntegerProperty*>(avg)->GetValue() == 0 &&
            static_cast<MP4IntegerProperty*>(max)->GetValue() == 0) {
            DeleteChildAtom(bitr);
            delete bitr;
        }
    }

    MP4Atom::Write();
}

}  // namespace impl
}  // namespace mp4lib
