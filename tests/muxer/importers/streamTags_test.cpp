// The tags around a bare audio stream's frames: what each kind takes, and the
// sizes that make no tag (past the file, no size, into the frames).
#include "importers/streamTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kelvane::muxer;

namespace {

using Bytes = std::vector<uint8_t>;

// An ID3v2 header ("ID3") or footer ("3DI") of a body of `size` bytes.
Bytes id3v2(const char* mark, uint8_t version, uint8_t flags, uint32_t size) {
    Bytes bytes(mark, mark + 3);
    bytes.insert(bytes.end(), {version, 0, flags});
    for (int shift = 21; shift >= 0; shift -= 7) bytes.push_back(uint8_t((size >> shift) & 0x7F));
    return bytes;
}

// An APEv2 header or footer: `size` counts the items and the footer.
Bytes ape(uint32_t size, bool withHeader, bool isHeader) {
    Bytes bytes(32, 0);
    std::memcpy(bytes.data(), "APETAGEX", 8);
    bytes[8] = 0xD0, bytes[9] = 0x07;
    std::memcpy(&bytes[12], &size, 4);  // little-endian, as the machine
    bytes[23] = uint8_t((withHeader ? 0x80 : 0) | (isHeader ? 0x20 : 0));
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(streamTags, LeadingID3v2TakesItsHeaderBodyAndFooter) {
    struct Case {
        const char* name;
        Bytes head;
        uint64_t fileSize, bytes;
    };
    const Case cases[] = {
        {"version 3", id3v2("ID3", 3, 0, 300), 5000, 310},
        {"version 4 with its footer", id3v2("ID3", 4, 0x10, 300), 5000, 320},
        {"a size of 28 bits", id3v2("ID3", 3, 0, 0x0FFFFFFF), uint64_t(1) << 30, 0x0FFFFFFF + 10},
        {"past the file", id3v2("ID3", 3, 0, 300), 200, 0},
        {"a size byte with its top bit", join({Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0x82, 0}}), 5000, 0},
        {"an unknown version", id3v2("ID3", 9, 0, 300), 5000, 0},
        {"too short to tell", Bytes{'I', 'D', '3', 3, 0}, 5000, 0},
        {"no tag", Bytes(10, 0x0B), 5000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingTagBytes(c.head, c.fileSize), c.bytes) << c.name;
}

TEST(streamTags, TrailingTagsTakeTheirBytesAndNeverTheFrames) {
    Bytes v1(128, 0);
    std::memcpy(v1.data(), "TAG", 3);
    const Bytes frames(400, 0x0B);
    struct Case {
        const char* name;
        Bytes file;
        uint64_t dataStart, bytes;
    };
    const Case cases[] = {
        {"ID3v1", join({frames, v1}), 0, 128},
        {"APEv2 with its header, then ID3v1",
         join({frames, ape(32 + 40, true, true), Bytes(40, 1), ape(72, true, false), v1}), 0, 32 + 72 + 128},
        {"APEv2 without a header", join({frames, Bytes(40, 1), ape(72, false, false)}), 0, 72},
        {"ID3v2 with a footer, then ID3v1",
         join({frames, id3v2("ID3", 4, 0x10, 30), Bytes(30, 2), id3v2("3DI", 4, 0x10, 30), v1}), 0, 50 + 128},
        {"an APE size that reaches into the frames' start", join({frames, ape(300, false, false)}), 200, 0},
        {"an APE size below its own footer", join({frames, ape(16, false, false)}), 0, 0},
        {"no tag", frames, 0, 0},
        {"ID3v1 over the frames' start", join({Bytes(20, 0), v1}), 100, 0},
    };
    for (const Case& c : cases) {
        const size_t tail = std::min(c.file.size(), streamTagTailBytes);
        EXPECT_EQ(trailingTagBytes({c.file.data() + c.file.size() - tail, tail}, c.file.size(), c.dataStart), c.bytes)
            << c.name;
    }
}

}  // namespace
