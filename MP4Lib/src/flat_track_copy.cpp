// The flat interface's track clone and copy (mp4lib/track_copy.h), built from
// other flat functions only: each call runs its own frame and logs its own
// failure, which shows here as a zero or false result.
//
// One clone serves the plain and the protected forms; they differ in the
// sample entry they make for audio and video, in how quietly the decoder
// configuration is read and in whether a failed write undoes the track.
#include <strings.h>

#include "flat_frame.h"

namespace {

bool typeIs(const char* type, const char* name) { return strcasecmp(type, name) == 0; }

bool entryIs(const char* entry, const char* name) { return entry && std::strcmp(entry, name) == 0; }

// The systems track types that keep their own stream type.
bool isSystemsType(const char* type) {
    for (const char* t : {"crsm", "m7sm", "ocsm", "ipsm", "mjsm"})
        if (typeIs(type, t)) return true;
    return false;
}

struct VideoBasics {
    uint16_t width;
    uint16_t height;
};

VideoBasics videoBasics(MP4FileRef src, MP4TrackNumber id) {
    return {MP4GetTrackVideoWidth(src, id), MP4GetTrackVideoHeight(src, id)};
}

// The H.264 clone: the 'avc1' record's fields, then every parameter set in
// order. MP4_NO_TRACK before anything is made when a field cannot be read.
MP4TrackNumber cloneH264(MP4FileRef src, MP4TrackNumber srcId, MP4FileRef dst, uint32_t timeScale,
                         MP4DurationValue sampleDuration) {
    uint8_t profile = 0, level = 0;
    uint32_t lengthSize = 0;
    uint64_t compatibility = 0;
    if (!MP4GetTrackH264ProfileLevel(src, srcId, &profile, &level) ||
        !MP4GetTrackH264LengthSize(src, srcId, &lengthSize) ||
        !MP4GetTrackIntegerProperty(src, srcId, "mdia.minf.stbl.stsd.*[0].avcC.profile_compatibility", &compatibility))
        return MP4_NO_TRACK;
    const VideoBasics v = videoBasics(src, srcId);
    const MP4TrackNumber id =
        MP4AddH264VideoTrack(dst, timeScale, sampleDuration, v.width, v.height, profile,
                             static_cast<uint8_t>(compatibility), level, static_cast<uint8_t>(lengthSize - 1));

    uint8_t** seq = nullptr;
    uint32_t* seqSizes = nullptr;
    uint8_t** pict = nullptr;
    uint32_t* pictSizes = nullptr;
    (void)MP4GetTrackH264SeqPictHeaders(src, srcId, &seq, &seqSizes, &pict, &pictSizes);
    if (id != MP4_NO_TRACK) {
        for (uint32_t i = 0; seq && seqSizes[i] != 0; i++)
            MP4AddH264SequenceParameterSet(dst, id, seq[i], static_cast<uint16_t>(seqSizes[i]));
        for (uint32_t i = 0; pict && pictSizes[i] != 0; i++)
            MP4AddH264PictureParameterSet(dst, id, pict[i], static_cast<uint16_t>(pictSizes[i]));
    }
    MP4FreeH264Headers(seq, seqSizes, pict, pictSizes);
    return id;
}

// The protected clone and its scheme record (which may be null: the
// creators then make entries without a scheme).
struct Protection {
    bool on;
    mp4lib_ismacryp_session_params* params;
};

// The track of the clone, by handler type and sample entry.
MP4TrackNumber createClone(MP4FileRef src, MP4TrackNumber srcId, MP4FileRef dst, const char* type, const char* entry,
                           MP4TrackNumber hintRef, Protection protection) {
    const uint32_t timeScale = MP4GetTrackTimeScale(src, srcId);
    const MP4DurationValue sampleDuration = MP4GetTrackFixedSampleDuration(src, srcId);

    if (typeIs(type, "vide")) {
        if (protection.on && entry && strcasecmp(entry, "avc1") == 0) {
            const VideoBasics v = videoBasics(src, srcId);
            return MP4AddEncH264VideoTrack(dst, timeScale, sampleDuration, v.width, v.height, src, srcId,
                                           protection.params);
        }
        if (!protection.on && entryIs(entry, "avc1")) return cloneH264(src, srcId, dst, timeScale, sampleDuration);
        if (!protection.on && entryIs(entry, "jpeg")) {
            const VideoBasics v = videoBasics(src, srcId);
            return MP4AddJpegVideoTrack(dst, timeScale, sampleDuration, v.width, v.height);
        }
        if (!entry || (!protection.on && !entryIs(entry, "mp4v"))) return MP4_NO_TRACK;
        MP4SetVideoProfileLevel(dst, MP4GetVideoProfileLevel(src, MP4_NO_TRACK));
        const uint8_t objectType = MP4GetTrackEsdsObjectTypeId(src, srcId);
        const VideoBasics v = videoBasics(src, srcId);
        if (protection.on)
            return MP4AddEncVideoTrack(dst, timeScale, sampleDuration, v.width, v.height, protection.params, objectType,
                                       entry);
        return MP4AddVideoTrack(dst, timeScale, sampleDuration, v.width, v.height, objectType);
    }
    if (typeIs(type, "soun")) {
        if (!protection.on && !entryIs(entry, "mp4a")) return MP4_NO_TRACK;
        MP4SetAudioProfileLevel(dst, MP4GetAudioProfileLevel(src));
        const uint8_t objectType = MP4GetTrackEsdsObjectTypeId(src, srcId);
        if (protection.on) return MP4AddEncAudioTrack(dst, timeScale, sampleDuration, protection.params, objectType);
        return MP4AddAudioTrack(dst, timeScale, sampleDuration, objectType);
    }
    if (typeIs(type, "odsm")) return MP4AddODTrack(dst);
    if (typeIs(type, "sdsm")) return MP4AddSceneTrack(dst);
    if (typeIs(type, "hint")) {
        if (hintRef == MP4_NO_TRACK) return MP4_NO_TRACK;
        // The protected clone describes what the source hint track describes.
        return MP4AddHintTrack(dst, protection.on ? MP4GetHintTrackReferenceTrackId(src, srcId) : hintRef);
    }
    if (isSystemsType(type)) return MP4AddSystemsTrack(dst, type);
    return MP4AddTrack(dst, type, 1000);
}

// Copies the decoder configuration and, for a hint track, the RTP payload.
// False when the plain clone must be undone.
bool copyConfiguration(MP4FileRef src, MP4TrackNumber srcId, MP4FileRef dst, MP4TrackNumber id, const char* type,
                       bool isProtected) {
    if (typeIs(type, "soun") || typeIs(type, "vide")) {
        uint8_t* config = nullptr;
        uint32_t size = 0;
        bool read;
        if (isProtected) {
            read = MP4GetTrackESConfiguration(src, srcId, &config, &size);
        } else {
            // A source without 'esds' (H.264, JPEG) is no failure: this thread
            // keeps quiet while it asks; other threads go on logging.
            mp4lib::impl::LogMute mute;
            read = MP4GetTrackESConfiguration(src, srcId, &config, &size);
        }
        bool written = true;
        if (read && config && (size != 0 || isProtected)) written = MP4SetTrackESConfiguration(dst, id, config, size);
        MP4Free(config);
        if (!written && !isProtected) return false;
    }
    if (typeIs(type, "hint")) {
        char* payloadName = nullptr;
        char* encodingParams = nullptr;
        uint8_t payloadNumber = 0;
        uint16_t maxPayloadSize = 0;
        bool written = true;
        if (MP4GetHintTrackRtpPayload(src, srcId, &payloadName, &payloadNumber, &maxPayloadSize, &encodingParams))
            written = MP4SetHintTrackRtpPayload(dst, id, payloadName, &payloadNumber, maxPayloadSize, encodingParams,
                                                true, true);
        MP4Free(payloadName);
        MP4Free(encodingParams);
        if (!written && !isProtected) return false;
    }
    return true;
}

MP4TrackNumber clone(MP4FileRef src, MP4TrackNumber srcId, MP4FileRef dst, MP4TrackNumber hintRef,
                     Protection protection) {
    if (!dst) dst = src;
    const char* type = MP4GetTrackType(src, srcId);
    if (!type) return MP4_NO_TRACK;
    // The protected clone asks for the sample entry of video tracks only.
    const char* entry = nullptr;
    if (!protection.on || typeIs(type, "vide")) {
        entry = MP4GetTrackMediaDataName(src, srcId);
        if (!entry) return MP4_NO_TRACK;
    }
    const MP4TrackNumber id = createClone(src, srcId, dst, type, entry, hintRef, protection);
    if (id == MP4_NO_TRACK) return MP4_NO_TRACK;
    (void)MP4SetTrackTimeScale(dst, id, MP4GetTrackTimeScale(src, srcId));
    if (!copyConfiguration(src, srcId, dst, id, type, protection.on)) {
        MP4DeleteTrack(dst, id);
        return MP4_NO_TRACK;
    }
    return id;
}

// The sample loop of the copies; copySample copies one source sample to the
// end of the new track with its own duration.
template <typename CopySample>
MP4TrackNumber copy(MP4FileRef src, MP4TrackNumber srcId, MP4FileRef dst, bool applyEdits, MP4TrackNumber id,
                    CopySample&& copySample) {
    if (id == MP4_NO_TRACK) return MP4_NO_TRACK;
    if (!dst) dst = src;
    auto undo = [&] {
        MP4DeleteTrack(dst, id);
        return MP4_NO_TRACK;
    };

    if (!(applyEdits && MP4GetTrackNumberOfEdits(src, srcId) > 0)) {
        const uint32_t count = MP4GetTrackNumberOfSamples(src, srcId);
        for (MP4SampleNumber sampleId = 1; sampleId <= count; sampleId++)
            if (!copySample(sampleId)) return undo();
        return id;
    }

    // The samples the edits show, up to and including the one whose span
    // reaches the end of the edits.
    const MP4DurationValue total = MP4GetTrackEditTotalDuration(src, srcId, 0);
    MP4TimeValue editTime = 0;
    MP4SampleNumber lastCopied = 0;
    MP4TimeValue lastCopiedAt = 0;
    while (editTime < total) {
        MP4TimeValue start = 0;
        MP4DurationValue duration = 0;
        const MP4SampleNumber sampleId = MP4GetSampleIdFromEditTime(src, srcId, editTime, &start, &duration);
        if (sampleId == 0) return undo();
        // A sample that takes no time on the edit timeline leaves the edit
        // time where it is; it is copied once, and the time then moves on by
        // one tick so that the loop cannot stall.
        const bool again = sampleId == lastCopied && lastCopiedAt == editTime;
        if (!again) {
            if (!copySample(sampleId)) return undo();
            lastCopied = sampleId;
            lastCopiedAt = editTime;
        }
        const MP4TimeValue end = start + duration;
        editTime = end > editTime ? end : editTime + 1;
    }
    return id;
}

}  // namespace

