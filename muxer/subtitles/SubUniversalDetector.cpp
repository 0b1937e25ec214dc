// The charset guess over uchardet with ICU's confidence; see
// SubUniversalDetector.h.
#include "subtitles/SubUniversalDetector.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

namespace kelvane::muxer {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is an unsigned char because std::tolower is undefined for the negative values
    // a plain char can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// ICU names the Windows Latin charsets only when their C1 bytes occur and the
// ISO ones otherwise; for a confidence they are the same guess.
std::string family(std::string_view name) {
    const std::string n = lower(name);
    if (n == "iso-8859-1" || n == "windows-1252") return "latin1";
    if (n == "iso-8859-2" || n == "windows-1250") return "latin2";
    return n;
}

bool sameCharset(std::string_view a, std::string_view b) {
    // The families are compared first because ICU's name comparison keeps the ISO and Windows
    // names apart. That comparison ignores case and punctuation, so "utf8" equals "UTF-8".
    if (family(a) == family(b)) return true;
    return ucnv_compareNames(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

// A byte-order mark at the start makes the guess certain.
bool startsWithByteOrderMark(std::string_view bytes) {
    // The lengths are given explicitly because the last mark starts with zero bytes, which would
    // end a C string at once.
    static constexpr std::array<std::string_view, 4> marks = {
        std::string_view("\xEF\xBB\xBF", 3), std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
        std::string_view("\x00\x00\xFE\xFF", 4)};
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return bytes.starts_with(m); });
}

// U8_NEXT moves the index past each character and gives a negative value for an ill-formed
// sequence, which includes one cut off at the end of the bytes.
bool isValidUtf8(const std::string& bytes) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(b, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Asks ICU's own detector how sure it is of a charset that was chosen elsewhere. The result runs
// from 0 to 1, and 0 also stands for a failure or a charset that ICU does not list for these
// bytes.
float icuConfidence(const std::string& bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return 0;
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX)),
                   &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || !matches) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        if (U_FAILURE(status) || !name) return 0;
        // ICU lists its matches from the most to the least confident, so the first one with a
        // fitting name is the best. Its scale ends at 100, so 85 becomes 0.85.
        if (sameCharset(name, charset)) return static_cast<float>(ucsdet_getConfidence(matches[i], &status)) / 100.0f;
    }
    return 0;
}

}  // namespace

// Only collects bytes and notes what kinds occur. The guess itself waits until a result is asked
// for, so a text can be given in several pieces.
void SubUniversalDetector::analyzeBytes(const uint8_t* bytes, std::size_t length) {
    // Once a byte-order mark was found, further bytes cannot change the answer and are not stored.
    if (certain_ || !bytes || length == 0) return;
    const std::size_t before = seen_.size();
    seen_.append(reinterpret_cast<const char*>(bytes), length);
    // Only the new bytes are scanned, but the look back reaches into the earlier ones, so a "~"
    // that ends one call and a "{" that begins the next are still seen as a pair.
    for (std::size_t i = before; i < seen_.size(); ++i) {
        const auto c = static_cast<uint8_t>(seen_[i]);
        if (c & 0x80) sawHighBit_ = true;
        // ESC, or "~{" of HZ: 7-bit text that is not ASCII.
        if (c == 0x1B || (c == '{' && i > 0 && seen_[i - 1] == '~')) sawEscape_ = true;
    }
    // The mark is looked for only in the first bytes received, so it counts only when it lies
    // whole within that call.
    if (before == 0 && startsWithByteOrderMark(seen_)) certain_ = true;
    // Drops the cached answer, so the next query guesses again over all the bytes stored.
    guessed_ = false;
}

void SubUniversalDetector::reset() {
    seen_.clear();
    // certain_ must be cleared with the rest, or analyzeBytes would ignore the next text.
    sawHighBit_ = sawEscape_ = certain_ = guessed_ = false;
    charset_.reset();
    confidence_ = 0;
}

void SubUniversalDetector::guess() {
    // Set before the work so that a guess without a result is remembered too and not repeated at
    // each query.
    guessed_ = true;
    charset_.reset();
    confidence_ = 0;
    if (seen_.empty()) return;
    if (!certain_ && !sawHighBit_ && !sawEscape_) {
        // The confidence stays 0 here, so a caller tells a missing guess by the absent charset and
        // not by the number.
        charset_ = "US-ASCII";
        return;
    }
    // The detector names short UTF-8 text after a Latin charset ("Caf\xC3\xA9"
    // reads as Windows-1250 to it); 8-bit text of a legacy charset is
    // practically never valid UTF-8, so valid UTF-8 is taken as such.
    if (!certain_ && isValidUtf8(seen_)) {
        charset_ = "UTF-8";
        // The charset is already settled at this point; ICU only supplies the number.
        confidence_ = icuConfidence(seen_, *charset_);
        return;
    }
    std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), uchardet_delete);
    if (!detector) return;
    uchardet_handle_data(detector.get(), seen_.data(), seen_.size());
    // The end of the data has to be announced before the charset is asked for, since the detector
    // settles its answer then.
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    if (!name || !*name) return;
    // The name belongs to the detector, so it is copied before the detector is released at the end
    // of the method.
    charset_ = name;
    confidence_ = certain_ ? 1.0f : icuConfidence(seen_, *charset_);
}

std::optional<std::string> SubUniversalDetector::MIMECharset() {
    if (!guessed_) guess();
    return charset_;
}

float SubUniversalDetector::confidence() {
    if (!guessed_) guess();
    return confidence_;
}

// Turns the guessed name into one that ICU knows, by two lookups in turn. The result is empty when
// there is no guess or neither lookup finds a name.
std::string SubUniversalDetector::encoding() {
    const std::optional<std::string> name = MIMECharset();
    if (!name) return {};
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getCanonicalName(name->c_str(), "", &status);
    if (U_FAILURE(status) || !canonical || !*canonical) {
        // ICU functions return at once when the status already holds a failure, so it is reset
        // before the second lookup.
        status = U_ZERO_ERROR;
        canonical = ucnv_getAlias(name->c_str(), 0, &status);
        if (U_FAILURE(status) || !canonical) return {};
    }
    return canonical;
}

}  // namespace kelvane::muxer
