/* A short text description of a file's tracks: a tab-separated table with the
 * header line "Track\tType\tInfo\n" and one line per track giving its kind,
 * coding, duration, bit rate and, for audio and video, the sampling rate or the
 * picture size and frame rate.
 *
 * The texts are new buffers (MP4Free). A null handle, a file that does not
 * open, or a track that cannot be described (no handler type, a hint track
 * without payload) gives null for one track and no line in the table. A
 * failure while describing is logged and gives null for one track; the table
 * then holds the lines made so far. A table never passes 4096 bytes (its
 * terminating zero included) and a track line never passes 255 characters. */
#ifndef MP4LIB_INFO_H
#define MP4LIB_INFO_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The line of one track, or with trackId 0 the table of all tracks. */
char* MP4DescribeTracks(MP4FileRef hFile, MP4TrackNumber trackId);

/* The same for a file opened by name for reading and closed again. */
char* MP4DescribeFileTracks(const char* fileName, MP4TrackNumber trackId);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_INFO_H */
