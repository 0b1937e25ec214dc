// The RTP hint track (see rtphinttrack.h).
#include "rtphinttrack.h"

#include <algorithm>
#include <string>

#include "impl.h"
#include "rtphint.h"

namespace mp4lib {
namespace impl {

namespace {

constexpr uint32_t kRtpHeaderSize = 12;
constexpr uint16_t kDefaultMaxPayloadSize = 1460;
// An RTP packet travels in one UDP datagram; a hint naming more is hostile.
constexpr uint64_t kMaxRtpPacketSize = 65535;

// An integer property below the trak atom, or null.
MP4IntegerProperty* findInteger(MP4Atom& atom, const char* name) {
    // Starts null because the return value of FindProperty is not looked at; the pointer alone
    // tells whether the path led anywhere.
    MP4Property* property = nullptr;
    atom.FindProperty(name, &property);
    return integerOrNull(property);
}

// Media types of the SDP "m=" line by the reference track's handler type.
struct MediaType {
    const char* handler;
    const char* media;
};
constexpr MediaType kMediaTypes[] = {{"soun", "audio"}, {"vide", "video"}, {"cntl", "control"}};

// Linear search by handler type, so "vide" gives "video"; a null handler or one without a table
// row falls through to "application".
const char* mediaTypeOf(const char* handler) {
    for (const MediaType& m : kMediaTypes) {
        if (handler && std::strcmp(handler, m.handler) == 0) return m.media;
    }
    return "application";
}

}  // namespace

MP4RtpHintTrack::MP4RtpHintTrack(MP4File& file, MP4Atom& trakAtom) : MP4Track(file, trakAtom) {}

// The raw sample buffer is the one thing freed by hand here; the pending and the read hint go with
// their unique_ptr members.
MP4RtpHintTrack::~MP4RtpHintTrack() { MP4Free(m_pReadHintSample); }

// ---- Binding -------------------------------------------------------------------------------------

void MP4RtpHintTrack::InitRefTrack() {
    // The cached pointer makes repeated calls cheap. ForgetTrack sets it back to null, and the
    // lookup below then runs again.
    if (m_pRefTrack) return;
    MP4IntegerProperty* pRefTrackIdProperty = findInteger(m_trakAtom, "trak.tref.hint.entries.trackId");
    ASSERT(pRefTrackIdProperty);
    // The list can exist with no entries, so its count is checked before element 0 is read.
    if (pRefTrackIdProperty->GetCount() == 0) THROW_EXCEPTION("hint track names no reference track");
    m_pRefTrack = m_mp4File.GetTrack(static_cast<uint32_t>(pRefTrackIdProperty->GetValue(0)));
}

MP4Track* MP4RtpHintTrack::GetRefTrack() {
    InitRefTrack();
    return m_pRefTrack;
}

// Takes each start from its box when the file has one and otherwise draws a random value, as RTP
// recommends for the first sequence number and timestamp. ReadHint and GetRtpTimestampStart call
// it only while the media track is still unbound, so packets built from one binding share the same
// starts.
void MP4RtpHintTrack::InitRtpStart() {
    platform::number::srandom(static_cast<uint32_t>(platform::time::getLocalTimeMilliseconds()));
    // The blank in "rtp " belongs to the path: box types have four characters, and the shorter
    // name is padded.
    m_pSnroProperty = findInteger(m_trakAtom, "trak.mdia.minf.stbl.stsd.rtp .snro.offset");
    m_rtpSequenceStart =
        m_pSnroProperty ? static_cast<uint32_t>(m_pSnroProperty->GetValue()) : platform::number::random32();
    m_pTsroProperty = findInteger(m_trakAtom, "trak.mdia.minf.stbl.stsd.rtp .tsro.offset");
    m_rtpTimestampStart =
        m_pTsroProperty ? static_cast<uint32_t>(m_pTsroProperty->GetValue()) : platform::number::random32();
}

// Binds the three payload properties and keeps those already found, so SetPayload and GetPayload
// can both call it at will. A property the file lacks stays null and is looked up again next time;
// each user decides whether that is an error.
void MP4RtpHintTrack::InitPayload() {
    if (!m_pRtpMapProperty) {
        MP4Property* property = nullptr;
        m_trakAtom.FindProperty("trak.udta.hinf.payt.rtpMap", &property);
        // The cast below is valid only for a string property, so a property of another type is
        // treated as absent.
        if (property && property->GetType() == StringProperty)
            m_pRtpMapProperty = static_cast<MP4StringProperty*>(property);
    }
    if (!m_pPayloadNumberProperty)
        m_pPayloadNumberProperty = findInteger(m_trakAtom, "trak.udta.hinf.payt.payloadNumber");
    if (!m_pMaxPacketSizeProperty)
        m_pMaxPacketSizeProperty = findInteger(m_trakAtom, "trak.mdia.minf.stbl.stsd.rtp .maxPacketSize");
}

// Looks up every statistic once, before the first hint is added. The 'hinf' and 'hmhd' boxes
// themselves must exist, while a missing statistic inside them leaves a null member that Add,
// Raise and FinishWrite skip.
void MP4RtpHintTrack::InitStats() {
    // A statistic whose box the file lacks is left alone.
    MP4Atom* pHinfAtom = m_trakAtom.FindAtom("trak.udta.hinf");
    ASSERT(pHinfAtom);
    MP4Atom* pHmhdAtom = m_trakAtom.FindAtom("trak.mdia.minf.hmhd");
    ASSERT(pHmhdAtom);
    // One row ties a member pointer to the box and path that fill it, so a new statistic needs a
    // member and a row here, plus the code that updates it.
    struct Binding {
        MP4IntegerProperty* MP4RtpHintTrack::*member;
        MP4Atom* atom;
        const char* path;
    };
    const Binding bindings[] = {
        {&MP4RtpHintTrack::m_pTrpy, pHinfAtom, "hinf.trpy.bytes"},
        {&MP4RtpHintTrack::m_pNump, pHinfAtom, "hinf.nump.packets"},
        {&MP4RtpHintTrack::m_pTpyl, pHinfAtom, "hinf.tpyl.bytes"},
        {&MP4RtpHintTrack::m_pMaxr, pHinfAtom, "hinf.maxr.bytes"},
        {&MP4RtpHintTrack::m_pDmed, pHinfAtom, "hinf.dmed.bytes"},
        {&MP4RtpHintTrack::m_pDimm, pHinfAtom, "hinf.dimm.bytes"},
        {&MP4RtpHintTrack::m_pPmax, pHinfAtom, "hinf.pmax.bytes"},
        {&MP4RtpHintTrack::m_pDmax, pHinfAtom, "hinf.dmax.milliSecs"},
        {&MP4RtpHintTrack::m_pMaxPdu, pHmhdAtom, "hmhd.maxPduSize"},
        {&MP4RtpHintTrack::m_pAvgPdu, pHmhdAtom, "hmhd.avgPduSize"},
        {&MP4RtpHintTrack::m_pMaxBitRate, pHmhdAtom, "hmhd.maxBitRate"},
        {&MP4RtpHintTrack::m_pAvgBitRate, pHmhdAtom, "hmhd.avgBitRate"},
    };
    // Assigns through the member pointer, null results included, so a repeated binding leaves no
    // stale pointer behind.
    for (const Binding& b : bindings) this->*b.member = findInteger(*b.atom, b.path);

    if (MP4IntegerProperty* granularity = findInteger(*pHinfAtom, "hinf.maxr.granularity")) granularity->SetValue(1000);
}

void MP4RtpHintTrack::Add(MP4IntegerProperty* statistic, uint64_t amount) {
    if (statistic) statistic->SetValue(statistic->GetValue() + amount);
}

// Keeps a running maximum: the stored value only grows, and a value already in the file counts as
// the starting point.
void MP4RtpHintTrack::Raise(MP4IntegerProperty* statistic, uint64_t value) {
    if (statistic && statistic->GetValue() < value) statistic->SetValue(value);
}

// ---- Writing -------------------------------------------------------------------------------------

MP4RtpHint& MP4RtpHintTrack::PendingHint() {
    if (!m_pWriteHint) THROW_EXCEPTION("no hint pending");
    return *m_pWriteHint;
}

void MP4RtpHintTrack::AddHint(bool isBFrame, uint32_t timestampOffset) {
    // The counter goes up only at the end of this method, so if binding fails the next AddHint
    // tries it again.
    if (m_writeHintId == 0) {
        InitRefTrack();
        InitStats();
    }
    if (m_pWriteHint) THROW_EXCEPTION("unwritten hint is still pending");
    auto hint = std::make_unique<MP4RtpHint>(*this);
    hint->SetBFrame(isBFrame);
    hint->SetTimestampOffset(timestampOffset);
    m_pWriteHint = std::move(hint);
    // Both counters restart with the hint. With m_bytesThisPacket at 0, the first AddPacket folds
    // a harmless 0 into largestPacket instead of the last packet of the previous hint.
    m_hintStats = HintStats{};
    m_bytesThisPacket = 0;
    m_writeHintId++;
}

void MP4RtpHintTrack::AddPacket(bool setMbit, int32_t transmitOffset) {
    MP4RtpPacket& packet = PendingHint().AddPacket();
    // Bound by InitPayload, hence by SetPayload or GetPayload; nothing on the AddHint path sets
    // it.
    ASSERT(m_pPayloadNumberProperty);
    // The packet number runs on across hints and is cut to 16 bits, so packet 65536 is stored as
    // 0. It is relative: ReadPacket adds the sequence start.
    packet.Set(static_cast<uint8_t>(m_pPayloadNumberProperty->GetValue()), static_cast<uint16_t>(m_writePacketId++),
               setMbit);
    packet.SetTransmitOffset(transmitOffset);

    // Closes the account of the packet before this one. For packets of 1012 and 1212 bytes, the
    // second call records 1012 here; the 1212 is still in m_bytesThisPacket when WriteHint takes
    // the larger of the two.
    m_hintStats.largestPacket = std::max(m_hintStats.largestPacket, m_bytesThisPacket);
    // Each packet starts with its RTP header already counted: 2 immediate bytes and a 1400-byte
    // sample range then bring it to 1414.
    m_bytesThisPacket = kRtpHeaderSize;
    m_hintStats.packets++;
    m_hintStats.rtpBytes += kRtpHeaderSize;
}

void MP4RtpHintTrack::AddImmediateData(const uint8_t* pBytes, uint32_t numBytes) {
    MP4RtpPacket* packet = PendingHint().GetCurrentPacket();
    if (!packet) THROW_EXCEPTION("no packet pending");
    if (!pBytes || numBytes == 0) THROW_EXCEPTION("no data");
    if (numBytes > kRtpImmediateDataMax) THROW_EXCEPTION("data size is larger than 14 bytes");
    auto data = std::make_unique<MP4RtpImmediateData>(*packet);
    data->Set(pBytes, static_cast<uint8_t>(numBytes));
    // The counters below move only after the packet has taken the entry, so an exception up to
    // this point leaves them unchanged.
    packet->AddData(std::move(data));

    m_bytesThisPacket += numBytes;
    m_hintStats.immediateBytes += numBytes;
    m_hintStats.payloadBytes += numBytes;
    m_hintStats.rtpBytes += numBytes;
}

void MP4RtpHintTrack::AddSampleData(MP4SampleNumber sampleId, uint32_t dataOffset, uint32_t dataLength) {
    MP4RtpPacket* packet = PendingHint().GetCurrentPacket();
    if (!packet) THROW_EXCEPTION("no packet pending");
    // The entry's length field has 16 bits; a longer range would be cut.
    if (dataLength > 0xFFFF) THROW_EXCEPTION("data length is larger than 65535 bytes");
    // Only the sample number and range go into the hint sample; the media bytes stay in the
    // reference track. They are still counted in full below, because the statistics describe the
    // packets as sent.
    auto data = std::make_unique<MP4RtpSampleData>(*packet);
    data->SetReferenceSample(sampleId, dataOffset, static_cast<uint16_t>(dataLength));
    packet->AddData(std::move(data));

    m_bytesThisPacket += dataLength;
    m_hintStats.mediaBytes += dataLength;
    m_hintStats.payloadBytes += dataLength;
    m_hintStats.rtpBytes += dataLength;
}

void MP4RtpHintTrack::AddESConfigurationPacket() {
    // Called for its check alone: without a pending hint this throws before the configuration is
    // fetched.
    PendingHint();
    uint8_t* pConfig = nullptr;
    uint32_t configSize = 0;
    m_mp4File.GetTrackESConfiguration(GetRefTrack()->GetId(), &pConfig, &configSize);
    // Owns the buffer from here on, so the early return and the exceptions below free it.
    std::unique_ptr<uint8_t, void (*)(void*)> config(pConfig, MP4Free);
    // A track without a configuration gets no packet, and the pending hint stays as it was.
    if (!pConfig || configSize == 0) return;
    ASSERT(m_pMaxPacketSizeProperty);
    if (configSize > m_pMaxPacketSizeProperty->GetValue())
        THROW_EXCEPTION("ES configuration is too large for RTP payload");

    AddPacket(false, 0);
    MP4RtpPacket* pPacket = m_pWriteHint->GetCurrentPacket();
    ASSERT(pPacket);
    auto data = std::make_unique<MP4RtpSampleData>(*pPacket);
    // The entry names the hint sample it is embedded in. That sample is not written yet, so its
    // number is the current count plus one. That holds only if no other sample is added to this
    // track before WriteHint. release() passes the bytes to the entry, which frees them.
    data->SetEmbeddedImmediate(GetNumberOfSamples() + 1, config.release(), static_cast<uint16_t>(configSize));
    pPacket->AddData(std::move(data));

    // The configuration counts as payload and RTP bytes only; it is neither a range of a media
    // sample nor an immediate entry, so "dmed" and "dimm" leave it out.
    m_bytesThisPacket += configSize;
    m_hintStats.payloadBytes += configSize;
    m_hintStats.rtpBytes += configSize;
}

// Serializes the pending hint into memory, appends the result as one sample of this track and only
// then adds the hint's counters to the file's statistics. The order matters: a hint whose write
// fails can be written again without being counted twice.
void MP4RtpHintTrack::WriteHint(MP4DurationValue duration, bool isSyncSample) {
    MP4RtpHint& hint = PendingHint();

    uint8_t* pBytes = nullptr;
    uint64_t numBytes = 0;
    {
        // The scope redirects the file object's output to memory. It must end before WriteSample,
        // which has to reach the real file, hence the inner block.
        MP4File::MemoryBufferScope buffer(m_mp4File);
        hint.Write(m_mp4File);
        buffer.Take(&pBytes, &numBytes);
    }
    // Frees the serialized bytes on return and also when WriteSample throws.
    std::unique_ptr<uint8_t, void (*)(void*)> bytes(pBytes, MP4Free);
    // The sample is written outside memory-buffer mode; a refusal here
    // leaves the hint pending and the statistics untouched.
    WriteSample(pBytes, static_cast<uint32_t>(numBytes), duration, 0, isSyncSample);

    // The hint is in the file now: its packets count.
    Add(m_pNump, m_hintStats.packets);
    Add(m_pTrpy, m_hintStats.rtpBytes);
    Add(m_pTpyl, m_hintStats.payloadBytes);
    Add(m_pDmed, m_hintStats.mediaBytes);
    Add(m_pDimm, m_hintStats.immediateBytes);
    // The last packet has had no following AddPacket to fold it into largestPacket, so it is
    // compared here.
    Raise(m_pPmax, std::max(m_hintStats.largestPacket, m_bytesThisPacket));
    // "dmax" is in milliseconds; the duration is in the track's time scale.
    const uint32_t timeScale = GetTimeScale();
    // Multiplying first keeps the precision: 3000 ticks at a time scale of 90000 give 3000000 /
    // 90000 = 33 ms, where dividing first would give 0. A zero time scale skips the step.
    if (timeScale) Raise(m_pDmax, duration * 1000 / timeScale);

    // Per-second rate, by the start time of the hint just written.
    MP4TimeValue startTime = 0;
    // The hint just written is the last sample, so the sample count is its number.
    GetSampleTimes(GetNumberOfSamples(), &startTime, nullptr);
    const uint64_t bytesThisHint = m_hintStats.rtpBytes;
    // A hint belongs wholly to the second in which it starts, even if it lasts longer.
    if (timeScale && startTime < m_thisSec + timeScale) {
        m_bytesThisSec += bytesThisHint;
    } else {
        CloseSecond();
        // Rounds down to a whole second: at time scale 90000 a start of 93000 opens the second at
        // 90000, which takes hints starting before 180000. Seconds without hints are skipped.
        m_thisSec = timeScale ? startTime - startTime % timeScale : startTime;
        m_bytesThisSec = bytesThisHint;
    }
    // Dropped last, which lets the next AddHint pass its pending check.
    m_pWriteHint.reset();
}

// Offers the finished sum to "maxr". It does not clear the sum, so WriteHint sets a new one right
// after, and a repeated call changes nothing.
void MP4RtpHintTrack::CloseSecond() { Raise(m_pMaxr, m_bytesThisSec); }

// ---- Reading -------------------------------------------------------------------------------------

void MP4RtpHintTrack::ReadHint(MP4SampleNumber hintSampleId, uint16_t* pNumPackets) {
    // An unbound media track also stands for starts not yet read, so both are set up together.
    if (!m_pRefTrack) {
        InitRefTrack();
        InitRtpStart();
    }
    // The old hint and its bytes go first, and the pointer is cleared. If the read below fails,
    // the packet getters report that no hint has been read, and the destructor does not free the
    // old buffer again.
    m_pReadHint.reset();
    MP4Free(m_pReadHintSample);
    m_pReadHintSample = nullptr;
    m_readHintSampleSize = 0;

    ReadSample(hintSampleId, &m_pReadHintSample, &m_readHintSampleSize, &m_readHintTimestamp);

    auto hint = std::make_unique<MP4RtpHint>(*this);
    {
        // The hint is parsed from the sample in memory through the same file object. The bytes
        // stay in m_pReadHintSample until the next ReadHint or the destructor.
        MP4File::MemoryBufferScope buffer(m_mp4File, m_pReadHintSample, m_readHintSampleSize);
        hint->Read(m_mp4File);
        buffer.Take(nullptr, nullptr);
    }
    // Published only once parsing has succeeded, so a half-read hint is never visible.
    m_pReadHint = std::move(hint);
    if (pNumPackets) *pNumPackets = m_pReadHint->GetNumberOfPackets();
}

MP4RtpHint& MP4RtpHintTrack::ReadHintOrThrow() {
    if (!m_pReadHint) THROW_EXCEPTION("no hint has been read");
    return *m_pReadHint;
}

uint16_t MP4RtpHintTrack::GetHintNumberOfPackets() { return ReadHintOrThrow().GetNumberOfPackets(); }

bool MP4RtpHintTrack::GetPacketBFrame(uint16_t packetIndex) {
    return ReadHintOrThrow().GetPacket(packetIndex).IsBFrame();
}

int32_t MP4RtpHintTrack::GetPacketTransmitOffset(uint16_t packetIndex) {
    return ReadHintOrThrow().GetPacket(packetIndex).GetTransmitOffset();
}

void MP4RtpHintTrack::ReadPacket(uint16_t packetIndex, uint8_t** ppBytes, uint32_t* pNumBytes, uint32_t ssrc,
                                 bool includeHeader, bool includePayload) {
    ASSERT(ppBytes);
    ASSERT(pNumBytes);
    MP4RtpHint& hint = ReadHintOrThrow();
    if (!includeHeader && !includePayload) THROW_EXCEPTION("no data requested");
    MP4RtpPacket& packet = hint.GetPacket(packetIndex);

    // Summed in 64 bits, since the entries of a packet may name more than 32 bits hold; the limit
    // below then makes the later cast to 32 bits lossless.
    uint64_t size = (includeHeader ? kRtpHeaderSize : 0) + (includePayload ? packet.GetDataSize() : 0);
    if (size > kMaxRtpPacketSize + kRtpHeaderSize) THROW_EXCEPTION("packet larger than 65535 bytes");
    // Holds a buffer allocated here until the packet is complete. If fetching the payload throws,
    // it is freed and the caller's pointer is still null.
    std::unique_ptr<uint8_t, void (*)(void*)> owned(nullptr, MP4Free);
    uint8_t* dest = *ppBytes;
    if (!dest) {
        owned.reset(static_cast<uint8_t*>(MP4Malloc(size)));
        dest = owned.get();
    } else if (*pNumBytes != 0 && size > *pNumBytes) {
        THROW_EXCEPTION("packet larger than the buffer");
    }

    uint8_t* p = dest;
    if (includeHeader) {
        // The sum wraps at 16 bits as RTP sequence numbers do: start 65530 plus packet 10 gives 4.
        const uint16_t seq = static_cast<uint16_t>(m_rtpSequenceStart + packet.GetSequenceNumber());
        const uint32_t ts = static_cast<uint32_t>(m_rtpTimestampStart + m_readHintTimestamp);
        // RTP version 2 in the top two bits, then the padding and extension flags; the
        // contributing source count stays 0, which is why the header is always 12 bytes.
        p[0] = static_cast<uint8_t>(0x80 | (packet.GetPBit() ? 0x20 : 0) | (packet.GetXBit() ? 0x10 : 0));
        // The marker is the top bit and the payload type the seven bits below it.
        p[1] = static_cast<uint8_t>((packet.GetMBit() ? 0x80 : 0) | packet.GetPayload());
        p[2] = static_cast<uint8_t>(seq >> 8);
        p[3] = static_cast<uint8_t>(seq);
        // Writes both fields in network byte order: the shift goes 24, 16, 8, 0, filling bytes 4
        // to 7 with the timestamp and 8 to 11 with the SSRC.
        for (int i = 0; i < 4; i++) {
            p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
            p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
        }
        p += kRtpHeaderSize;
    }
    // p is behind the header when there is one and at the start of the buffer otherwise.
    if (includePayload) packet.GetData(p);

    log.hexDump(0, MP4_LOG_VERBOSE1, dest, static_cast<uint32_t>(size), "\"%s\": %u ", m_mp4File.GetFilename(),
                packetIndex);
    if (owned) *ppBytes = owned.release();
    *pNumBytes = static_cast<uint32_t>(size);
}

uint32_t MP4RtpHintTrack::GetRtpTimestampStart() {
    if (!m_pRefTrack) {
        InitRefTrack();
        InitRtpStart();
    }
    return m_rtpTimestampStart;
}

void MP4RtpHintTrack::SetRtpTimestampStart(MP4TimeValue start) {
    if (!m_pTsroProperty) {
        // The path is relative to the trak atom and so omits "trak", unlike the FindProperty
        // paths, which begin with the name of the atom searched.
        MP4Atom* pTsroAtom = m_mp4File.AddDescendantAtoms(&m_trakAtom, "mdia.minf.stbl.stsd.rtp .tsro");
        ASSERT(pTsroAtom);
        m_pTsroProperty = findInteger(*pTsroAtom, "tsro.offset");
        ASSERT(m_pTsroProperty);
    }
    // Property and member change together, so a later InitRtpStart reads the same value back.
    m_pTsroProperty->SetValue(static_cast<uint32_t>(start));
    m_rtpTimestampStart = static_cast<uint32_t>(start);
}

// ---- Payload and SDP -----------------------------------------------------------------------------

void MP4RtpHintTrack::SetPayload(const char* payloadName, uint8_t payloadNumber, uint16_t maxPayloadSize,
                                 const char* encodingParams, bool includeRtpMap, bool includeMpeg4EsId) {
    InitRefTrack();
    InitPayload();
    ASSERT(m_pRtpMapProperty);
    ASSERT(m_pPayloadNumberProperty);
    ASSERT(m_pMaxPacketSizeProperty);
    ASSERT(payloadName);

    if (encodingParams && encodingParams[0] == '\0') encodingParams = nullptr;
    // Builds name/clock rate with the hint track's own time scale, plus the parameters if given,
    // for instance "mpeg4-generic/48000/2". GetPayload takes this text apart again.
    std::string rtpMap = std::string(payloadName) + "/" + std::to_string(GetTimeScale());
    if (encodingParams) rtpMap += std::string("/") + encodingParams;
    m_pRtpMapProperty->SetValue(rtpMap.c_str());
    m_pPayloadNumberProperty->SetValue(payloadNumber);
    m_pMaxPacketSizeProperty->SetValue(maxPayloadSize ? maxPayloadSize : kDefaultMaxPayloadSize);

    const std::string number = std::to_string(payloadNumber);
    // For payload number 96 on hint track 3 of a video track this starts "m=video 0 RTP/AVP 96",
    // then "a=control:trackID=3". The control line names the hint track, while the esid line below
    // names the media track.
    std::string sdp = std::string("m=") + mediaTypeOf(m_pRefTrack->GetType()) + " 0 RTP/AVP " + number +
                      "\r\na=control:trackID=" + std::to_string(m_trackId) + "\r\n";
    if (includeRtpMap) sdp += "a=rtpmap:" + number + " " + rtpMap + "\r\n";
    if (includeMpeg4EsId) sdp += "a=mpeg4-esid:" + std::to_string(m_pRefTrack->GetId()) + "\r\n";

    MP4Property* pSdpProperty = nullptr;
    m_trakAtom.FindProperty("trak.udta.hnti.sdp .sdpText", &pSdpProperty);
    ASSERT(pSdpProperty);
    ASSERT(pSdpProperty->GetType() == StringProperty);
    static_cast<MP4StringProperty*>(pSdpProperty)->SetValue(sdp.c_str());
}

void MP4RtpHintTrack::GetPayload(char** ppPayloadName, uint8_t* pPayloadNumber, uint16_t* pMaxPayloadSize,
                                 char** ppEncodingParams) {
    InitPayload();
    if (ppPayloadName || ppEncodingParams) {
        // Cleared first, so a missing map or a missing part leaves null rather than the caller's
        // old pointer.
        if (ppPayloadName) *ppPayloadName = nullptr;
        if (ppEncodingParams) *ppEncodingParams = nullptr;
        const char* rtpMap = m_pRtpMapProperty ? m_pRtpMapProperty->GetValue() : nullptr;
        if (rtpMap) {
            const char* slash = std::strchr(rtpMap, '/');
            // In "mpeg4-generic/48000/2" the name is the 13 characters before the first slash, and
            // the parameters are the "2" after the second. Without a slash the whole text is the
            // name and there are no parameters. The clock rate is not returned.
            const size_t nameLength = slash ? size_t(slash - rtpMap) : std::strlen(rtpMap);
            if (ppPayloadName) {
                *ppPayloadName = static_cast<char*>(MP4Malloc(nameLength + 1));
                memcpy(*ppPayloadName, rtpMap, nameLength);
                (*ppPayloadName)[nameLength] = '\0';
            }
            const char* second = slash ? std::strchr(slash + 1, '/') : nullptr;
            if (ppEncodingParams && second) *ppEncodingParams = MP4Stralloc(second + 1);
        }
    }
    if (pPayloadNumber)
        *pPayloadNumber = m_pPayloadNumberProperty ? static_cast<uint8_t>(m_pPayloadNumberProperty->GetValue()) : 0;
    if (pMaxPayloadSize)
        *pMaxPayloadSize = m_pMaxPacketSizeProperty ? static_cast<uint16_t>(m_pMaxPacketSizeProperty->GetValue()) : 0;
}

// ---- Finishing -----------------------------------------------------------------------------------

void MP4RtpHintTrack::FinishWrite(uint32_t closeFlags) {
    if (m_pWriteHint) {
        // Its duration was never given, so it cannot be written; its packets
        // were never counted.
        log.warningf("%s: \"%s\": track %u: unwritten hint discarded", "FinishWrite", m_mp4File.GetFilename(),
                     m_trackId);
        m_pWriteHint.reset();
    }
    // The statistics are bound only by the first AddHint, so a track that was merely read keeps
    // the values its file holds.
    if (m_writeHintId > 0) {
        // The last second has had no later hint to close it, and maxBitRate below depends on its
        // result.
        CloseSecond();
        if (m_pMaxPdu && m_pPmax) m_pMaxPdu->SetValue(static_cast<uint16_t>(m_pPmax->GetValue()));
        // The packet count is checked because it is the divisor: 126000 bytes in 100 packets give
        // 1260.
        if (m_pAvgPdu && m_pNump && m_pTrpy && m_pNump->GetValue() != 0)
            m_pAvgPdu->SetValue(static_cast<uint16_t>(m_pTrpy->GetValue() / m_pNump->GetValue()));
        if (m_pMaxBitRate && m_pMaxr) m_pMaxBitRate->SetValue(static_cast<uint32_t>(m_pMaxr->GetValue() * 8));
        const uint64_t duration = GetDuration();
        // Duration is in time scale ticks, so multiplying by the scale turns bits per tick into
        // bits per second: 900000 bytes over 900000 ticks at 90000 (10 seconds) give 720000.
        if (m_pAvgBitRate && m_pTrpy && duration != 0)
            m_pAvgBitRate->SetValue(static_cast<uint32_t>(m_pTrpy->GetValue() * 8 * GetTimeScale() / duration));
    }
    MP4Track::FinishWrite(closeFlags);
}

}  // namespace impl
}  // namespace mp4lib
