// The flat interface's RTP hint and SDP functions (mp4lib/hint.h): each one
// call frame around one file-object operation.
#include "flat_frame.h"

using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;

// Forwards with isBFrame false and an offset of 0. The call frame is entered one level down, so a
// failure is logged under MP4AddRtpVideoHint, the __func__ of the function that opens the frame.
bool MP4AddRtpHint(MP4FileRef hFile, MP4TrackNumber hintTrackId) {
    return MP4AddRtpVideoHint(hFile, hintTrackId, false, 0);
}

// The file object's operation returns nothing here and reports trouble by throwing. The lambda
// therefore returns true once it gets past the call, and false can come just from the frame, whose
// third argument is the value given on failure.
bool MP4AddRtpVideoHint(MP4FileRef hFile, MP4TrackNumber hintTrackId, bool isBFrame, uint32_t timestampOffset) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AddRtpHint(hintTrackId, isBFrame, timestampOffset);
        return true;
    });
}

// No hint state is held in this layer between calls. Whether a packet may be added at this moment
// is for the file object to decide, and a refusal arrives here as false.
bool MP4AddRtpPacket(MP4FileRef hFile, MP4TrackNumber hintTrackId, bool setMbit, int32_t transmitOffset) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AddRtpPacket(hintTrackId, setMbit, transmitOffset);
        return true;
    });
}

// The pointer and the count go down as given, with no check at this level, so pBytes must be
// readable for numBytes bytes during the call.
bool MP4AddRtpImmediateData(MP4FileRef hFile, MP4TrackNumber hintTrackId, const uint8_t* pBytes, uint32_t numBytes) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AddRtpImmediateData(hintTrackId, pBytes, numBytes);
        return true;
    });
}

// Names bytes by sample id, offset and length instead of passing a buffer. None of the three is
// checked against the sample here.
bool MP4AddRtpSampleData(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4SampleNumber sampleId, uint32_t dataOffset,
                         uint32_t dataLength) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AddRtpSampleData(hintTrackId, sampleId, dataOffset, dataLength);
        return true;
    });
}

bool MP4AddRtpESConfigurationPacket(MP4FileRef hFile, MP4TrackNumber hintTrackId) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AddRtpESConfigurationPacket(hintTrackId);
        return true;
    });
}

// The duration and the sync flag are first given here, not when the hint is begun: MP4AddRtpHint
// and MP4AddRtpVideoHint take neither of them.
bool MP4WriteRtpHint(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4DurationValue duration, bool isSyncSample) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.WriteRtpHint(hintTrackId, duration, isSyncSample);
        return true;
    });
}

// Nothing in this layer sets *pNumPackets after a failure, unlike the sample readers, which reset
// their byte count. Test the result before using the count.
bool MP4ReadRtpHint(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4SampleNumber hintSampleId, uint16_t* pNumPackets) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.ReadRtpHint(hintTrackId, hintSampleId, pNumPackets);
        return true;
    });
}

// The failure value is 0, so a caller can't tell a failed call from a count of 0 by the result
// alone.
uint16_t MP4GetRtpHintNumberOfPackets(MP4FileRef hFile, MP4TrackNumber hintTrackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetRtpHintNumberOfPackets(hintTrackId); });
}

// Three results: 1 for true, 0 for false, -1 for a failure. A plain truth test would take -1 for a
// B-frame, so compare with 1. The lambda names its return type because the conditional expression
// would otherwise make it int.
int8_t MP4GetRtpPacketBFrame(MP4FileRef hFile, MP4TrackNumber hintTrackId, uint16_t packetIndex) {
    return call(hFile, __func__, -1,
                [&](MP4File& file) -> int8_t { return file.GetRtpPacketBFrame(hintTrackId, packetIndex) ? 1 : 0; });
}

// A failure gives 0, which is also an ordinary offset, so the result alone doesn't show that the
// call failed.
int32_t MP4GetRtpPacketTransmitOffset(MP4FileRef hFile, MP4TrackNumber hintTrackId, uint16_t packetIndex) {
    return call(hFile, __func__, 0,
                [&](MP4File& file) { return file.GetRtpPacketTransmitOffset(hintTrackId, packetIndex); });
}

