// Utilities used throughout the library: raising allocators, dotted property-
// path names, Base64 and hexadecimal text, four-character codes, MP4 times and
// time-scale conversion, track-type aliases.
//
// Memory handed out here is released with MP4Free.
#pragma once

#include <cstdint>

#include "mp4lib/general.h"

namespace mp4lib {
namespace impl {

// ---- Memory ---------------------------------------------------------------
// All raise PlatformException "malloc failed" (with the system error number)
// when no memory can be had; a size beyond what the system can ever hand out
// fails the same way without asking it.

// Null for size 0, else an uninitialised block.
void* MP4Malloc(uint64_t size);
// Null for size 0, else a zero-filled block.
void* MP4Calloc(uint64_t size);
// Null for a null block and size 0; size 0 releases the block and gives null;
// else the system's reallocation. On failure the old block is left untouched.
void* MP4Realloc(void* p, uint64_t newSize);
// A copy of a non-null zero-terminated text.
char* MP4Stralloc(const char* s1);

// count × width in 64 bits; a product that does not fit raises
// PlatformException "malloc failed" (EOVERFLOW). Use it for every buffer size
// computed from a count, so no block is ever smaller than count × width.
uint64_t MP4CheckedSize(uint64_t count, uint64_t width);
// MP4Malloc / MP4Realloc of MP4CheckedSize(count, width) bytes.
void* MP4MallocArray(uint64_t count, uint64_t width);
void* MP4ReallocArray(void* p, uint64_t count, uint64_t width);

// ---- Dotted path names ----------------------------------------------------
// e.g. "moov.trak[1].mdia" or "mdia.minf.stbl.stsd.*[0].avcC".

// The path up to the first "." (all of it when there is none), in a new
// zero-filled block; null for a null path.
char* MP4NameFirst(const char* s);
// The text behind the first "."; null when there is none or nothing follows it.
const char* MP4NameAfterFirst(const char* s);
// The "[n]" of the first component: true and *pIndex = n when a number stands
// behind "["; false (index untouched) when there is no "[" or no number.
// A null pIndex with a "[" present raises "assert failure: (pIndex)".
bool MP4NameFirstIndex(const char* s, uint32_t* pIndex);
// Whether an own name matches the first component of a path, ignoring case and
// comparing only over the shorter of the two; "*" matches anything.
bool MP4NameFirstMatches(const char* s1, const char* s2);

// ---- Text encodings -------------------------------------------------------

// Base64 (standard alphabet, "=" padding, no line breaks) in a block of
// ((count + 2) * 4) / 3 + 1 bytes; null for null bytes, a count of 0, or an
// output that would not fit in 32 bits.
char* MP4ToBase64(const uint8_t* pData, uint32_t dataSize);
// Decodes Base64 of a length that is a multiple of 4; "=" only in the last
// group. Null on any error; on success *pDataSize is the decoded size.
uint8_t* Base64ToBinary(const char* pData, uint32_t decodeSize, uint32_t* pDataSize);
// Two lowercase hex digits per byte; an empty text for 0 bytes; null when the
// output would not fit in 32 bits. Null bytes with a count raise
// "assert failure: (pData)".
char* MP4ToBase16(const uint8_t* pData, uint32_t dataSize);

// ---- Codes, times, names --------------------------------------------------

// The four-character code of the first four bytes, first byte most significant.
inline uint32_t STRTOINT32(const char* s) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

// Writes the code's four bytes, most significant first, and a zero byte (s
// must hold 5 bytes).
inline void INT32TOSTR(uint32_t i, char* s) {
    s[0] = static_cast<char>((i >> 24) & 0xFF);
    s[1] = static_cast<char>((i >> 16) & 0xFF);
    s[2] = static_cast<char>((i >> 8) & 0xFF);
    s[3] = static_cast<char>(i & 0xFF);
    s[4] = 0;
}

// Seconds from 1904-01-01 00:00:00 UTC to 1970-01-01 00:00:00 UTC.
constexpr uint64_t MP4_TIMESTAMP_EPOCH_OFFSET = 2082844800u;

// The current time in seconds since 1904-01-01 00:00:00 UTC.
uint64_t MP4GetAbsTimestamp();

// Converts a count of oldTimeScale units to newTimeScale units. An old scale
// of 0 raises "division by zero". See the definition for the rounding rule.
uint64_t MP4ConvertTime(uint64_t t, uint32_t oldTimeScale, uint32_t newTimeScale);

// Maps a track-type alias ("video", "audio", "od", ...) to its handler type
// ("vide", "soun", "odsm", ...), ignoring case; any other type is returned as
// it is (after a verbose-1 log line). type must not be null.
const char* MP4NormalizeTrackType(const char* type);

inline uint32_t min(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline uint32_t max(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace impl
}  // namespace mp4lib
