// Loading text of an undeclared charset; see subtitleText.h.
#include "subtitles/subtitleText.h"

#include "subtitles/SubUniversalDetector.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

namespace kelvane::muxer {

namespace {

// Weights of the bytes of Windows-1250 text (positive) against Windows-1252
// text (negative); bytes not listed weigh 0.
constexpr std::array<int16_t, 256> frequencies = [] {
    // Zero-filling comes first, so the bytes below 0x40 (digits, spaces, most punctuation) that no
    // row covers keep weight 0.
    std::array<int16_t, 256> t{};
    constexpr int16_t rows[12][16] = {
        {0, 1026, 29, -1258, 539, -930, -652, -815, -487, -2526, -2161, 146, -956, -914, 1149, -102},
        {293, -2675, -923, -597, 339, 110, 247, 9, 0, 1024, 1239, 0, 0, 0, 0, 0},
        {0, 1980, 1472, 1733, -304, -4086, 273, 582, 333, 2479, 1193, 5014, -1039, 1964, -2025, 1083},
        {-154, -5000, -1725, -4843, -366, -1850, -191, 1356, -2262, 1648, 1475, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, -458, 0, 0, 0, 0, 300, 0, 0, 300, 601, 0},
        {0, 0, -2247, 0, 0, 0, 0, 0, 0, 0, 3667, 0, 0, 3491, 3567, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1993, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1472, 0, 0, 0, 5000, 0, 601, 0, 1993, 0},
        {0, 1083, 0, 672, -458, 0, 0, -458, 1409, 0, 0, 0, 0, 0, 1645, 425},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 601, -1123},
        {-1912, 4259, 2573, 8866, 55, 0, 0, -2247, -831, -3788, -3043, 0, 0, 3412, 2921, 1251},
        {0, 0, 1377, 520, 1344, 0, -1123, 0, 0, -1213, 2208, -458, -794, 2636, 3824, 0},
    };
    // Row r starts at byte 64 + 16 * r, so the twelve rows fill 0x40 to 0xFF. Row 8, column 1 is
    // the weight of byte 64 + 128 + 1 = 193 (0xC1).
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 16; ++c) t[64 + 16 * r + c] = rows[r][c];
    return t;
}();

// Files larger than this are not subtitle, caption or chapter text.
constexpr std::size_t maxTextFileBytes = 64u << 20;

// The sum needs 64 bits: at the largest weight, 8866, about 242,000 bytes would already overflow
// an int32_t, and files may hold 64 MiB.
int64_t latinWeight(const uint8_t* bytes, std::size_t length) {
    int64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += frequencies[bytes[i]];
    return sum;
}

