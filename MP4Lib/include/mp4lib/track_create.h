/* Adding tracks to a file open for writing, and the codec settings of their
 * sample entries. Usable from C and C++.
 *
 * Every adder returns the new track's id, MP4_NO_TRACK on failure (a file
 * opened for reading, an unknown reference track, ...); the failure is logged.
 * Time scales are ticks per second of the new track's media clock; a sample
 * duration, in those ticks, becomes the track's fixed sample duration, the one
 * a sample written with MP4_NO_DURATION gets. Widths and heights are pixels. */
#ifndef MP4LIB_TRACK_CREATE_H
#define MP4LIB_TRACK_CREATE_H

#include "mp4lib/general.h"
#include "mp4lib/isma.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Audio ----------------------------------------------------------------- */

/* 'mp4a' with an elementary stream descriptor of that MPEG-4 object type
 * (0x40 for MPEG-4 audio); its decoder configuration is set with
 * MP4SetTrackESConfiguration. */
MP4TrackNumber MP4AddAudioTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                uint8_t audioType);
/* 'ac-3' with a 'dac3' of the given fields; the sampling rate is the time
 * scale; every sample lasts 1536 ticks. */
MP4TrackNumber MP4AddAC3AudioTrack(MP4FileRef hFile, uint32_t samplingRate, uint8_t fscod, uint8_t bsid, uint8_t bsmod,
                                   uint8_t acmod, uint8_t lfeon, uint8_t bit_rate_code);
/* 'alac' with its configuration box (filled by the caller through the track
 * properties); the sampling rate is the time scale. */
MP4TrackNumber MP4AddALACAudioTrack(MP4FileRef hFile, uint32_t samplingRate);
/* 'sawb' (AMR-WB) when isAmrWB, else 'samr', with 'damr'; 20 ms samples. */
MP4TrackNumber MP4AddAmrAudioTrack(MP4FileRef hFile, uint32_t timeScale, uint16_t modeSet, uint8_t modeChangePeriod,
                                   uint8_t framesPerSample, bool isAmrWB);
/* G.711 u-law and A-law; 20 ms samples. */
MP4TrackNumber MP4AddULawAudioTrack(MP4FileRef hFile, uint32_t timeScale);
MP4TrackNumber MP4AddALawAudioTrack(MP4FileRef hFile, uint32_t timeScale);

void MP4SetAmrModeSet(MP4FileRef hFile, MP4TrackNumber trackId, uint16_t modeSet);
/* 0 on failure (which a stored mode set of 0 cannot be told from). */
uint16_t MP4GetAmrModeSet(MP4FileRef hFile, MP4TrackNumber trackId);
void MP4SetAmrDecoderVersion(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t decoderVersion);
void MP4SetAmrVendor(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t vendor);

/* ---- Video ----------------------------------------------------------------- */

/* 'mp4v' with an elementary stream descriptor of that MPEG-4 object type. */
MP4TrackNumber MP4AddVideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration, uint16_t width,
                                uint16_t height, uint8_t videoType);
/* 'avc1' whose 'avcC' takes the profile, compatibility, level and NAL length
 * size minus one; add the parameter sets with the two functions below. */
MP4TrackNumber MP4AddH264VideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                    uint16_t width, uint16_t height, uint8_t AVCProfileIndication,
                                    uint8_t profile_compat, uint8_t AVCLevelIndication,
                                    uint8_t sampleLenFieldSizeMinusOne);
/* 's263' with 'd263' (level, profile) and 'bitr' (bit rates). */
MP4TrackNumber MP4AddH263VideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                    uint16_t width, uint16_t height, uint8_t h263Level, uint8_t h263Profile,
                                    uint32_t avgBitrate, uint32_t maxBitrate);
/* 'jpeg'. */
MP4TrackNumber MP4AddJpegVideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                    uint16_t width, uint16_t height);

/* Append one NAL unit (read during the call) to the 'avcC' of the track's
 * 'avc1' (or, for sequence sets, 'encv') entry; a set already there is not
 * added again. */
void MP4AddH264SequenceParameterSet(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen);
void MP4AddH264PictureParameterSet(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pPict, uint16_t pictLen);

void MP4SetH263Vendor(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t vendor);
void MP4SetH263DecoderVersion(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t decoderVersion);
void MP4SetH263Bitrates(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t avgBitrate, uint32_t maxBitrate);

/* Add a 'colr' (nclc) or 'pasp' box to the track's sample entry when it is the
 * only one and is 'avc1' or 'mp4v'; any other track is left as it is. Both
 * return the track id passed in, MP4_NO_TRACK on failure. */
