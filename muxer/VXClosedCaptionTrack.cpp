// The closed-caption track; see VXClosedCaptionTrack.h.
#include "VXClosedCaptionTrack.h"
#include "trackFormats.h"

namespace kelvane::muxer {

VXClosedCaptionTrack::VXClosedCaptionTrack() {
    name_ = "Closed Caption Track";
    setFormat(formats::cea608);
}

VXClosedCaptionTrack::VXClosedCaptionTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : VXVideoTrack(std::move(url), trackId, file, KindTag{}) {}

bool VXClosedCaptionTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    // Set before the base class writes, so that it already sees the track as muxed.
    if (isEdited() && !muxed()) setMuxed(true);
    VXVideoTrack::writeToFile(file, error);
    // Success is judged by the track having an id afterwards, not by the base class's return
    // value.
    return id() != 0;
}

}  // namespace kelvane::muxer
