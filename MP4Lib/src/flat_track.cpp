// The flat interface's track information: counting and finding tracks, and
// what each one carries (type, sample entry, times, sizes, codec settings);
// and the removal of a track.
//
// Each function is one guarded call of the file object, which answers every
// question; this layer only adapts the failure values.
#include "flat_frame.h"

using mp4lib::impl::Exception;
using mp4lib::impl::MP4ConvertTime;
using mp4lib::impl::MP4File;
using mp4lib::impl::MP4Property;
using mp4lib::impl::MP4Track;
using mp4lib::impl::flat::call;

// ---- Counting and finding --------------------------------------------------------------------

uint32_t MP4GetNumberOfTracks(MP4FileRef hFile, const char* type, uint8_t subType) {
    // A failed call also gives 0, so the result alone does not tell it from a file with no
    // matching track.
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetNumberOfTracks(type, subType); });
}

MP4TrackNumber MP4FindTrackId(MP4FileRef hFile, uint16_t index, const char* type, uint8_t subType) {
    // Failure gives MP4_NO_TRACK, the same marker the clone and copy functions test for.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) -> MP4TrackNumber { return file.FindTrackId(index, type, subType); });
}

uint16_t MP4FindTrackIndex(MP4FileRef hFile, MP4TrackNumber trackId) {
    // Failure is 0xFFFF here, the top of the uint16_t range, so callers must not test for 0.
    return call(hFile, __func__, 0xFFFF, [&](MP4File& file) { return file.FindTrackIndex(trackId); });
}

// ---- Type and sample entry -----------------------------------------------------------------

const char* MP4GetTrackType(MP4FileRef hFile, MP4TrackNumber trackId) {
    // A bare nullptr would have the type std::nullptr_t; the cast gives the failure value the type
    // the lambda returns. The clone code uses the returned string without freeing it.
    return call(hFile, __func__, static_cast<const char*>(nullptr),
                [&](MP4File& file) { return file.GetTrackType(trackId); });
}

const char* MP4GetTrackMediaDataName(MP4FileRef hFile, MP4TrackNumber trackId) {
    // Null means the name could not be read. The clone stops there, before it creates a track.
    return call(hFile, __func__, static_cast<const char*>(nullptr),
                [&](MP4File& file) { return file.GetTrackMediaDataName(trackId); });
}

bool MP4GetTrackMediaDataOriginalFormat(MP4FileRef hFile, MP4TrackNumber trackId, char* originalFormat,
                                        uint32_t buflen) {
    // Refused ahead of the guarded call, so a null buffer gives false without reaching the file
    // object.
    if (!originalFormat) return false;
    return call(hFile, __func__, false,
                [&](MP4File& file) { return file.GetTrackMediaDataOriginalFormat(trackId, originalFormat, buflen); });
}

// ---- Times, counts and sizes -----------------------------------------------------------------

uint32_t MP4GetTrackBitRate(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The first lookup below does not go through call, so the null handle has to be caught here,
    // before fileOf is dereferenced.
    if (!hFile) return 0;
    MP4File& file = *mp4lib::impl::flat::fileOf(hFile);

    // The average the decoder configuration states, when it states one. A
    // track without 'esds' (H.264, AC-3, text) is no failure here.
    uint32_t stated = 0;
    // The name in the log line is written out because __func__ inside a lambda would name the
    // lambda's own operator.
    mp4lib::impl::flat::guardVoidWith(
        [&] {
            try {
                stated = static_cast<uint32_t>(
                    file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.esds.decConfigDescr.avgBitrate"));
            } catch (Exception* x) {
                // Exceptions are thrown as pointers, so whoever catches one owns it. Deleting it
                // leaves stated at 0, which leads on to the computed rate.
                delete x;
            }
        },
        [] { mp4lib::impl::log.errorf("%s: failed", "MP4GetTrackBitRate"); });
    // A 0 covers both a property that could not be read and a configuration that states 0; either
    // way the rate is computed from the samples.
    if (stated != 0) return stated;

    // Otherwise the sample bytes over the media duration.
    return call(hFile, __func__, 0, [&](MP4File& f) -> uint32_t {
        MP4Track* track = f.GetTrack(trackId);
        // The duration counts ticks of the track's own time scale: 900000 ticks at 90000 per
        // second become 10000 milliseconds.
        const uint64_t milliseconds = MP4ConvertTime(track->GetDuration(), track->GetTimeScale(), 1000);
        // Without this test, a track with no measurable duration would divide by zero below.
        if (milliseconds == 0) return 0;
        // The factor 8000 is 8 bits per byte times 1000 milliseconds per second: 1250000 bytes
        // over 10000 ms give 1000000 bits per second. The product is formed in 128 bits because in
        // 64 it would overflow above roughly 2.3e15 bytes.
        const unsigned __int128 bits = static_cast<unsigned __int128>(track->GetTotalOfSampleSizes()) * 8000;
        return static_cast<uint32_t>(static_cast<uint64_t>(bits / milliseconds));
    });
}

MP4DurationValue MP4GetTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The value is in ticks of the track's time scale, so it needs MP4GetTrackTimeScale to become
    // seconds. Failure has its own marker, which keeps 0 free for a track without duration.
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) -> MP4DurationValue { return file.GetTrack(trackId)->GetDuration(); });
}

