/* RTP streaming hints and SDP: the hint samples of an RTP hint track (made
 * with MP4AddHintTrack, which ties it to the media track it describes), the
 * track's RTP payload and timestamp start, and the SDP texts of the session
 * and of each hint track. Usable from C and C++.
 *
 * Every function takes the file handle first and fails (false, 0, -1, null or
 * MP4_NO_DURATION as stated) for a null handle without logging, and for any
 * failure, which is logged at error level: an unknown track id ("Track id <id>
 * doesn't exist"), a track that is not a hint track ("track is not a hint
 * track"), a writing call on a file opened for reading ("operation not
 * permitted in read mode"), a call out of order ("no hint pending",
 * "unwritten hint is still pending", "no packet pending", "no hint has been
 * read"), and a hostile hint sample read from a file (its counts, lengths and
 * offsets are checked; such a hint is refused, never copied past a buffer).
 *
 * Writing one hint sample: MP4AddRtpHint (or MP4AddRtpVideoHint); per packet
 * MP4AddRtpPacket followed by MP4AddRtpImmediateData / MP4AddRtpSampleData
 * (or MP4AddRtpESConfigurationPacket for a packet of its own); then
 * MP4WriteRtpHint. Set the payload first (MP4SetHintTrackRtpPayload or
 * MP4GetHintTrackRtpPayload through the same handle): packets need its
 * number. A hint still pending when the file is closed is discarded with a
 * warning. Reading: MP4ReadRtpHint, then for each packet index below its count
 * the packet getters and MP4ReadRtpPacket. */
#ifndef MP4LIB_HINT_H
#define MP4LIB_HINT_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a hint that is not a B-frame and has timestamp offset 0. */
bool MP4AddRtpHint(MP4FileRef hFile, MP4TrackNumber hintTrackId);
/* Starts a hint; its packets carry the B-frame flag, and a non-zero timestamp
 * offset in an "rtpo" record. */
bool MP4AddRtpVideoHint(MP4FileRef hFile, MP4TrackNumber hintTrackId, bool isBFrame, uint32_t timestampOffset);
/* Appends a packet to the pending hint; its sequence number follows the
 * previous packet's of the track. */
bool MP4AddRtpPacket(MP4FileRef hFile, MP4TrackNumber hintTrackId, bool setMbit, int32_t transmitOffset);
/* 1 to 14 bytes carried in the hint itself ("no data", "data size is larger
 * than 14 bytes"). */
bool MP4AddRtpImmediateData(MP4FileRef hFile, MP4TrackNumber hintTrackId, const uint8_t* pBytes, uint32_t numBytes);
/* A range of a sample of the reference (media) track; at most 65535 bytes. */
bool MP4AddRtpSampleData(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4SampleNumber sampleId, uint32_t dataOffset,
                         uint32_t dataLength);
/* A packet (marker clear) carrying the reference track's decoder
 * configuration, embedded in the hint; nothing when it is empty. */
bool MP4AddRtpESConfigurationPacket(MP4FileRef hFile, MP4TrackNumber hintTrackId);
/* Writes the pending hint as the next sample of the hint track. A hint that
 * cannot be written stays pending. */
bool MP4WriteRtpHint(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4DurationValue duration, bool isSyncSample);

/* Loads a hint sample (ids count from 1) as the hint last read. */
bool MP4ReadRtpHint(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4SampleNumber hintSampleId, uint16_t* pNumPackets);
/* 0 on failure (also a possible count). */
uint16_t MP4GetRtpHintNumberOfPackets(MP4FileRef hFile, MP4TrackNumber hintTrackId);
/* 1 or 0; -1 on failure. */
int8_t MP4GetRtpPacketBFrame(MP4FileRef hFile, MP4TrackNumber hintTrackId, uint16_t packetIndex);
/* The transmit offset as added; 0 on failure. */
int32_t MP4GetRtpPacketTransmitOffset(MP4FileRef hFile, MP4TrackNumber hintTrackId, uint16_t packetIndex);
/* Builds packet packetIndex of the hint last read: the 12-byte RTP header
 * (version 2, marker, payload type, sequence number and timestamp from the
 * track's starts, the given SSRC) when includeHeader, then the payload when
 * includePayload; *pNumBytes becomes the packet's size.
 * Buffer: with *ppBytes null a new buffer is handed back (MP4Free). With a
 * buffer of the caller's, a non-zero *pNumBytes on entry is its capacity and a
 * larger packet fails ("packet larger than the buffer") with nothing written;
 * with *pNumBytes 0 the buffer must hold the whole packet (at most 12 + 65535
 * bytes). On failure an allocated buffer is released and *ppBytes stays as
 * it was. */
bool MP4ReadRtpPacket(MP4FileRef hFile, MP4TrackNumber hintTrackId, uint16_t packetIndex, uint8_t** ppBytes,
                      uint32_t* pNumBytes, uint32_t ssrc, bool includeHeader, bool includePayload);

/* The track's 32-bit RTP timestamp start (random unless the file or the
 * caller set one); MP4_NO_DURATION on failure. */
MP4TimeValue MP4GetRtpTimestampStart(MP4FileRef hFile, MP4TrackNumber hintTrackId);
/* Keeps the low 32 bits, also in the track's 'tsro' box. */
bool MP4SetRtpTimestampStart(MP4FileRef hFile, MP4TrackNumber hintTrackId, MP4TimeValue rtpStart);
/* The media track the hint track describes; MP4_NO_TRACK on failure. */
MP4TrackNumber MP4GetHintTrackReferenceTrackId(MP4FileRef hFile, MP4TrackNumber hintTrackId);

/* Sets the payload name ("mpeg4-generic", "MP4V-ES", ...), number,
 * maximum packet size (0: 1460) and encoding parameters (null or "" for
 * none), and rewrites the track's SDP text: "m=", "a=control:", and when
 * asked "a=rtpmap:" and "a=mpeg4-esid:" lines (text appended before is lost).
 * A null pPayloadNumber, or one holding 0xFF, takes the lowest dynamic number
 * (96..127) no track uses and writes it back ("no more available rtp payload
 * numbers" when none is left). */
bool MP4SetHintTrackRtpPayload(MP4FileRef hFile, MP4TrackNumber hintTrackId, const char* payloadName,
                               uint8_t* pPayloadNumber, uint16_t maxPayloadSize, const char* encodingParams,
                               bool includeRtpMap, bool includeMpeg4EsId);
/* Any out pointer may be null; the texts are new (MP4Free) or null when the
 * track has none. */
bool MP4GetHintTrackRtpPayload(MP4FileRef hFile, MP4TrackNumber hintTrackId, char** ppPayloadName,
                               uint8_t* pPayloadNumber, uint16_t* pMaxPayloadSize, char** ppEncodingParams);

/* SDP texts. The getters' texts belong to the file (valid until the text is
 * set again or the file closed); null when there is none. Set replaces the
 * whole text, creating the boxes; append adds the fragment directly after the
 * current text (no separator), or sets it when there is none yet. */
const char* MP4GetSessionSdp(MP4FileRef hFile);
bool MP4SetSessionSdp(MP4FileRef hFile, const char* sdpString);
bool MP4AppendSessionSdp(MP4FileRef hFile, const char* sdpString);
const char* MP4GetHintTrackSdp(MP4FileRef hFile, MP4TrackNumber hintTrackId);
bool MP4SetHintTrackSdp(MP4FileRef hFile, MP4TrackNumber hintTrackId, const char* sdpString);
bool MP4AppendHintTrackSdp(MP4FileRef hFile, MP4TrackNumber hintTrackId, const char* sdpString);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_HINT_H */
