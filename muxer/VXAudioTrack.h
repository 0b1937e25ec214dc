// The framework's sound track: volume, channel count and Core Audio channel
// layout, the tracks it falls back to and follows ('tref' "fall" and "folw"),
// and the downmix the audio converter applies.
//
// Reading never fails: what the file lacks keeps its default. `writeToFile`
// returns false without an error object when it has no file or no id; property
// writes the library refuses are not reported.
#pragma once

#include "VXTrack.h"

namespace kelvane::muxer {

class VXAudioTrack : public VXTrack {
public:
    // "Sound Track", language "Unknown", volume 1.0, mixdown "QXDolbyPlIIMixdown".
    VXAudioTrack();
    VXAudioTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file);

    bool writeToFile(MP4FileRef file, std::optional<VXError>* error) override;
    VXTrackKind kind() const override { return VXTrackKind::audio; }
    // Archive keys after the base ones: "VXAudioTrackVersion" 1, "volume",
    // "channels", "channelLayoutTag", "fallbackTrackId", "followsTrackId",
    // "mixdownType" and, when set, "sourceDecoder".
    void encodeWithCoder(VXKeyedCoder& coder) const override;
    void initWithCoder(VXKeyedCoder& coder) override;
    // "<format>, <channels> ch".
    std::string formatSummary() const override;
    // The base description and ", <channels> ch".
    std::string description() const override;

    float volume() const { return volume_; }
    void setVolume(float volume);  // "volume"
    uint32_t fallbackTrackId() const { return fallbackTrackId_; }
    void setFallbackTrackId(uint32_t trackId);  // "fallback"; 0 = none
    uint32_t followsTrackId() const { return followsTrackId_; }
    void setFollowsTrackId(uint32_t trackId);  // "follows"; 0 = none

    uint32_t channels = 0;
    uint32_t channelLayoutTag = 0;  // layout in the high 16 bits, channel count in the low
    std::string mixdownType = "QXDolbyPlIIMixdown";
    // The FFmpeg decoder for a source whose format name alone does not say how
    // its samples are coded ("pcm_s24le", "pcm_bluray"); empty for the default.
    std::string sourceDecoder;

private:
    void readChannels(MP4FileRef file);

    float volume_ = 1.0f;
    uint32_t fallbackTrackId_ = 0;
    uint32_t followsTrackId_ = 0;
};

// The track a 'tref' list of the track names ("tref.fall"), 0 without one.
uint32_t readTrackReference(MP4FileRef file, MP4TrackNumber trackId, const char* refName);
// Makes the track's list of that kind name `referencedId` alone, or, with 0,
// removes the list.
void writeTrackReference(MP4FileRef file, MP4TrackNumber trackId, const char* refName, uint32_t referencedId);

}  // namespace kelvane::muxer
