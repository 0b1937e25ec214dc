// The flat interface's per-track facts beside the samples: track references,
// names, languages, the duration per chunk and the iPod marker box.
#include <memory>
#include <new>

#include "atoms_codecs.h"
#include "flat_frame.h"
#include "mp4track.h"

using mp4lib::impl::Exception;
using mp4lib::impl::IPodUUIDAtom;
using mp4lib::impl::log;
using mp4lib::impl::MP4Atom;
using mp4lib::impl::MP4File;
using mp4lib::impl::MP4Track;
using mp4lib::impl::flat::call;
using mp4lib::impl::flat::guard;
using mp4lib::impl::flat::guardWith;
using mp4lib::impl::flat::logFailure;

bool MP4AddTrackReference(MP4FileRef hFile, const char* refName, MP4TrackNumber referencedTrackId,
                          MP4TrackNumber trackId) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.AddTrackReference2(refName, referencedTrackId, trackId);
        return true;
    });
}

bool MP4RemoveAllTrackReferences(MP4FileRef hFile, const char* refName, MP4TrackNumber trackId) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.RemoveAllTrackReferences(refName, trackId);
        return true;
    });
}

bool MP4SetTrackDurationPerChunk(MP4FileRef hFile, MP4TrackNumber trackId, MP4DurationValue duration) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.SetTrackDurationPerChunk(trackId, duration);
        return true;
    });
}

bool MP4GetTrackDurationPerChunk(MP4FileRef hFile, MP4TrackNumber trackId, MP4DurationValue* duration) {
    if (!duration) return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *duration = file.GetTrackDurationPerChunk(trackId);
        return true;
    });
}

bool MP4SetTrackName(MP4FileRef hFile, MP4TrackNumber trackId, const char* name) {
    // A null name is taken as an empty one: a 'name' box without payload.
    return call(hFile, __func__, false, [&](MP4File& file) { return file.SetTrackName(trackId, name ? name : ""); });
}

bool MP4GetTrackName(MP4FileRef hFile, MP4TrackNumber trackId, char** name) {
    if (!name) return false;
    return call(hFile, __func__, false, [&](MP4File& file) { return file.GetTrackName(trackId, name); });
}

bool MP4SetTrackLanguage(MP4FileRef hFile, MP4TrackNumber trackId, const char* code) {
    // A null code is taken as one that names no language.
    return call(hFile, __func__, false,
                [&](MP4File& file) { return file.SetTrackLanguage(trackId, code ? code : ""); });
}

bool MP4GetTrackLanguage(MP4FileRef hFile, MP4TrackNumber trackId, char* code) {
    if (!code) return false;
    return call(hFile, __func__, false, [&](MP4File& file) { return file.GetTrackLanguage(trackId, code); });
}

bool MP4AddIPodUUID(MP4FileRef hFile, MP4TrackNumber trackId) {
    if (!hFile) return false;
    MP4File& file = *mp4lib::impl::flat::fileOf(hFile);
    const char* const function = __func__;

    // The track's first 'avc1' entry; a track without one is found out below.
    MP4Atom* avc1 = nullptr;
    const bool found = guard(function, false, [&] {
        MP4Track* track = file.GetTrack(trackId);
        ASSERT(track);
        avc1 = track->GetTrakAtom().FindAtom("trak.mdia.minf.stbl.stsd.avc1");
        return true;
    });
    if (!found) return false;

    // A box that cannot be made is logged here; the check below then fails
    // too, so the caller sees false.
    std::unique_ptr<IPodUUIDAtom> ipod_uuid;
    guardWith(
        false,
        [&] {
            try {
                ipod_uuid = std::make_unique<IPodUUIDAtom>(file);
            } catch (const std::bad_alloc&) {
                log.errorf("%s: unable to allocate IPodUUIDAtom", function);
            }
            return true;
        },
        [&] { log.errorf("%s: unknown exception constructing IPodUUIDAtom", function); });

    return guardWith(
        false,
        [&] {
            ASSERT(avc1);
            ASSERT(ipod_uuid);
            avc1->AddChildAtom(ipod_uuid.get());
            ipod_uuid.release();
            return true;
        },
        [&] { log.errorf("%s: unknown exception adding IPodUUIDAtom", function); });
}

bool MP4ReferenceSample(MP4FileRef, MP4TrackNumber, MP4SampleNumber, MP4FileRef, MP4TrackNumber, MP4DurationValue) {
    return false;
}
