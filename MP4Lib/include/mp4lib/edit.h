/* Edit lists: the edits that lay stretches of a track's media onto the movie
 * timeline ('edts.elst'). Usable from C and C++.
 *
 * Edit ids count from 1 in list order. Segment durations are in the movie time
 * scale, media starts in the track's media time scale. A list made by these
 * functions is of version 0, so an empty edit's media start of MP4_NO_DURATION
 * reads back as 0xFFFFFFFF, until a segment duration past 32 bits or a media
 * start past 31 bits (other than an empty edit's) is set: the list then takes
 * 64-bit values (version 1), its values kept, and an empty edit's media start
 * reads back as MP4_NO_DURATION. None of them
 * changes the track's or the movie's duration while the file is open; at
 * close, a track with edits gets the sum of its segment durations as its track
 * header duration. */
#ifndef MP4LIB_EDIT_H
#define MP4LIB_EDIT_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Inserts an edit at position editId (0 appends), creating the list when the
 * track has none, and sets its media start, duration and dwell flag. Returns
 * the new edit's id; 0 on failure (an entry already inserted then stays). */
MP4EditNumber MP4AddTrackEdit(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, MP4TimeValue startTime,
                              MP4DurationValue duration, bool dwell);
/* Removes an edit; removing the last one removes the whole 'edts' box. */
bool MP4DeleteTrackEdit(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId);
/* The number of edits; 0 (after an error line) for a track without a list. */
uint32_t MP4GetTrackNumberOfEdits(MP4FileRef hFile, MP4TrackNumber trackId);

/* The edit's media time (track time scale). */
MP4TimeValue MP4GetTrackEditMediaStart(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId);
bool MP4SetTrackEditMediaStart(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, MP4TimeValue startTime);
/* The edit's segment duration (movie time scale). */
MP4DurationValue MP4GetTrackEditDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId);
bool MP4SetTrackEditDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, MP4DurationValue duration);
/* 1 when the edit holds one frame (media rate 0), 0 for normal play, -1 on
 * failure. */
int8_t MP4GetTrackEditDwell(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId);
bool MP4SetTrackEditDwell(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, bool dwell);

/* The sum of the segment durations of edits 1 to editId (all edits for 0);
 * MP4_NO_DURATION, without a log line, for a track without edits or an id past
 * the last edit. */
MP4DurationValue MP4GetTrackEditTotalDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId);

/* The sample shown at a time of the edit timeline (movie time scale), with its
 * start and duration there (either output may be null; untouched on failure).
 * Without an edit list the time is a media time. 0 on failure, "time out of
 * range" past the last edit. */
MP4SampleNumber MP4GetSampleIdFromEditTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when,
                                           MP4TimeValue* pStartTime, MP4DurationValue* pDuration);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_EDIT_H */
