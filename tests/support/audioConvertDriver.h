// Drives the audio converter the way the muxer does, over the first audio
// stream of a file that FFmpeg reads (packets and decoder configuration from
// libavformat), and writes the AAC it hands out into a new MP4 file. Shared by
// the converter's tests and its benchmark driver.
//
// Failures: a source FFmpeg cannot open or without audio, or a converter that
// cannot be created, give a result whose `error` says so and no file.
#pragma once

#include "VXError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::test {

struct AudioConversion {
    std::string error;                               // why nothing was converted
    std::optional<kelvane::muxer::VXError> failure;  // the converter's own, mid-stream
    uint64_t refused = 0;                            // samples its decoder refused
    int64_t bitrate = 0;
    uint32_t outputChannels = 0;
    std::vector<uint8_t> cookie;
    uint64_t packetsIn = 0, packetsOut = 0, wakeUps = 0;  // the converter's hand-offs
};

// Converts the first audio stream of `source` (the converter's format name,
// e.g. "Flac"; `decoder` names an FFmpeg decoder when the format alone does
// not) into `destination`. From packet `corruptFrom` on, the packets' bytes
// are replaced by garbage.
AudioConversion convertAudio(const std::string& source, const std::string& destination, const std::string& format,
                             const std::string& mixdown, int64_t kbitPerChannel, const std::string& decoder = {},
                             size_t corruptFrom = SIZE_MAX);

}  // namespace kelvane::test