// On false, *ppBytes and *pNumBytes are as the file object left them, since this layer resets
// neither. Don't read them unless the call gave true.
bool MP4ReadRtpPacket(MP4FileRef hFile, MP4TrackNumber hintTrackId, uint16_t packetIndex, uint8_t** ppBytes,
                      uint32_t* pNumBytes, uint32_t ssrc, bool includeHeader, bool includePayload) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.ReadRtpPacket(hintTrackId, packetIndex, ppBytes, pNumBytes, ssrc, includeHeader, includePayload);
        return true;
    });
}

// Fails with MP4_NO_DURATION instead of 0, because 0 can be a real start value.
MP4TimeValue MP4GetRtpTimestampStart(MP4FileRef hFile, MP4TrackNumber hintTrackId) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.GetRtpTimestampStart(hintTrackId); });
}

bool MP4SetRtpTimestampStart(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4TimeValue rtpStart) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetRtpTimestampStart(hintTrackId, rtpStart);
        return true;
    });
}

// MP4_NO_TRACK marks the failure. MP4DescribeTrack prints this result without testing it, as the
// track a hint track belongs to.
MP4TrackNumber MP4GetHintTrackReferenceTrackId(MP4FileRef hFile, MP4TrackNumber hintTrackId) {
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.GetHintTrackReferenceTrackId(hintTrackId); });
}

// pPayloadNumber is a pointer to non-const, so the file object can write through it as well as
// read it. Pass a variable that may change.
bool MP4SetHintTrackRtpPayload(MP4FileRef hFile, MP4TrackNumber hintTrackId, const char* payloadName,
                               uint8_t* pPayloadNumber, uint16_t maxPayloadSize, const char* encodingParams,
                               bool includeRtpMap, bool includeMpeg4EsId) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetHintTrackRtpPayload(hintTrackId, payloadName, pPayloadNumber, maxPayloadSize, encodingParams,
                                    includeRtpMap, includeMpeg4EsId);
        return true;
    });
}

// The payload name is handed to the caller, who releases it with MP4Free. MP4DescribeTrack uses it
// this way and passes null for the three outputs it has no use for.
bool MP4GetHintTrackRtpPayload(MP4FileRef hFile, MP4TrackNumber hintTrackId, char** ppPayloadName,
                               uint8_t* pPayloadNumber, uint16_t* pMaxPayloadSize, char** ppEncodingParams) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetHintTrackRtpPayload(hintTrackId, ppPayloadName, pPayloadNumber, pMaxPayloadSize, ppEncodingParams);
        return true;
    });
}

// A failure gives null, so test the pointer before using it as a string.
const char* MP4GetSessionSdp(MP4FileRef hFile) {
    return call(hFile, __func__, nullptr, [&](MP4File& file) { return file.GetSessionSdp(); });
}

bool MP4SetSessionSdp(MP4FileRef hFile, const char* sdpString) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetSessionSdp(sdpString);
        return true;
    });
}

// Takes the same arguments as MP4SetSessionSdp but reaches a different operation of the file
// object, so the two can't be swapped.
bool MP4AppendSessionSdp(MP4FileRef hFile, const char* sdpString) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AppendSessionSdp(sdpString);
        return true;
    });
}

// The track counterpart of MP4GetSessionSdp, with the same null on failure.
const char* MP4GetHintTrackSdp(MP4FileRef hFile, MP4TrackNumber hintTrackId) {
    return call(hFile, __func__, nullptr, [&](MP4File& file) { return file.GetHintTrackSdp(hintTrackId); });
}

bool MP4SetHintTrackSdp(MP4FileRef hFile, MP4TrackNumber hintTrackId, const char* sdpString) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetHintTrackSdp(hintTrackId, sdpString);
        return true;
    });
}

bool MP4AppendHintTrackSdp(MP4FileRef hFile, MP4TrackNumber hintTrackId, const char* sdpString) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AppendHintTrackSdp(hintTrackId, sdpString);
        return true;
    });
}
