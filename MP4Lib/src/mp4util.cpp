#include "impl.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mp4lib {
namespace impl {

// ---- Memory ---------------------------------------------------------------

void* MP4Malloc(uint64_t size) {
    if (size == 0) return nullptr;
    // No object may be larger than PTRDIFF_MAX; refuse such sizes here rather
    // than hand them to the system allocator.
    if (size > static_cast<uint64_t>(PTRDIFF_MAX)) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    void* p = std::malloc(static_cast<size_t>(size));
    if (!p) {
        const int err = errno;
        THROW_PLATFORM_EXCEPTION("malloc failed", err);
    }
    return p;
}

void* MP4Calloc(uint64_t size) {
    void* p = MP4Malloc(size);
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

void* MP4Realloc(void* p, uint64_t newSize) {
    if (newSize == 0) {
        // What the system's realloc does with size 0, spelled out.
        std::free(p);
        return nullptr;
    }
    if (newSize > static_cast<uint64_t>(PTRDIFF_MAX)) THROW_PLATFORM_EXCEPTION("malloc failed", ENOMEM);
    void* q = std::realloc(p, static_cast<size_t>(newSize));
    if (!q) {
        const int err = errno;
        THROW_PLATFORM_EXCEPTION("malloc failed", err);
    }
    return q;
}

char* MP4Stralloc(const char* s1) {
    const size_t n = std::strlen(s1) + 1;
    char* s = static_cast<char*>(MP4Malloc(n));
    std::memcpy(s, s1, n);
    return s;
}

uint64_t MP4CheckedSize(uint64_t count, uint64_t width) {
    uint64_t bytes;
    if (__builtin_mul_overflow(count, width, &bytes)) THROW_PLATFORM_EXCEPTION("malloc failed", EOVERFLOW);
    return bytes;
}

void* MP4MallocArray(uint64_t count, uint64_t width) { return MP4Malloc(MP4CheckedSize(count, width)); }

void* MP4ReallocArray(void* p, uint64_t count, uint64_t width) { return MP4Realloc(p, MP4CheckedSize(count, width)); }

// ---- Dotted path names ----------------------------------------------------

char* MP4NameFirst(const char* s) {
    if (!s) return nullptr;
    const char* dot = std::strchr(s, '.');
    const size_t length = dot ? static_cast<size_t>(dot - s) : std::strlen(s);
    char* first = static_cast<char*>(MP4Calloc(length + 1));
    std::memcpy(first, s, length);
    return first;
}

const char* MP4NameAfterFirst(const char* s) {
    if (!s) return nullptr;
    const char* dot = std::strchr(s, '.');
    if (!dot || dot[1] == '\0') return nullptr;
    return dot + 1;
}

bool MP4NameFirstIndex(const char* s, uint32_t* pIndex) {
    if (!s) return false;
    for (const char* p = s; *p != '\0' && *p != '.'; p++) {
        if (*p != '[') continue;
        ASSERT(pIndex);
        // The "%u" conversion of scanf: leading blanks and a sign are
        // accepted, the value is taken modulo 2^32. strtoul gives the same
        // without scanf's undefined behaviour on overlong numbers.
        const char* digits = p + 1;
        char* end = nullptr;
        const int savedErrno = errno;
        const unsigned long value = std::strtoul(digits, &end, 10);
        errno = savedErrno;
        if (end == digits) return false;
        *pIndex = static_cast<uint32_t>(value);
        return true;
    }
    return false;
}

namespace {
inline char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool MP4NameFirstMatches(const char* s1, const char* s2) {
    if (!s1 || !s2 || *s1 == '\0' || *s2 == '\0') return false;
    if (*s2 == '*') return true;
    for (; *s1 != '\0'; s1++, s2++) {
        if (*s2 == '\0' || *s2 == '[' || *s2 == '.') return true;
        if (lowered(*s1) != lowered(*s2)) return false;
    }
    return true;
}

// ---- Text encodings -------------------------------------------------------

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for anything else (128 entries).
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

char* MP4ToBase64(const uint8_t* pData, uint32_t dataSize) {
    if (!pData || dataSize == 0) return nullptr;
    // Computed in 64 bits; a text whose size does not fit in 32 bits is refused.
    const uint64_t bufferSize = ((uint64_t(dataSize) + 2) * 4) / 3 + 1;
    if (bufferSize > UINT32_MAX) return nullptr;
    char* out = static_cast<char*>(MP4Calloc(bufferSize));
    char* o = out;
    uint32_t i = 0;
    for (; dataSize - i >= 3; i += 3) {
        const uint32_t v = (uint32_t(pData[i]) << 16) | (uint32_t(pData[i + 1]) << 8) | pData[i + 2];
        *o++ = kBase64Alphabet[(v >> 18) & 0x3F];
        *o++ = kBase64Alphabet[(v >> 12) & 0x3F];
        *o++ = kBase64Alphabet[(v >> 6) & 0x3F];
        *o++ = kBase64Alphabet[v & 0x3F];
    }
    const uint32_t rest = dataSize - i;
    if (rest > 0) {
        uint32_t v = uint32_t(pData[i]) << 16;
        if (rest == 2) v |= uint32_t(pData[i + 1]) << 8;
        *o++ = kBase64Alphabet[(v >> 18) & 0x3F];
        *o++ = kBase64Alphabet[(v >> 12) & 0x3F];
        *o++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
        *o++ = '=';
    }
    *o = '\0';
    return out;
}

uint8_t* Base64ToBinary(const char* pData, uint32_t decodeSize, uint32_t* pDataSize) {
    if (!pData || decodeSize == 0 || !pDataSize || decodeSize % 4 != 0) return nullptr;
    const uint32_t groups = decodeSize / 4;
    uint32_t size = groups * 3;  // 3 × length / 4, without a 32-bit overflow
    uint8_t* out = static_cast<uint8_t*>(MP4Calloc(size));
    uint32_t padding = 0;
    for (uint32_t g = 0; g < groups; g++) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; k++) {
            const unsigned char c = static_cast<unsigned char>(pData[g * 4 + k]);
            int value;
            if (c == '=') {
                if (g + 1 != groups) {
                    MP4Free(out);
                    return nullptr;
                }
                padding++;
                value = 0;
            } else {
                value = c < 128 ? base64Value(c) : -1;
                if (value < 0) {
                    MP4Free(out);
                    return nullptr;
                }
            }
            v = (v << 6) | static_cast<uint32_t>(value);
        }
        out[g * 3] = static_cast<uint8_t>(v >> 16);
        out[g * 3 + 1] = static_cast<uint8_t>(v >> 8);
        out[g * 3 + 2] = static_cast<uint8_t>(v);
    }
    // A last group of four "=" carries no byte at all and would take the size
    // below what the group holds; it is not Base64.
    if (padding > 3) {
        MP4Free(out);
        return nullptr;
    }
    size -= padding;
    *pDataSize = size;
    return out;
}

char* MP4ToBase16(const uint8_t* pData, uint32_t dataSize) {
    if (dataSize > 0) ASSERT(pData);
    const uint64_t bufferSize = 2 * uint64_t(dataSize) + 1;
    if (bufferSize > UINT32_MAX) return nullptr;
    static const char digits[] = "0123456789abcdef";
    char* out = static_cast<char*>(MP4Calloc(bufferSize));
    for (uint32_t i = 0; i < dataSize; i++) {
        out[2 * i] = digits[pData[i] >> 4];
        out[2 * i + 1] = digits[pData[i] & 0x0F];
    }
    return out;
}

// ---- Codes, times, names --------------------------------------------------

uint64_t MP4GetAbsTimestamp() {
    return static_cast<uint64_t>(platform::time::getLocalTimeSeconds()) + MP4_TIMESTAMP_EPOCH_OFFSET;
}

namespace {

// The smallest i from 0 to 63 with x <= 2^i; 64 when x is larger than 2^63.
unsigned ilog2(uint64_t x) {
    for (unsigned i = 0; i < 64; i++)
        if (x <= (uint64_t(1) << i)) return i;
    return 64;
}

}  // namespace

// Two rounding rules, chosen by the sizes of the operands: when
// ilog2(t) + ilog2(new scale) <= 64 the result is the quotient cut toward zero
// (so 1 from scale 3 to scale 2 gives 0); beyond that it is the nearest integer
// with halves going up. Both are computed exactly from a 128-bit product, so no
// product wraps (2^33 x 2^31 sits on the integer side of the boundary and would
// give 0 in 64 bits) and large values keep the precision that a double
// computation would lose. A result that does not fit in 64 bits saturates to
// all ones, the interface's invalid time.
uint64_t MP4ConvertTime(uint64_t t, uint32_t oldTimeScale, uint32_t newTimeScale) {
    if (oldTimeScale == 0) THROW_EXCEPTION("division by zero");
    if (oldTimeScale == newTimeScale) return t;
    const unsigned __int128 product = static_cast<unsigned __int128>(t) * newTimeScale;
    unsigned __int128 result;
    if (ilog2(t) + ilog2(newTimeScale) <= 64)
        result = product / oldTimeScale;
    else
        result = (2 * product + oldTimeScale) / (2 * static_cast<unsigned __int128>(oldTimeScale));
    if (result > UINT64_MAX) return UINT64_MAX;
    return static_cast<uint64_t>(result);
}

const char* MP4NormalizeTrackType(const char* type) {
    static const struct {
        const char* canonical;
        const char* names[8];
    } kAliases[] = {
        {"vide", {"vide", "video", "mp4v", "avc1", "s263", "encv", nullptr}},
        {"soun", {"soun", "sound", "audio", "enca", "samr", "sawb", "mp4a", nullptr}},
        {"sdsm", {"sdsm", "scene", "bifs", nullptr}},
        {"odsm", {"odsm", "od", nullptr}},
        {"cntl", {"cntl", nullptr}},
    };
    for (const auto& alias : kAliases)
        for (const char* const* name = alias.names; *name; name++)
            if (::strcasecmp(type, *name) == 0) return alias.canonical;
    log.verbose1f("Attempt to normalize %s did not match", type);
    return type;
}

}  // namespace impl
}  // namespace mp4lib
