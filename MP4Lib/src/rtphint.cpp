// The records of an RTP hint sample (see rtphint.h).
#include "rtphint.h"

#include <cerrno>
#include <string>

#include "impl.h"
#include "rtphinttrack.h"

namespace mp4lib {
namespace impl {

namespace {

// Field positions of a packet entry.
enum PacketField : uint32_t {
    // These count the properties in the order the MP4RtpPacket constructor adds them, not bytes.
    // The gaps are the reserved fields and repeatFlag, so a property inserted there shifts every
    // later position. kTimestampOffset exists only after AddExtraProperties has run.
    kXmitTime = 0,
    kPbit = 2,
    kXbit = 3,
    kMbit = 5,
    kPayloadType = 6,
    kSequenceNumber = 7,
    kExtraFlag = 9,
    kBFrameFlag = 10,
    kEntryCount = 12,
    kTimestampOffset = 16,
};

// The size of a packet header without extra fields or data entries, which makes it the least a
// packet can take up in a sample.
constexpr uint32_t kPacketEntrySize = 12;
constexpr uint32_t kDataEntrySize = 16;
// No terminating zero, so it has to be compared and copied as exactly four bytes.
constexpr uint8_t kRtpoType[4] = {'r', 't', 'p', 'o'};

[[noreturn]] void throwIndex(size_t index, size_t count) {
    THROW_PLATFORM_EXCEPTION("illegal array index: " + std::to_string(index) + " of " + std::to_string(count), ERANGE);
}

}  // namespace

// ---- Data entries --------------------------------------------------------------------------------

MP4RtpData::MP4RtpData(MP4RtpPacket& packet) : m_packet(packet) {
    // The type is position 0 in every entry. Subclass constructors fill it in and append their own
    // fields, so those start at position 1.
    AddProperty(new MP4Integer8Property(TrakAtom(), "type"));
}

MP4Atom& MP4RtpData::TrakAtom() { return m_packet.GetHint().GetTrack().GetTrakAtom(); }

// Neither the range nor the property's class is checked; the position must be that of an integer
// property.
MP4IntegerProperty* MP4RtpData::IntegerAt(uint32_t position) {
    return static_cast<MP4IntegerProperty*>(m_pProperties[position].get());
}

MP4RtpDataType MP4RtpData::GetKind() { return static_cast<MP4RtpDataType>(IntegerAt(0)->GetValue()); }

// By default an entry has nothing to store outside its own 16 bytes; sample data overrides this.
void MP4RtpData::WriteEmbeddedData(MP4File&, uint64_t) {}

// Turns an entry's reference index into a track: kRtpHintTrackRef is the hint track itself, 0 its
// reference track, and other values count from one into the track's hint reference list. With
// three ids, index 3 reads element 2, and index 4 throws.
MP4Track* MP4RtpData::FindTrackFromRefIndex(uint8_t refIndex) {
    MP4RtpHintTrack& hintTrack = m_packet.GetHint().GetTrack();
    if (refIndex == kRtpHintTrackRef) return &hintTrack;
    if (refIndex == 0) return hintTrack.GetRefTrack();
    MP4Property* pTrackIdProperty = nullptr;
    uint32_t index = 0;
    hintTrack.GetTrakAtom().FindProperty("trak.tref.hint.entries.trackId", &pTrackIdProperty, &index);
    MP4IntegerProperty* ids = integerOrNull(pTrackIdProperty);
    ASSERT(ids);
    if (uint32_t(refIndex) > ids->GetCount()) throwIndex(refIndex - 1u, ids->GetCount());
    return hintTrack.GetFile().GetTrack(static_cast<uint32_t>(ids->GetValue(refIndex - 1u)));
}

// The type byte comes straight from the sample when a packet is read, so an unknown value throws
// here before any entry is made.
std::unique_ptr<MP4RtpData> MP4RtpData::Create(MP4RtpPacket& packet, uint8_t type) {
    switch (type) {
    case uint8_t(MP4RtpDataType::Null): return std::make_unique<MP4RtpNullData>(packet);
    case uint8_t(MP4RtpDataType::Immediate): return std::make_unique<MP4RtpImmediateData>(packet);
    case uint8_t(MP4RtpDataType::Sample): return std::make_unique<MP4RtpSampleData>(packet);
    case uint8_t(MP4RtpDataType::SampleDescription): return std::make_unique<MP4RtpSampleDescriptionData>(packet);
    default: THROW_EXCEPTION("unknown packet data entry type");
    }
}

MP4RtpNullData::MP4RtpNullData(MP4RtpPacket& packet) : MP4RtpData(packet) {
    IntegerAt(0)->SetValue(uint8_t(MP4RtpDataType::Null));
    // One type byte and 15 bytes of padding fill the 16 that every data entry takes.
    AddProperty(new MP4BytesProperty(TrakAtom(), "pad", 15));
    static_cast<MP4BytesProperty*>(m_pProperties[1].get())->SetFixedSize(15);
}

MP4RtpImmediateData::MP4RtpImmediateData(MP4RtpPacket& packet) : MP4RtpData(packet) {
    IntegerAt(0)->SetValue(uint8_t(MP4RtpDataType::Immediate));
    AddProperty(new MP4Integer8Property(TrakAtom(), "count"));
    // Type, count and 14 data bytes make 16; the fixed size keeps the entry that long even when
    // count is smaller.
    AddProperty(new MP4BytesProperty(TrakAtom(), "data", kRtpImmediateDataMax));
    static_cast<MP4BytesProperty*>(m_pProperties[2].get())->SetFixedSize(kRtpImmediateDataMax);
}

void MP4RtpImmediateData::Set(const uint8_t* pBytes, uint8_t count) {
    if (count > kRtpImmediateDataMax) THROW_EXCEPTION("data size is larger than 14 bytes");
    IntegerAt(1)->SetValue(count);
    static_cast<MP4BytesProperty*>(m_pProperties[2].get())->SetValue(pBytes, count);
}

void MP4RtpImmediateData::Read(MP4File& file) {
    MP4RtpData::Read(file);
    // The entry holds 14 data bytes; a larger count would copy past them.
    if (IntegerAt(1)->GetValue() > kRtpImmediateDataMax) THROW_EXCEPTION("immediate data count larger than 14 bytes");
}

uint16_t MP4RtpImmediateData::GetDataSize() { return static_cast<uint16_t>(IntegerAt(1)->GetValue()); }

void MP4RtpImmediateData::GetData(uint8_t* pDest) {
    // The stored value is copied to a local buffer first, so pDest needs room only for count
    // bytes: with count 5, just five are written.
    uint8_t bytes[kRtpImmediateDataMax] = {};
    static_cast<MP4BytesProperty*>(m_pProperties[2].get())->CopyValue(bytes);
    memcpy(pDest, bytes, GetDataSize());
}

// Sample data: 1 trackRefIndex, 2 length, 3 sampleNumber, 4 sampleOffset,
// 5 bytesPerBlock, 6 samplesPerBlock.
MP4RtpSampleData::MP4RtpSampleData(MP4RtpPacket& packet) : MP4RtpData(packet) {
    // The fields add up to 1 + 1 + 2 + 4 + 4 + 2 + 2 = 16 bytes. Methods below reach them by
    // position, so their order must not change.
    IntegerAt(0)->SetValue(uint8_t(MP4RtpDataType::Sample));
    AddProperty(new MP4Integer8Property(TrakAtom(), "trackRefIndex"));
    AddProperty(new MP4Integer16Property(TrakAtom(), "length"));
    AddProperty(new MP4Integer32Property(TrakAtom(), "sampleNumber"));
    AddProperty(new MP4Integer32Property(TrakAtom(), "sampleOffset"));
    AddProperty(new MP4Integer16Property(TrakAtom(), "bytesPerBlock"));
    AddProperty(new MP4Integer16Property(TrakAtom(), "samplesPerBlock"));
    IntegerAt(5)->SetValue(1);
    IntegerAt(6)->SetValue(1);
}

// The buffer given to SetEmbeddedImmediate belongs to this entry until it is replaced or the entry
// dies.
MP4RtpSampleData::~MP4RtpSampleData() { MP4Free(m_pRefData); }

// Index 0 points at the hint track's reference track, so the bytes stay there and
// WriteEmbeddedData skips the entry.
void MP4RtpSampleData::SetReferenceSample(uint32_t sampleNumber, uint32_t sampleOffset, uint16_t length) {
    IntegerAt(1)->SetValue(0);
    IntegerAt(2)->SetValue(length);
    IntegerAt(3)->SetValue(sampleNumber);
    IntegerAt(4)->SetValue(sampleOffset);
}

// Takes ownership of pBytes, which must come from an allocator that MP4Free matches and must not
// be the buffer already held. The offset of 0 is a placeholder until WriteEmbeddedData knows where
// the bytes land.
void MP4RtpSampleData::SetEmbeddedImmediate(uint32_t sampleNumber, uint8_t* pBytes, uint16_t length) {
    IntegerAt(1)->SetValue(kRtpHintTrackRef);
    IntegerAt(2)->SetValue(length);
    IntegerAt(3)->SetValue(sampleNumber);
    IntegerAt(4)->SetValue(0);
    MP4Free(m_pRefData);
    m_pRefData = pBytes;
    m_pRefTrack = nullptr;
}

// Records where to copy from; the sample is not read until the hint is written. refTrack is not
// owned and must live until then. Clearing m_pRefData matters, because WriteEmbeddedData prefers
// that buffer over the track.
void MP4RtpSampleData::SetEmbeddedSample(uint32_t sampleNumber, MP4Track* refTrack, uint32_t refSampleId,
                                         uint32_t sampleOffset, uint16_t length) {
    IntegerAt(1)->SetValue(kRtpHintTrackRef);
    IntegerAt(2)->SetValue(length);
    IntegerAt(3)->SetValue(sampleNumber);
    IntegerAt(4)->SetValue(0);
    MP4Free(m_pRefData);
    m_pRefData = nullptr;
    m_pRefTrack = refTrack;
    m_refSampleId = refSampleId;
    m_refSampleOffset = sampleOffset;
}

uint8_t MP4RtpSampleData::GetTrackRefIndex() { return static_cast<uint8_t>(IntegerAt(1)->GetValue()); }

uint16_t MP4RtpSampleData::GetDataSize() { return static_cast<uint16_t>(IntegerAt(2)->GetValue()); }

// For embedded bytes the track found is the hint track itself, and sampleNumber is the hint sample
// that holds them.
void MP4RtpSampleData::GetData(uint8_t* pDest) {
    MP4Track* track = FindTrackFromRefIndex(GetTrackRefIndex());
    ASSERT(track);
    // The track checks the range against the sample it reads.
    track->ReadSampleFragment(static_cast<uint32_t>(IntegerAt(3)->GetValue()),
                              static_cast<uint32_t>(IntegerAt(4)->GetValue()), GetDataSize(), pDest);
}

void MP4RtpSampleData::WriteEmbeddedData(MP4File& file, uint64_t startPos) {
    if (GetTrackRefIndex() != kRtpHintTrackRef) return;
    // Offsets count from the start of the hint sample: with the hint at 100 and the file at 160,
    // the entry stores 60.
    const uint64_t offset = file.GetPosition() - startPos;
    ASSERT(offset <= 0xFFFFFFFF);
    IntegerAt(4)->SetValue(offset);
    if (m_pRefData) {
        file.WriteBytes(m_pRefData, GetDataSize());
        return;
    }
    if (!m_refSampleId) return;
    ASSERT(m_pRefTrack);
    // The whole sample is read (its buffer released however this ends), the
    // range checked against it.
    uint8_t* sample = nullptr;
    uint32_t sampleSize = 0;
    // Holds a reference to the pointer, not a copy, because ReadSample sets it only later.
    struct Release {
        uint8_t*& bytes;
        ~Release() { MP4Free(bytes); }
    } release{sample};
    {
        // The hint is being written into memory; the sample is in the file.
        MP4File::MemoryBufferPause pause(file);
        // The pause must end with this block, since WriteBytes below has to go to the memory
        // buffer again.
        m_pRefTrack->ReadSample(m_refSampleId, &sample, &sampleSize);
    }
    // Added in 64 bits: offset 4294967290 plus length 10 would wrap to 4 in 32 bits and pass the
    // test.
    if (uint64_t(m_refSampleOffset) + GetDataSize() > sampleSize)
        THROW_EXCEPTION("assert failure: (m_refSampleOffset + length <= sampleSize)");
    file.WriteBytes(sample + m_refSampleOffset, GetDataSize());
}

// Sample description data: 1 trackRefIndex, 2 length, 3 index, 4 offset, 5 reserved.
MP4RtpSampleDescriptionData::MP4RtpSampleDescriptionData(MP4RtpPacket& packet) : MP4RtpData(packet) {
    // The fields take 1 + 1 + 2 + 4 + 4 + 4 = 16 bytes, with the reserved word as filler.
    IntegerAt(0)->SetValue(uint8_t(MP4RtpDataType::SampleDescription));
    AddProperty(new MP4Integer8Property(TrakAtom(), "trackRefIndex"));
    AddProperty(new MP4Integer16Property(TrakAtom(), "length"));
    AddProperty(new MP4Integer32Property(TrakAtom(), "sampleDescriptionIndex"));
    AddProperty(new MP4Integer32Property(TrakAtom(), "sampleDescriptionOffset"));
    AddProperty(new MP4Integer32Property(TrakAtom(), "reserved"));
}

// The track reference index is not touched and keeps the value it had.
void MP4RtpSampleDescriptionData::Set(uint32_t sampleDescriptionIndex, uint32_t offset, uint16_t length) {
    IntegerAt(2)->SetValue(length);
    IntegerAt(3)->SetValue(sampleDescriptionIndex);
    IntegerAt(4)->SetValue(offset);
}

uint16_t MP4RtpSampleDescriptionData::GetDataSize() { return static_cast<uint16_t>(IntegerAt(2)->GetValue()); }

void MP4RtpSampleDescriptionData::GetData(uint8_t* pDest) {
    MP4Track* track = FindTrackFromRefIndex(static_cast<uint8_t>(IntegerAt(1)->GetValue()));
    ASSERT(track);
    char path[64];
    // The fixed text, at most ten digits, the bracket and the terminator need 39 bytes, so 64 is
    // enough.
    snprintf(path, sizeof path, "trak.mdia.minf.stbl.stsd.*[%u]", static_cast<unsigned>(IntegerAt(3)->GetValue()));
    MP4Atom* entry = track->GetTrakAtom().FindAtom(path);
    if (!entry) THROW_EXCEPTION("invalid sample description index");
    const uint64_t offset = IntegerAt(4)->GetValue();
    const uint16_t length = GetDataSize();
    // The offset counts from the start of the entry's atom. For an atom size of 100, offset 90
    // with length 10 passes and length 11 throws.
    if (offset + length > entry->GetSize()) THROW_EXCEPTION("offset and/or length are too large");
    MP4File& file = track->GetFile();
    // The description lies elsewhere in the file, so the position is put back for whoever was
    // reading.
    const uint64_t saved = file.GetPosition();
    file.SetPosition(entry->GetStart() + offset);
    file.ReadBytes(pDest, length);
    file.SetPosition(saved);
}

// ---- Packet ----------------------------------------------------------------------------------------

MP4RtpPacket::MP4RtpPacket(MP4RtpHint& hint) : m_hint(hint) {
    MP4Atom& trak = hint.GetTrack().GetTrakAtom();
    // The order is the layout in the sample: 32 bits of time, 8 and 8 bits of flags and payload
    // type, 16 of sequence number, 16 of flags and 16 of entry count, together 12 bytes.
    AddProperty(new MP4Integer32Property(trak, "relativeXmitTime"));
    AddProperty(new MP4BitfieldProperty(trak, "reserved1", 2));
    AddProperty(new MP4BitfieldProperty(trak, "Pbit", 1));
    AddProperty(new MP4BitfieldProperty(trak, "Xbit", 1));
    AddProperty(new MP4BitfieldProperty(trak, "reserved2", 4));
    AddProperty(new MP4BitfieldProperty(trak, "Mbit", 1));
    AddProperty(new MP4BitfieldProperty(trak, "payloadType", 7));
    AddProperty(new MP4Integer16Property(trak, "sequenceNumber"));
    AddProperty(new MP4BitfieldProperty(trak, "reserved3", 13));
    AddProperty(new MP4BitfieldProperty(trak, "extraFlag", 1));
    AddProperty(new MP4BitfieldProperty(trak, "bFrameFlag", 1));
    AddProperty(new MP4BitfieldProperty(trak, "repeatFlag", 1));
    AddProperty(new MP4Integer16Property(trak, "entryCount"));
}

MP4RtpPacket::~MP4RtpPacket() = default;

MP4IntegerProperty* MP4RtpPacket::IntegerAt(uint32_t position) {
    return static_cast<MP4IntegerProperty*>(m_pProperties[position].get());
}

void MP4RtpPacket::Set(uint8_t payloadNumber, uint16_t sequenceNumber, bool setMbit) {
    // The field has seven bits; 224 would be stored as 96.
    IntegerAt(kPayloadType)->SetValue(payloadNumber & 0x7F);
    IntegerAt(kSequenceNumber)->SetValue(sequenceNumber);
    IntegerAt(kMbit)->SetValue(setMbit ? 1 : 0);
}

uint8_t MP4RtpPacket::GetPayload() { return static_cast<uint8_t>(IntegerAt(kPayloadType)->GetValue() & 0x7F); }
bool MP4RtpPacket::GetMBit() { return IntegerAt(kMbit)->GetValue() != 0; }
bool MP4RtpPacket::GetPBit() { return IntegerAt(kPbit)->GetValue() != 0; }
bool MP4RtpPacket::GetXBit() { return IntegerAt(kXbit)->GetValue() != 0; }
uint16_t MP4RtpPacket::GetSequenceNumber() { return static_cast<uint16_t>(IntegerAt(kSequenceNumber)->GetValue()); }

// Going through uint32_t keeps a negative offset within the 32-bit field: -1 is stored as
// 4294967295, and GetTransmitOffset turns it back into -1.
void MP4RtpPacket::SetTransmitOffset(int32_t offset) { IntegerAt(kXmitTime)->SetValue(static_cast<uint32_t>(offset)); }
int32_t MP4RtpPacket::GetTransmitOffset() {
    return static_cast<int32_t>(static_cast<uint32_t>(IntegerAt(kXmitTime)->GetValue()));
}

void MP4RtpPacket::SetBFrame(bool isBFrame) { IntegerAt(kBFrameFlag)->SetValue(isBFrame ? 1 : 0); }
bool MP4RtpPacket::IsBFrame() { return IntegerAt(kBFrameFlag)->GetValue() != 0; }

bool MP4RtpPacket::HasExtraInformation() { return IntegerAt(kExtraFlag)->GetValue() != 0; }

// Appends positions 13 to 16. It must run at most once per packet, after the 13 header properties,
// or kTimestampOffset would no longer name the right one.
void MP4RtpPacket::AddExtraProperties() {
    MP4Atom& trak = m_hint.GetTrack().GetTrakAtom();
    AddProperty(new MP4Integer32Property(trak, "extraInformationLength"));
    AddProperty(new MP4Integer32Property(trak, "tlvLength"));
    AddProperty(new MP4BytesProperty(trak, "tlvType", 4));
    AddProperty(new MP4Integer32Property(trak, "timestampOffset"));
    // 16 covers this length field itself and the 12-byte entry after it; that 12 is length, type
    // and offset at four bytes each.
    IntegerAt(13)->SetValue(16);
    IntegerAt(14)->SetValue(12);
    auto* type = static_cast<MP4BytesProperty*>(m_pProperties[15].get());
    type->SetFixedSize(4);
    type->SetValue(kRtpoType, 4);
}

void MP4RtpPacket::SetTimestampOffset(uint32_t offset) {
    // A zero offset adds no extra fields, so the packet header stays at 12 bytes.
    if (offset == 0) return;
    // With the flag already set the extra properties exist, and a second call would append them
    // again.
    ASSERT(((MP4BitfieldProperty*)m_pProperties[9].get())->GetValue() == 0);
    IntegerAt(kExtraFlag)->SetValue(1);
    AddExtraProperties();
    IntegerAt(kTimestampOffset)->SetValue(offset);
}

uint32_t MP4RtpPacket::GetTimestampOffset() {
    return HasExtraInformation() ? static_cast<uint32_t>(IntegerAt(kTimestampOffset)->GetValue()) : 0;
}

void MP4RtpPacket::AddData(std::unique_ptr<MP4RtpData> pData) {
    // The packet owns the entry from here on; the stored count follows the vector, as Write puts
    // out both.
    m_data.push_back(std::move(pData));
    IntegerAt(kEntryCount)->SetValue(m_data.size());
}

MP4RtpData& MP4RtpPacket::GetEntry(uint16_t index) {
    if (index >= m_data.size()) throwIndex(index, m_data.size());
    return *m_data[index];
}

// The sum is the room the caller must provide for GetData.
uint64_t MP4RtpPacket::GetDataSize() {
    uint64_t size = 0;
    for (auto& data : m_data) size += data->GetDataSize();
    return size;
}

void MP4RtpPacket::GetData(uint8_t* pDest) {
    for (auto& data : m_data) {
        data->GetData(pDest);
        // Entries are joined without gaps: sizes 12 and 100 put the second one at byte 12.
        pDest += data->GetDataSize();
    }
}

void MP4RtpPacket::WriteEmbeddedData(MP4File& file, uint64_t startPos) {
    for (auto& data : m_data) data->WriteEmbeddedData(file, startPos);
}

void MP4RtpPacket::ReadExtra(MP4File& file) {
    // The properties are added first so that a timestamp offset has somewhere to go. Their lengths
    // stay 16 and 12 whatever is read below, matching the single entry that Write puts out.
    AddExtraProperties();
    const uint32_t extraLength = file.ReadUInt32();
    if (extraLength < 4) THROW_EXCEPTION("bad packet extra info length");
    // The length includes its own four bytes: 16 leaves 12, which one timestamp entry uses up.
    int64_t left = int64_t(extraLength) - 4;
    while (left > 0) {
        const uint32_t entryLength = file.ReadUInt32();
        uint8_t entryType[4];
        file.ReadBytes(entryType, 4);
        // An entry's length includes its own 8-byte head; a smaller value would wrap in the
        // subtraction below.
        if (entryLength < 8) THROW_EXCEPTION("bad packet extra info entry length");
        if (memcmp(entryType, kRtpoType, 4) == 0 && entryLength == 12) {
            IntegerAt(kTimestampOffset)->SetValue(file.ReadUInt32());
        } else {
            // SetPosition refuses a skip past the end of the sample.
            file.SetPosition(file.GetPosition() + (entryLength - 8));
        }
        left -= entryLength;
    }
    // An entry that claims more than remained has driven the count below zero: 4 left and a length
    // of 8 give -4.
    if (left < 0) THROW_EXCEPTION("invalid packet extra info length");
}

void MP4RtpPacket::Read(MP4File& file) {
    MP4Container::Read(file);  // the 12 header bytes; no extra fields yet
    // The extra fields lie between the header and the data entries, so they must be consumed
    // before the first entry is read.
    if (HasExtraInformation()) ReadExtra(file);
    const uint64_t entryCount = IntegerAt(kEntryCount)->GetValue();
    // Rejects a false count before anything is allocated; 100 entries need 1600 bytes.
    if (entryCount * kDataEntrySize > file.GetReadBytesLeft())
        THROW_EXCEPTION("packet entry count larger than the sample");
    for (uint64_t i = 0; i < entryCount; i++) {
        uint8_t type = 0;
        // Only peeked, because the entry's own Read consumes the type byte again as its first
        // property.
        file.PeekBytes(&type, 1);
        std::unique_ptr<MP4RtpData> data = MP4RtpData::Create(*this, type);
        MP4RtpData& entry = *data;
        m_data.push_back(std::move(data));
        entry.Read(file);
    }
}

void MP4RtpPacket::Write(MP4File& file) {
    MP4Container::Write(file);
    // Entries go right behind the header. Embedded bytes are not written here but by
    // WriteEmbeddedData, after all packets of the hint.
    for (auto& data : m_data) data->Write(file);
}

void MP4RtpPacket::Dump(uint8_t indent, bool dumpImplicits) {
    MP4Container::Dump(indent, dumpImplicits);
    const char* name = m_hint.GetTrack().GetFile().GetFilename();
    for (size_t i = 0; i < m_data.size(); i++) {
        log.dump(indent, MP4_LOG_VERBOSE1, "\"%s\": RtpData: %u", name, static_cast<unsigned>(i));
        m_data[i]->Dump(indent + 1, dumpImplicits);
    }
}

// ---- Hint ------------------------------------------------------------------------------------------

MP4RtpHint::MP4RtpHint(MP4RtpHintTrack& track) : m_track(track) {
    AddProperty(new MP4Integer16Property(track.GetTrakAtom(), "packetCount"));
    AddProperty(new MP4Integer16Property(track.GetTrakAtom(), "reserved"));
}

MP4RtpHint::~MP4RtpHint() = default;

MP4RtpPacket& MP4RtpHint::GetPacket(uint16_t index) {
    if (index >= m_packets.size()) throwIndex(index, m_packets.size());
    return *m_packets[index];
}

MP4RtpPacket& MP4RtpHint::AddPacket() {
    m_packets.push_back(std::make_unique<MP4RtpPacket>(*this));
    MP4RtpPacket& packet = *m_packets.back();
    // Keeps the count that Write puts out equal to the number of packets held.
    static_cast<MP4IntegerProperty*>(m_pProperties[0].get())->SetValue(m_packets.size());
    // The B-frame flag and timestamp offset are copied now, so a change to the hint's values
    // reaches only packets added later.
    packet.SetBFrame(m_isBFrame);
    packet.SetTimestampOffset(m_timestampOffset);
    return packet;
}

void MP4RtpHint::Read(MP4File& file) {
    MP4Container::Read(file);
    const uint64_t packetCount = static_cast<MP4IntegerProperty*>(m_pProperties[0].get())->GetValue();
    // Each packet needs at least its 12-byte header, so a larger count cannot be true and is
    // refused before the loop.
    if (packetCount * kPacketEntrySize > file.GetReadBytesLeft())
        THROW_EXCEPTION("hint packet count larger than the sample");
    for (uint64_t i = 0; i < packetCount; i++) {
        // AddPacket is not used here: it would overwrite the count just read and could add extra
        // properties before the header is read.
        m_packets.push_back(std::make_unique<MP4RtpPacket>(*this));
        m_packets.back()->Read(file);
    }
    if (log.enabled(MP4_LOG_VERBOSE1)) {
        log.verbose1f("\"%s\": ReadHint:", file.GetFilename());
        Dump(10, false);
    }
}

// Writes in two passes, since an entry's offset to its embedded bytes is known only after those
// bytes are placed. The first pass reserves the room, the embedded bytes follow the last packet,
// and the second pass overwrites the entries with the same number of bytes.
void MP4RtpHint::Write(MP4File& file) {
    // Taken before the header, because embedded offsets count from the first byte of the hint.
    const uint64_t startPos = file.GetPosition();
    MP4Container::Write(file);
    const uint64_t packetsPos = file.GetPosition();
    for (auto& packet : m_packets) packet->Write(file);
    for (auto& packet : m_packets) packet->WriteEmbeddedData(file, startPos);
    // The embedded bytes' offsets are known now: write the entries again.
    const uint64_t endPos = file.GetPosition();
    // With the hint at 0, the 4-byte header puts the packets at 4. One packet with one entry ends
    // at 32, where its embedded bytes begin, so the second pass rewrites 4 to 32 and stops short
    // of them.
    file.SetPosition(packetsPos);
    for (auto& packet : m_packets) packet->Write(file);
    // Without this the next write would land on the embedded bytes.
    file.SetPosition(endPos);
    if (log.enabled(MP4_LOG_VERBOSE1)) {
        log.verbose1f("\"%s\": WriteRtpHint:", file.GetFilename());
        Dump(14, false);
    }
}

void MP4RtpHint::Dump(uint8_t indent, bool dumpImplicits) {
    MP4Container::Dump(indent, dumpImplicits);
    const char* name = m_track.GetFile().GetFilename();
    for (size_t i = 0; i < m_packets.size(); i++) {
        log.dump(indent, MP4_LOG_VERBOSE1, "\"%s\": RtpPacket: %u", name, static_cast<unsigned>(i));
        m_packets[i]->Dump(indent + 1, dumpImplicits);
    }
}

}  // namespace impl
}  // namespace mp4lib
