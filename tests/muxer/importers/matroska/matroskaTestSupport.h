// Helpers of the Matroska parser tests: a hand-made file with encoded tracks
// (over the EBML builder of matroskaWriter.h), an in-memory input stream, and a
// dumper that lists every frame of a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "MatroskaFile.h"
#include "StdIoStream.h"
#include "bytes.h"
#include "matroskaWriter.h"

namespace kelvane::test::ebml {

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

// An input stream over bytes in memory; it counts the bytes it gave.
class MemoryStream : public mkv::InputStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    int read(uint64_t pos, void* buffer, int count) override {
        if (!buffer || count <= 0 || pos >= data.size()) return 0;
        size_t n = std::min<size_t>(size_t(count), data.size() - size_t(pos));
        std::memcpy(buffer, data.data() + pos, n);
        given += n;
        return int(n);
    }
    uint64_t given = 0;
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
