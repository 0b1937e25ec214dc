/* Boxes and properties inside one track, by a dotted path relative to the
 * track's 'trak' box ("tkhd.flags", "mdia.minf.stbl.stsd.*[0].avcC.
 * AVCProfileIndication"). Box names compare without regard to case, "*" is
 * whichever box comes first at that level and [n] picks the n-th (from 0). */
#ifndef MP4LIB_TRACK_PROP_H
#define MP4LIB_TRACK_PROP_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether a box exists at the path (an empty path: the 'trak' box itself). A
 * missing box is not logged. */
bool MP4HaveTrackAtom(MP4FileRef hFile, MP4TrackNumber trackId, const char* atomName);

/* Getters store the value only on success. A string is the property's own text
 * (may be null), valid until it changes or the handle is closed. A bytes value
 * is a new copy (MP4Free; null and 0 when empty); on failure both outputs are
 * cleared. */
bool MP4GetTrackIntegerProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, uint64_t* retvalue);
bool MP4GetTrackFloatProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, float* retvalue);
bool MP4GetTrackStringProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, const char** retvalue);
bool MP4GetTrackBytesProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, uint8_t** ppValue,
                              uint32_t* pValueSize);

/* Setters copy the value (an integer is cut to the property's width; a null
 * string clears the value) and refuse a file opened for reading. */
bool MP4SetTrackIntegerProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, int64_t value);
bool MP4SetTrackFloatProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, float value);
bool MP4SetTrackStringProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, const char* value);
bool MP4SetTrackBytesProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, const uint8_t* pValue,
                              uint32_t valueSize);

/* The base URL of an 'href' sample entry; null when there is none. */
const char* MP4GetHrefTrackBaseUrl(MP4FileRef hFile, MP4TrackNumber trackId);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_TRACK_PROP_H */
