// The flat interface's track properties: boxes and values by a path below one
// track's 'trak' box.
#include "flat_frame.h"

using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;

// Reads and writes one track's boxes and values, each named by a path relative to the track's
// 'trak' box. The functions do no parsing themselves: they check output pointers where there are
// any, then hand call a fallback result and a lambda that runs the matching MP4File method. The
// setters and most getters return true once that method has come back, so false means failure
// there, while here it may also mean that the box is absent.
bool MP4HaveTrackAtom(MP4FileRef hFile, MP4TrackNumber trackId, const char* atomName) {
    // A missing box is an answer, not a failure; only an unknown track is.
    return call(hFile, __func__, false,
                [&](MP4File& file) { return file.FindTrackAtom(trackId, atomName) != nullptr; });
}

bool MP4GetTrackIntegerProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, uint64_t* retvalue) {
    // Checked before call is entered, so a null output pointer gives false without hFile being
    // looked at.
    if (!retvalue) return false;
    // The output is assigned only after the lookup has returned; a lookup that throws leaves the
    // caller's variable as it was.
    return call(hFile, __func__, false, [&](MP4File& file) {
        *retvalue = file.GetTrackIntegerProperty(trackId, propName);
        return true;
    });
}

bool MP4GetTrackFloatProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, float* retvalue) {
    if (!retvalue) return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *retvalue = file.GetTrackFloatProperty(trackId, propName);
        return true;
    });
}

bool MP4GetTrackStringProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, const char** retvalue) {
    if (!retvalue) return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *retvalue = file.GetTrackStringProperty(trackId, propName);
        return true;
    });
}

bool MP4GetTrackBytesProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, uint8_t** ppValue,
                              uint32_t* pValueSize) {
    // Both pointers are needed because the next two lines write through them. From there on a
    // failed lookup leaves null and 0, not stale values.
    if (!ppValue || !pValueSize) return false;
    *ppValue = nullptr;
    *pValueSize = 0;
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetTrackBytesProperty(trackId, propName, ppValue, pValueSize);
        return true;
    });
}

bool MP4SetTrackIntegerProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, int64_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackIntegerProperty(trackId, propName, value);
        return true;
    });
}

bool MP4SetTrackFloatProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, float value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackFloatProperty(trackId, propName, value);
        return true;
    });
}

bool MP4SetTrackStringProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, const char* value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackStringProperty(trackId, propName, value);
        return true;
    });
}

bool MP4SetTrackBytesProperty(MP4FileRef hFile, MP4TrackNumber trackId, const char* propName, const uint8_t* pValue,
                              uint32_t valueSize) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackBytesProperty(trackId, propName, pValue, valueSize);
        return true;
    });
}

const char* MP4GetHrefTrackBaseUrl(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The cast gives the fallback the same type as the lambda's result, const char*; a bare
    // nullptr would have a type of its own.
    return call(hFile, __func__, static_cast<const char*>(nullptr), [&](MP4File& file) {
        return file.GetTrackStringProperty(trackId, "mdia.minf.stbl.stsd.href.burl.base_url");
    });
}
