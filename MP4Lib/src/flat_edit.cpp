// The flat interface's edit-list functions: one guarded call into the file
// object each (MP4AddTrackEdit makes four), which does the work on 'elst'.
#include "flat_frame.h"

using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;

MP4EditNumber MP4AddTrackEdit(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, MP4TimeValue startTime,
                              MP4DurationValue duration, bool dwell) {
    // One guard covers all four calls, so the first that throws ends the sequence and the result
    // is 0.
    return call(hFile, __func__, MP4EditNumber{0}, [&](MP4File& file) {
        const MP4EditNumber newEditId = file.AddTrackEdit(trackId, editId);
        // The number returned by AddTrackEdit, not the editId passed in, names the edit that the
        // setters fill. A 0 means there is no edit to fill, so they are skipped and 0 goes back to
        // the caller.
        if (newEditId != 0) {
            file.SetTrackEditMediaStart(trackId, newEditId, startTime);
            file.SetTrackEditDuration(trackId, newEditId, duration);
            file.SetTrackEditDwell(trackId, newEditId, dwell);
        }
        return newEditId;
    });
}

bool MP4DeleteTrackEdit(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId) {
    // DeleteTrackEdit reports trouble only by throwing here, so reaching the return is what makes
    // the result true. The setters below follow the same pattern.
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.DeleteTrackEdit(trackId, editId);
        return true;
    });
}

uint32_t MP4GetTrackNumberOfEdits(MP4FileRef hFile, MP4TrackNumber trackId) {
    // A failure gives 0, the same number as a track without edits; only the log tells the two
    // apart.
    return call(hFile, __func__, uint32_t{0}, [&](MP4File& file) { return file.GetTrackNumberOfEdits(trackId); });
}

MP4TimeValue MP4GetTrackEditMediaStart(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId) {
    // The failure value is MP4_NO_DURATION rather than 0, because 0 is an ordinary start time. The
    // explicit return type fixes the type to which that value is converted.
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) -> MP4TimeValue { return file.GetTrackEditMediaStart(trackId, editId); });
}

bool MP4SetTrackEditMediaStart(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, MP4TimeValue startTime) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackEditMediaStart(trackId, editId, startTime);
        return true;
    });
}

MP4DurationValue MP4GetTrackEditDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) -> MP4DurationValue { return file.GetTrackEditDuration(trackId, editId); });
}

bool MP4SetTrackEditDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId,
                             MP4DurationValue duration) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackEditDuration(trackId, editId, duration);
        return true;
    });
}

int8_t MP4GetTrackEditDwell(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId) {
    // The result has three states, which is why it is not a bool: 1 for a dwell, 0 for none, -1
    // for a null handle or a failure. Since -1 also counts as true in a condition, callers must
    // compare with 1.
    return call(hFile, __func__, int8_t{-1},
                [&](MP4File& file) -> int8_t { return file.GetTrackEditDwell(trackId, editId) ? 1 : 0; });
}

bool MP4SetTrackEditDwell(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId, bool dwell) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackEditDwell(trackId, editId, dwell);
        return true;
    });
}

MP4DurationValue MP4GetTrackEditTotalDuration(MP4FileRef hFile, MP4TrackNumber trackId, MP4EditNumber editId) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) -> MP4DurationValue { return file.GetTrackEditTotalDuration(trackId, editId); });
}

MP4SampleNumber MP4GetSampleIdFromEditTime(MP4FileRef hFile, MP4TrackNumber trackId, MP4TimeValue when,
                                           MP4TimeValue* pStartTime, MP4DurationValue* pDuration) {
    // Sample number 0 is the failure value; in that case the caller's two outputs keep what they
    // held before the call.
    return call(hFile, __func__, MP4SampleNumber{0}, [&](MP4File& file) -> MP4SampleNumber {
        // The core fills the outputs as it goes; they are stored only when the
        // whole call succeeds.
        MP4TimeValue startTime = 0;
        MP4DurationValue duration = 0;
        const MP4SampleNumber sampleId = file.GetSampleIdFromEditTime(trackId, when, &startTime, &duration);
        // Either output may be null when the caller does not want it; the lookup itself is given
        // the two locals in every case.
        if (pStartTime) *pStartTime = startTime;
        if (pDuration) *pDuration = duration;
        return sampleId;
    });
}
