/* File-level properties by path, profile levels of the initial object
 * descriptor, and the movie time scale.
 *
 * A property path names a property from the top of the file: box types
 * separated by dots, each optionally followed by [n] to pick among boxes of
 * that type (from 0), and the property's name last ("moov.mvhd.timeScale",
 * "ftyp.majorBrand"). The setters refuse a file opened for reading. */
#ifndef MP4LIB_FILE_PROP_H
#define MP4LIB_FILE_PROP_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Getters store the value only on success. A string is the property's own text,
 * valid until it is set again or the handle is closed. A bytes value is a new
 * copy (MP4Free; null and 0 for an empty value); on failure both outputs are
 * cleared. */
bool MP4GetIntegerProperty(MP4FileRef hFile, const char* propName, uint64_t* retvalue);
bool MP4GetFloatProperty(MP4FileRef hFile, const char* propName, float* retvalue);
bool MP4GetStringProperty(MP4FileRef hFile, const char* propName, const char** retvalue);
bool MP4GetBytesProperty(MP4FileRef hFile, const char* propName, uint8_t** ppValue, uint32_t* pValueSize);

/* Setters copy the value; an integer is cut to the property's width. */
bool MP4SetIntegerProperty(MP4FileRef hFile, const char* propName, uint64_t value);
bool MP4SetFloatProperty(MP4FileRef hFile, const char* propName, float value);
bool MP4SetStringProperty(MP4FileRef hFile, const char* propName, const char* value);
bool MP4SetBytesProperty(MP4FileRef hFile, const char* propName, const uint8_t* pValue, uint32_t valueSize);

/* Whether a box exists at the dotted path; a null or empty path names the top
 * of the file, which always exists. A missing box is not logged. */
bool MP4HaveAtom(MP4FileRef hFile, const char* atomName);

/* Profile levels ("moov.iods.*ProfileLevelId"); 0 on failure. */
uint8_t MP4GetODProfileLevel(MP4FileRef hFile);
bool MP4SetODProfileLevel(MP4FileRef hFile, uint8_t value);
uint8_t MP4GetSceneProfileLevel(MP4FileRef hFile);
bool MP4SetSceneProfileLevel(MP4FileRef hFile, uint8_t value);
/* Without a readable visual level, the level of an MPEG-4 Visual track
 * (trackId, 0 for none) from its decoder configuration. */
uint8_t MP4GetVideoProfileLevel(MP4FileRef hFile, MP4TrackNumber trackId);
void MP4SetVideoProfileLevel(MP4FileRef hFile, uint8_t value);
uint8_t MP4GetAudioProfileLevel(MP4FileRef hFile);
void MP4SetAudioProfileLevel(MP4FileRef hFile, uint8_t value);
uint8_t MP4GetGraphicsProfileLevel(MP4FileRef hFile);
bool MP4SetGraphicsProfileLevel(MP4FileRef hFile, uint8_t value);

/* The movie time scale (ticks per second) and the movie duration in its ticks.
 * MP4SetTimeScale refuses 0; like MP4ChangeMovieTimeScale it changes the value
 * in memory also for a file opened for reading (never written there). */
uint32_t MP4GetTimeScale(MP4FileRef hFile);
bool MP4SetTimeScale(MP4FileRef hFile, uint32_t value);
MP4DurationValue MP4GetDuration(MP4FileRef hFile);
/* Sets a new movie time scale and converts the movie duration and every track
 * header's duration to it (edit-list durations are left as they are). */
void MP4ChangeMovieTimeScale(MP4FileRef hFile, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_FILE_PROP_H */
