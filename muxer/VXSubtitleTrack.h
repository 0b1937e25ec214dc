// The framework's subtitle track, a kind of video track: its text box, the
// display flags for vertical placement and forced subtitles, and the track that
// holds its forced subtitles ('tref' "forc"). DVD bitmap subtitles ("VobSub")
// carry none of the text fields. A track the muxer has just created keeps the
// enabled state its source chose (one set with `setEnabled`, as the MP4 and
// Matroska importers do); without such a choice the first subtitle track of
// the file is enabled and the others are disabled.
//
// Reading never fails. Writing a track the muxer has just created fails with
// "Error: couldn't mux subtitle track" (code 120) when it has no id; any other
// write returns false only without a file or an id.
#pragma once

#include "VXVideoTrack.h"

namespace kelvane::muxer {

class VXSubtitleTrack : public VXVideoTrack {
public:
    inline static constexpr uint32_t verticalPlacementFlag = 0x20000000;
    inline static constexpr uint32_t someSamplesForcedFlag = 0x40000000;
    inline static constexpr uint32_t allSamplesForcedFlag = 0x80000000;

    // "Subtitle Track" in "3GPP Text", language "Unknown".
    VXSubtitleTrack();
    VXSubtitleTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file);

    bool writeToFile(MP4FileRef file, std::optional<VXError>* error) override;
    VXTrackKind kind() const override { return VXTrackKind::subtitle; }

    // Archive keys after the video ones: "verticalPlacement",
    // "someSamplesAreForced", "allSamplesAreForced", "forcedTrackId".
    void encodeWithCoder(VXKeyedCoder& coder) const override;
    void initWithCoder(VXKeyedCoder& coder) override;
    // Writes the track's 3GPP text samples as an SRT file, through a
    // temporary file beside `path`: one cue per sample with text, numbered
    // from 1, timed by the samples' durations, 'styl' runs as <b>, <i> and
    // <u>. The samples are read from the track's source file (`sourceURL()`;
    // the track's `id()` there once muxed, else `sourceId()`). False, with a
    // VXError (code 100), when the source cannot be read or the file written,
    // and for a "VobSub" track, which holds pictures.
    bool exportToURL(const std::string& path, std::optional<VXError>* error) const;

    uint32_t forcedTrackId() const { return forcedTrackId_; }
    void setForcedTrackId(uint32_t trackId);  // "forced"; 0 = none

    bool verticalPlacement = false;
    bool someSamplesAreForced = false;
    bool allSamplesAreForced = false;

private:
    uint32_t forcedTrackId_ = 0;
};

}  // namespace kelvane::muxer
