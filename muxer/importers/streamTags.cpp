// The tags around the frames of bare audio streams; see streamTags.h.
#include "streamTags.h"

#include <cstring>

namespace kelvane::muxer {

namespace {

// A 28-bit size in four bytes of seven bits each (ID3v2); none when a byte
// has its top bit set.
bool syncsafe(const uint8_t* bytes, uint64_t* size) {
    *size = 0;
    for (int k = 0; k < 4; ++k) {
        if (bytes[k] & 0x80) return false;
        *size = (*size << 7) | bytes[k];
    }
    return true;
}

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The bytes of an ID3v2 tag whose 10-byte header or footer (`mark`: "ID3"
// or "3DI") is `bytes`, or 0 when they are not one.
uint64_t id3v2Bytes(const uint8_t* bytes, const char* mark) {
    uint64_t size = 0;
    if (std::memcmp(bytes, mark, 3) != 0 || bytes[3] < 2 || bytes[3] > 4 || bytes[4] == 0xFF ||
        !syncsafe(bytes + 6, &size))
        return 0;
    // Version 4 may end the tag with a footer as long as its header.
    const bool footer = bytes[3] == 4 && (bytes[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

}  // namespace

uint64_t leadingTagBytes(std::span<const uint8_t> head, uint64_t fileSize) {
    if (head.size() < 10) return 0;
    const uint64_t bytes = id3v2Bytes(head.data(), "ID3");
    return bytes <= fileSize ? bytes : 0;
}

uint64_t trailingTagBytes(std::span<const uint8_t> tail, uint64_t fileSize, uint64_t dataStart) {
    if (tail.size() > fileSize || dataStart > fileSize) return 0;
    const uint64_t tailStart = fileSize - tail.size();
    uint64_t end = fileSize;
    // The bytes from `at` on, when the tail holds `count` of them.
    const auto at = [&](uint64_t offset, uint64_t count) -> const uint8_t* {
        return offset >= tailStart && offset + count <= fileSize ? tail.data() + (offset - tailStart) : nullptr;
    };
    if (end - dataStart >= 128)
        if (const uint8_t* v1 = at(end - 128, 3); v1 && std::memcmp(v1, "TAG", 3) == 0) end -= 128;
    if (end - dataStart >= 32)
        if (const uint8_t* ape = at(end - 32, 32); ape && std::memcmp(ape, "APETAGEX", 8) == 0) {
            // Its size counts its items and its footer; a header of 32 bytes
            // stands before them when its flags say so.
            const uint64_t size = littleEndian32(ape + 12);
            const uint64_t bytes = size + ((littleEndian32(ape + 20) & 0x80000000u) != 0 ? 32 : 0);
            if (size >= 32 && bytes <= end - dataStart) return fileSize - (end - bytes);
        }
    if (end - dataStart >= 10)
        if (const uint8_t* footer = at(end - 10, 10))
            if (const uint64_t bytes = id3v2Bytes(footer, "3DI"); bytes >= 20 && bytes <= end - dataStart) end -= bytes;
    return fileSize - end;
}

}  // namespace kelvane::muxer