MP4TrackNumber MP4AddColr(MP4FileRef hFile, MP4TrackNumber refTrackId, uint16_t primary, uint16_t transfer,
                          uint16_t matrix);
MP4TrackNumber MP4AddPixelAspectRatio(MP4FileRef hFile, MP4TrackNumber refTrackId, uint32_t hSpacing,
                                      uint32_t vSpacing);

/* ---- ISMACryp-protected tracks ----------------------------------------------- */

/* 'enca' of that audio type; with a record its scheme goes into 'sinf', with
 * null the entry carries no scheme. */
MP4TrackNumber MP4AddEncAudioTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                   mp4lib_ismacryp_session_params* icPp, uint8_t audioType);
/* 'encv' of that video type; oFormat's first four characters are the entry
 * type before protection ('sinf.frma'). A null record adds nothing and
 * returns MP4_NO_TRACK without a log line. */
MP4TrackNumber MP4AddEncVideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                   uint16_t width, uint16_t height, mp4lib_ismacryp_session_params* icPp,
                                   uint8_t videoType, const char* oFormat);
/* 'encv' whose 'avcC' is a copy of the source track's ('avc1' entry). A null
 * record, or a source track without 'avc1.avcC', adds nothing and returns
 * MP4_NO_TRACK without a log line. */
MP4TrackNumber MP4AddEncH264VideoTrack(MP4FileRef dstFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                       uint16_t width, uint16_t height, MP4FileRef srcFile, MP4TrackNumber srcTrackId,
                                       mp4lib_ismacryp_session_params* icPp);
/* Zeroes a record and returns it; with null, a new zeroed record (MP4Free), or
 * null when memory is short. */
mp4lib_ismacryp_session_params* MP4DefaultISMACrypParams(mp4lib_ismacryp_session_params* ptr);

/* ---- Other kinds ------------------------------------------------------------- */

/* A systems track ('nmhd', one 'mp4s' entry of object type 1) of that handler
 * type (aliases such as "scene" or "od" resolved; longer types cut to four
 * characters); the stream type follows the handler type: "odsm" 1, "crsm" 2,
 * "sdsm" 3, "m7sm" 6, "ipsm" 7, "ocsm" 8, "mjsm" 9, any other 32. MP4AddTrack
 * takes the time scale (0 means 1000), MP4AddSystemsTrack uses 1000. */
MP4TrackNumber MP4AddTrack(MP4FileRef hFile, const char* type, uint32_t timeScale);
MP4TrackNumber MP4AddSystemsTrack(MP4FileRef hFile, const char* type);
/* The file's one object-descriptor track; a second one fails. */
MP4TrackNumber MP4AddODTrack(MP4FileRef hFile);
/* A scene description track, entered in the initial object descriptor. */
MP4TrackNumber MP4AddSceneTrack(MP4FileRef hFile);
/* An RTP hint track ('rtp ' entry) of the reference track, in its time scale. */
MP4TrackNumber MP4AddHintTrack(MP4FileRef hFile, MP4TrackNumber refTrackId);
/* A QuickTime text track ('text' entry) in the reference track's time scale. */
MP4TrackNumber MP4AddTextTrack(MP4FileRef hFile, MP4TrackNumber refTrackId);
/* A 3GPP timed-text track ('tx3g' entry, one font "Arial" with id 1). */
MP4TrackNumber MP4AddSubtitleTrack(MP4FileRef hFile, uint32_t timescale, uint16_t width, uint16_t height);
/* A subpicture track ('mp4s' entry of object type 224, stream type 56). */
MP4TrackNumber MP4AddSubpicTrack(MP4FileRef hFile, uint32_t timescale, uint16_t width, uint16_t height);
/* A closed-caption track ('c608' entry). */
MP4TrackNumber MP4AddCCTrack(MP4FileRef hFile, uint32_t timeScale, uint16_t width, uint16_t height);
/* A chapter text track, not enabled for playback, that the reference track
 * refers to through 'tref.chap'; a time scale of 0 takes the reference
 * track's. */
MP4TrackNumber MP4AddChapterTextTrack(MP4FileRef hFile, MP4TrackNumber refTrackId, uint32_t timescale);
/* An href track ('cntl' handler, 'href' entry); a non-null base address goes
 * into a 'burl' box. */
MP4TrackNumber MP4AddHrefTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                               const char* base_url);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_TRACK_CREATE_H */
