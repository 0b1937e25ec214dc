// The AC-3 syncframe header (ATSC A/52, ETSI TS 102 366): its fields, the
// syncframe's size from the frame size code table, and the six-slot codec
// configuration the muxer turns into a 'dac3' box. Shared by the raw AC-3
// importer and the Matroska importer.
//
// A header is refused (no value) when fewer than 7 bytes are given, the bytes
// do not start with the syncword 0x0B77, the sampling code is the reserved 3
// or the frame size code is 38 or more: such bytes give no valid frame size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::muxer {

inline constexpr std::size_t ac3HeaderBytes = 7;  // up to and including lfeon

struct Ac3Header {
    uint8_t fscod = 0;
    uint8_t frmsizecod = 0;
    uint8_t bsid = 0;
    uint8_t bsmod = 0;
    uint8_t acmod = 0;
    uint8_t lfeon = 0;
};

std::optional<Ac3Header> parseAc3Header(std::span<const uint8_t> bytes);

// 48000, 44100, 32000 by fscod; 0 for the reserved code.
uint32_t ac3SamplingRate(uint8_t fscod);

// The syncframe's size in bytes; 0 for a reserved fscod or frame size code.
uint32_t ac3FrameBytes(uint8_t fscod, uint8_t frmsizecod);

// Six 64-bit slots in the machine's byte order: fscod, bsid, bsmod, acmod,
// lfeon and the bit-rate code (frmsizecod >> 1).
std::vector<uint8_t> ac3Cookie(const Ac3Header& header);

}  // namespace kelvane::muxer
