// Codec configuration conversions; see codecConfig.h.
#include "codecConfig.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvane::muxer {

namespace {

// Converts codec setup data between the forms that different containers use, with two colour
// conversions and a zlib packet reader beside them. readDescr and putDescr handle the tag and
// length that start an MPEG-4 descriptor; ReadESDSDescExt and CreateEsdsFromSetupData build on
// them to take the decoder setup out of an esds body or wrap it in one. The Xiph routines repack
// Vorbis and FLAC headers as a chain of size, code and data blocks. Parsers move a position
// towards an end pointer and check what is left before they read.
constexpr uint32_t maxDescrLength = (1u << 28) - 1;  // four groups of seven bits

void putBE32(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// The array type accepts only literals of four characters, and copying four leaves out the
// terminating zero.
void putFourCC(std::vector<uint8_t>& out, const char (&code)[5]) { out.insert(out.end(), code, code + 4); }

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Skips `count` bytes when they are there.
bool skip(const uint8_t*& pos, const uint8_t* end, std::size_t count) {
    // Compares with the bytes left rather than advancing first, so no pointer beyond the end is
    // ever formed.
    if (static_cast<std::size_t>(end - pos) < count) return false;
    pos += count;
    return true;
}

uint8_t clampComponent(double value) {
    // Cut to a whole number first; the tiny bias keeps sums that are whole in exact
    // arithmetic (128 for grey) from landing just below it.
    const double whole = std::trunc(value + 1e-9);
    // Clamping has to come before the cast, as converting an out-of-range double to uint8_t is
    // undefined. In yuv2rgb a luma of 255 reaches 278 and becomes 255.
    return static_cast<uint8_t>(std::clamp(whole, 0.0, 255.0));
}

}  // namespace

// Returns the length and moves pos past tag and length; on -1 pos and tag stay as they were. The
// length is not compared with the bytes left, so callers must do that before using the contents.
int readDescr(const uint8_t*& pos, const uint8_t* end, int* tag) {
    const uint8_t* p = pos;
    if (p >= end) return -1;
    const int t = *p++;
    int length = 0;
    for (int group = 0; group < 4; ++group) {
        if (p >= end) return -1;
        const uint8_t byte = *p++;
        // Each byte adds seven bits, high ones first, and its top bit says that more follow: 0x81
        // 0x05 gives 133. Four groups at most keep the result inside an int.
        length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    if (tag) *tag = t;
    pos = p;
    return length;
}

std::size_t descrLengthSize(uint32_t length) {
    // 127 still fits one group and 128 needs two. The count stops at four, so lengths must not
    // exceed maxDescrLength.
    std::size_t groups = 1;
    while (groups < 4 && (length >> (7 * groups)) != 0) ++groups;
    return groups;
}

void putDescr(std::vector<uint8_t>& out, int tag, uint32_t length) {
    out.push_back(static_cast<uint8_t>(tag));
    const std::size_t groups = descrLengthSize(length);
    for (std::size_t i = groups; i-- > 0;) {
        const uint8_t group = (length >> (7 * i)) & 0x7F;
        // Every group but the last carries the continuation bit, as readDescr expects: 133 is
        // written as 0x81 0x05.
        out.push_back(i > 0 ? (group | 0x80) : group);
    }
}

void write_data(std::vector<uint8_t>& out, const uint8_t* bytes, int count) {
    if (count > 0) out.insert(out.end(), bytes, bytes + count);
}

void write_int32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    // Copies the value in the machine's own byte order, unlike putBE32; write_int16 does the same.
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

void write_int16(std::vector<uint8_t>& out, uint16_t value) {
    uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    out.insert(out.end(), bytes, bytes + 2);
}

// Returns -1 when the bytes end too early. It returns 0 with out empty when the descriptors are
// readable but are not the expected decoder ones, so callers must look at out as well.
int ReadESDSDescExt(std::span<const uint8_t> descExt, std::vector<uint8_t>& out, bool skipVersionAndFlags) {
    out.clear();
    const uint8_t* pos = descExt.data();
    const uint8_t* const end = pos + descExt.size();
    if (skipVersionAndFlags && !skip(pos, end, 4)) return -1;
    int tag = 0;
    if (readDescr(pos, end, &tag) < 0) return -1;
    // An ES descriptor (tag 3) has a 2-byte id and a flags byte; other tags are taken to have the
    // id alone.
    if (!skip(pos, end, tag == 3 ? 3 : 2)) return -1;  // ES id and flags
    if (readDescr(pos, end, &tag) < 0) return -1;
    if (tag != 4) return 0;
    if (!skip(pos, end, 13)) return -1;  // object type .. average bit rate
    const int length = readDescr(pos, end, &tag);
    if (length < 0) return -1;
    if (tag != 5) return 0;
    // The declared length comes from the data, so it is checked before the copy.
    if (static_cast<std::size_t>(length) > static_cast<std::size_t>(end - pos)) return -1;
    out.assign(pos, pos + length);
    return 0;
}

std::vector<uint8_t> CreateEsdsFromSetupData(std::span<const uint8_t> setup, uint16_t esId, bool audio,
                                             bool withVersionAndFlags) {
    // The descriptors around the setup data add at most 29 bytes to the lengths, so a margin of 64
    // keeps them all within four groups.
    if (setup.size() > maxDescrLength - 64) return {};
    const auto setupLength = static_cast<uint32_t>(setup.size());
    uint32_t decoderConfigLength = 13;
    if (setupLength) decoderConfigLength += 1 + descrLengthSize(setupLength) + setupLength;
    // Lengths are worked out from the inside, since each descriptor states its size before its
    // contents. The 7 is 3 bytes of id and flags, 1 for tag 4 and 3 for the last descriptor. With
    // 2 setup bytes the lengths are 17 and 25.
    const uint32_t esLength = decoderConfigLength + descrLengthSize(decoderConfigLength) + 7;

    std::vector<uint8_t> out;
    // The 9 covers the 4 version and flags bytes, the outer tag and up to 4 length bytes.
    out.reserve(esLength + 9);
    if (withVersionAndFlags) out.insert(out.end(), 4, 0);
    putDescr(out, 3, esLength);
    out.push_back(static_cast<uint8_t>(esId >> 8));
    out.push_back(static_cast<uint8_t>(esId));
    out.push_back(0);  // no dependency, URL or OCR stream
    putDescr(out, 4, decoderConfigLength);
    out.push_back(audio ? 0x40 : 0x20);   // MPEG-4 audio / MPEG-4 visual
    out.push_back(audio ? 0x15 : 0x11);   // stream type 5 / 4, upstream 0, reserved 1
    out.insert(out.end(), 3 + 4 + 4, 0);  // buffer size, maximum and average bit rate
    if (setupLength) {
        putDescr(out, 5, setupLength);
        write_data(out, setup.data(), static_cast<int>(setupLength));
    }
    putDescr(out, 6, 1);
    out.push_back(2);  // the predefined SL configuration of MP4 files
    return out;
}

std::optional<std::vector<uint8_t>> createDescExt_XiphVorbis(std::span<const uint8_t> codecPrivate) {
    if (codecPrivate.empty()) return std::nullopt;
    const uint8_t* pos = codecPrivate.data();
    const uint8_t* const end = pos + codecPrivate.size();
    const unsigned laced = *pos++;       // packets - 1
    if (laced < 2) return std::nullopt;  // identification, comment and setup are needed

    // The sizes of all packets but the last, Xiph-laced.
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (unsigned i = 0; i < laced; ++i) {
        std::size_t size = 0;
        for (;;) {
            if (pos >= end) return std::nullopt;
            const uint8_t byte = *pos++;
            size += byte;
            // A size is the sum of its bytes up to the first one below 255: 0xFF 0x05 means 260,
            // and exactly 255 is written 0xFF 0x00.
            if (byte < 255) break;
        }
        sizes.push_back(size);
        total += size;
    }
    const auto remaining = static_cast<std::size_t>(end - pos);
    // Checked before any packet is copied; it also keeps the subtraction for the last packet from
    // wrapping around.
    if (total > remaining) return std::nullopt;
    sizes.push_back(remaining - total);

    static const char* const types[3] = {"vCtH", "vCt#", "vCtC"};
    std::vector<uint8_t> cookie = {0, 0, 0, 0x0C, 'o', 'C', 't', 'N', 0, 0, 0, 0};
    // Only the first three packets are copied, even when the data lists more. Each becomes a block
    // whose size field counts its own 8 header bytes.
    for (int i = 0; i < 3; ++i) {
        if (sizes[i] > UINT32_MAX - 8) return std::nullopt;
        putBE32(cookie, static_cast<uint32_t>(sizes[i] + 8));
        cookie.insert(cookie.end(), types[i], types[i] + 4);
        cookie.insert(cookie.end(), pos, pos + sizes[i]);
        pos += sizes[i];
    }
    return cookie;
}

std::optional<std::vector<uint8_t>> createDescExt_XiphFLAC(std::span<const uint8_t> header) {
    if (header.empty()) return std::nullopt;
    // The first block is 24 bytes (0x18) with its size field included; the 12 zeros added next
    // complete it.
    std::vector<uint8_t> cookie = {0, 0, 0, 0x18, 0, 0, 0, 0, 'o', 'C', 't', 'N'};
    cookie.insert(cookie.end(), 12, 0);

    std::size_t offset = 4;  // after "fLaC"
    // A block is read only when more than its 4 header bytes remain. A truncated block ends the
    // loop, and the blocks gathered so far are still returned.
    while (header.size() > offset && header.size() - offset > 4) {
        const uint32_t blockHeader = readBE32(header.data() + offset);
        const uint32_t length = blockHeader & 0xFFFFFF;
        if (header.size() - offset < std::size_t(length) + 4) break;
        // The size counts 4 bytes each for size, code and the FLAC block header, which is copied
        // along: a 34-byte STREAMINFO gives 46.
        putBE32(cookie, length + 12);
        // Block type 0 is STREAMINFO and gets its own code; the top bit, masked off here, marks
        // the last block and ends the loop below.
        if (((blockHeader >> 24) & 0x7F) == 0)
            putFourCC(cookie, "fCtS");
        else
            putFourCC(cookie, "fCtM");
        cookie.insert(cookie.end(), header.begin() + offset, header.begin() + offset + 4 + length);
        offset += 4 + length;
        if (blockHeader & 0x80000000u) break;
    }
    return cookie;
}

uint32_t rgb2yuv(uint32_t rgb) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const uint8_t y = clampComponent(0.257 * r + 0.504 * g + 0.098 * b + 16);
    const uint8_t cr = clampComponent(0.439 * r - 0.368 * g - 0.071 * b + 128);
    const uint8_t cb = clampComponent(-0.148 * r - 0.291 * g + 0.439 * b + 128);
    // The result is packed as Y, Cr, Cb from the high byte down. White, 0xFFFFFF, gives 0xEB8080:
    // luma 235 and both colour differences at 128.
    return (uint32_t(y) << 16) | (uint32_t(cr) << 8) | cb;
}

uint32_t yuv2rgb(uint32_t yuv) {
    // Stretches video-range luma to full range: 16 becomes 0, and 235 becomes 254.9, which is cut
    // to 254.
    const double y = 1.164 * ((double((yuv >> 16) & 0xFF)) - 16);
    const double cb = double((yuv >> 8) & 0xFF) - 128, cr = double(yuv & 0xFF) - 128;
    const uint8_t r = clampComponent(y + 1.596 * cr);
    const uint8_t g = clampComponent(y - 0.813 * cr - 0.391 * cb);
    const uint8_t b = clampComponent(y + 2.018 * cb);
    return (uint32_t(b) << 16) | (uint32_t(g) << 8) | r;
}

uint8_t* fast_realloc_with_padding(std::vector<uint8_t>& buffer, std::size_t n) {
    const std::size_t needed = n + 8;
    // The vector never shrinks and its size includes spare room, so callers must keep track of n
    // themselves: n = 100 needs 108 bytes and grows a smaller buffer to 146. Growing can move the
    // data, which makes earlier pointers invalid.
    if (buffer.size() < needed) buffer.resize(needed + needed / 16 + 32);  // room to grow into
    std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(n), 8, 0);
    return buffer.data();
}

