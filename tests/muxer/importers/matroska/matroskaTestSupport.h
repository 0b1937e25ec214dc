// Helpers of the Matroska parser tests: an EBML builder for hand-made files, an
// in-memory input stream, and a dumper that lists every frame of a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "MatroskaFile.h"
#include "StdIoStream.h"
#include "bytes.h"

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

// The text all three tracks of encodedTracksFile() carry.
inline Bytes helloText() { return {'H', 'e', 'l', 'l', 'o', ' ', 's', 'u', 'b', 't', 'i', 't', 'l', 'e'}; }

// One frame of helloText() in each of three tracks: zlib-compressed (track index 0),
// with "Hello " stripped into the header-stripping settings (1), and under a content
// encoding that names no compression (2).
inline Bytes encodedTracksFile() {
    const Bytes plain = helloText();
    const Bytes deflated = {0x78, 0x9c, 0xf3, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0x28, 0x2e, 0x4d,
                            0x2a, 0xc9, 0x2c, 0xc9, 0x49, 0x05, 0x00, 0x27, 0xe1, 0x05, 0x81};
    auto encoding = [](const Bytes& compression) {
        return el(0x6D80, el(0x6240, compression.empty() ? Bytes{} : el(0x5034, compression)));
    };
    return file(
        {info(),
         tracks({track(1, 17, "S_TEXT/UTF8", encoding(u(0x4254, 0))),
                 track(2, 17, "S_TEXT/UTF8",
                       encoding(cat({u(0x4254, 3), el(0x4255, Bytes(plain.begin(), plain.begin() + 6))}))),
                 track(3, 2, "A_AC3", encoding({}))}),
         cluster(0, {simpleBlock(1, 0, 0x80, deflated), simpleBlock(2, 0, 0x80, Bytes(plain.begin() + 6, plain.end())),
                     simpleBlock(3, 0, 0x80, plain)})});
}

}  // namespace kelvane::test::ebml

namespace kelvane::test {

// An input stream over bytes in memory.
class MemoryStream : public mkv::InputStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    int read(uint64_t pos, void* buffer, int count) override {
        if (!buffer || count <= 0 || pos >= data.size()) return 0;
        size_t n = std::min<size_t>(size_t(count), data.size() - size_t(pos));
        std::memcpy(buffer, data.data() + pos, n);
        return int(n);
    }
    int64_t scan(uint64_t start, uint32_t signature) override {
        for (uint64_t p = start; p + 4 <= data.size(); ++p)
            if ((uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 | data[p + 3]) ==
                signature)
                return int64_t(p);
        return -1;
    }
    uint32_t getcachesize() override { return 65536; }
    std::string geterror() override { return "memory"; }
    int64_t getfilesize() override { return int64_t(data.size()); }
    std::vector<uint8_t> data;
};

struct Frame {
    uint32_t track = 0;
    uint64_t start = 0, end = 0, pos = 0;
    uint32_t size = 0, flags = 0;
    bool key() const { return flags & mkv::FRAME_KF; }
};

// Every frame that mkv_ReadFrame hands out, in its order.
inline std::vector<Frame> readAll(mkv::MatroskaFile* mf, uint32_t mask = 0) {
    std::vector<Frame> out;
    Frame f;
    while (mkv::mkv_ReadFrame(mf, mask, &f.track, &f.start, &f.end, &f.pos, &f.size, &f.flags) == 0) out.push_back(f);
    return out;
}

// An open parser over a memory image; `error` holds the message when it failed.
struct MemoryMatroska {
    explicit MemoryMatroska(std::vector<uint8_t> bytes, uint32_t flags = 0) : stream(std::move(bytes)) {
        char buf[256] = {};
        mf = mkv::mkv_OpenEx(&stream, 0, flags, buf, sizeof buf);
        error = buf;
    }
    ~MemoryMatroska() { mkv::mkv_Close(mf); }
    MemoryStream stream;
    mkv::MatroskaFile* mf = nullptr;
    std::string error;
};

}  // namespace kelvane::test
