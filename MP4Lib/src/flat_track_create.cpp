// The flat interface's track creation: audio, video, protected and the other
// kinds of tracks, and the codec settings of their sample entries. Each
// function is one guarded call of the file object; only the protected adders
// and MP4DefaultISMACrypParams decide anything themselves.
#include <cstdlib>

#include "flat_frame.h"

using mp4lib::impl::MP4Atom;
using mp4lib::impl::MP4File;
using mp4lib::impl::flat::call;
using mp4lib::impl::flat::fileOf;

// ---- Audio -------------------------------------------------------------------------

MP4TrackNumber MP4AddAudioTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                uint8_t audioType) {
    // The clone fills audioType with the object type it reads from the source track's decoder
    // configuration.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddAudioTrack(timeScale, sampleDuration, audioType); });
}

MP4TrackNumber MP4AddAC3AudioTrack(MP4FileRef hFile, uint32_t samplingRate, uint8_t fscod, uint8_t bsid, uint8_t bsmod,
                                   uint8_t acmod, uint8_t lfeon, uint8_t bit_rate_code) {
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        // The six codes after the sampling rate are all uint8_t, so two of them swapped would
        // still compile; keep the order in step with the file object's method.
        return file.AddAC3AudioTrack(samplingRate, fscod, bsid, bsmod, acmod, lfeon, bit_rate_code);
    });
}

MP4TrackNumber MP4AddALACAudioTrack(MP4FileRef hFile, uint32_t samplingRate) {
    // The sampling rate is the one setting taken here; unlike MP4AddAudioTrack there is no sample
    // duration to give.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddALACAudioTrack(samplingRate); });
}

MP4TrackNumber MP4AddAmrAudioTrack(MP4FileRef hFile, uint32_t timeScale, uint16_t modeSet, uint8_t modeChangePeriod,
                                   uint8_t framesPerSample, bool isAmrWB) {
    // isAmrWB selects the wideband form of the codec. The mode set given here can be replaced
    // later through MP4SetAmrModeSet.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        return file.AddAmrAudioTrack(timeScale, modeSet, modeChangePeriod, framesPerSample, isAmrWB);
    });
}

MP4TrackNumber MP4AddULawAudioTrack(MP4FileRef hFile, uint32_t timeScale) {
    // The caller gives a time scale but no sample duration, as for the A-law track below.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddULawAudioTrack(timeScale); });
}

MP4TrackNumber MP4AddALawAudioTrack(MP4FileRef hFile, uint32_t timeScale) {
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddALawAudioTrack(timeScale); });
}

void MP4SetAmrModeSet(MP4FileRef hFile, MP4TrackNumber trackId, uint16_t modeSet) {
    // This form of call takes no failure value, because the function returns nothing. A caller
    // that must know whether the change took effect can read it back with MP4GetAmrModeSet.
    call(hFile, __func__, [&](MP4File& file) { file.SetAmrModeSet(trackId, modeSet); });
}

uint16_t MP4GetAmrModeSet(MP4FileRef hFile, MP4TrackNumber trackId) {
    // 0 stands for failure, so it cannot be told from a stored mode set of 0.
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetAmrModeSet(trackId); });
}

void MP4SetAmrDecoderVersion(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t decoderVersion) {
    // Acts on a track that already exists, so the AMR track has to be added first; its creator
    // takes no decoder version.
    call(hFile, __func__, [&](MP4File& file) { file.SetAmrDecoderVersion(trackId, decoderVersion); });
}

void MP4SetAmrVendor(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t vendor) {
    // Like the decoder version, the vendor is no argument of MP4AddAmrAudioTrack and is set
    // separately.
    call(hFile, __func__, [&](MP4File& file) { file.SetAmrVendor(trackId, vendor); });
}

// ---- Video -------------------------------------------------------------------------

MP4TrackNumber MP4AddVideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration, uint16_t width,
                                uint16_t height, uint8_t videoType) {
    // videoType is the counterpart of audioType above: the clone passes the source's object type
    // here. The decoder configuration is not part of this call and follows through
    // MP4SetTrackESConfiguration.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        return file.AddMP4VideoTrack(timeScale, sampleDuration, width, height, videoType);
    });
}

MP4TrackNumber MP4AddH264VideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                    uint16_t width, uint16_t height, uint8_t AVCProfileIndication,
                                    uint8_t profile_compat, uint8_t AVCLevelIndication,
                                    uint8_t sampleLenFieldSizeMinusOne) {
    // The last argument is the size of the length field less one, so 4-byte lengths are given as
    // 3. The parameter sets are not passed here; they are added afterwards, one call for each.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        return file.AddH264VideoTrack(timeScale, sampleDuration, width, height, AVCProfileIndication, profile_compat,
                                      AVCLevelIndication, sampleLenFieldSizeMinusOne);
    });
}

