// ADTS and AAC configuration routines; see adtsAacConfig.h.
#include "adtsAacConfig.h"

#include "CMemoryBitstream.h"

namespace kelvane::muxer {

// Packs and unpacks the bit fields of ADTS headers and AAC configurations. The readers take fields
// out of the bytes by shift and mask: the ADTS ones from a bare pointer, the configuration ones
// from a span whose length they check. The builders, except MP4AV_AacGetConfiguration_LATM, end up
// in build, which owns the bit stream and turns its VXError into a false result. Both directions
// use this table to go between a rate in hertz and its index.
const uint32_t AdtsSamplingRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                        16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// The 13-bit length covers header and data and is spread over three bytes. With 0x80, 0x2E, 0xFF
// in h[3] to h[5] the parts are 0, 368 and 7, giving 375.
uint16_t MP4AV_AdtsGetFrameSize(const uint8_t* h) {
    return static_cast<uint16_t>(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5));
}
// The low bit of the second byte is protection_absent: 1 means 7 header bytes, 0 means a 2-byte
// CRC follows them.
uint16_t MP4AV_AdtsGetHeaderBitSize(const uint8_t* h) { return (h[1] & 1) ? 56 : 72; }
uint16_t MP4AV_AdtsGetHeaderByteSize(const uint8_t* h) { return (h[1] & 1) ? 7 : 9; }
uint8_t MP4AV_AdtsGetVersion(const uint8_t* h) { return (h[1] >> 3) & 1; }
// The two-bit profile is one below the MPEG-4 audio object type, hence the + 1 in the
// configuration builders.
uint8_t MP4AV_AdtsGetProfile(const uint8_t* h) { return (h[2] >> 6) & 3; }
uint8_t MP4AV_AdtsGetSamplingRateIndex(const uint8_t* h) { return (h[2] >> 2) & 0xF; }
uint32_t MP4AV_AdtsGetSamplingRate(const uint8_t* h) { return AdtsSamplingRates[MP4AV_AdtsGetSamplingRateIndex(h)]; }
uint8_t MP4AV_AdtsGetChannels(const uint8_t* h) { return static_cast<uint8_t>(((h[2] & 1) << 2) | (h[3] >> 6)); }

// Only exact rates match: 44100 gives 4 and 44101 gives 15. A rate of 0 gives 13, the first zero
// entry.
uint8_t MP4AV_AdtsFindSamplingRateIndex(uint32_t rate) {
    for (uint8_t i = 0; i < 16; ++i)
        if (AdtsSamplingRates[i] == rate) return i;
    return 15;
}

uint8_t MP4AV_AacConfigGetAudioObjectType(std::span<const uint8_t> c) { return c.empty() ? 0 : c[0] >> 3; }

uint8_t MP4AV_AacConfigGetSamplingRateIndex(std::span<const uint8_t> c) {
    return c.size() < 2 ? 0 : static_cast<uint8_t>(((c[0] & 7) << 1) | (c[1] >> 7));
}

uint32_t MP4AV_AacConfigGetSamplingRate(std::span<const uint8_t> c) {
    const uint8_t index = MP4AV_AacConfigGetSamplingRateIndex(c);
    // A span that is too short also yields index 0, which is the index of 96000, so the size has
    // to be tested again here.
    if (index != 15) return c.size() < 2 ? 0 : AdtsSamplingRates[index];
    if (c.size() < 5) return 0;  // the explicit frequency is not there
    // The 24-bit frequency starts one bit into c[1], so it is gathered from 7, 8, 8 and 1 bits.
    return (uint32_t(c[1] & 0x7F) << 17) | (uint32_t(c[2]) << 9) | (uint32_t(c[3]) << 1) | (c[4] >> 7);
}

namespace {

// The byte holding the channel configuration and frame length flag.
int channelByte(std::span<const uint8_t> c) {
    if (c.size() < 2) return -1;
    // With index 15 the explicit 24-bit frequency pushes the later fields back by exactly three
    // bytes, so they keep their bit positions but sit in c[4]. The -1 tells a missing byte apart
    // from a byte of 0.
    if (MP4AV_AacConfigGetSamplingRateIndex(c) == 15) return c.size() < 5 ? -1 : c[4];
    return c[1];
}

template <typename Build>
bool build(std::vector<uint8_t>& out, uint32_t bytes, Build fields) {
    out.clear();
    try {
        CMemoryBitstream bits;
        bits.AllocBytes(bytes);
        fields(bits);
        out.assign(bits.GetBuffer(), bits.GetBuffer() + bytes);
        return true;
    } catch (const VXError&) {
        out.clear();
        return false;
    }
}

}  // namespace

uint8_t MP4AV_AacConfigGetChannels(std::span<const uint8_t> c) {
    const int byte = channelByte(c);
    return byte < 0 ? 0 : static_cast<uint8_t>((byte >> 3) & 0xF);
}

uint16_t MP4AV_AacConfigGetSamplingWindow(std::span<const uint8_t> c) {
    const int byte = channelByte(c);
    // Bit 2 is the frame length flag. Bytes too short to hold it give 1024 as well.
    return byte >= 0 && (byte & 4) ? 960 : 1024;
}

