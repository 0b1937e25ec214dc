// The RTP hint track: the track object of every track whose handler type is
// "hint". It binds the media track it describes (the first entry of its
// "tref.hint"), builds hint samples one at a time and writes them as its
// samples, reads a hint sample back and builds real RTP packets from it,
// keeps the RTP sequence and timestamp starts, maintains the statistics of
// 'udta.hinf' and 'hmhd', and records its RTP payload and the media-level SDP
// text (RFC 4566) of the track.
//
// Writing one hint: AddHint, then per packet AddPacket followed by
// AddImmediateData / AddSampleData (or AddESConfigurationPacket for a packet
// of its own), then WriteHint. Reading: ReadHint, then the packet getters and
// ReadPacket for that hint. Payload: SetPayload before the first packet
// (AddPacket needs the payload number, AddESConfigurationPacket the maximum
// packet size); GetPayload also binds them.
//
// Failures are Exceptions with these messages, and leave the state as it was
// at the point of failure: "unwritten hint is still pending", "no hint
// pending", "no packet pending", "no data", "data size is larger than 14
// bytes", "ES configuration is too large for RTP payload", "no hint has been
// read", "no data requested", "packet larger than the buffer" (ReadPacket with
// a capacity), "packet larger than 65535 bytes" (a hostile hint), and the
// binding asserts ("assert failure: (m_pPayloadNumberProperty)", ...). A hint
// that fails to be written stays pending. The file object's memory-buffer
// mode, used to write and read hint samples, is ended on every exit path.
//
// A hint still pending when the file is closed is discarded with a warning.
// Statistics the track keeps (counted when a hint is written) (when the file's 'hinf' has the box): trpy (RTP
// bytes, headers included), nump (packets), tpyl (payload bytes), dmed (bytes
// from media samples), dimm (immediate bytes), pmax (largest packet), dmax
// (longest hint, in milliseconds), maxr (most RTP bytes of hints starting in
// one second, granularity 1000; the last second counts at close); at close
// 'hmhd' gets maxPduSize = pmax, avgPduSize = trpy / nump, maxBitRate =
// maxr * 8 and avgBitRate = trpy * 8 per second of track duration.
#pragma once

#include <cstdint>
#include <memory>

#include "mp4track.h"

namespace mp4lib {
namespace impl {

class MP4IntegerProperty;
class MP4Property;
class MP4RtpHint;
class MP4StringProperty;

class MP4RtpHintTrack : public MP4Track {
public:
    MP4RtpHintTrack(MP4File& file, MP4Atom& trakAtom);
    ~MP4RtpHintTrack() override;

    // The media track; null when "tref.hint" names none ("assert failure:
    // (pRefTrackIdProperty)" when the track has no such list at all).
    MP4Track* GetRefTrack();
    // Called for a track that leaves the file: when it is the media track,
    // the next use looks the reference up again (and fails without one).
    void ForgetTrack(const MP4Track& track) {
        if (m_pRefTrack == &track) m_pRefTrack = nullptr;
    }

    // ---- Writing ---------------------------------------------------------------
    void AddHint(bool isBFrame, uint32_t timestampOffset);
    void AddPacket(bool setMbit, int32_t transmitOffset);
    void AddImmediateData(const uint8_t* pBytes, uint32_t numBytes);
    void AddSampleData(MP4SampleNumber sampleId, uint32_t dataOffset, uint32_t dataLength);
    void AddESConfigurationPacket();
    void WriteHint(MP4DurationValue duration, bool isSyncSample);

    // ---- Reading ---------------------------------------------------------------
    void ReadHint(MP4SampleNumber hintSampleId, uint16_t* pNumPackets = nullptr);
    uint16_t GetHintNumberOfPackets();
    bool GetPacketBFrame(uint16_t packetIndex);
    // The transmit offset whole, as it was added (signed 32 bits).
    int32_t GetPacketTransmitOffset(uint16_t packetIndex);
    // Builds the packet: the 12-byte RTP header when asked, then the payload
    // when asked. With *ppBytes null a new buffer (MP4Free) is handed back;
    // otherwise *pNumBytes, when not 0, is the buffer's capacity and a larger
    // packet fails before anything is written. *pNumBytes is the packet's size.
    void ReadPacket(uint16_t packetIndex, uint8_t** ppBytes, uint32_t* pNumBytes, uint32_t ssrc,
                    bool includeHeader = true, bool includePayload = true);