MP4TrackNumber MP4AddH263VideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                    uint16_t width, uint16_t height, uint8_t h263Level, uint8_t h263Profile,
                                    uint32_t avgBitrate, uint32_t maxBitrate) {
    // The level comes before the profile here, the reverse of the H.264 function, and both are
    // uint8_t, so a mix-up would compile unnoticed.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        return file.AddH263VideoTrack(timeScale, sampleDuration, width, height, h263Level, h263Profile, avgBitrate,
                                      maxBitrate);
    });
}

MP4TrackNumber MP4AddJpegVideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                    uint16_t width, uint16_t height) {
    // No object type is taken, since the method called is specific to JPEG.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddMP4JpegVideoTrack(timeScale, sampleDuration, width, height); });
}

void MP4AddH264SequenceParameterSet(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen) {
    // One call adds one set, and its 16-bit length allows at most 65535 bytes. The clone adds the
    // sequence sets in source order, then the picture sets. No result comes back, so a refused set
    // does not show in the caller's control flow.
    call(hFile, __func__, [&](MP4File& file) { file.AddH264SequenceParameterSet(trackId, pSequence, sequenceLen); });
}

void MP4AddH264PictureParameterSet(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pPict, uint16_t pictLen) {
    // Works as for the sequence sets, with the same 16-bit limit on the length.
    call(hFile, __func__, [&](MP4File& file) { file.AddH264PictureParameterSet(trackId, pPict, pictLen); });
}

void MP4SetH263Vendor(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t vendor) {
    // The vendor is not among the arguments of MP4AddH263VideoTrack, so it is set on the finished
    // track.
    call(hFile, __func__, [&](MP4File& file) { file.SetH263Vendor(trackId, vendor); });
}

void MP4SetH263DecoderVersion(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t decoderVersion) {
    call(hFile, __func__, [&](MP4File& file) { file.SetH263DecoderVersion(trackId, decoderVersion); });
}

void MP4SetH263Bitrates(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t avgBitrate, uint32_t maxBitrate) {
    // Sets the same pair that MP4AddH263VideoTrack takes, in the same order: average first, then
    // maximum.
    call(hFile, __func__, [&](MP4File& file) { file.SetH263Bitrates(trackId, avgBitrate, maxBitrate); });
}

MP4TrackNumber MP4AddColr(MP4FileRef hFile, MP4TrackNumber refTrackId, uint16_t primary, uint16_t transfer,
                          uint16_t matrix) {
    // The three colour codes are passed on as they come; this layer does not interpret them. Their
    // shared type makes the order worth checking at each caller.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddColr(refTrackId, primary, transfer, matrix); });
}

MP4TrackNumber MP4AddPixelAspectRatio(MP4FileRef hFile, MP4TrackNumber refTrackId, uint32_t hSpacing,
                                      uint32_t vSpacing) {
    // The two numbers form a ratio of pixel width to height: 4 and 3 describe a pixel one third
    // wider than it is high.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddPixelAspectRatio(refTrackId, hSpacing, vSpacing); });
}

// ---- ISMACryp-protected tracks ------------------------------------------------------

MP4TrackNumber MP4AddEncAudioTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                   mp4lib_ismacryp_session_params* icPp, uint8_t audioType) {
    // A null record is accepted here, whereas the two protected video adders below refuse it. A
    // protected clone without a record therefore works for audio but gives no track for video.
    // Both returns must yield the same type, as the lambda does not state one.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        // Without a record the entry is protected but names no scheme.
        if (!icPp)
            return file.AddEncAudioTrack(timeScale, sampleDuration, audioType, 0, 0, 0, 0, false, nullptr, false);
        // The record is taken apart into single arguments, with selective_encryption reduced to a
        // bool. The final true marks that a scheme is given; the branch without a record passes
        // false there.
        return file.AddEncAudioTrack(timeScale, sampleDuration, audioType, icPp->scheme_type, icPp->scheme_version,
                                     icPp->key_indicator_length, icPp->iv_length, icPp->selective_encryption != 0,
                                     icPp->kms_uri, true);
    });
}

MP4TrackNumber MP4AddEncVideoTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                   uint16_t width, uint16_t height, mp4lib_ismacryp_session_params* icPp,
                                   uint8_t videoType, const char* oFormat) {
    // The record is handed on whole below rather than field by field, so there is no form of this
    // call without one.
    if (!icPp) return MP4_NO_TRACK;
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) {
        // oFormat carries the name of the sample entry before protection; the protected clone
        // passes the entry name it read from the source.
        return file.AddEncVideoTrack(timeScale, sampleDuration, width, height, videoType, icPp, oFormat);
    });
}