bool MP4AV_AacGetConfiguration(std::vector<uint8_t>& out, uint8_t profile, uint32_t samplingRate, uint8_t channels) {
    // The fields fill 16 bits. Profile 1, 44100 Hz and 2 channels become 00010 0100 0010 000, the
    // bytes 0x12 0x10.
    return build(out, 2, [&](CMemoryBitstream& bits) {
        bits.PutBits(profile + 1u, 5);
        bits.PutBits(MP4AV_AdtsFindSamplingRateIndex(samplingRate), 4);
        bits.PutBits(channels, 4);
        bits.PutBits(0, 3);  // frame length 1024, no core coder, no extension
    });
}

bool MP4AV_AacGetConfigurationFromAdts(std::vector<uint8_t>& out, const uint8_t* header) {
    // The index is turned into hertz and looked up again; indexes 0 to 12 come back unchanged.
    return MP4AV_AacGetConfiguration(out, MP4AV_AdtsGetProfile(header), MP4AV_AdtsGetSamplingRate(header),
                                     MP4AV_AdtsGetChannels(header));
}

bool MP4AV_AacGetConfiguration_SBR(std::vector<uint8_t>& out, uint8_t profile, uint32_t samplingRate,
                                   uint8_t channels) {
    std::vector<uint8_t> base;
    if (!MP4AV_AacGetConfiguration(base, profile, samplingRate, channels)) return false;
    const uint8_t doubled = MP4AV_AdtsFindSamplingRateIndex(samplingRate * 2);
    // 0x56 0xE5 is the 11-bit sync word 0x2B7 followed by object type 5 (SBR); 0x80 sets the SBR
    // present flag. Profile 1, 24000 Hz and 2 channels give 0x13 0x10 0x56 0xE5 0x98, with index 3
    // for 48000 in the last byte.
    out = {base[0], base[1], 0x56, 0xE5, static_cast<uint8_t>(0x80 | (doubled << 3))};
    return true;
}

bool MP4AV_AacGetConfiguration_LATM(std::vector<uint8_t>& out, uint8_t profile, uint32_t samplingRate,
                                    uint8_t channels) {
    // These are the bits MP4AV_LatmGetConfiguration puts around a 2-byte configuration, worked out
    // in advance. Profile 1, 44100 Hz and 2 channels give 0x40 0x00 0x24 0x20 0x3F 0xC0.
    out = {0x40,
           0x00,
           static_cast<uint8_t>(((profile + 1) << 4) | MP4AV_AdtsFindSamplingRateIndex(samplingRate)),
           static_cast<uint8_t>(channels << 4),
           0x3F,
           0xC0};
    return true;
}

bool MP4AV_LatmGetConfiguration(std::vector<uint8_t>& out, std::span<const uint8_t> config) {
    // Keeps the total length in bits, (size + 4) * 8, within 32 bits.
    if (config.size() > UINT32_MAX / 8 - 8) return false;
    // 15 bits go before the configuration and 13 after it. These 28 bits need the 4 extra bytes,
    // and the configuration does not start on a byte boundary.
    return build(out, static_cast<uint32_t>(config.size()) + 4, [&](CMemoryBitstream& bits) {
        bits.PutBits(0, 1);  // audioMuxVersion
        bits.PutBits(1, 1);  // allStreamsSameTimeFraming
        bits.PutBits(0, 6);  // numSubFrames
        bits.PutBits(0, 4);  // numProgram
        bits.PutBits(0, 3);  // numLayer
        bits.PutBytes(config.data(), static_cast<uint32_t>(config.size()));
        bits.PutBits(0, 3);     // frameLengthType
        bits.PutBits(0xFF, 8);  // latmBufferFullness
        bits.PutBits(0, 1);     // otherDataPresent
        bits.PutBits(0, 1);     // crcCheckPresent
    });
}

bool MP4AV_AdtsMakeFrame(std::vector<uint8_t>& frame, std::span<const uint8_t> data, bool isMpeg2, uint8_t profile,
                         uint32_t samplingRate, uint8_t channels) {
    // aac_frame_length has 13 bits.
    if (data.size() + 7 > 0x1FFF) {
        frame.clear();
        return false;
    }
    // The length field counts the header too, so the data can have at most 8184 bytes; 368 bytes
    // of data give 375.
    const auto length = static_cast<uint32_t>(data.size()) + 7;
    return build(frame, length, [&](CMemoryBitstream& bits) {
        bits.PutBits(0xFFF, 12);  // syncword
        bits.PutBits(isMpeg2 ? 1 : 0, 1);
        bits.PutBits(0, 2);  // layer
        bits.PutBits(1, 1);  // protection_absent
        bits.PutBits(profile, 2);
        bits.PutBits(MP4AV_AdtsFindSamplingRateIndex(samplingRate), 4);
        bits.PutBits(0, 1);  // private_bit
        bits.PutBits(channels, 3);
        bits.PutBits(0, 4);  // original_copy, home, copyright id bit and start
        bits.PutBits(length, 13);
        bits.PutBits(0x7FF, 11);  // adts_buffer_fullness: variable rate
        bits.PutBits(0, 2);       // one raw data block
        bits.PutBytes(data.data(), static_cast<uint32_t>(data.size()));
    });
}

}  // namespace kelvane::muxer
