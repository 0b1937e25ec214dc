// The flat interface's samples: reading, writing and copying single samples,
// what the sample tables say of each one, and time conversion. Each function
// is one guarded call of the file object, which keeps the buffer rules (see
// MP4Track::ReadSample); this layer adds the byte count of 0 on every failed
// read.
#include "flat_frame.h"
#include "mp4chunkpiece.h"

using mp4lib::impl::MP4ChunkPiece;
using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;
using mp4lib::impl::flat::fileOf;

namespace {

// The frame of the sample readers: the count is 0 after every failure, a null
// handle included. Null buffer pointers are refused the same way, before
// anything is read (the count is written when it can be).
template <typename Read>
bool readFrame(MP4FileRef hFile, const char* function, uint8_t** ppBytes, uint32_t* pNumBytes, Read&& read) {
    // Checked ahead of call because the reader writes through both pointers. This refusal returns
    // without entering the frame.
    if (!hFile || !ppBytes || !pNumBytes) {
        if (pNumBytes) *pNumBytes = 0;
        return false;
    }
    const bool ok = call(hFile, function, false, [&](MP4File& file) {
        read(file);
        return true;
    });
    // The reader may have written the count before it threw, so it is cleared afterwards. A caller
    // that looks just at the count then sees no bytes.
    if (!ok) *pNumBytes = 0;
    return ok;
}

}  // namespace

// ---- Reading -----------------------------------------------------------------------

bool MP4ReadSample(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId, uint8_t** ppBytes,
                   uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                   MP4DurationValue* pRenderingOffset, bool* pIsSyncSample) {
    // The bytes and the count go straight to the caller's variables; readFrame receives the same
    // two pointers to check them first and to clear the count after a failure.
    return readFrame(hFile, __func__, ppBytes, pNumBytes, [&](MP4File& file) {
        file.ReadSample(trackId, sampleId, ppBytes, pNumBytes, pStartTime, pDuration, pRenderingOffset, pIsSyncSample,
                        nullptr, nullptr);
    });
}

// Look-up and read share one frame: if no sample is found for the time, the exception skips the
// read and the failure is reported once, under this function's name.
bool MP4ReadSampleFromTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when, uint8_t** ppBytes,
                           uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                           MP4DurationValue* pRenderingOffset, bool* pIsSyncSample) {
    return readFrame(hFile, __func__, ppBytes, pNumBytes, [&](MP4File& file) {
        // false means that the look-up isn't limited to sync samples. The sample found may depend
        // on earlier ones for decoding.
        const uint32_t sampleId = file.GetSampleIdFromTime(trackId, when, false);
        file.ReadSample(trackId, sampleId, ppBytes, pNumBytes, pStartTime, pDuration, pRenderingOffset, pIsSyncSample,
                        nullptr, nullptr);
    });
}

// Two steps, each in its own frame: a failed look-up gives sample id 0, which
// the read then refuses, so both failures are logged.
bool MP4ReadSampleFromEditTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when, uint8_t** ppBytes,
                               uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                               MP4DurationValue* pRenderingOffset, bool* pIsSyncSample) {
    // The look-up fills pStartTime and pDuration, and it must run first because the read needs its
    // id.
    const MP4SampleNumber sampleId = MP4GetSampleIdFromEditTime(hFile, trackId, when, pStartTime, pDuration);
    // Null goes in place of the start time and duration, so the read doesn't overwrite the values
    // the edit look-up has just stored with those of the track's own timeline.
    return MP4ReadSample(hFile, trackId, sampleId, ppBytes, pNumBytes, nullptr, nullptr, pRenderingOffset,
                         pIsSyncSample);
}

