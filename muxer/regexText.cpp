// Regular expressions through ICU; see regexText.h.
#include "regexText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvane::muxer {

namespace {

// The matcher refers to the text and does not copy it, so the UnicodeString must outlive the
// matcher. Both callers keep it in a local declared before the matcher.
std::unique_ptr<icu::RegexMatcher> matcherFor(std::string_view pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = std::make_unique<icu::RegexMatcher>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
        status);
    if (U_FAILURE(status)) return nullptr;
    matcher->reset(text);
    return matcher;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<std::string> componentsSeparatedByRegex(std::string_view text, std::string_view pattern) {
    // ICU reports match positions in UTF-16 units, so the pieces are cut from this converted text
    // and not from the UTF-8 bytes.
    const icu::UnicodeString whole = unicode(text);
    auto matcher = matcherFor(pattern, whole);
    if (!matcher) return {std::string(text)};
    std::vector<std::string> pieces;
    int32_t from = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status), end = matcher->end(status);
        if (U_FAILURE(status)) break;
        // Without this, "x*" on "axb" would add an empty piece right after the "x". An empty match
        // at position 0 still counts, so the result is "", "a", "b", "".
        if (end == start && start == from && start != 0) continue;  // an empty match right after the last
        pieces.push_back(utf8(whole.tempSubStringBetween(from, start)));
        from = end;
    }
    // The rest after the last match is added even when it is empty, so the list has at least one
    // piece.
    pieces.push_back(utf8(whole.tempSubStringBetween(from, whole.length())));
    return pieces;
}

bool isMatchedByRegex(std::string_view text, std::string_view pattern) {
    const icu::UnicodeString whole = unicode(text);
    auto matcher = matcherFor(pattern, whole);
    UErrorCode status = U_ZERO_ERROR;
    // A pattern that does not compile and an error during the search both count as no match.
    return matcher && matcher->find(status) && U_SUCCESS(status);
}

}  // namespace kelvane::muxer