// The bytes in `charset` as UTF-8; none at the first byte that is illegal
// there, or when ICU has no such converter.
std::optional<std::string> decode(std::span<const uint8_t> bytes, const std::string& charset) {
    // ICU takes lengths as int32_t, so longer input is refused before the cast below could change
    // its size.
    if (charset.empty() || bytes.size() > INT32_MAX / 2) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(charset.c_str(), &status), ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU's default callback puts a replacement character in place of an illegal byte and goes on.
    // With it a wrong charset would seem to decode, and the fallbacks of
    // STDecodeWithUnknownEncoding would not run.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const auto* source = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // A first call without a buffer only measures. It reports U_BUFFER_OVERFLOW_ERROR along with
    // the needed count of UTF-16 units, so that one error is expected here; an illegal byte gives
    // another and ends the decoding.
    const int32_t units = ucnv_toUChars(conv.get(), nullptr, 0, source, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    // ICU functions return at once when status already holds an error, so the expected overflow
    // has to be cleared before the real conversion.
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(conv.get());
    // The buffer has room for the units but not for a closing NUL, which ICU reports as a warning
    // and not as an error.
    ucnv_toUChars(conv.get(), wide.data(), units, source, length, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    status = U_ZERO_ERROR;
    int32_t utf8Length = 0;
    // UTF-8 needs its own measuring, since its length differs from the unit count: "é" is one unit
    // but two bytes.
    u_strToUTF8(nullptr, 0, &utf8Length, wide.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(utf8Length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), utf8Length, nullptr, wide.data(), units, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return out;
}

// The comparison ignores case and separators, so "iso_8859_1" equals "ISO-8859-1". It doesn't
// resolve aliases: "latin1" would not match. The copy of name supplies the closing NUL that a
// string_view lacks.
bool isNamed(const std::string& charset, std::string_view name) {
    return ucnv_compareNames(charset.c_str(), std::string(name).c_str()) == 0;
}

// Central European guesses, between which and Western text the byte weights
// decide. On short Western text the detector also answers the DOS and Mac
// Central European charsets, which no subtitle file of this platform uses.
bool isLatin2Guess(const std::string& charset) {
    return isNamed(charset, "windows-1250") || isNamed(charset, "ISO-8859-2") || isNamed(charset, "IBM852") ||
           isNamed(charset, "MAC-CENTRALEUROPE");
}

}  // namespace

// Works in one pass, taking "\r\n" as a unit: "a\r\n\rb" becomes "a\n\nb". The result is never
// longer than the input, so the reserved space is enough.
std::string STStandardizeStringNewlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Text of digits and spaces alone sums to 0 and so counts as Western.
bool SubDifferentiateLatin12(const uint8_t* bytes, std::size_t length) { return latinWeight(bytes, length) <= 0; }

DecodedText STDecodeWithUnknownEncoding(std::span<const uint8_t> bytes, std::string_view name) {
    DecodedText result;
    SubUniversalDetector detector;
    detector.analyzeBytes(bytes.data(), bytes.size());
    std::string charset = detector.MIMECharset().value_or("");
    const float confidence = detector.confidence();
    const bool latin2 = isLatin2Guess(charset);

    std::string chosen = charset;
    if (latin2) {
        // The weights overrule the detector. With an IBM852 guess, a sum of 0 or less gives
        // windows-1252 and a positive one windows-1250; only ISO-8859-2 keeps its own name when
        // the sum is positive.
        if (SubDifferentiateLatin12(bytes.data(), bytes.size()))
            chosen = "windows-1252";
        else if (!isNamed(charset, "ISO-8859-2"))
            chosen = "windows-1250";
        charset = chosen;
    }
    // A choice made by the weights is reported however confident the detector was, since its
    // confidence belongs to the guess and not to that choice.
    if (!bytes.empty() && !isNamed(chosen, "US-ASCII") && (latin2 || confidence < 0.6f)) {
        char line[1024];
        // The precision both bounds the name, leaving room for the rest of the line, and lets
        // snprintf read a string_view that has no closing NUL.
        std::snprintf(line, sizeof line, "Guessed encoding \"%s\" for \"%.*s\", but not sure (confidence %f%%).",
                      charset.c_str(), static_cast<int>(std::min<std::size_t>(name.size(), 900)), name.data(),
                      confidence * 100.0);
        result.log.emplace_back(line);
    }

    // Text files hold no C1 controls: bytes 0x80-0x9F of "ISO-8859-1" text are
    // Windows-1252's punctuation (its superset), where that decodes.
    if (isNamed(chosen, "ISO-8859-1") && decode(bytes, "windows-1252")) chosen = "windows-1252";
    result.charset = chosen;
    result.text = decode(bytes, chosen);
    if (result.text) return result;
    if (latin2) {
        result.log.push_back("Encoding " + charset + " failed, retrying.");
        // The retry takes the other side of the choice: windows-1252 gives way to windows-1250,
        // while windows-1250 and ISO-8859-2 give way to windows-1252.
        result.charset = isNamed(chosen, "windows-1252") ? "windows-1250" : "windows-1252";
        result.text = decode(bytes, result.charset);
        if (!result.text) result.log.emplace_back("Both of latin1/2 failed.");
    } else {
        // This last attempt succeeds only when every byte is below 0x80, for example when ICU has
        // no converter for the guessed charset but the text is plain ASCII.
        result.charset = "US-ASCII";
        result.text = decode(bytes, result.charset);
        if (!result.text) {
            result.log.emplace_back("ASCII failed.");
            result.log.push_back("Failed to load file as guessed encoding " + charset + ".");
        }
    }
    return result;
}

std::optional<std::string> STLoadFileWithUnknownEncoding(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // The file was opened at its end, so the position is its size. The limit is checked before the
    // buffer is allocated.
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > maxTextFileBytes) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    // An empty file skips the read and is decoded as empty input.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    DecodedText decoded = STDecodeWithUnknownEncoding(bytes, path);
    // The lines are printed before the result is looked at, so a failed decoding is reported too.
    for (const std::string& line : decoded.log) std::fprintf(stderr, "%s\n", line.c_str());
    return std::move(decoded.text);
}

}  // namespace kelvane::muxer
