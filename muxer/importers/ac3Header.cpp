// The AC-3 syncframe header; see ac3Header.h.
#include "ac3Header.h"

#include <cstring>

namespace kelvane::muxer {

namespace {

// Syncframe sizes in 16-bit words by frame size code, at 32, 44.1 and 48 kHz
// (the frame size code table of A/52; the nominal bit rate is the row's pair).
constexpr uint16_t frameWords[38][3] = {
    {96, 69, 64},       {96, 70, 64},       {120, 87, 80},      {120, 88, 80},      {144, 104, 96},
    {144, 105, 96},     {168, 121, 112},    {168, 122, 112},    {192, 139, 128},    {192, 140, 128},
    {240, 174, 160},    {240, 175, 160},    {288, 208, 192},    {288, 209, 192},    {336, 243, 224},
    {336, 244, 224},    {384, 278, 256},    {384, 279, 256},    {480, 348, 320},    {480, 349, 320},
    {576, 417, 384},    {576, 418, 384},    {672, 487, 448},    {672, 488, 448},    {768, 557, 512},
    {768, 558, 512},    {960, 696, 640},    {960, 697, 640},    {1152, 835, 768},   {1152, 836, 768},
    {1344, 975, 896},   {1344, 976, 896},   {1536, 1114, 1024}, {1536, 1115, 1024}, {1728, 1253, 1152},
    {1728, 1254, 1152}, {1920, 1393, 1280}, {1920, 1394, 1280},
};

}  // namespace

uint32_t ac3SamplingRate(uint8_t fscod) {
    static constexpr uint32_t rates[4] = {48000, 44100, 32000, 0};
    return rates[fscod & 3];
}

uint32_t ac3FrameBytes(uint8_t fscod, uint8_t frmsizecod) {
    if (fscod >= 3 || frmsizecod >= 38) return 0;
    return 2u * frameWords[frmsizecod][2 - fscod];
}

std::optional<Ac3Header> parseAc3Header(std::span<const uint8_t> bytes) {
    if (bytes.size() < ac3HeaderBytes || bytes[0] != 0x0B || bytes[1] != 0x77) return std::nullopt;
    Ac3Header h;
    h.fscod = bytes[4] >> 6;
    h.frmsizecod = bytes[4] & 0x3F;
    if (ac3FrameBytes(h.fscod, h.frmsizecod) == 0) return std::nullopt;
    h.bsid = bytes[5] >> 3;
    h.bsmod = bytes[5] & 7;
    h.acmod = bytes[6] >> 5;
    // lfeon follows acmod and the optional 2-bit mix levels and surround mode;
    // with all of them it is bit 0 of the same byte.
    unsigned bit = 3;
    if ((h.acmod & 1) && h.acmod != 1) bit += 2;  // cmixlev
    if (h.acmod & 4) bit += 2;                    // surmixlev
    if (h.acmod == 2) bit += 2;                   // dsurmod
    h.lfeon = (bytes[6] >> (7 - bit)) & 1;
    return h;
}

std::vector<uint8_t> ac3Cookie(const Ac3Header& header) {
    const uint64_t slots[6] = {header.fscod, header.bsid,  header.bsmod,
                               header.acmod, header.lfeon, uint64_t(header.frmsizecod >> 1)};
    std::vector<uint8_t> cookie(sizeof slots);
    std::memcpy(cookie.data(), slots, sizeof slots);
    return cookie;
}

}  // namespace kelvane::muxer
