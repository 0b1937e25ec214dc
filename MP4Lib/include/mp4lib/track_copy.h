/* New tracks made from existing ones, in the same file or in another open
 * file: a clone is an empty track of the source's kind, sample-entry basics,
 * time scale and decoder configuration; a copy is a clone with the source's
 * samples. The "EncAnd" forms make an ISMACryp-protected track and pass every
 * copied sample through the caller's encryption callback. Usable from C and
 * C++.
 *
 * Every function returns the new track's id, or MP4_NO_TRACK when nothing was
 * made (a null source handle, a track of a kind that cannot be cloned) or what
 * was made was undone again (a failed sample copy removes the new track). A
 * null destination means the source file. Failures are logged by the calls
 * the functions are made of; they add no line of their own.
 *
 * What clones: "vide" tracks with an 'mp4v', 'avc1' (with every parameter
 * set) or 'jpeg' entry; "soun" tracks with an 'mp4a' entry; object-descriptor,
 * scene and the other systems tracks; hint tracks, when hintTrackId names the
 * destination's media track they are to describe (0: no hint track is made);
 * any other handler type becomes a systems track of that type (its sample
 * entry is not the source's). Other video and sound entries ('ac-3', 'alac',
 * 's263', ...) and a sample description of more than one entry give
 * MP4_NO_TRACK. Not carried over: edits, name, language, the track header's
 * flags, volume, matrix and sizes, track references and user data. */
#ifndef MP4LIB_TRACK_COPY_H
#define MP4LIB_TRACK_COPY_H

#include "mp4lib/general.h"
#include "mp4lib/isma.h"
#include "mp4lib/sample.h"

#ifdef __cplusplus
extern "C" {
#endif

MP4TrackNumber MP4CloneTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4FileRef dstFile,
                             MP4TrackNumber dstHintTrackReferenceTrack);

/* A clone, then every sample appended with its own duration, rendering offset
 * and sync flag. With applyEdits and a source track that has edits, the
 * samples are those the edit list shows, in its order, up to and including
 * the one that reaches the end of the last edit; the edit list itself is not
 * copied. */
MP4TrackNumber MP4CopyTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4FileRef dstFile, bool applyEdits,
                            MP4TrackNumber dstHintTrackReferenceTrack);

/* The protected forms: 'enca' for any sound track, 'encv' for video (an 'avc1'
 * source keeps its 'avcC'); the record fills the scheme boxes. A hint track is
 * made, when hintTrackId is not 0, for the media track the source hint track
 * describes. */
MP4TrackNumber MP4EncAndCloneTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, mp4lib_ismacryp_session_params* icPp,
                                   MP4FileRef dstFile, MP4TrackNumber dstHintTrackReferenceTrack);
MP4TrackNumber MP4EncAndCopyTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, mp4lib_ismacryp_session_params* icPp,
                                  MP4EncryptFunc encfcnp, uint32_t encfcnparam1, MP4FileRef dstFile, bool applyEdits,
                                  MP4TrackNumber dstHintTrackReferenceTrack);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_TRACK_COPY_H */
