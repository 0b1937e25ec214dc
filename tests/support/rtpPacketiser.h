// The RTP packetiser of the hint tests and of bench/compare-hint.sh: a hint
// track for one media track, written only through the library's public
// interface. Kept free of any test framework so the benchmark links it as is.
// Failures: hintMediaTrack() returns what failed ("" on success); the
// library's own lines go to its log.
#pragma once

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <string>

namespace kelvane::test {

// Largest RTP packet the packetiser makes, and its fixed header.
constexpr uint32_t kMaxRtpPacket = 1460;
constexpr uint32_t kRtpHeader = 12;
// The AU-header section of one AAC frame (RFC 3640, AAC-hbr): 16 bits of
// header length (16), then 13 bits of size and 3 bits of index.
constexpr uint32_t kAuHeaders = 4;

enum class RtpPacking {
    aac,         // "mpeg4-generic": one packet per frame, the AU-header section as immediate data
    mpeg4Video,  // "MP4V-ES": the decoder configuration as an extra first packet of the first hint
    h264,        // "H264": each frame's bytes as they stand, cut into packets
};

// Adds a hint track for `media` and hints every sample of it: the frame cut
// into packets of at most kMaxRtpPacket bytes, the marker on the last. The
// hint track's number goes to `hint`, the payload number chosen to `payload`.
std::string hintMediaTrack(MP4FileRef h, MP4TrackNumber media, RtpPacking packing, MP4TrackNumber& hint,
                           uint8_t& payload);

}  // namespace kelvane::test
