// Bytes the tests put into and around bare audio streams: the tags around
// their frames (an ID3v2 header or footer, APEv2 items and their header or
// footer, an ID3v1 tag), and an ADTS frame given a CRC. Nothing here fails.
#pragma once

#include "bytes.h"

#include <cstring>
#include <string>

namespace kelvane::test {

// An ID3v2 header ("ID3") or footer ("3DI") of a body of `size` bytes (a
// syncsafe size: 28 bits).
inline Bytes id3v2Mark(const char* mark, uint8_t version, uint8_t flags, uint32_t size) {
    Bytes bytes(mark, mark + 3);
    bytes.insert(bytes.end(), {version, 0, flags});
    for (int shift = 21; shift >= 0; shift -= 7) bytes.push_back(uint8_t((size >> shift) & 0x7F));
    return bytes;
}

// An APEv2 item: its value's size and flags (little-endian), its key ended by
// a zero byte, its value.
inline Bytes apeItem(const std::string& key, const std::string& value) {
    Bytes bytes(8, 0);
    for (int k = 0; k < 4; ++k) bytes[k] = uint8_t(value.size() >> (8 * k));
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

// An APEv2 header or footer of version 2000: `size` counts the items and the
// footer, `items` the items; `withHeader` says the tag has a header,
// `isHeader` that this is it.
inline Bytes apeMark(uint32_t size, uint32_t items, bool withHeader, bool isHeader) {
    Bytes bytes(32, 0);
    std::memcpy(bytes.data(), "APETAGEX", 8);
    const uint32_t flags = (withHeader ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0);
    for (int k = 0; k < 4; ++k) {
        bytes[8 + k] = uint8_t(2000u >> (8 * k));
        bytes[12 + k] = uint8_t(size >> (8 * k));
        bytes[16 + k] = uint8_t(items >> (8 * k));
        bytes[20 + k] = uint8_t(flags >> (8 * k));
    }
    return bytes;
}

// An ID3v1 tag: 128 bytes from "TAG".
inline Bytes id3v1() {
    Bytes bytes(128, 0);
    std::memcpy(bytes.data(), "TAG", 3);
    return bytes;
}

// An ADTS frame without a CRC given one: protection_absent cleared, its length
// two bytes more, and two bytes after its 7-byte header (no true CRC: no
// reader the tests use checks it).
inline Bytes withAdtsCrc(Bytes frame) {
    const size_t length = frame.size() + 2;
    frame[1] &= 0xFE;
    frame[3] = uint8_t((frame[3] & 0xFC) | (length >> 11));
    frame[4] = uint8_t(length >> 3);
    frame[5] = uint8_t((frame[5] & 0x1F) | ((length & 7) << 5));
    frame.insert(frame.begin() + 7, {0xAB, 0xCD});
    return frame;
}

}  // namespace kelvane::test
