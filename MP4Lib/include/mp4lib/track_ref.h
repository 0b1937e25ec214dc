/* Per-track facts beside the samples: references to other tracks ('tref'),
 * the track's name ('udta.name'), its language ('mdhd'), the media time one
 * chunk may hold while samples are written, and the iPod marker box of an
 * H.264 track. Usable from C and C++. */
#ifndef MP4LIB_TRACK_REF_H
#define MP4LIB_TRACK_REF_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends referencedTrackId to the list named by refName below the referring
 * track ("tref.chap", "tref.fall", "tref.folw", "tref.forc", ...), creating
 * the boxes it needs. Note the order: the referenced track comes first. An id
 * already listed is listed again. */
bool MP4AddTrackReference(MP4FileRef hFile, const char* refName, MP4TrackNumber referencedTrackId,
                          MP4TrackNumber trackId);
/* Removes the track's whole list of the named kind ("tref.fall"); the 'tref'
 * box goes too when no other kind is left in it. Nothing for track id 0 or a
 * kind the track does not have (still true). */
bool MP4RemoveAllTrackReferences(MP4FileRef hFile, const char* refName, MP4TrackNumber trackId);

/* How much media time (track time scale) one chunk may hold while samples are
 * written; a track starts with one second's worth. A chunk also closes once
 * it holds 4 MiB, and a sample of 4 MiB or more is a chunk of its own,
 * written from the caller's bytes within its write. Kept only while the file
 * is open. 0 makes the next sample write of a track without a fixed number of
 * samples per chunk fail. */
bool MP4SetTrackDurationPerChunk(MP4FileRef hFile, MP4TrackNumber trackId, MP4DurationValue duration);
/* False, logging nothing, for a null output. */
bool MP4GetTrackDurationPerChunk(MP4FileRef hFile, MP4TrackNumber trackId, MP4DurationValue* duration);

/* The name is stored as its bytes, without the terminating zero. */
bool MP4SetTrackName(MP4FileRef hFile, MP4TrackNumber trackId, const char* name);
/* A new copy of the name with a terminating zero (MP4Free); false, with *name
 * untouched and nothing logged, when the track has no name or an empty one. */
bool MP4GetTrackName(MP4FileRef hFile, MP4TrackNumber trackId, char** name);

/* An ISO 639-2 code ("eng", also "ENG" or the table number); a text that names
 * no code stores the undefined language (16 zero bits). */
bool MP4SetTrackLanguage(MP4FileRef hFile, MP4TrackNumber trackId, const char* code);
/* Writes three letters and a zero byte into a buffer of at least 4 bytes, or
 * four zero bytes for a value without a code. */
bool MP4GetTrackLanguage(MP4FileRef hFile, MP4TrackNumber trackId, char* code);

/* Appends the iPod 'uuid' marker box to the track's first 'avc1' sample entry
 * (one more each call); false for a track without one. */
bool MP4AddIPodUUID(MP4FileRef hFile, MP4TrackNumber trackId);

/* Does nothing and returns false, whatever its arguments (those of
 * MP4CopySample). */
bool MP4ReferenceSample(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4SampleNumber srcSampleId, MP4FileRef dstFile,
                        MP4TrackNumber dstTrackId, MP4DurationValue dstSampleDuration);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_TRACK_REF_H */
