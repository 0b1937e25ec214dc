// What the muxer asks of a converter (the audio converter, the DVD subtitle
// converter): samples go in one at a time, converted samples come out in order,
// and after `setDone(true)` the converter drains and reports `encoderDone`.
// Converters run threads of their own and guard their queues themselves.
//
// The muxer does not feed a converter a new sample before the converter wants
// more (`needMoreSample`), so a converter's input queue stays short (the
// audio converter takes a bounded batch at a time). `waitForOutput` blocks instead of polling: it returns once
// `copyEncodedSample` has a sample, the converter wants more input, or it is
// done (also when it failed: `failure` then says why). A sample its decoder
// refuses is no failure: the converter goes on without it and tells it.
#pragma once

#include "VXError.h"
#include "VXSampleBuffer.h"

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::muxer {

// A sample a converter's decoder refused (its bytes do not decode): nothing
// of it reaches the output, and what follows it keeps its place.
struct VXRefusedSample {
    uint64_t timestamp = 0;  // the sample's, in its track's time scale
    uint64_t bytes = 0;
    bool damaged = false;  // the source marks it as damaged (VXSampleBuffer)
    std::string why;       // the decoder's words
};

class VXConverter {
public:
    virtual ~VXConverter() = default;

    // The output track's id, put into every sample the converter produces.
    virtual void setOutputTrack(uint64_t trackId) = 0;
    // Appends one input sample.
    virtual void addSample(std::unique_ptr<VXSampleBuffer> sample) = 0;
    // True while the converter takes more input (its input queue has room).
    virtual bool needMoreSample() = 0;
    // The next converted sample, or none when none is ready.
    virtual std::unique_ptr<VXSampleBuffer> copyEncodedSample() = 0;
    // No more input will come.
    virtual void setDone(bool done) = 0;
    // True once the last sample was produced after `setDone(true)`, or the
    // converter failed.
    virtual bool encoderDone() = 0;
    // Blocks until a converted sample is ready, more input is wanted, or the
    // converter is done.
    virtual void waitForOutput() = 0;
    // The produced stream's decoder configuration (audio: AudioSpecificConfig).
    virtual std::vector<uint8_t> magicCookie() { return {}; }
    // Why the converter stopped early, if it did.
    virtual std::optional<VXError> failure() { return std::nullopt; }
    // The samples its decoder refused since the last call, in order; the
    // muxer counts them as frames its source lost (VXFileImporter.h).
    virtual std::vector<VXRefusedSample> takeRefusedSamples() { return {}; }
    // After the drain: whatever the output track needs beyond its samples
    // (the audio converter's decoder configuration and priming edit).
    // Without more to do than the configuration, it is stored as it stands.
    virtual void finishOutputTrack(MP4FileRef file, uint32_t trackId) {
        const std::vector<uint8_t> cookie = magicCookie();
        if (!cookie.empty()) MP4SetTrackESConfiguration(file, trackId, cookie.data(), uint32_t(cookie.size()));
    }
};

}  // namespace kelvane::muxer