// Gives the place of the sample in the file instead of its bytes, so there is no buffer to check
// and readFrame doesn't fit. The same rule is written out here, with pOffset as the required
// pointer.
bool MP4GetSampleFileRange(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId, uint64_t* pOffset,
                           uint32_t* pNumBytes, MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                           MP4DurationValue* pRenderingOffset, bool* pIsSyncSample) {
    if (!hFile || !pOffset || !pNumBytes) {
        if (pNumBytes) *pNumBytes = 0;
        return false;
    }
    const bool ok = call(hFile, __func__, false, [&](MP4File& file) {
        file.GetSampleFileRange(trackId, sampleId, pOffset, pNumBytes, pStartTime, pDuration, pRenderingOffset,
                                pIsSyncSample);
        return true;
    });
    // Just the count is cleared. *pOffset may hold anything after a failure, so test the result
    // before using it.
    if (!ok) *pNumBytes = 0;
    return ok;
}

// ---- Writing -----------------------------------------------------------------------

bool MP4WriteSample(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4DurationValue duration, MP4DurationValue renderingOffset, bool isSyncSample) {
    // The buffer isn't checked in this layer. A failure of the write, whatever its cause, comes
    // back as false, and the detail goes to the log.
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.WriteSample(trackId, pBytes, numBytes, duration, renderingOffset, isSyncSample);
        return true;
    });
}

// The bytes are named by path, offset and count, so the caller needs no buffer for them. The
// remaining arguments are those of MP4WriteSample.
bool MP4WriteSampleFromFile(MP4FileRef hFile, MP4TrackNumber trackId, const char* sourcePath, uint64_t offset,
                            uint32_t numBytes, MP4DurationValue duration, MP4DurationValue renderingOffset,
                            bool isSyncSample) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.WriteSampleFromFile(trackId, sourcePath, offset, numBytes, duration, renderingOffset, isSyncSample);
        return true;
    });
}

bool MP4WriteSampleLent(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pBytes, uint32_t numBytes,
                        MP4DurationValue duration, MP4DurationValue renderingOffset, bool isSyncSample,
                        MP4ReleaseFunc release, void* releaseParam) {
    // The piece releases the bytes when it goes: with the chunk that takes
    // it, or here, when no track took it.
    MP4ChunkPiece lent = MP4ChunkPiece::lent(pBytes, numBytes, release, releaseParam);
    // The piece is built before the frame is entered, so its release also covers a call that fails
    // at once, such as one with a null handle. The caller must therefore not release the bytes
    // after a false result either. It is passed by name, not as a temporary, and is destroyed here
    // after the frame has ended.
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.WriteSampleLent(trackId, lent, duration, renderingOffset, isSyncSample);
        return true;
    });
}

// MP4WriteSample with one more value, dependencyFlags, which is passed on unchanged.
bool MP4WriteSampleDependency(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pBytes, uint32_t numBytes,
                              MP4DurationValue duration, MP4DurationValue renderingOffset, bool isSyncSample,
                              uint32_t dependencyFlags) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.WriteSampleDependency(trackId, pBytes, numBytes, duration, renderingOffset, isSyncSample, dependencyFlags);
        return true;
    });
}

// The frame is opened on the source handle. The destination handle is turned into a file object
// inside it, so a failure on either side ends in the same false. The sample is named by the source
// track, the duration is for the destination.
bool MP4CopySample(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4SampleNumber srcSampleId, MP4FileRef dstFile,
                   MP4TrackNumber dstTrackId, MP4DurationValue dstSampleDuration) {
    return call(srcFile, __func__, false, [&](MP4File& file) {
        MP4File::CopySample(&file, srcTrackId, srcSampleId, fileOf(dstFile), dstTrackId, dstSampleDuration);
        return true;
    });
}

// Follows the same path as MP4CopySample, with the encryption function and its parameter handed on
// to the file object's copy. Nothing here tests encfcnp for null.
bool MP4EncAndCopySample(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4SampleNumber srcSampleId,
                         MP4EncryptFunc encfcnp, uint32_t encfcnparam1, MP4FileRef dstFile, MP4TrackNumber dstTrackId,
                         MP4DurationValue dstSampleDuration) {
    return call(srcFile, __func__, false, [&](MP4File& file) {
        MP4File::EncAndCopySample(&file, srcTrackId, srcSampleId, encfcnp, encfcnparam1, fileOf(dstFile), dstTrackId,
                                  dstSampleDuration);
        return true;
    });
}

