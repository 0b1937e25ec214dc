// 'mdhd', the media header: MP4MdhdAtom, declared in atoms_headers.h.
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

MP4MdhdAtom::MP4MdhdAtom(MP4File& file) : MP4VersionedHeaderAtom(file, "mdhd") {}

void MP4MdhdAtom::AddProperties(uint8_t version) {
    AddTimeProperty(version, "creationTime");
    AddTimeProperty(version, "modificationTime");
    AddProperty(new MP4Integer32Property(*this, "timeScale"));
    AddTimeProperty(version, "duration");
    AddProperty(new MdhdLanguageProperty(*this, "language"));
    AddReserved(*this, "reserved", 2);
}

}  // namespace impl
}  // namespace mp4lib
