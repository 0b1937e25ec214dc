// The audio sample entries 'mp4a', 'twos', 'sowt', 'alac' and kin: MP4SoundAtom, declared in atoms_codecs.h.
#include "impl.h"
#include "sampleentries.h"

namespace mp4lib {
namespace impl {

namespace {

// Property indexes of the fixed part.
enum {
    kSoundReserved1 = 0,
    kSoundDataReferenceIndex = sampleentries::kDataReferenceIndex,
    kSoundVersion = 2,
    kSoundReserved2 = 3,
    kChannels = 4,
    kSampleSize = 5,
    kCompressionId = 6,
    kPacketSize = 7,
    kTimeScale = 8,
    kFixedFields = 9,
};

}  // namespace

MP4SoundAtom::MP4SoundAtom(MP4File& file, const char* type) : MP4Atom(file, type) {
    AddReserved(*this, "reserved1", 6);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));
    AddProperty(new MP4Integer16Property(*this, "soundVersion"));
    AddReserved(*this, "reserved2", 6);
    AddProperty(new MP4Integer16Property(*this, "channels"));
    AddProperty(new MP4Integer16Property(*this, "sampleSize"));
    AddProperty(new MP4Integer16Property(*this, "compressionId"));
    AddProperty(new MP4Integer16Property(*this, "packetSize"));
    // The 16.16 sample rate, held as a plain integer (rate × 65536).
    AddProperty(new MP4Integer32Property(*this, "timeScale"));

    const uint32_t id = ATOMID(type);
    if (id == ATOMID("mp4a")) {
        ExpectChildAtom("esds", true, true);
        ExpectChildAtom("wave", false, true);
    } else if (id == ATOMID("alac")) {
        ExpectChildAtom("alac", false, false);
    }
}

MP4SoundAtom::~MP4SoundAtom() {}

void MP4SoundAtom::AddProperties(uint8_t version) {
    if (version != 0) {
        AddProperty(new MP4Integer32Property(*this, "samplesPerPacket"));
        AddProperty(new MP4Integer32Property(*this, "bytesPerPacket"));
        AddProperty(new MP4Integer32Property(*this, "bytesPerFrame"));
        AddProperty(new MP4Integer32Property(*this, "bytesPerSample"));
    }
    if (version == 2) AddReserved(*this, "reserved4", 20);
}

void MP4SoundAtom::Generate() {
    MP4Atom::Generate();

    static_cast<MP4Integer16Property*>(m_pProperties[kSoundDataReferenceIndex])->SetValue(1);
    static_cast<MP4Integer16Property*>(m_pProperties[kSoundVersion])->SetValue(0);

    static const uint8_t zeros[6] = {};
    MP4BytesProperty* reserved2 = static_cast<MP4BytesProperty*>(m_pProperties[kSoundReserved2]);
    {
        ReadOnlyLift lift(*reserved2);
        reserved2->SetValue(zeros, sizeof(zeros));
    }

    static_cast<MP4Integer16Property*>(m_pProperties[kChannels])->SetValue(2);
    static_cast<MP4Integer16Property*>(m_pProperties[kSampleSize])->SetValue(16);
    static_cast<MP4Integer16Property*>(m_pProperties[kCompressionId])->SetValue(0);
}

void MP4SoundAtom::Read() {
    MP4Atom* parent = GetParentAtom();
    const bool inSampleDescription = parent && ATOMID(parent->GetType()) == ATOMID("stsd");

    if (inSampleDescription) {
        ReadProperties(0, kSoundReserved2);
        const uint64_t version = static_cast<MP4Integer16Property*>(m_pProperties[kSoundVersion])->GetValue();
        AddProperties(static_cast<uint8_t>(version & 0xFF));
        ReadProperties(kSoundReserved2);
    } else {
        // A sound entry nested in another box (the 'mp4a' that QuickTime
        // writers put in 'wave') has none of the fields.
        while (m_pProperties.Size() > 0) {
            const uint32_t last = m_pProperties.Size() - 1;
            MP4Property* property = m_pProperties[last];
            m_pProperties.Delete(last);
            delete property;
        }
    }

    // Child boxes follow the fields. In a sample description they are read
    // whatever the type ('chan' after a 'twos' entry, 'wave' after an 'alac'
    // one), so that all of them are written back. A remainder too short to be
    // a box is left to the unread tail (the 'mp4a' in 'wave' holds 4 zero bytes).
    const uint64_t position = m_File.GetPosition();
    const bool roomForBox = position < m_end && m_end - position >= 8;
    if (roomForBox && (inSampleDescription || m_pChildAtomInfos.Size() > 0)) ReadChildAtoms();

    Skip();
}

}  // namespace impl
}  // namespace mp4lib
