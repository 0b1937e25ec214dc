// The sound track; see VXAudioTrack.h.
#include "VXAudioTrack.h"

#include "adtsAacConfig.h"
#include "trackUtilities.h"

#include <span>
#include <string>

namespace kelvane::muxer {

VXAudioTrack::VXAudioTrack() {
    name_ = "Sound Track";
    language_ = "Unknown";
}

VXAudioTrack::VXAudioTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : VXTrack(std::move(url), trackId, file) {
    // Without a file the fields keep the defaults from their declarations.
    if (!file) return;
    MP4GetTrackFloatProperty(file, trackId, "tkhd.volume", &volume_);
    readChannels(file);
    fallbackTrackId_ = readTrackReference(file, trackId, "tref.fall");
    followsTrackId_ = readTrackReference(file, trackId, "tref.folw");
}

// The object type in the descriptor picks the first source of the channel count; the AC-3 and ALAC
// entries are tried afterwards, since they have no such descriptor and leave `type` at 0.
void VXAudioTrack::readChannels(MP4FileRef file) {
    uint64_t value = 0;
    // Asking an entry without a descriptor would log an error line.
    const uint8_t type =
        MP4HaveTrackAtom(file, id(), "mdia.minf.stbl.stsd.mp4a.esds") ? MP4GetTrackEsdsObjectTypeId(file, id()) : 0;
    if (type == 0x40 || (type >= 0x66 && type <= 0x68)) {
        uint8_t* config = nullptr;
        uint32_t size = 0;
        if (MP4GetTrackESConfiguration(file, id(), &config, &size) && config && size > 0)
            channels = MP4AV_AacConfigGetChannels(std::span<const uint8_t>(config, size));
        // The library allocates the configuration, so it is released whether or not it was usable.
        MP4Free(config);
    } else if (type == 0xA9) {
        if (MP4GetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.mp4a.channels", &value))
            channels = static_cast<uint32_t>(value);
        // This type is settled here; the other branches go on to the checks below.
        return;
    } else if (type == 0xE0 || type == 0xE6) {
        // For these types the count is worked out from the first sample, taking two bytes per
        // value: 4096 bytes lasting 1024 ticks give 2048 / 1024 = 2 channels. A duration of 0
        // would divide by zero and MP4_NO_DURATION is no real length, so both leave the count
        // alone.
        const MP4DurationValue first = MP4GetSampleDuration(file, id(), 1);
        if (first != 0 && first != MP4_NO_DURATION)
            channels = static_cast<uint32_t>((MP4GetSampleSize(file, id(), 1) / 2) / first);
    }

    uint64_t acmod = 0, lfeon = 0;
    if (MP4HaveTrackAtom(file, id(), "mdia.minf.stbl.stsd.ac-3.dac3")) {
        // Both fields must be readable before the count and layout are set, so the two stay
        // consistent with each other.
        if (MP4GetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.ac-3.dac3.acmod", &acmod) &&
            MP4GetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.ac-3.dac3.lfeon", &lfeon))
            readAC3Config(static_cast<uint32_t>(acmod), static_cast<uint32_t>(lfeon), &channels, &channelLayoutTag);
    } else if (MP4HaveTrackAtom(file, id(), "mdia.minf.stbl.stsd.alac") &&
               MP4GetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.alac.channels", &value)) {
        channels = static_cast<uint32_t>(value);
    }
}

// A missing list and an unreadable entry both give 0, which the track's fields take as "none".
uint32_t readTrackReference(MP4FileRef file, MP4TrackNumber trackId, const char* refName) {
    uint64_t referenced = 0;
    if (!MP4HaveTrackAtom(file, trackId, refName)) return 0;
    const std::string entry = std::string(refName) + ".entries.trackId";
    if (!MP4GetTrackIntegerProperty(file, trackId, entry.c_str(), &referenced)) return 0;
    return static_cast<uint32_t>(referenced);
}

// There are three cases: 0 removes an existing list and does nothing without one, an existing list
// has its entry overwritten, and otherwise a new list is made. Note that MP4AddTrackReference
// takes the referenced id before the referring track.
void writeTrackReference(MP4FileRef file, MP4TrackNumber trackId, const char* refName, uint32_t referencedId) {
    const bool present = MP4HaveTrackAtom(file, trackId, refName);
    if (referencedId == 0) {
        if (present) MP4RemoveAllTrackReferences(file, refName, trackId);
    } else if (present) {
        const std::string entry = std::string(refName) + ".entries.trackId";
        MP4SetTrackIntegerProperty(file, trackId, entry.c_str(), referencedId);
    } else {
        MP4AddTrackReference(file, refName, referencedId, trackId);
    }
}

void VXAudioTrack::setVolume(float volume) {
    volume_ = volume;
    // The key must match the one writeToFile asks for, or the new value would never reach the
    // file; the same holds for "fallback" and "follows".
    markUpdated("volume");
}

void VXAudioTrack::setFallbackTrackId(uint32_t trackId) {
    fallbackTrackId_ = trackId;
    markUpdated("fallback");
}

void VXAudioTrack::setFollowsTrackId(uint32_t trackId) {
    followsTrackId_ = trackId;
    markUpdated("follows");
}

bool VXAudioTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    // An id of 0 means there is no track in the file to write to.
    if (!file || id() == 0) return false;
    VXTrack::writeToFile(file, error);
    // Only values changed through their setters are written, so untouched properties of the file
    // stay as they are.
    if (isUpdated("volume")) MP4SetTrackFloatProperty(file, id(), "tkhd.volume", volume_);
    if (isUpdated("fallback")) writeTrackReference(file, id(), "tref.fall", fallbackTrackId_);
    if (isUpdated("follows")) writeTrackReference(file, id(), "tref.folw", followsTrackId_);
    return true;
}

std::string VXAudioTrack::formatSummary() const { return format() + ", " + std::to_string(channels) + " ch"; }

std::string VXAudioTrack::description() const {
    return VXTrack::description() + ", " + std::to_string(channels) + " ch";
}

}  // namespace kelvane::muxer
