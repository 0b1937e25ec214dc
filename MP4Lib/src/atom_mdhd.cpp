#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// The media language. Codes that the ISO 639-2 table does not hold (a
// QuickTime Macintosh language code such as 0 or 0x7FFF, a code outside the
// table) read as the undefined value and would be written as 0; the packed
// bits read are therefore kept and written back for as long as the value has
// not been changed.
class MdhdLanguageProperty : public MP4LanguageCodeProperty {
public:
    MdhdLanguageProperty(MP4Atom& parentAtom, const char* name)
        : MP4LanguageCodeProperty(parentAtom, name, bmff::ILC_UND) {}

    void Read(MP4File& file, uint32_t index = 0) override {
        uint8_t packed[2];
        file.PeekBytes(packed, sizeof(packed));
        MP4LanguageCodeProperty::Read(file, index);
        m_packedRead = static_cast<uint16_t>(packed[0] << 8 | packed[1]);
        m_valueRead = GetValue();
        m_wasRead = true;
    }

    void Write(MP4File& file, uint32_t index = 0) override {
        if (m_wasRead && GetValue() == m_valueRead)
            file.WriteUInt16(m_packedRead);
        else
            MP4LanguageCodeProperty::Write(file, index);
    }

private:
    bool m_wasRead = false;
    uint16_t m_packedRead = 0;
    bmff::LanguageCode m_valueRead = bmff::ILC_UNDEFINED;
};

}  // namespace

MP4MdhdAtom::MP4MdhdAtom(MP4File& file) : MP4Atom(file, "mdhd") {
    AddVersionAndFlags();
}

void MP4MdhdAtom::AddProperties(uint8_t version) {
    if (version == 1) {
        AddProperty(new MP4Integer64Property(*this, "creationTime"));
        AddProperty(new MP4Integer64Property(*this, "modificationTime"));
        AddProperty(new MP4Integer32Property(*this, "timeScale"));
        AddProperty(new MP4Integer64Property(*this, "duration"));
    } else {
        AddProperty(new MP4Integer32Property(*this, "creationTime"));
        AddProperty(new MP4Integer32Property(*this, "modificationTime"));
        AddProperty(new MP4Integer32Property(*this, "timeScale"));
        AddProperty(new MP4Integer32Property(*this, "duration"));
    }
    AddProperty(new MdhdLanguageProperty(*this, "language"));
    AddReserved(*this, "reserved", 2);
}

void MP4MdhdAtom::Generate() {
    const uint8_t version = m_File.Use64Bits(GetType()) ? 1 : 0;
    SetVersion(version);
    AddProperties(version);

    MP4Atom::Generate();

    const uint64_t now = MP4GetAbsTimestamp();
    static_cast<MP4IntegerProperty*>(m_pProperties[2])->SetValue(now);
    static_cast<MP4IntegerProperty*>(m_pProperties[3])->SetValue(now);
}

void MP4MdhdAtom::Read() {
    ReadProperties(0, 1);
    AddProperties(GetVersion());
    ReadProperties(1);
    Skip();
}

}  // namespace impl
}  // namespace mp4lib
