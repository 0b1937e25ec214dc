// One sample in flight from an importer to the muxer or a converter: its bytes,
// timing in the output track's time scale, the output track it belongs to, its
// flags, and (when it must be converted before it is written) the framework
// track whose converter takes it. Whoever receives a buffer owns it.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane::muxer {

class VXTrack;

// All ones: the library uses the track's fixed sample duration.
inline constexpr uint64_t VXNoSampleDuration = ~uint64_t{0};

struct VXSampleBuffer {
    std::vector<uint8_t> sampleData;
    uint64_t sampleDuration = 0;   // in the output track's time scale
    int64_t sampleOffset = 0;      // composition offset
    uint64_t sampleTimestamp = 0;  // decoding time; read by converters and subtitle code
    uint32_t sampleTrackId = 0;    // id of the output track
    bool sampleIsSync = false;
    bool sampleIsCompressed = false;  // zlib-compressed bytes (DVD subtitles only)
    bool sampleIsForced = false;
    VXTrack* sampleSourceTrack = nullptr;  // set when the track's converter must take the sample

    uint64_t sampleSize() const { return sampleData.size(); }
};

}  // namespace kelvane::muxer
