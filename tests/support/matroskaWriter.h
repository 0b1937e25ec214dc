// A tiny Matroska writer for crafted test and benchmark inputs: EBML
// elements built as bytes (ids with their marker bits, sizes as variable-length
// integers, unsigned, string and float values), and the parts of a file (the
// EBML header, segment information, track entries, clusters, simple blocks and
// blocks). `head` gives an element's id and size alone, for a writer that
// streams its body (a frame of many megabytes) straight to a file. Nothing
// here fails.
#pragma once

#include "bytes.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvane::test::ebml {

// The shared byte builders, also under this namespace's name (eb::cat).
using kelvane::test::Bytes;
using kelvane::test::cat;

inline Bytes id(uint32_t v) {
    Bytes out;
    int n = v >= 0x1000000 ? 4 : v >= 0x10000 ? 3 : v >= 0x100 ? 2 : 1;
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

inline Bytes vint(uint64_t v) {
    int n = 1;
    while (n < 8 && v >= (uint64_t(1) << (7 * n)) - 1) ++n;
    Bytes out(static_cast<size_t>(n));
    for (int i = n - 1; i >= 0; --i, v >>= 8) out[size_t(i)] = uint8_t(v);
    out[0] |= uint8_t(0x80 >> (n - 1));
    return out;
}

// An element's id and size, for a body written after them.
inline Bytes head(uint32_t i, uint64_t size) { return cat({id(i), vint(size)}); }
inline Bytes el(uint32_t i, const Bytes& body) { return cat({id(i), vint(body.size()), body}); }
// An element of unknown size: its content runs to the end of its parent.
inline Bytes elUnknown(uint32_t i, const Bytes& body) {
    return cat({id(i), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, body});
}
inline Bytes u(uint32_t i, uint64_t v) {
    Bytes b;
    do {
        b.insert(b.begin(), uint8_t(v));
        v >>= 8;
    } while (v);
    return el(i, b);
}
inline Bytes s(uint32_t i, const std::string& text) { return el(i, Bytes(text.begin(), text.end())); }
inline Bytes f4(uint32_t i, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return el(i, Bytes{uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
}
inline Bytes f8(uint32_t i, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Bytes b;
    for (int k = 7; k >= 0; --k) b.push_back(uint8_t(bits >> (8 * k)));
    return el(i, b);
}
inline Bytes voidEl(size_t n) { return el(0xEC, Bytes(n, 0)); }

inline Bytes header(const std::string& docType = "matroska") {
    return el(0x1A45DFA3, cat({u(0x4286, 1), u(0x42F7, 1), u(0x42F2, 4), u(0x42F3, 8), s(0x4282, docType), u(0x4287, 4),
                               u(0x4285, 2)}));
}
inline Bytes info(uint64_t timecodeScale = 1000000, double durationTicks = 0) {
    return el(0x1549A966,
              cat({u(0x2AD7B1, timecodeScale), f8(0x4489, durationTicks), s(0x4D80, "test"), s(0x5741, "test")}));
}
// A track entry; `extra` holds further children (Video, Audio, encodings...).
inline Bytes track(uint64_t number, uint64_t type, const std::string& codec, const Bytes& extra = {}) {
    return el(0xAE, cat({u(0xD7, number), u(0x73C5, number), u(0x83, type), s(0x86, codec), extra}));
}
inline Bytes tracks(std::initializer_list<Bytes> entries) { return el(0x1654AE6B, cat(entries)); }
inline Bytes simpleBlock(uint64_t trackNumber, int16_t relative, uint8_t flags, const Bytes& data) {
    return el(0xA3, cat({vint(trackNumber), Bytes{uint8_t(uint16_t(relative) >> 8), uint8_t(relative), flags}, data}));
}
inline Bytes block(uint64_t trackNumber, int16_t relative, uint8_t flags, const Bytes& data) {
    return el(0xA1, cat({vint(trackNumber), Bytes{uint8_t(uint16_t(relative) >> 8), uint8_t(relative), flags}, data}));
}
inline Bytes cluster(uint64_t timecode, std::initializer_list<Bytes> blocks) {
    return el(0x1F43B675, cat({u(0xE7, timecode), cat(blocks)}));
}
inline Bytes segment(std::initializer_list<Bytes> children) { return el(0x18538067, cat(children)); }
inline Bytes file(std::initializer_list<Bytes> segmentChildren, const std::string& docType = "matroska") {
    return cat({header(docType), segment(segmentChildren)});
}

}  // namespace kelvane::test::ebml
