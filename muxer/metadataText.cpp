// Bounded, valid UTF-8 from file texts; see metadataText.h.
#include "metadataText.h"

#include <cstdint>

namespace kelvane::muxer {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    // Unchecked access: `at` must lie inside the text, as both callers' loops ensure, and later
    // bytes are read only after the length check below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    // Narrowing the second byte is enough to refuse bad values: E0 A0 80 is U+0800, the first that
    // needs three bytes; ED 9F BF is U+D7FF, the last before the surrogates; F0 90 80 80 is
    // U+10000 and F4 8F BF BF is U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80) return 0;
    return length;
}

// Does not check `cp`: the caller must have replaced surrogates already. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 of either byte order as UTF-8; unpaired surrogates become U+FFFD. An
// odd trailing byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t next = unit(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                // Together with the loop's own step this passes both halves. An unpaired high
                // surrogate advances by one unit only, so the unit after it is still decoded by
                // itself.
                i += 2;
                continue;
            }
        }
        appendCodePoint(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// `limit` counts bytes, and a sequence is kept whole or not at all: a two-byte character under a
// limit of 1 gives an empty view. Malformed bytes end the cut too. The result points into `text`,
// which must outlive it.
std::string_view cutUtf8(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = sequenceLength(text, end);
        if (length == 0 || end + length > limit) break;
        end += length;
    }
    return text.substr(0, end);
}

std::string utf16WithBomToUtf8(std::string_view bytes) {
    // Without a byte order mark the text is read as big-endian. A mark is removed, or it would
    // appear in the result as U+FEFF.
    bool bigEndian = true;
    if (bytes.size() >= 2) {
        const auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
        if ((a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE)) {
            bigEndian = a == 0xFE;
            bytes.remove_prefix(2);
        }
    }
    return utf16ToUtf8(bytes, bigEndian);
}

std::string stringFromMetadata(std::string_view bytes, std::size_t limit, bool* shortened) {
    if (shortened) *shortened = false;
    // The library has the whole value in memory already; checking it is linear.
    if (isValidUtf8(bytes)) {
        const std::string_view kept = cutUtf8(bytes, limit);
        if (shortened) *shortened = kept.size() < bytes.size();
        return std::string(kept);
    }
    // Neither UTF-8 nor whole UTF-16 units: the result is empty, and `shortened` stays false.
    if (bytes.size() % 2 != 0) return {};
    // Each UTF-16 unit gives at least one byte, so no more input is needed.
    const std::string_view read = bytes.substr(0, 2 * limit + 2);
    const std::string wide = utf16WithBomToUtf8(read);
    const std::string_view kept = cutUtf8(wide, limit);
    // The second test is needed when the converted part fits exactly: four ASCII units after a
    // mark fill a limit of 4, and only the unread input shows that more followed.
    if (shortened) *shortened = kept.size() < wide.size() || read.size() < bytes.size();
    return std::string(kept);
}

}  // namespace kelvane::muxer