// ---- Sample facts --------------------------------------------------------------------

uint32_t MP4GetSampleSize(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId) {
    // 0 stands for a failure and is also the size of an empty sample, so the result alone doesn't
    // tell them apart.
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetSampleSize(trackId, sampleId); });
}

uint32_t MP4GetTrackMaxSampleSize(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTrackMaxSampleSize(trackId); });
}

// 0 is free to mark a failure because it isn't a valid sample id: a read given 0 is refused.
// MP4ReadSampleFromEditTime relies on the same convention.
MP4SampleNumber MP4GetSampleIdFromTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when,
                                       bool wantSyncSample) {
    return call(hFile, __func__, 0,
                [&](MP4File& file) { return file.GetSampleIdFromTime(trackId, when, wantSyncSample); });
}

// A first sample normally starts at 0, so 0 can't mark a failure; MP4_NO_DURATION does, although
// the result is a time.
MP4TimeValue MP4GetSampleTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId) {
    return call(hFile, __func__, MP4_NO_DURATION, [&](MP4File& file) { return file.GetSampleTime(trackId, sampleId); });
}

MP4DurationValue MP4GetSampleDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.GetSampleDuration(trackId, sampleId); });
}

// An offset of 0 is the ordinary case, so failure has its own value here too. Test for
// MP4_NO_DURATION before adding the result to a sample time.
MP4DurationValue MP4GetSampleRenderingOffset(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.GetSampleRenderingOffset(trackId, sampleId); });
}

// Changes a sample that is already written; for a new one the offset is an argument of the write
// functions.
bool MP4SetSampleRenderingOffset(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId,
                                 MP4DurationValue renderingOffset) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetSampleRenderingOffset(trackId, sampleId, renderingOffset);
        return true;
    });
}

// 1 for a sync sample, 0 for another, -1 for a failure. Compare with 1, since -1 also counts as
// true in a plain test.
int8_t MP4GetSampleSync(MP4FileRef hFile, MP4TrackNumber trackId, MP4SampleNumber sampleId) {
    return call(hFile, __func__, -1,
                [&](MP4File& file) -> int8_t { return file.GetSampleSync(trackId, sampleId) ? 1 : 0; });
}

// ---- Time conversion ---------------------------------------------------------------

MP4DurationValue MP4ConvertToTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId, uint64_t duration,
                                           uint32_t timeScale) {
    // timeScale belongs to the value passed in, and the result is in the track's own units. For a
    // track of 90000 units per second, 1500 at a scale of 1000 becomes 135000.
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.ConvertToTrackDuration(trackId, duration, timeScale); });
}

// The reverse direction: the duration is in track units and timeScale is the scale wanted for the
// result. The track descriptions pass 1000 to get milliseconds.
MP4DurationValue MP4ConvertFromTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4DurationValue duration,
                                             uint32_t timeScale) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.ConvertFromTrackDuration(trackId, duration, timeScale); });
}

// Timestamps have their own pair of calls into the file object instead of sharing the duration
// ones. A failure still gives MP4_NO_DURATION, as there is no separate value for times.
MP4TimeValue MP4ConvertToTrackTimestamp(MP4FileRef hFile, MP4TrackNumber trackId, uint64_t timeStamp,
                                        uint32_t timeScale) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.ConvertToTrackTimestamp(trackId, timeStamp, timeScale); });
}

MP4TimeValue MP4ConvertFromTrackTimestamp(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue timeStamp,
                                          uint32_t timeScale) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.ConvertFromTrackTimestamp(trackId, timeStamp, timeScale); });
}

// Takes no track id because the duration is in the movie's time scale. Passing a track duration
// here would give a wrong result wherever the two scales differ.
MP4DurationValue MP4ConvertFromMovieDuration(MP4FileRef hFile, MP4DurationValue duration, uint32_t timeScale) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) { return file.ConvertFromMovieDuration(duration, timeScale); });
}
