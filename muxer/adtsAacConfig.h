// ADTS headers (ISO/IEC 13818-7) and AAC AudioSpecificConfigs (ISO/IEC 14496-3):
// reading their fields, building configurations (plain, with SBR signalled,
// and the LATM StreamMuxConfig forms) and wrapping raw AAC in an ADTS frame.
//
// ADTS routines read the fixed 7-byte header and need that many bytes. The
// configuration readers are given the bytes and their length and give 0 for
// a field the bytes do not hold. Builders return false, and leave `out` empty,
// only when the bit stream refuses the fields.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane::muxer {

// The 16 sampling frequencies of the frequency index (0 for 13 to 15).
extern const uint32_t AdtsSamplingRates[16];

inline constexpr std::size_t adtsHeaderMinimum = 7;

uint16_t MP4AV_AdtsGetFrameSize(const uint8_t* header);
uint16_t MP4AV_AdtsGetHeaderBitSize(const uint8_t* header);
uint16_t MP4AV_AdtsGetHeaderByteSize(const uint8_t* header);
uint8_t MP4AV_AdtsGetVersion(const uint8_t* header);
uint8_t MP4AV_AdtsGetProfile(const uint8_t* header);
uint8_t MP4AV_AdtsGetSamplingRateIndex(const uint8_t* header);
uint32_t MP4AV_AdtsGetSamplingRate(const uint8_t* header);
uint8_t MP4AV_AdtsGetChannels(const uint8_t* header);
// The first index holding `rate`, 15 when none does.
uint8_t MP4AV_AdtsFindSamplingRateIndex(uint32_t rate);

uint8_t MP4AV_AacConfigGetAudioObjectType(std::span<const uint8_t> config);
uint8_t MP4AV_AacConfigGetSamplingRateIndex(std::span<const uint8_t> config);
uint32_t MP4AV_AacConfigGetSamplingRate(std::span<const uint8_t> config);
uint8_t MP4AV_AacConfigGetChannels(std::span<const uint8_t> config);
uint16_t MP4AV_AacConfigGetSamplingWindow(std::span<const uint8_t> config);

// 2 bytes: object type profile + 1, the rate's index, the channel configuration.
bool MP4AV_AacGetConfiguration(std::vector<uint8_t>& out, uint8_t profile, uint32_t samplingRate, uint8_t channels);
bool MP4AV_AacGetConfigurationFromAdts(std::vector<uint8_t>& out, const uint8_t* header);
// 5 bytes: the 2 above, the SBR sync extension and the doubled rate's index.
bool MP4AV_AacGetConfiguration_SBR(std::vector<uint8_t>& out, uint8_t profile, uint32_t samplingRate, uint8_t channels);
// 6 bytes of StreamMuxConfig for the profile, rate and channels.
bool MP4AV_AacGetConfiguration_LATM(std::vector<uint8_t>& out, uint8_t profile, uint32_t samplingRate,
                                    uint8_t channels);
// n + 4 bytes of StreamMuxConfig around an n-byte AudioSpecificConfig.
bool MP4AV_LatmGetConfiguration(std::vector<uint8_t>& out, std::span<const uint8_t> config);

// A 7-byte ADTS header (no CRC) followed by the data.
bool MP4AV_AdtsMakeFrame(std::vector<uint8_t>& frame, std::span<const uint8_t> data, bool isMpeg2, uint8_t profile,
                         uint32_t samplingRate, uint8_t channels);

}  // namespace kelvane::muxer
