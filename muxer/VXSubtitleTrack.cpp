// The subtitle track; see VXSubtitleTrack.h.
#include "VXSubtitleTrack.h"

#include "VXAudioTrack.h"
#include "trackUtilities.h"
#include "trackFormats.h"

namespace kelvane::muxer {

namespace {

constexpr const char* boxBottom = "mdia.minf.stbl.stsd.tx3g.defTextBoxBottom";
constexpr const char* boxRight = "mdia.minf.stbl.stsd.tx3g.defTextBoxRight";
constexpr const char* displayFlags = "mdia.minf.stbl.stsd.tx3g.displayFlags";

}  // namespace

VXSubtitleTrack::VXSubtitleTrack() {
    name_ = "Subtitle Track";
    setFormat(formats::text3GPP);
}

VXSubtitleTrack::VXSubtitleTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : VXVideoTrack(std::move(url), trackId, file, KindTag{}) {
    if (!file || format() == formats::vobSub) return;
    uint64_t value = 0;
    if (MP4GetTrackIntegerProperty(file, trackId, boxBottom, &value)) height = value;
    if (MP4GetTrackIntegerProperty(file, trackId, boxRight, &value)) width = value;
    if (MP4GetTrackIntegerProperty(file, trackId, displayFlags, &value)) {
        verticalPlacement = (value & verticalPlacementFlag) != 0;
        someSamplesAreForced = (value & someSamplesForcedFlag) != 0;
        allSamplesAreForced = (value & allSamplesForcedFlag) != 0;
    }
    forcedTrackId_ = readTrackReference(file, trackId, "tref.forc");
}

void VXSubtitleTrack::setForcedTrackId(uint32_t trackId) {
    forcedTrackId_ = trackId;
    markUpdated("forced");
}

bool VXSubtitleTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    if (isEdited() && !muxed()) {
        // Just written by the muxer: from now on an existing track, so that the
        // base write keeps the alternate group and flags the muxer set.
        if (!file || id() == 0) return refuse(error, "Error: couldn't mux subtitle track");
        setMuxed(true);
        // A track whose source chose its state (an MP4 or Matroska track)
        // keeps it; others leave the first subtitle track of the file on.
        if (!isUpdated("enabled")) enableFirstSubtitleTrack(file);
        readTrackHeader(file);
        VXVideoTrack::writeToFile(file, error);
        return true;
    }
    if (!VXVideoTrack::writeToFile(file, error)) return false;
    if (format() == formats::vobSub) return true;

    MP4SetTrackIntegerProperty(file, id(), boxBottom, static_cast<int64_t>(trackHeight));
    MP4SetTrackIntegerProperty(file, id(), boxRight, static_cast<int64_t>(trackWidth));
    uint32_t flags = 0;
    if (verticalPlacement) flags |= verticalPlacementFlag;
    if (someSamplesAreForced) flags |= someSamplesForcedFlag;
    if (allSamplesAreForced) flags |= allSamplesForcedFlag;
    MP4SetTrackIntegerProperty(file, id(), displayFlags, flags);
    if (isUpdated("forced")) writeTrackReference(file, id(), "tref.forc", forcedTrackId_);
    return true;
}

}  // namespace kelvane::muxer