    uint32_t GetRtpTimestampStart();
    // Stores the low 32 bits, also in the 'tsro' box of the 'rtp ' sample
    // entry, where a reader of the file finds it (the sequence start likewise
    // comes from its 'snro' box when there is one).
    void SetRtpTimestampStart(MP4TimeValue start);

    // ---- Payload and SDP ---------------------------------------------------------
    // maxPayloadSize 0 means 1460; empty encoding parameters count as none.
    // Rewrites the track's SDP text: "m=<media> 0 RTP/AVP <n>", "a=control:
    // trackID=<id>", and when asked "a=rtpmap:<n> <rtpmap>" and
    // "a=mpeg4-esid:<reference track id>", each ended by CR LF.
    void SetPayload(const char* payloadName, uint8_t payloadNumber, uint16_t maxPayloadSize, const char* encodingParams,
                    bool includeRtpMap = true, bool includeMpeg4EsId = true);
    // Out pointers may be null; the texts are new (MP4Free) or null.
    void GetPayload(char** ppPayloadName = nullptr, uint8_t* pPayloadNumber = nullptr,
                    uint16_t* pMaxPayloadSize = nullptr, char** ppEncodingParams = nullptr);

    void FinishWrite(uint32_t closeFlags = 0) override;

private:
    void InitRefTrack();
    void InitRtpStart();
    void InitPayload();
    void InitStats();
    MP4RtpHint& PendingHint();
    MP4RtpHint& ReadHintOrThrow();
    // Adds to a statistic when the file has its box.
    static void Add(MP4IntegerProperty* statistic, uint64_t amount);
    static void Raise(MP4IntegerProperty* statistic, uint64_t value);
    void CloseSecond();

    MP4Track* m_pRefTrack = nullptr;
    MP4StringProperty* m_pRtpMapProperty = nullptr;
    MP4IntegerProperty* m_pPayloadNumberProperty = nullptr;
    MP4IntegerProperty* m_pMaxPacketSizeProperty = nullptr;
    MP4IntegerProperty* m_pSnroProperty = nullptr;
    MP4IntegerProperty* m_pTsroProperty = nullptr;

    uint32_t m_rtpSequenceStart = 0;
    uint32_t m_rtpTimestampStart = 0;

    std::unique_ptr<MP4RtpHint> m_pReadHint;
    uint8_t* m_pReadHintSample = nullptr;  // MP4Free
    uint32_t m_readHintSampleSize = 0;
    MP4TimeValue m_readHintTimestamp = 0;

    std::unique_ptr<MP4RtpHint> m_pWriteHint;
    uint32_t m_writeHintId = 0;  // hints added through this object
    uint32_t m_writePacketId = 0;

    MP4IntegerProperty* m_pTrpy = nullptr;
    MP4IntegerProperty* m_pNump = nullptr;
    MP4IntegerProperty* m_pTpyl = nullptr;
    MP4IntegerProperty* m_pMaxr = nullptr;
    MP4IntegerProperty* m_pDmed = nullptr;
    MP4IntegerProperty* m_pDimm = nullptr;
    MP4IntegerProperty* m_pPmax = nullptr;
    MP4IntegerProperty* m_pDmax = nullptr;
    MP4IntegerProperty* m_pMaxPdu = nullptr;
    MP4IntegerProperty* m_pAvgPdu = nullptr;
    MP4IntegerProperty* m_pMaxBitRate = nullptr;
    MP4IntegerProperty* m_pAvgBitRate = nullptr;

    // What the pending hint adds to the statistics once it is written.
    struct HintStats {
        uint64_t packets = 0;
        uint64_t rtpBytes = 0;
        uint64_t payloadBytes = 0;
        uint64_t mediaBytes = 0;
        uint64_t immediateBytes = 0;
        uint32_t largestPacket = 0;
    };
    HintStats m_hintStats;

    MP4TimeValue m_thisSec = 0;      // start of the second summed for maxr
    uint64_t m_bytesThisSec = 0;     // RTP bytes of the hints that started in it
    uint32_t m_bytesThisPacket = 0;  // RTP bytes of the packet last added
};

}  // namespace impl
}  // namespace mp4lib