MP4TrackNumber MP4CloneTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4FileRef dstFile,
                             MP4TrackNumber dstHintTrackReferenceTrack) {
    if (!srcFile) return MP4_NO_TRACK;
    return clone(srcFile, srcTrackId, dstFile, dstHintTrackReferenceTrack, {false, nullptr});
}

MP4TrackNumber MP4EncAndCloneTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, mp4lib_ismacryp_session_params* icPp,
                                   MP4FileRef dstFile, MP4TrackNumber dstHintTrackReferenceTrack) {
    if (!srcFile) return MP4_NO_TRACK;
    return clone(srcFile, srcTrackId, dstFile, dstHintTrackReferenceTrack, {true, icPp});
}

MP4TrackNumber MP4CopyTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, MP4FileRef dstFile, bool applyEdits,
                            MP4TrackNumber dstHintTrackReferenceTrack) {
    const MP4TrackNumber id = MP4CloneTrack(srcFile, srcTrackId, dstFile, dstHintTrackReferenceTrack);
    MP4FileRef dst = dstFile ? dstFile : srcFile;
    return copy(srcFile, srcTrackId, dstFile, applyEdits, id, [&](MP4SampleNumber sampleId) {
        return MP4CopySample(srcFile, srcTrackId, sampleId, dst, id, MP4_NO_DURATION);
    });
}

MP4TrackNumber MP4EncAndCopyTrack(MP4FileRef srcFile, MP4TrackNumber srcTrackId, mp4lib_ismacryp_session_params* icPp,
                                  MP4EncryptFunc encfcnp, uint32_t encfcnparam1, MP4FileRef dstFile, bool applyEdits,
                                  MP4TrackNumber dstHintTrackReferenceTrack) {
    const MP4TrackNumber id = MP4EncAndCloneTrack(srcFile, srcTrackId, icPp, dstFile, dstHintTrackReferenceTrack);
    MP4FileRef dst = dstFile ? dstFile : srcFile;
    return copy(srcFile, srcTrackId, dstFile, applyEdits, id, [&](MP4SampleNumber sampleId) {
        return MP4EncAndCopySample(srcFile, srcTrackId, sampleId, encfcnp, encfcnparam1, dst, id, MP4_NO_DURATION);
    });
}
