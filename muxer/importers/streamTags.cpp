// The tags around the frames of bare audio streams; see streamTags.h.
#include "streamTags.h"

#include <algorithm>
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

// APEv2 (and APEv1, without a header): a header or footer of 32 bytes, whose
// size counts the items and the footer, and whose flags say whether the tag
// has a header and whether this is it.
constexpr uint32_t apeHasHeader = 0x80000000u, apeIsHeader = 0x20000000u;
constexpr uint32_t apeItemsWalked = 65536;

// Whether the APEv2 items from `at` to `footer` are `count` items, each a
// value's size and flags, a key of printable characters ended by a zero byte,
// and the value: where a lying size puts the start, they are not.
bool apeItemsHold(const StreamBytes& read, uint64_t at, uint64_t footer, uint32_t count) {
    if (count > apeItemsWalked) return false;
    uint8_t item[8 + 256];
    for (uint32_t k = 0; k < count; ++k) {
        const std::size_t got = std::size_t(std::min<uint64_t>(sizeof item, footer - at));
        if (got < 10 || !read(at, {item, got})) return false;
        const uint8_t* key = item + 8;
        const uint8_t* end = std::find(key, static_cast<const uint8_t*>(item + got), uint8_t(0));
        if (end == key || end == item + got || std::any_of(key, end, [](uint8_t c) { return c < 0x20 || c > 0x7E; }))
            return false;
        const uint64_t next = at + 8 + uint64_t(end - key) + 1 + littleEndian32(item);
        if (next > footer) return false;
        at = next;
    }
    return at == footer;
}

// Whether the APEv2 tag whose footer `ape` ends at `end` and starts at
// `start` holds: its header, when it says it has one, agrees with it; else
// its items end at it.
bool apeHolds(const StreamBytes& read, const uint8_t* ape, uint64_t start, uint64_t end) {
    const uint32_t count = littleEndian32(ape + 16);
    if ((littleEndian32(ape + 20) & apeHasHeader) == 0) return apeItemsHold(read, start, end - 32, count);
    uint8_t header[32];
    return read(start, header) && std::memcmp(header, ape, 20) == 0 && (littleEndian32(header + 20) & apeIsHeader) != 0;
}

}  // namespace

uint64_t leadingTagBytes(std::span<const uint8_t> head, uint64_t fileSize) {
    if (head.size() < 10) return 0;
    const uint64_t bytes = id3v2Bytes(head.data(), "ID3");
    return bytes <= fileSize ? bytes : 0;
}

TrailingTags trailingTags(const StreamBytes& read, uint64_t fileSize, uint64_t dataStart) {
    if (dataStart > fileSize) return {};
    uint64_t end = fileSize;
    uint8_t bytes[32];
    if (end - dataStart >= 128 && read(end - 128, {bytes, 3}) && std::memcmp(bytes, "TAG", 3) == 0) end -= 128;
    if (end - dataStart >= 32 && read(end - 32, bytes) && std::memcmp(bytes, "APETAGEX", 8) == 0 &&
        (littleEndian32(bytes + 20) & apeIsHeader) == 0) {
        const uint64_t size = littleEndian32(bytes + 12);
        const uint64_t tag = size + ((littleEndian32(bytes + 20) & apeHasHeader) != 0 ? 32 : 0);
        if (size >= 32 && tag <= end - dataStart && apeHolds(read, bytes, end - tag, end))
            return {fileSize - (end - tag), false};
        return {fileSize - (end - 32), true};
    }
    if (end - dataStart >= 10 && read(end - 10, {bytes, 10}))
        if (const uint64_t tag = id3v2Bytes(bytes, "3DI"); tag != 0) {
            uint8_t header[10];
            if (tag < 20 || tag > end - dataStart || !read(end - tag, header) || header[0] != 'I' || header[1] != 'D' ||
                header[2] != '3' || std::memcmp(header + 3, bytes + 3, 7) != 0)
                return {fileSize - (end - 10), true};
            end -= tag;
        }
    return {fileSize - end, false};
}

}  // namespace kelvane::muxer
