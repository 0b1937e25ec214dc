/* Reading and writing single samples, sample facts and time conversion.
 * Usable from C and C++.
 *
 * Sample ids count from 1. Times and durations are in the track's media time
 * scale unless a function says otherwise. */
#ifndef MP4LIB_SAMPLE_H
#define MP4LIB_SAMPLE_H

#include <stdint.h>

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The encryption callback of the encrypting sample copy: called with the
 * caller's parameter, the sample's size and bytes; it stores the size and the
 * address of the encrypted sample (with its header) and returns 0 on success.
 * The output must come from malloc: the library releases it with free after
 * the sample was written. The input bytes stay the library's. */
typedef uint32_t (*MP4EncryptFunc)(uint32_t param, uint32_t sampleSize, uint8_t* sampleBytes, uint32_t* encryptedSize,
                                   uint8_t** encryptedBytes);

/* ---- Reading ----------------------------------------------------------------- */

/* Reads one sample. ppBytes and pNumBytes must not be null. With *ppBytes null
 * the library allocates exactly the sample's size (MP4Free; nothing for an
 * empty sample); otherwise *ppBytes is the caller's buffer and *pNumBytes its
 * capacity, and a smaller buffer fails ("sample buffer is too small"). On
 * success *pNumBytes is the sample's size and each wanted fact (null = not
 * wanted) is stored: decoding start time, duration, rendering offset (0 for a
 * track without composition offsets), sync flag. On every failure *pNumBytes
 * is 0; a buffer the library allocated during the failed call is released and
 * *ppBytes set back to null; the facts are not reset. */
bool MP4ReadSample(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId, uint8_t** ppBytes,
                   uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                   MP4DurationValue* pRenderingOffset, bool* pIsSyncSample);
/* The same for the sample whose time span holds `when` (no sync search). */
bool MP4ReadSampleFromTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when, uint8_t** ppBytes,
                           uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                           MP4DurationValue* pRenderingOffset, bool* pIsSyncSample);
/* The same for the sample shown at `when` on the edit timeline (movie time
 * scale); the start time and duration are those on the edit timeline. */
bool MP4ReadSampleFromEditTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when, uint8_t** ppBytes,
                               uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                               MP4DurationValue* pRenderingOffset, bool* pIsSyncSample);
/* Where the bytes of a sample stand in the file, without reading them: their
 * offset (*pOffset) and count (*pNumBytes), and the facts MP4ReadSample gives
 * (null = not wanted). Fails, *pNumBytes then 0, for a sample whose bytes lie
 * in another file (a data reference) or reach past the file's end. */
bool MP4GetSampleFileRange(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId, uint64_t* pOffset,
                           uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                           MP4DurationValue* pRenderingOffset, bool* pIsSyncSample);

/* ---- Writing ----------------------------------------------------------------- */

/* Appends a sample to the track (it gets the track's next sample id). A
 * duration of MP4_NO_DURATION takes the track's fixed sample duration; a null
 * pBytes with numBytes 0 writes an empty sample, with more fails. A duration
 * past 32 bits fails (a sample's duration in 'stts' has 32); a track or movie
 * duration that passes 32 bits makes its media, track or movie header take
 * 64-bit times (version 1) from then on, that header alone. */
bool MP4WriteSample(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4DurationValue duration, MP4DurationValue renderingOffset, bool isSyncSample);
/* The same, recording the low 8 bits of dependencyFlags in the track's
 * sample-dependency table ('sdtp'). */
bool MP4WriteSampleDependency(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pBytes, uint32_t numBytes,
                              MP4DurationValue duration, MP4DurationValue renderingOffset, bool isSyncSample,
                              uint32_t dependencyFlags);
/* MP4WriteSample of a sample whose numBytes bytes stand unchanged at `offset`
 * of the file at sourcePath (as MP4GetSampleFileRange gives them): they are
 * not handed over but copied from that file when their chunk is written,
 * inside the kernel where the system can (no pass through the caller's
 * memory), through a buffer where it refuses. The library opens the source
 * once and keeps it open until the file is closed; the source must not
 * change until then. A source that cannot be opened fails this call; one
 * that ends before the bytes (cut while it was read) fails the write of
 * their chunk, in a later MP4WriteSample or MP4Close. */
