// The closed-caption track; see VXClosedCaptionTrack.h.
#include "VXClosedCaptionTrack.h"
#include "trackFormats.h"

namespace kelvane::muxer {

VXClosedCaptionTrack::VXClosedCaptionTrack() {
    name_ = "Closed Caption Track";
    format = formats::cea608;
}

VXClosedCaptionTrack::VXClosedCaptionTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : VXVideoTrack(std::move(url), trackId, file, KindTag{}) {}

bool VXClosedCaptionTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    if (isEdited && !muxed) muxed = true;
    VXVideoTrack::writeToFile(file, error);
    return Id != 0;
}

}  // namespace kelvane::muxer