uint32_t MP4GetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId) {
    // Ticks per second. A caller that divides by it must first rule out 0, the failure value.
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTrack(trackId)->GetTimeScale(); });
}

bool MP4SetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        // The setter returns nothing; its failure leaves the lambda early, so true is reached only
        // after a normal return.
        file.SetTrackTimeScale(trackId, value);
        return true;
    });
}

MP4DurationValue MP4GetTrackFixedSampleDuration(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The clone hands this result straight to the creators as the new track's sample duration,
    // MP4_NO_DURATION included.
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) -> MP4DurationValue { return file.GetTrack(trackId)->GetFixedSampleDuration(); });
}

uint32_t MP4GetTrackNumberOfSamples(MP4FileRef hFile, MP4TrackNumber trackId) {
    // Sample numbers start at 1, so this count is also the last number the copy loop visits.
    return call(hFile, __func__, 0,
                [&](MP4File& file) -> uint32_t { return file.GetTrack(trackId)->GetNumberOfSamples(); });
}

double MP4GetTrackVideoFrameRate(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0.0, [&](MP4File& file) { return file.GetTrackVideoFrameRate(trackId); });
}

namespace {

// A size field of the track's first sample entry; 0 without a word for an
// entry that has none (a format held as raw bytes): the question is no error.
uint16_t videoSampleEntrySize(MP4FileRef hFile, const char* function, MP4TrackNumber trackId, const char* field) {
    // The name of the public function is passed in, since __func__ here would name this helper
    // instead.
    return call(hFile, function, 0, [&](MP4File& file) -> uint16_t {
        // The name is used twice below, for the search and for the read, so nothing that might
        // rebuild it should come between them.
        const char* name = file.MakeTrackName(trackId, field);
        MP4Property* property = nullptr;
        uint32_t index = 0;
        // Asking first keeps the read below from failing on a missing field. The property and
        // index found are not used further; only the yes or no counts.
        if (!file.FindProperty(name, &property, &index)) return 0;
        return static_cast<uint16_t>(file.GetIntegerProperty(name));
    });
}

}  // namespace

uint16_t MP4GetTrackVideoWidth(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The * matches the sample entry whatever its type, so one path serves 'avc1' and 'mp4v'
    // alike.
    return videoSampleEntrySize(hFile, __func__, trackId, "mdia.minf.stbl.stsd.*.width");
}

uint16_t MP4GetTrackVideoHeight(MP4FileRef hFile, MP4TrackNumber trackId) {
    return videoSampleEntrySize(hFile, __func__, trackId, "mdia.minf.stbl.stsd.*.height");
}

int MP4GetTrackAudioChannels(MP4FileRef hFile, MP4TrackNumber trackId) {
    // Failure is -1, which cannot be confused with a channel count, hence the signed return type.
    return call(hFile, __func__, -1, [&](MP4File& file) {
        return static_cast<int>(
            static_cast<uint32_t>(file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].channels")));
    });
}

// ---- Decoder configuration -----------------------------------------------------------------------

uint8_t MP4GetTrackEsdsObjectTypeId(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The clone passes this value on as the audio or video type of the track it creates.
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTrackEsdsObjectTypeId(trackId); });
}

uint8_t MP4GetTrackAudioMpeg4Type(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTrackAudioMpeg4Type(trackId); });
}

