// The flat interface's file-level properties: values by path from the top of
// the file, the presence of a box, the profile levels of the initial object
// descriptor, and the movie time scale and duration.
#include "flat_frame.h"

using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;

// ---- Properties by path ---------------------------------------------------------------

bool MP4GetIntegerProperty(MP4FileRef hFile, const char* propName, uint64_t* retvalue) {
    // A null output is refused before the handle is looked at, without a log line. The value is
    // assigned only after the getter returns, so a failure leaves the caller's variable untouched.
    if (!retvalue) return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *retvalue = file.GetIntegerProperty(propName);
        return true;
    });
}

bool MP4GetFloatProperty(MP4FileRef hFile, const char* propName, float* retvalue) {
    if (!retvalue) return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *retvalue = file.GetFloatProperty(propName);
        return true;
    });
}

bool MP4GetStringProperty(MP4FileRef hFile, const char* propName, const char** retvalue) {
    if (!retvalue) return false;
    // The pointer is stored as the file object returns it; no copy of the text is made here.
    return call(hFile, __func__, false, [&](MP4File& file) {
        *retvalue = file.GetStringProperty(propName);
        return true;
    });
}

bool MP4GetBytesProperty(MP4FileRef hFile, const char* propName, uint8_t** ppValue, uint32_t* pValueSize) {
    if (!ppValue || !pValueSize) return false;
    *ppValue = nullptr;
    *pValueSize = 0;
    // Both outputs were cleared before this call, so a null handle also leaves null and 0. The
    // getter writes through the caller's pointers directly, unlike the getters above, which assign
    // a returned value.
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetBytesProperty(propName, ppValue, pValueSize);
        return true;
    });
}

bool MP4SetIntegerProperty(MP4FileRef hFile, const char* propName, uint64_t value) {
    // True means only that the setter came back without throwing; the same holds for the other
    // setters in this group.
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetIntegerProperty(propName, value);
        return true;
    });
}

bool MP4SetFloatProperty(MP4FileRef hFile, const char* propName, float value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetFloatProperty(propName, value);
        return true;
    });
}

bool MP4SetStringProperty(MP4FileRef hFile, const char* propName, const char* value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetStringProperty(propName, value);
        return true;
    });
}

bool MP4SetBytesProperty(MP4FileRef hFile, const char* propName, const uint8_t* pValue, uint32_t valueSize) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetBytesProperty(propName, pValue, valueSize);
        return true;
    });
}

bool MP4HaveAtom(MP4FileRef hFile, const char* atomName) {
    // False covers an absent box, a null handle and a failed search; only the last is logged.
    return call(hFile, __func__, false, [&](MP4File& file) { return file.FindAtom(atomName) != nullptr; });
}

// ---- Profile levels -----------------------------------------------------------------------

uint8_t MP4GetODProfileLevel(MP4FileRef hFile) {
    // A failure gives 0, which a caller cannot tell from a stored level of 0 except by the log.
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetODProfileLevel(); });
}

bool MP4SetODProfileLevel(MP4FileRef hFile, uint8_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetODProfileLevel(value);
        return true;
    });
}

uint8_t MP4GetSceneProfileLevel(MP4FileRef hFile) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetSceneProfileLevel(); });
}

bool MP4SetSceneProfileLevel(MP4FileRef hFile, uint8_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetSceneProfileLevel(value);
        return true;
    });
}

namespace {

// The object type a track must report before its configuration is searched for a start code.
constexpr uint8_t kMpeg4VisualObjectType = 0x20;

// The profile and level indication that follows the first visual object
// sequence start code (00 00 01 B0) of an MPEG-4 Visual configuration; 0 when
// there is none with a byte after it.
uint8_t visualObjectSequenceLevel(const uint8_t* config, uint32_t size) {
    // The size test comes first because size is unsigned: with size 4, size - 5 would wrap to
    // 4294967295 and the loop would run past the buffer. The upper limit keeps i + 4 inside it.
    // For the five bytes 00 00 01 B0 F5, only i = 0 is tried and the result is F5.
    for (uint32_t i = 0; size >= 5 && i <= size - 5; i++) {
        if (config[i] == 0 && config[i + 1] == 0 && config[i + 2] == 1 && config[i + 3] == 0xB0) return config[i + 4];
    }
    return 0;
}

}  // namespace

// Takes the level from the file's descriptor when that can be read, and otherwise looks for it in
// the decoder configuration of the given track. Each step of the second way that does not succeed
// ends in 0.
uint8_t MP4GetVideoProfileLevel(MP4FileRef hFile, MP4TrackNumber trackId) {
    if (!hFile) return 0;
    uint8_t level = 0;
    // Only a failed read of the descriptor's field (logged) leads to the track.
    if (call(hFile, __func__, false, [&](MP4File& file) {
            // The level leaves through the captured variable while the body's result reports
            // success. That keeps a level of 0 that was read apart from a failed read, so a
            // readable 0 is returned without consulting the track.
            level = file.GetVideoProfileLevel();
            return true;
        }))
        return level;

    if (trackId == MP4_NO_TRACK) return 0;
    // The start code searched for belongs to MPEG-4 Visual, so the configuration of another object
    // type is not scanned.
    if (MP4GetTrackEsdsObjectTypeId(hFile, trackId) != kMpeg4VisualObjectType) return 0;
    uint8_t* config = nullptr;
    uint32_t size = 0;
    if (!MP4GetTrackESConfiguration(hFile, trackId, &config, &size)) return 0;
    // A successful call may still leave config null, which counts as no level. The level is a
    // copied byte, so the buffer can be freed before returning.
    level = config ? visualObjectSequenceLevel(config, size) : 0;
    MP4Free(config);
    return level;
}

void MP4SetVideoProfileLevel(MP4FileRef hFile, uint8_t value) {
    // Returns nothing, so a failure is visible only in the log; the OD, scene and graphics setters
    // report it as false instead.
    call(hFile, __func__, [&](MP4File& file) { file.SetVideoProfileLevel(value); });
}

uint8_t MP4GetAudioProfileLevel(MP4FileRef hFile) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetAudioProfileLevel(); });
}

void MP4SetAudioProfileLevel(MP4FileRef hFile, uint8_t value) {
    call(hFile, __func__, [&](MP4File& file) { file.SetAudioProfileLevel(value); });
}

uint8_t MP4GetGraphicsProfileLevel(MP4FileRef hFile) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetGraphicsProfileLevel(); });
}

bool MP4SetGraphicsProfileLevel(MP4FileRef hFile, uint8_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetGraphicsProfileLevel(value);
        return true;
    });
}

// ---- Movie time scale and duration ------------------------------------------------------------

uint32_t MP4GetTimeScale(MP4FileRef hFile) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTimeScale(); });
}

bool MP4SetTimeScale(MP4FileRef hFile, uint32_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTimeScale(value);
        return true;
    });
}

MP4DurationValue MP4GetDuration(MP4FileRef hFile) {
    // The failure value is MP4_NO_DURATION, so a movie of duration 0 stays distinguishable from a
    // failure; MP4GetTimeScale gives 0 instead.
    return call(hFile, __func__, MP4_NO_DURATION, [&](MP4File& file) { return file.GetDuration(); });
}

void MP4ChangeMovieTimeScale(MP4FileRef hFile, uint32_t value) {
    // Calls a different routine of the file object from MP4SetTimeScale, and gives the caller no
    // result, so the two are not interchangeable.
    call(hFile, __func__, [&](MP4File& file) { file.ChangeMovieTimeScale(value); });
}