MP4TrackNumber MP4AddEncH264VideoTrack(MP4FileRef dstFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                                       uint16_t width, uint16_t height, MP4FileRef srcFile, MP4TrackNumber srcTrackId,
                                       mp4lib_ismacryp_session_params* icPp) {
    // A missing source file is refused like a missing record: there is no
    // 'avcC' to copy.
    if (!icPp || !srcFile) return MP4_NO_TRACK;
    // The guard runs on the destination file, but the source is searched inside the lambda too, so
    // a failure there also ends as MP4_NO_TRACK.
    return call(dstFile, __func__, MP4_NO_TRACK, [&](MP4File& file) -> MP4TrackNumber {
        // The path names 'avc1' outright instead of using *, so a source track with another kind
        // of entry finds nothing.
        MP4Atom* avcC = fileOf(srcFile)->FindTrackAtom(srcTrackId, "mdia.minf.stbl.stsd.avc1.avcC");
        // Tested before the destination is touched, so this refusal leaves no half-made track to
        // delete.
        if (!avcC) return MP4_NO_TRACK;
        // The atom comes from the source file, which must therefore stay open until this call is
        // done.
        return file.AddEncH264VideoTrack(timeScale, sampleDuration, width, height, avcC, icPp);
    });
}

mp4lib_ismacryp_session_params* MP4DefaultISMACrypParams(mp4lib_ismacryp_session_params* ptr) {
    // With a null argument the record is allocated here and belongs to the caller; with a record
    // of the caller's own, nothing is allocated.
    if (!ptr) {
        // sizeof does not evaluate its operand, so naming *ptr is valid although ptr is still
        // null. The memory comes from malloc and must be released to match, not with delete.
        ptr = static_cast<mp4lib_ismacryp_session_params*>(std::malloc(sizeof(*ptr)));
        if (!ptr) return nullptr;
    }
    *ptr = mp4lib_ismacryp_session_params{};
    // By now the whole record has been overwritten, so a caller sets its own fields after this
    // call, not before. The same pointer comes back when one was passed in.
    return ptr;
}

// ---- Other kinds -------------------------------------------------------------------

// A null type is refused like a null handle: the type names the handler and
// cannot be made up.
MP4TrackNumber MP4AddTrack(MP4FileRef hFile, const char* type, uint32_t timeScale) {
    if (!type) return MP4_NO_TRACK;
    // Shares its method with MP4AddSystemsTrack but lets the caller choose the time scale. The
    // clone falls back on this function for handler types it has no special case for.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddSystemsTrack(type, timeScale); });
}

MP4TrackNumber MP4AddSystemsTrack(MP4FileRef hFile, const char* type) {
    if (!type) return MP4_NO_TRACK;
    // The time scale is fixed at 1000 ticks per second. The clone later replaces it with the
    // source track's through MP4SetTrackTimeScale.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddSystemsTrack(type, 1000); });
}

MP4TrackNumber MP4AddODTrack(MP4FileRef hFile) {
    // Takes no settings at all; the clone sets the time scale in a second step.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddODTrack(); });
}

MP4TrackNumber MP4AddSceneTrack(MP4FileRef hFile) {
    // As with the object descriptor track, a time scale other than the one the file object picks
    // has to be set afterwards.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddSceneTrack(); });
}

MP4TrackNumber MP4AddHintTrack(MP4FileRef hFile, MP4TrackNumber refTrackId) {
    // refTrackId is the track the hints describe, so that track should be added first. The clone
    // gives up before this call when its caller names no reference track.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddHintTrack(refTrackId); });
}

MP4TrackNumber MP4AddTextTrack(MP4FileRef hFile, MP4TrackNumber refTrackId) {
    // Takes a reference track but no time scale, unlike MP4AddChapterTextTrack below.
    return call(hFile, __func__, MP4_NO_TRACK, [&](MP4File& file) { return file.AddTextTrack(refTrackId); });
}

MP4TrackNumber MP4AddSubtitleTrack(MP4FileRef hFile, uint32_t timescale, uint16_t width, uint16_t height) {
    // Width and height come from the caller, as this function takes no reference track to derive
    // them from.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddSubtitleTrack(timescale, width, height); });
}

MP4TrackNumber MP4AddSubpicTrack(MP4FileRef hFile, uint32_t timescale, uint16_t width, uint16_t height) {
    // Has the same arguments as the subtitle adder but calls a different method, so the two are
    // easy to confuse.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddSubpicTrack(timescale, width, height); });
}

MP4TrackNumber MP4AddCCTrack(MP4FileRef hFile, uint32_t timeScale, uint16_t width, uint16_t height) {
    // There is no sample duration argument, in contrast to the audio and video adders that take
    // one.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddCCTrack(timeScale, width, height); });
}

MP4TrackNumber MP4AddChapterTextTrack(MP4FileRef hFile, MP4TrackNumber refTrackId, uint32_t timescale) {
    // The time scale comes last here, after the reference track. Both are integers, so the
    // argument order of the neighbouring functions would compile but mean something else.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddChapterTextTrack(refTrackId, timescale); });
}

MP4TrackNumber MP4AddHrefTrack(MP4FileRef hFile, uint32_t timeScale, MP4DurationValue sampleDuration,
                               const char* base_url) {
    // base_url is passed on as given; a null is not refused in this layer, unlike the type in
    // MP4AddTrack.
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) { return file.AddHrefTrack(timeScale, sampleDuration, base_url); });
}