bool MP4GetTrackESConfiguration(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t** ppConfig, uint32_t* pConfigSize) {
    // Both outputs are cleared before the call, so after a failure they hold null and 0 rather
    // than leftovers. On success the caller owns the buffer and releases it with MP4Free, as the
    // clone does.
    if (!ppConfig || !pConfigSize) return false;
    *ppConfig = nullptr;
    *pConfigSize = 0;
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetTrackESConfiguration(trackId, ppConfig, pConfigSize);
        return true;
    });
}

bool MP4SetTrackESConfiguration(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pConfig, uint32_t configSize) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        // When this fails, the plain clone deletes its new track, while the protected clone keeps
        // it.
        file.SetTrackESConfiguration(trackId, pConfig, configSize);
        return true;
    });
}

bool MP4GetTrackVideoMetadata(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t** ppConfig, uint32_t* pConfigSize) {
    // The outputs follow the same contract as in MP4GetTrackESConfiguration: cleared first,
    // meaningful only when the result is true.
    if (!ppConfig || !pConfigSize) return false;
    *ppConfig = nullptr;
    *pConfigSize = 0;
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetTrackVideoMetadata(trackId, ppConfig, pConfigSize);
        return true;
    });
}

// ---- H.264 -----------------------------------------------------------------------------------------

bool MP4GetTrackH264SeqPictHeaders(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t*** pSeqHeaders,
                                   uint32_t** pSeqHeaderSize, uint8_t*** pPictHeaders, uint32_t** pPictHeaderSize) {
    // The four outputs are not cleared here. A caller that frees them whatever the result must set
    // them to null beforehand, as the clone does.
    if (!pSeqHeaders || !pSeqHeaderSize || !pPictHeaders || !pPictHeaderSize) return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetTrackH264SeqPictHeaders(trackId, pSeqHeaders, pSeqHeaderSize, pPictHeaders, pPictHeaderSize);
        return true;
    });
}

void MP4FreeH264Headers(uint8_t** seqHeaders, uint32_t* seqHeaderSize, uint8_t** pictHeaders,
                        uint32_t* pictHeaderSize) {
    // Each table ends at its first size of 0.
    auto release = [](uint8_t** units, uint32_t* sizes) {
        if (units && sizes) {
            // With sizes 24, 8, 0 the loop frees units 0 and 1 and stops at index 2. The tables
            // themselves must go last, because the loop still reads them.
            for (uint32_t i = 0; sizes[i] != 0; i++) MP4Free(units[i]);
        }
        MP4Free(units);
        MP4Free(sizes);
    };
    release(seqHeaders, seqHeaderSize);
    release(pictHeaders, pictHeaderSize);
}

bool MP4GetTrackH264ProfileLevel(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t* pProfile, uint8_t* pLevel) {
    if (!pProfile || !pLevel) return false;
    // The profile is stored before the level is read, so a failure in the second read leaves
    // *pProfile already changed. Use both values only when the result is true.
    return call(hFile, __func__, false, [&](MP4File& file) {
        *pProfile = static_cast<uint8_t>(
            file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].avcC.AVCProfileIndication"));
        *pLevel = static_cast<uint8_t>(
            file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].avcC.AVCLevelIndication"));
        return true;
    });
}

bool MP4GetTrackH264LengthSize(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t* pLength) {
    if (!pLength) return false;
    // The record stores the length size less one: a stored 3 gives 4 bytes. The clone subtracts
    // the one again when it creates its track.
    return call(hFile, __func__, false, [&](MP4File& file) {
        *pLength = 1 + static_cast<uint32_t>(
                           file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].avcC.lengthSizeMinusOne"));
        return true;
    });
}

// ---- Removal -----------------------------------------------------------------------------------------

bool MP4DeleteTrack(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The clone and copy functions also use this to undo a track they could not finish; the track
    // number must not be used after it succeeds.
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.DeleteTrack(trackId);
        return true;
    });
}

// ---- Protection -------------------------------------------------------------------------------------

bool MP4IsIsmaCrypMediaTrack(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The probe is expected to fail for every unprotected track: this thread
    // keeps quiet meanwhile, while other threads go on logging.
    mp4lib::impl::LogMute mute;
    // The mute lives until the return expression has been evaluated, so it covers the whole probe.
    // False means either unprotected or not readable.
    return call(hFile, __func__, false, [&](MP4File& file) { return file.IsIsmaCrypMediaTrack(trackId); });
}
