// Byte-level conversions of codec configurations between containers: MPEG-4
// elementary-stream descriptors (ISO/IEC 14496-1) read and built, the Vorbis and
// FLAC decoder cookies, DVD subtitle palette entries between RGB and Y Cr Cb,
// a growable buffer with a zeroed tail, and inflating zlib-compressed DVD
// subtitle packets.
//
// Everything read comes from files and is bounded by the real length of the
// bytes given: a descriptor, lacing or packet length that runs past them makes
// the routine fail (a negative or false result, or no value), never read or
// write out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::muxer {

// ---- Descriptor lengths (expandable size: base-128 groups, most significant
// first, 0x80 on every group but the last) ------------------------------------

// Reads a descriptor's tag and length at `pos`, which ends after the length.
// At most four length groups are read. Returns the length, or -1 when the bytes
// end first (`pos` then unchanged).
int readDescr(const uint8_t*& pos, const uint8_t* end, int* tag);

// Appends a tag and a length in the fewest groups that hold it (at most four:
// lengths up to 2^28 - 1).
void putDescr(std::vector<uint8_t>& out, int tag, uint32_t length);
// The number of groups putDescr writes for `length`.
std::size_t descrLengthSize(uint32_t length);
// Appends `count` bytes; nothing for a count of 0 or less.
void write_data(std::vector<uint8_t>& out, const uint8_t* bytes, int count);
// Append a value in the machine's byte order.
void write_int32(std::vector<uint8_t>& out, uint32_t value);
void write_int16(std::vector<uint8_t>& out, uint16_t value);

// The decoder-specific information of an elementary-stream descriptor (the
// payload of an 'esds' box; `skipVersionAndFlags` skips its first 4 bytes).
// Returns 0 with `out` holding it, or 0 with `out` empty when the descriptor
// has none; -1, `out` empty, when a length or field runs past the bytes.
int ReadESDSDescExt(std::span<const uint8_t> descExt, std::vector<uint8_t>& out, bool skipVersionAndFlags);

// Builds an ES descriptor around decoder-specific bytes: object type 0x40 with
// stream type 5 (audio) or 0x20 with stream type 4, and the predefined SL
// configuration 2. Empty when the bytes are too long for a descriptor length.
std::vector<uint8_t> CreateEsdsFromSetupData(std::span<const uint8_t> setup, uint16_t esId, bool audio,
                                             bool withVersionAndFlags);

// ---- Decoder cookies -----------------------------------------------------------

// The cookie of a Vorbis decoder from Matroska's CodecPrivate (a count byte,
// Xiph lacing, then the identification, comment and setup packets). None when
// the bytes are empty, hold fewer than three packets, or their lacing claims
// more bytes than there are.
std::optional<std::vector<uint8_t>> createDescExt_XiphVorbis(std::span<const uint8_t> codecPrivate);

// The cookie of a FLAC decoder from a FLAC stream header ("fLaC" and metadata
// blocks): one 'fCtS' box for STREAMINFO, 'fCtM' for the other blocks, up to
// the last-block flag or the first block that runs past the bytes. None for
// empty bytes.
std::optional<std::vector<uint8_t>> createDescExt_XiphFLAC(std::span<const uint8_t> header);

// ---- Palettes --------------------------------------------------------------------

// BT.601 studio range. rgb2yuv takes R, G, B in bits 16-23, 8-15, 0-7 and gives
// Y, Cr, Cb there; yuv2rgb takes Y, Cb, Cr and gives B, G, R.
uint32_t rgb2yuv(uint32_t rgb);
uint32_t yuv2rgb(uint32_t yuv);

// ---- Buffers and zlib --------------------------------------------------------------

// Makes `buffer` at least n + 8 bytes long (reused when it is; grown otherwise)
// and zeroes bytes n to n + 7, so bit readers may read past the end. Returns its
// data.
uint8_t* fast_realloc_with_padding(std::vector<uint8_t>& buffer, std::size_t n);

// Inflates a zlib-compressed DVD subtitle packet into `buffer` (with the padding
// above). The packet's first two bytes, big-endian, give its whole length;
// `size` becomes that length. False, with `size` 0, when the data is not zlib,
// holds fewer than two bytes, gives a length below 2, or inflates to fewer bytes
// than its length claims. Never writes past the claimed length.
bool DecompressZlib(std::vector<uint8_t>& buffer, std::size_t& size, std::span<const uint8_t> compressed);

}  // namespace kelvane::muxer
