// The framework's closed-caption track (CEA-608), a kind of video track that
// adds no field. Its write returns false, without an error object, only for a
// track without an id.
#pragma once

#include "VXVideoTrack.h"

namespace kelvane::muxer {

class VXClosedCaptionTrack : public VXVideoTrack {
public:
    // "Closed Caption Track" in "CEA-608", language "Unknown".
    VXClosedCaptionTrack();
    VXClosedCaptionTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file);

    bool writeToFile(MP4FileRef file, std::optional<VXError>* error) override;
    VXTrackKind kind() const override { return VXTrackKind::closedCaption; }
};

}  // namespace kelvane::muxer
