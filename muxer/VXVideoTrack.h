// The framework's video track: the picture size, the presentation size and
// placement from the track header, the pixel aspect ratio and the H.264 profile
// and level. Subtitle and closed-caption tracks are kinds of it, so a plain video
// track is told apart by its kind (isPlainVideoTrack), never by a kind-of
// test.
//
// Reading never fails (what the file lacks keeps its default). `writeToFile`
// returns false without an error object when it has no file or no id; property
// writes the library refuses are not reported.
#pragma once

#include "VXTrack.h"

namespace kelvane::muxer {

class VXVideoTrack : public VXTrack {
public:
    // "Video Track", language "Unknown", aspect ratio 1:1.
    VXVideoTrack();
    VXVideoTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file);

    bool writeToFile(MP4FileRef file, std::optional<VXError>* error) override;
    VXTrackKind kind() const override { return VXTrackKind::video; }
    // Archive keys after the base ones: "VXVideoTrackVersion" 1, "width",
    // "height", "trackWidth", "trackHeight", "hSpacing", "vSpacing",
    // "offsetX", "offsetY", "origProfile", "origLevel", "newProfile", "newLevel".
    void encodeWithCoder(VXKeyedCoder& coder) const override;
    void initWithCoder(VXKeyedCoder& coder) override;
    // The base description and ", <width> x <height>".
    std::string description() const override;

    uint64_t hSpacing() const { return hSpacing_; }
    void setHSpacing(uint64_t spacing);  // "hSpacing"
    uint64_t vSpacing() const { return vSpacing_; }
    void setVSpacing(uint64_t spacing);  // "vSpacing"

    uint64_t width = 0, height = 0;          // picture (a subtitle's text box) in pixels
    float trackWidth = 0, trackHeight = 0;   // presentation size from the track header
    uint32_t offsetX = 0, offsetY = 0;       // whole pixels of the header matrix's translation
    uint8_t origProfile = 0, origLevel = 0;  // H.264 indications as read
    uint8_t newProfile = 0, newLevel = 0;    // to write, with the keys "profile" and "level"

protected:
    // The kinds read the header fields but not the video size routine.
    struct KindTag {};
    VXVideoTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file, KindTag);
    // The presentation size and the matrix's translation, from the track header.
    void readTrackHeader(MP4FileRef file);

private:
    void readVideoFields(MP4FileRef file);

    uint64_t hSpacing_ = 1, vSpacing_ = 1;
};

// True for a track whose kind is plain video.
bool isPlainVideoTrack(const VXTrack& track);

}  // namespace kelvane::muxer
