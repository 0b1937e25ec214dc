/* What tracks a file holds and what each one carries, and removing one.
 *
 * Track types are handler types ("vide", "soun", "text", "sbtl", "hint", ...).
 * The counting and finding functions accept aliases, compared without regard
 * to case: "video", "mp4v", "avc1", "s263", "encv" for "vide"; "sound",
 * "audio", "enca", "samr", "sawb", "mp4a" for "soun"; "scene", "bifs" for
 * "sdsm"; "od" for "odsm". Texts returned without copying (track type, media
 * data name) belong to the handle. */
#ifndef MP4LIB_TRACK_H
#define MP4LIB_TRACK_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of tracks of a type (all tracks for a null type). A non-zero
 * subType is an 'esds' object type that audio and video tracks must have. */
uint32_t MP4GetNumberOfTracks(MP4FileRef hFile, const char* type, uint8_t subType);
/* The id of the index-th (from 0) track that MP4GetNumberOfTracks counts;
 * MP4_NO_TRACK when there are fewer. */
MP4TrackNumber MP4FindTrackId(MP4FileRef hFile, uint16_t index, const char* type, uint8_t subType);
/* The track's position in the file's track list; 0xFFFF on failure. */
uint16_t MP4FindTrackIndex(MP4FileRef hFile, MP4TrackNumber trackId);

/* The handler type. */
const char* MP4GetTrackType(MP4FileRef hFile, MP4TrackNumber trackId);
/* The type of the track's only sample entry ("avc1", "mp4a", ...); null when
 * the sample description does not hold exactly one entry. */
const char* MP4GetTrackMediaDataName(MP4FileRef hFile, MP4TrackNumber trackId);
/* The format a protected entry had before protection ('sinf.frma'), as four
 * characters and a NUL; false for a buffer of 4 bytes or less. */
bool MP4GetTrackMediaDataOriginalFormat(MP4FileRef hFile, MP4TrackNumber trackId, char* originalFormat,
                                        uint32_t buflen);

/* Bits per second: the 'esds' average when set, else worked out from the
 * sample sizes and the media duration. */
uint32_t MP4GetTrackBitRate(MP4FileRef hFile, MP4TrackNumber trackId);
/* The media duration in the track's time scale (edits not applied). */
MP4DurationValue MP4GetTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId);
uint32_t MP4GetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId);
/* Refuses 0 and a file opened for reading. */
bool MP4SetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t value);
/* The duration every sample has (MP4_NO_DURATION when they differ). */
MP4DurationValue MP4GetTrackFixedSampleDuration(MP4FileRef hFile, MP4TrackNumber trackId);
uint32_t MP4GetTrackNumberOfSamples(MP4FileRef hFile, MP4TrackNumber trackId);

/* The 'esds' object type of the first sample entry (0x40 MPEG-4 audio, 0x20
 * MPEG-4 Visual, ...). */
uint8_t MP4GetTrackEsdsObjectTypeId(MP4FileRef hFile, MP4TrackNumber trackId);
/* The MPEG-4 audio object type (2 for AAC-LC); 0 when it cannot be told. */
uint8_t MP4GetTrackAudioMpeg4Type(MP4FileRef hFile, MP4TrackNumber trackId);

/* The decoder-specific information of the first sample entry's 'esds' as a new
 * copy (MP4Free; null and 0 when empty); both outputs cleared on failure. */
bool MP4GetTrackESConfiguration(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t** ppConfig, uint32_t* pConfigSize);
/* Replaces it (in memory also for a file opened for reading). */
bool MP4SetTrackESConfiguration(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pConfig, uint32_t configSize);
/* The "metadata" bytes of the first box inside the first sample entry; a new
 * copy (MP4Free); both outputs cleared on failure. */
bool MP4GetTrackVideoMetadata(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t** ppConfig, uint32_t* pConfigSize);

/* The H.264 parameter sets of an "avc1" or "encv" entry: for the sequence and
 * the picture sets an array of buffers and an array of their sizes, each ended
 * by a null buffer and a size of 0. The outputs are null when the track has no
 * such sets (the result is still true). Release them with MP4FreeH264Headers. */
bool MP4GetTrackH264SeqPictHeaders(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t*** pSeqHeaders,
                                   uint32_t** pSeqHeaderSize, uint8_t*** pPictHeaders, uint32_t** pPictHeaderSize);
/* Releases what MP4GetTrackH264SeqPictHeaders handed out; null arrays are
 * skipped. */
void MP4FreeH264Headers(uint8_t** seqHeaders, uint32_t* seqHeaderSize, uint8_t** pictHeaders, uint32_t* pictHeaderSize);
/* 'avcC' profile and level indications; the profile is stored even when only
 * the level is missing (false). */
bool MP4GetTrackH264ProfileLevel(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t* pProfile, uint8_t* pLevel);
/* The size in bytes of the length field before each NAL unit (1, 2 or 4). */
bool MP4GetTrackH264LengthSize(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t* pLength);

/* Samples per second of media duration; 0.0 on failure. */
double MP4GetTrackVideoFrameRate(MP4FileRef hFile, MP4TrackNumber trackId);
/* The size its first sample entry states; 0 on failure, and 0 without a log
   line for an entry that has no such field (a format the library keeps as
   raw bytes, such as 'hvc1'): asking is no error. */
uint16_t MP4GetTrackVideoWidth(MP4FileRef hFile, MP4TrackNumber trackId);
uint16_t MP4GetTrackVideoHeight(MP4FileRef hFile, MP4TrackNumber trackId);
/* The channel count of the first sample entry; -1 on failure. */
int MP4GetTrackAudioChannels(MP4FileRef hFile, MP4TrackNumber trackId);

/* Removes a track from a file opened with MP4Modify (or being created): its
 * 'trak', its 'iods' entry, and its entries in the other tracks' reference
 * lists ('tref' kinds that this empties go, and so does an emptied 'tref').
 * Its media data stays in the file. The movie's duration and next track id
 * are left to the caller. False for a file opened for reading or an unknown
 * track. */
bool MP4DeleteTrack(MP4FileRef hFile, MP4TrackNumber trackId);

/* Whether the track is ISMACryp-protected. Logs nothing on this thread while
 * it probes; other threads keep logging. */
bool MP4IsIsmaCrypMediaTrack(MP4FileRef hFile, MP4TrackNumber trackId);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_TRACK_H */
