// The file object's RTP hint operations: hint tracks by track id, RTP payload
// numbers, and the SDP texts of hint tracks and of the session (see the
// section in mp4file.h).
#include "impl.h"
#include "rtphinttrack.h"

namespace mp4lib {
namespace impl {

namespace {

// RTP leaves 96 to 127 for dynamic assignment, and numbers are picked from that range alone.
constexpr uint8_t kFirstDynamicPayload = 96;
constexpr uint8_t kLastDynamicPayload = 127;
// Asks SetHintTrackRtpPayload to pick a number. RTP payload types have seven bits, so 0xFF cannot
// be a real one.
constexpr uint8_t kChoosePayload = 0xFF;

bool isHint(const char* type) { return type && std::strcmp(type, "hint") == 0; }

}  // namespace

MP4Track* MP4File::MakeTrack(MP4Atom& trakAtom) {
    // The handler is read from the atom because no track object exists yet to ask. If it is
    // missing or not a string, a plain track is made.
    MP4Property* typeProperty = nullptr;
    trakAtom.FindProperty("trak.mdia.hdlr.handlerType", &typeProperty);
    if (typeProperty && typeProperty->GetType() == StringProperty &&
        isHint(static_cast<MP4StringProperty*>(typeProperty)->GetValue()))
        return new MP4RtpHintTrack(*this, trakAtom);
    return new MP4Track(*this, trakAtom);
}

MP4RtpHintTrack* MP4File::GetHintTrack(uint32_t hintTrackId) {
    // Throws instead of returning null, which is why the wrappers below dereference the result
    // directly.
    MP4Track* track = m_pTracks[FindTrackIndex(hintTrackId)];
    if (!isHint(track->GetType())) THROW_EXCEPTION("track is not a hint track");
    // A track whose handler became "hint" after it was made is a plain track.
    auto* hintTrack = dynamic_cast<MP4RtpHintTrack*>(track);
    if (!hintTrack) THROW_EXCEPTION("track is not a hint track");
    return hintTrack;
}

// ---- Wrappers ------------------------------------------------------------------------------------

void MP4File::AddRtpHint(uint32_t hintTrackId, bool isBFrame, uint32_t timestampOffset) {
    // The write guard comes before the track lookup in these wrappers, so nothing in the track is
    // touched if it refuses.
    PROTECT_WRITE_OPERATION(*this);
    GetHintTrack(hintTrackId)->AddHint(isBFrame, timestampOffset);
}

void MP4File::AddRtpPacket(uint32_t hintTrackId, bool setMbit, int32_t transmitOffset) {
    PROTECT_WRITE_OPERATION(*this);
    // No argument names the hint this packet belongs to; that state lives in the track object, so
    // the order of the add calls matters.
    GetHintTrack(hintTrackId)->AddPacket(setMbit, transmitOffset);
}

void MP4File::AddRtpImmediateData(uint32_t hintTrackId, const uint8_t* pBytes, uint32_t numBytes) {
    PROTECT_WRITE_OPERATION(*this);
    GetHintTrack(hintTrackId)->AddImmediateData(pBytes, numBytes);
}

void MP4File::AddRtpSampleData(uint32_t hintTrackId, uint32_t sampleId, uint32_t dataOffset, uint32_t dataLength) {
    PROTECT_WRITE_OPERATION(*this);
    GetHintTrack(hintTrackId)->AddSampleData(sampleId, dataOffset, dataLength);
}

void MP4File::AddRtpESConfigurationPacket(uint32_t hintTrackId) {
    PROTECT_WRITE_OPERATION(*this);
    GetHintTrack(hintTrackId)->AddESConfigurationPacket();
}

void MP4File::WriteRtpHint(uint32_t hintTrackId, uint64_t duration, bool isSyncSample) {
    PROTECT_WRITE_OPERATION(*this);
    // The duration and sync flag arrive only here, after the hint's contents have been added.
    GetHintTrack(hintTrackId)->WriteHint(duration, isSyncSample);
}

void MP4File::SetRtpTimestampStart(uint32_t hintTrackId, uint64_t rtpStart) {
    GetHintTrack(hintTrackId)->SetRtpTimestampStart(rtpStart);
}

uint64_t MP4File::GetRtpTimestampStart(uint32_t hintTrackId) {
    return GetHintTrack(hintTrackId)->GetRtpTimestampStart();
}

void MP4File::ReadRtpHint(uint32_t hintTrackId, uint32_t hintSampleId, uint16_t* pNumPackets) {
    // Selects the hint by sample id. The packet methods below take just a packet index, so they
    // depend on this call having been made on the same track.
    GetHintTrack(hintTrackId)->ReadHint(hintSampleId, pNumPackets);
}

uint16_t MP4File::GetRtpHintNumberOfPackets(uint32_t hintTrackId) {
    return GetHintTrack(hintTrackId)->GetHintNumberOfPackets();
}

bool MP4File::GetRtpPacketBFrame(uint32_t hintTrackId, uint16_t packetIndex) {
    return GetHintTrack(hintTrackId)->GetPacketBFrame(packetIndex);
}

int32_t MP4File::GetRtpPacketTransmitOffset(uint32_t hintTrackId, uint16_t packetIndex) {
    return GetHintTrack(hintTrackId)->GetPacketTransmitOffset(packetIndex);
}

void MP4File::ReadRtpPacket(uint32_t hintTrackId, uint16_t packetIndex, uint8_t** ppBytes, uint32_t* pNumBytes,
                            uint32_t ssrc, bool includeHeader, bool includePayload) {
    GetHintTrack(hintTrackId)->ReadPacket(packetIndex, ppBytes, pNumBytes, ssrc, includeHeader, includePayload);
}

uint32_t MP4File::GetHintTrackReferenceTrackId(uint32_t hintTrackId) {
    MP4Track* refTrack = GetHintTrack(hintTrackId)->GetRefTrack();
    // 0 stands for "no referenced track"; it is not a valid track id in an MP4 file.
    return refTrack ? refTrack->GetId() : 0;
}

void MP4File::GetHintTrackRtpPayload(uint32_t hintTrackId, char** ppPayloadName, uint8_t* pPayloadNumber,
                                     uint16_t* pMaxPayloadSize, char** ppEncodingParams) {
    GetHintTrack(hintTrackId)->GetPayload(ppPayloadName, pPayloadNumber, pMaxPayloadSize, ppEncodingParams);
}

// ---- Payload numbers -----------------------------------------------------------------------------

void MP4File::SetHintTrackRtpPayload(uint32_t hintTrackId, const char* payloadName, uint8_t* pPayloadNumber,
                                     uint16_t maxPayloadSize, const char* encodingParams, bool includeRtpMap,
                                     bool includeMpeg4EsId) {
    // Looked up first, so that a wrong id throws before a number is chosen or written to the
    // caller's variable.
    MP4RtpHintTrack* hintTrack = GetHintTrack(hintTrackId);
    uint8_t payloadNumber;
    if (pPayloadNumber && *pPayloadNumber != kChoosePayload) {
        // A number given by the caller is used as it is, with no comparison against other tracks.
        payloadNumber = *pPayloadNumber;
    } else {
        payloadNumber = AllocRtpPayloadNumber();
        // Reports the choice back: a caller passing 0xFF while 96 is taken finds 97 here. A null
        // pointer also requests a choice but learns nothing of it.
        if (pPayloadNumber) *pPayloadNumber = payloadNumber;
    }
    hintTrack->SetPayload(payloadName, payloadNumber, maxPayloadSize, encodingParams, includeRtpMap, includeMpeg4EsId);
}

uint8_t MP4File::AllocRtpPayloadNumber() {
    // One flag per dynamic number, 127 - 96 + 1 = 32 in all. Nothing is reserved by this method:
    // until a track's 'payt' holds the result, a second call returns the same number.
    bool used[kLastDynamicPayload - kFirstDynamicPayload + 1] = {};
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        // Fresh for each track, so one without a payload number does not inherit the property of
        // the track before it.
        MP4Property* property = nullptr;
        m_pTracks[i]->GetTrakAtom().FindProperty("trak.udta.hinf.payt.payloadNumber", &property);
        MP4IntegerProperty* number = integerOrNull(property);
        if (!number) continue;
        const uint64_t value = number->GetValue();
        // The range test also protects the array index: a static number such as 14 would otherwise
        // give a negative offset.
        if (value >= kFirstDynamicPayload && value <= kLastDynamicPayload) used[value - kFirstDynamicPayload] = true;
    }
    // The lowest free number wins: with 96 and 98 in use the result is 97. The counter can step to
    // 128 without wrapping, so the loop ends.
    for (uint8_t p = kFirstDynamicPayload; p <= kLastDynamicPayload; p++) {
        if (!used[p - kFirstDynamicPayload]) return p;
    }
    THROW_EXCEPTION("no more available rtp payload numbers");
}

// ---- SDP texts -----------------------------------------------------------------------------------

void MP4File::SetHintTrackSdp(uint32_t hintTrackId, const char* sdpString) {
    // Called only for its exception: a track that is not a hint track must not get the atoms added
    // next.
    GetHintTrack(hintTrackId);
    // Atom types have four characters, so the trailing space in "sdp " is part of the name.
    AddDescendantAtoms(MakeTrackName(hintTrackId, nullptr), "udta.hnti.sdp ");
    SetTrackStringProperty(hintTrackId, "udta.hnti.sdp .sdpText", sdpString);
}

void MP4File::SetSessionSdp(const char* sdpString) {
    // The session text sits below 'moov' in an 'rtp ' atom, while a hint track's text sits below
    // its own 'trak' in 'sdp '.
    AddDescendantAtoms("moov", "udta.hnti.rtp ");
    SetStringProperty("moov.udta.hnti.rtp .sdpText", sdpString);
}

namespace {

// The current text followed by the fragment; the fragment alone when the
// text cannot be read or is not set yet. Only the read is guarded.
template <typename Get, typename Set>
void appendSdp(const char* fragment, Get get, Set set) {
    const char* current = nullptr;
    try {
        current = get();
    } catch (Exception* x) {
        // The failed read is treated as "no text yet", and the exception object, thrown as a
        // pointer, is released.
        delete x;
        current = nullptr;
    }
    if (!current) {
        set(fragment);
        return;
    }
    // Builds a separate string first, so the text stays valid while set replaces the stored one.
    // No separator is inserted: "a=1" and "b=2" become "a=1b=2", so callers supply their own line
    // ends.
    const std::string text = std::string(current) + (fragment ? fragment : "");
    set(text.c_str());
}

}  // namespace

void MP4File::AppendHintTrackSdp(uint32_t hintTrackId, const char* sdpString) {
    // An id that is not a hint track still fails: an exception from the read is swallowed, but
    // SetHintTrackSdp checks the track again outside the guard.
    appendSdp(
        sdpString, [&] { return GetHintTrackSdp(hintTrackId); },
        [&](const char* text) { SetHintTrackSdp(hintTrackId, text); });
}

void MP4File::AppendSessionSdp(const char* sdpString) {
    // Each append reads and rewrites the whole text, and the first one creates the atoms through
    // SetSessionSdp.
    appendSdp(
        sdpString, [&] { return GetSessionSdp(); }, [&](const char* text) { SetSessionSdp(text); });
}

}  // namespace impl
}  // namespace mp4lib