// On success size holds the packet's length; buffer.size() is larger because of padding and spare
// room. On failure size is 0 and the buffer's contents mean nothing.
bool DecompressZlib(std::vector<uint8_t>& buffer, std::size_t& size, std::span<const uint8_t> compressed) {
    size = 0;
    if (compressed.size() > UINT32_MAX) return false;
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    if (inflateInit(&stream) != Z_OK) return false;

    // The first two bytes give the packet's length; inflate them alone first.
    fast_realloc_with_padding(buffer, 2);
    stream.next_out = buffer.data();
    stream.avail_out = 2;
    int status = inflate(&stream, Z_SYNC_FLUSH);
    bool ok = (status == Z_OK || status == Z_STREAM_END) && stream.avail_out == 0;
    std::size_t length = 0;
    if (ok) {
        length = (std::size_t(buffer[0]) << 8) | buffer[1];
        // The length counts its own two bytes, so less than 2 is impossible and exactly 2 is a
        // packet without contents. For 0x01 0x2C it is 300, and 298 more bytes are inflated.
        ok = length >= 2;
    }
    if (ok && length > 2) {
        const uint8_t lengthBytes[2] = {buffer[0], buffer[1]};
        fast_realloc_with_padding(buffer, length);
        buffer[0] = lengthBytes[0];
        buffer[1] = lengthBytes[1];
        // The output pointer has to be set again because the buffer may have moved; writing goes
        // on behind the two length bytes.
        stream.next_out = buffer.data() + 2;
        stream.avail_out = static_cast<uInt>(length - 2);
        status = inflate(&stream, Z_SYNC_FLUSH);
        // A stream that ends before the promised length leaves avail_out above 0 and fails; output
        // beyond that length is not asked for.
        ok = (status == Z_OK || status == Z_STREAM_END) && stream.avail_out == 0;
    }
    // Reached on success and failure alike once inflateInit has worked, so zlib's state is
    // released either way.
    inflateEnd(&stream);
    if (ok) size = length;
    return ok;
}

}  // namespace kelvane::muxer
