// Reading what ffprobe and a Matroska file's bytes say; see probe.h.
#include "probe.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace kelvane::test {

std::string ffprobeStreamField(const std::string& path, const std::string& stream, const std::string& field) {
    // With the wrappers and the key name switched off, ffprobe prints the bare value, so only
    // trailing whitespace is left to strip below.
    const auto result = run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + field +
                            " -of default=noprint_wrappers=1:nokey=1 " + quote(path));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string out = result.out;
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
}

std::string packetsWithSizes(const std::string& path, const std::string& stream) {
    const auto result = run("ffprobe -v error -select_streams " + stream +
                            " -show_entries packet=size,pts,dts,duration,flags -of csv=p=0 " + quote(path));
    // A failed run, or one that only wrote to stderr, comes back as text instead of failing the
    // test here, so a caller sees it when comparing the packets.
    return result.status == 0 && result.err.empty() ? result.out : "ffprobe failed: " + result.err;
}

std::vector<uint8_t> matroskaCodecPrivate(const std::string& path) {
    const auto data = readFile(path);
    // The bound keeps the two id bytes and the first size byte readable, and adding to i avoids an
    // unsigned wrap on files shorter than three bytes.
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0x63 || data[i + 1] != 0xA2) continue;
        // An EBML variable-length size: the leading zero bits give its length.
        const uint8_t first = data[i + 2];
        // Worked example: 0x41 0x02 has its first set bit in second place, so length is 2; masking
        // with 0x3F leaves 1, and the next byte makes it 0x102, a payload of 258 bytes.
        int length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
        // A first byte of zero has no length marker and leaves the loop with 9. The first id match
        // decides: a size that does not fit ends the search in the failure below.
        if (length > 8 || i + 2 + length > data.size()) break;
        uint64_t size = first & (0xFF >> length);
        for (int k = 1; k < length; ++k) size = (size << 8) | data[i + 2 + k];
        const std::size_t start = i + 2 + length;
        // start is at most data.size() after the check above, so the subtraction cannot wrap,
        // whereas start + size could for a huge size.
        if (size > data.size() - start) break;
        return {data.begin() + start, data.begin() + start + size};
    }
    ADD_FAILURE() << "no CodecPrivate in " << path;
    return {};
}

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two digits and the terminating null need three of these bytes.
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        if (!out.empty()) out += ' ';
        out += digits;
    }
    return out;
}

}  // namespace kelvane::test
