// The records of one RTP hint sample: the hint (MP4RtpHint), its packets
// (MP4RtpPacket) and their 16-byte data entries (null, immediate, sample and
// sample-description data), each a property container (mp4container.h) whose
// fields are written back to back, big-endian, bit fields most significant
// bit first.
//
// Layout of a hint sample: packet count (16) and reserved (16); per packet a
// 12-byte entry (28 with the "rtpo" extra-information record that carries a
// timestamp offset) followed by its data entries; then the bytes that sample
// data entries with track reference 0xFF embed (the ES configuration), whose
// offsets from the start of the sample the entries record.
//
// Track references of data entries: 0xFF is the hint track itself, 0 its
// reference media track, n (1..254) the track whose id is entry n of the hint
// track's "tref.hint" list.
//
// A hint sample read from a file is outside input. Reading refuses, with an
// Exception and before anything is allocated for them: packet or entry counts
// that the bytes left cannot hold ("hint packet count larger than the sample"
// / "packet entry count larger than the sample"), a bad extra-information
// record ("bad packet extra info length", "bad packet extra info entry
// length", "invalid packet extra info length"), an entry type above 3
// ("unknown packet data entry type") and an immediate entry whose count is
// above its 14 data bytes ("immediate data count larger than 14 bytes").
// Payload reads check their ranges against the sample or box they name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mp4container.h"

namespace mp4lib {
namespace impl {

class MP4Atom;
class MP4BitfieldProperty;
class MP4File;
class MP4IntegerProperty;
class MP4RtpHint;
class MP4RtpHintTrack;
class MP4RtpPacket;
class MP4Track;

// The track reference index of bytes embedded in the hint sample itself.
constexpr uint8_t kRtpHintTrackRef = 0xFF;
// The data bytes an immediate entry holds.
constexpr uint32_t kRtpImmediateDataMax = 14;

// ---- Data entries --------------------------------------------------------------------------------

enum class MP4RtpDataType : uint8_t { Null = 0, Immediate = 1, Sample = 2, SampleDescription = 3 };

class MP4RtpData : public MP4Container {
public:
    explicit MP4RtpData(MP4RtpPacket& packet);

    MP4RtpPacket& GetPacket() { return m_packet; }
    MP4RtpDataType GetKind();

    // Bytes of payload the entry contributes, and those bytes.
    virtual uint16_t GetDataSize() = 0;
    virtual void GetData(uint8_t* pDest) = 0;
    // Writes the bytes the entry embeds into the hint sample being written
    // (start: the position of the sample's first byte); nothing by default.
    virtual void WriteEmbeddedData(MP4File& file, uint64_t startPos);

    // The track a track reference index names (see the top of this file).
    MP4Track* FindTrackFromRefIndex(uint8_t refIndex);

    // A new entry of the kind the type byte names; "unknown packet data entry
    // type" above 3.
    static std::unique_ptr<MP4RtpData> Create(MP4RtpPacket& packet, uint8_t type);

protected:
    MP4Atom& TrakAtom();
    MP4IntegerProperty* IntegerAt(uint32_t position);

    MP4RtpPacket& m_packet;
};

class MP4RtpNullData : public MP4RtpData {
public:
    explicit MP4RtpNullData(MP4RtpPacket& packet);
    uint16_t GetDataSize() override { return 0; }
    void GetData(uint8_t*) override {}
};

class MP4RtpImmediateData : public MP4RtpData {
public:
    explicit MP4RtpImmediateData(MP4RtpPacket& packet);
    // count (1..14) bytes; "data size is larger than 14 bytes" above that.
    void Set(const uint8_t* pBytes, uint8_t count);
    // Refuses a count above 14.
    void Read(MP4File& file) override;
    uint16_t GetDataSize() override;
    void GetData(uint8_t* pDest) override;
};

class MP4RtpSampleData : public MP4RtpData {
public:
    explicit MP4RtpSampleData(MP4RtpPacket& packet);
    ~MP4RtpSampleData() override;

    // A range of a sample of the reference track (track reference 0).
    void SetReferenceSample(uint32_t sampleNumber, uint32_t sampleOffset, uint16_t length);
    // Bytes the entry embeds into the hint sample it is written in (track
    // reference 0xFF); the entry takes the MP4Malloc'ed bytes.
    void SetEmbeddedImmediate(uint32_t sampleNumber, uint8_t* pBytes, uint16_t length);
    // `length` bytes from `sampleOffset` of sample `refSampleId` of another
    // track, copied into the hint sample when it is written (track reference
    // 0xFF); the range is checked against that sample then. Drops bytes the
    // entry held.
    void SetEmbeddedSample(uint32_t sampleNumber, MP4Track* refTrack, uint32_t refSampleId, uint32_t sampleOffset,
                           uint16_t length);