bool MP4WriteSampleFromFile(MP4FileRef hFile, MP4TrackNumber trackId, const char* sourcePath, uint64_t offset,
                            uint32_t numBytes, MP4DurationValue duration, MP4DurationValue renderingOffset,
                            bool isSyncSample);
/* Called once with its parameter when the library is done with bytes lent to
 * it (MP4WriteSampleLent). */
typedef void (*MP4ReleaseFunc)(void* param);
/* MP4WriteSample of bytes that are lent instead of copied: the library keeps
 * pBytes (unchanged by the caller) until their chunk is written, and writes
 * them to the file from there, so a sample's bytes pass through no buffer of
 * the library's. release(releaseParam) is called exactly once when the
 * library no longer needs them: after their chunk was written, when the file
 * is closed or dropped, or within this call when it fails (a null handle or
 * track included) or the sample is empty. It may be called from any later
 * call on this file. */
bool MP4WriteSampleLent(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pBytes, uint32_t numBytes,
                        MP4DurationValue duration, MP4DurationValue renderingOffset, bool isSyncSample,
                        MP4ReleaseFunc release, void* releaseParam);
/* Appends a copy of a source sample to the end of a destination track: a null
 * dstFile means srcFile, a dstTrackId of 0 the source track id, a duration of
 * MP4_NO_DURATION the sample's own. */
bool MP4CopySample(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4SampleNumber srcSampleId, MP4FileRef dstFile,
                   MP4TrackNumber dstTrackId, MP4DurationValue dstSampleDuration);
/* The same through the encryption callback, whose output is written. A
 * callback that reports failure fails the copy, logged as "... Can't encrypt
 * the sample and add its header <id>"; nothing is written then. */
bool MP4EncAndCopySample(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4SampleNumber srcSampleId,
                         MP4EncryptFunc encfcnp, uint32_t encfcnparam1, MP4FileRef dstFile, MP4TrackNumber dstTrackId,
                         MP4DurationValue dstSampleDuration);

/* ---- Sample facts -------------------------------------------------------------- */

/* 0 on failure. */
uint32_t MP4GetSampleSize(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId);
uint32_t MP4GetTrackMaxSampleSize(MP4FileRef hFile, MP4TrackNumber trackId);
/* The sample whose time span holds `when`; with wantSyncSample the first sync
 * sample from there on (0, without a log line, when there is none). A time
 * past the last sample fails ("time out of range"). 0 on failure. */
MP4SampleNumber MP4GetSampleIdFromTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when,
                                       bool wantSyncSample);
/* Decoding start time, duration, rendering offset: MP4_NO_DURATION on failure. */
MP4TimeValue MP4GetSampleTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId);
MP4DurationValue MP4GetSampleDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId);
MP4DurationValue MP4GetSampleRenderingOffset(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId);
/* The composition-offset table keeps 32 bits of the offset. */
bool MP4SetSampleRenderingOffset(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId,
                                 MP4DurationValue renderingOffset);
/* 1 for a sync sample (every sample of a track without a sync-sample table),
 * 0 for another, -1 on failure. */
int8_t MP4GetSampleSync(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId);

/* ---- Time conversion ------------------------------------------------------------ */

/* value x target scale / source scale. Equal scales give the value unchanged;
 * while the operands are small enough for the product to stay within 64 bits
 * the quotient is cut toward zero (3003 at 90000 is 33 at 1000), beyond that
 * it is rounded to the nearest integer; a result too large for 64 bits gives
 * MP4_NO_DURATION. A source scale of 0 fails ("division by zero") with
 * MP4_NO_DURATION. */
MP4DurationValue MP4ConvertToTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId, uint64_t duration,
                                           uint32_t timeScale);
MP4DurationValue MP4ConvertFromTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4DurationValue duration,
                                             uint32_t timeScale);
MP4TimeValue MP4ConvertToTrackTimestamp(MP4FileRef hFile, MP4TrackNumber trackId, uint64_t timeStamp,
                                        uint32_t timeScale);
MP4TimeValue MP4ConvertFromTrackTimestamp(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue timeStamp,
                                          uint32_t timeScale);
/* A duration of the movie time scale in the given time scale. */
MP4DurationValue MP4ConvertFromMovieDuration(MP4FileRef hFile, MP4DurationValue duration, uint32_t timeScale);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_SAMPLE_H */