    uint8_t GetTrackRefIndex();
    uint16_t GetDataSize() override;
    void GetData(uint8_t* pDest) override;
    void WriteEmbeddedData(MP4File& file, uint64_t startPos) override;

private:
    uint8_t* m_pRefData = nullptr;  // owned embedded bytes (MP4Free)
    // The sample an embedded copy comes from (SetEmbeddedSample).
    MP4Track* m_pRefTrack = nullptr;
    uint32_t m_refSampleId = 0;
    uint32_t m_refSampleOffset = 0;
};

class MP4RtpSampleDescriptionData : public MP4RtpData {
public:
    explicit MP4RtpSampleDescriptionData(MP4RtpPacket& packet);
    void Set(uint32_t sampleDescriptionIndex, uint32_t offset, uint16_t length);
    uint16_t GetDataSize() override;
    void GetData(uint8_t* pDest) override;
};

// ---- Packet ----------------------------------------------------------------------------------------

class MP4RtpPacket : public MP4Container {
public:
    explicit MP4RtpPacket(MP4RtpHint& hint);
    ~MP4RtpPacket() override;

    MP4RtpHint& GetHint() { return m_hint; }

    void Set(uint8_t payloadNumber, uint16_t sequenceNumber, bool setMbit);
    uint8_t GetPayload();
    bool GetMBit();
    bool GetPBit();
    bool GetXBit();
    uint16_t GetSequenceNumber();
    // A signed offset stored in 32 bits.
    void SetTransmitOffset(int32_t offset);
    int32_t GetTransmitOffset();
    void SetBFrame(bool isBFrame);
    bool IsBFrame();
    // Adds the 16-byte "rtpo" record (once) unless the offset is 0.
    void SetTimestampOffset(uint32_t offset);
    bool HasExtraInformation();
    uint32_t GetTimestampOffset();

    // The packet takes the entry and counts it.
    void AddData(std::unique_ptr<MP4RtpData> pData);
    uint16_t GetNumberOfData() { return static_cast<uint16_t>(m_data.size()); }
    MP4RtpData& GetEntry(uint16_t index);
    // Payload bytes of all entries together (64 bits: a hostile packet may
    // name more than fits in 32), and those bytes back to back.
    uint64_t GetDataSize();
    void GetData(uint8_t* pDest);

    void WriteEmbeddedData(MP4File& file, uint64_t startPos);

    void Read(MP4File& file) override;
    void Write(MP4File& file) override;
    void Dump(uint8_t indent, bool dumpImplicits) override;

private:
    void AddExtraProperties();
    void ReadExtra(MP4File& file);
    MP4IntegerProperty* IntegerAt(uint32_t position);

    MP4RtpHint& m_hint;
    std::vector<std::unique_ptr<MP4RtpData>> m_data;
};

// ---- Hint ------------------------------------------------------------------------------------------

class MP4RtpHint : public MP4Container {
public:
    explicit MP4RtpHint(MP4RtpHintTrack& track);
    ~MP4RtpHint() override;

    MP4RtpHintTrack& GetTrack() { return m_track; }

    uint16_t GetNumberOfPackets() { return static_cast<uint16_t>(m_packets.size()); }
    // "illegal array index: <index> of <count>" (PlatformException ERANGE)
    // past the last packet.
    MP4RtpPacket& GetPacket(uint16_t index);
    MP4RtpPacket* GetCurrentPacket() { return m_packets.empty() ? nullptr : m_packets.back().get(); }

    void SetBFrame(bool isBFrame) { m_isBFrame = isBFrame; }
    void SetTimestampOffset(uint32_t offset) { m_timestampOffset = offset; }

    // A new packet with the hint's B-frame flag and timestamp offset.
    MP4RtpPacket& AddPacket();

    void Read(MP4File& file) override;
    void Write(MP4File& file) override;
    void Dump(uint8_t indent, bool dumpImplicits) override;

private:
    MP4RtpHintTrack& m_track;
    std::vector<std::unique_ptr<MP4RtpPacket>> m_packets;
    bool m_isBFrame = false;
    uint32_t m_timestampOffset = 0;
};

}  // namespace impl
}  // namespace mp4lib
