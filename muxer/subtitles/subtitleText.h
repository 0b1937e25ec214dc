// Loading text files whose charset is not declared (SRT, SAMI, Scenarist and
// chapter files) into UTF-8 strings: the charset is guessed (a Central
// European guess and Windows-1252 told apart by a table of byte weights), the bytes decoded with a
// converter that stops at the first illegal byte, with fallbacks to the other
// Latin charset or to ASCII. Uncertain guesses and failed decodings are
// reported as log lines (on standard error for files).
//
// Failures: a file that cannot be read, or whose bytes fail every decoding
// tried, gives none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// A copy with "\r\n" and then "\r" replaced by "\n".
std::string STStandardizeStringNewlines(std::string_view text);

// True when the bytes read as Windows-1252 (Western) rather than Windows-1250
// (Central European): the sum of their weights is not positive (also for none).
bool SubDifferentiateLatin12(const uint8_t* bytes, std::size_t length);

struct DecodedText {
    std::optional<std::string> text;  // UTF-8; none when every decoding failed
    std::string charset;              // the charset name used (or last tried)
    std::vector<std::string> log;     // the log lines, without newlines
};

// Guesses the bytes' charset and decodes them; `name` names the source in the
// log lines.
DecodedText STDecodeWithUnknownEncoding(std::span<const uint8_t> bytes, std::string_view name);

// The file's text in UTF-8, or none; log lines go to standard error.
std::optional<std::string> STLoadFileWithUnknownEncoding(const std::string& path);

}  // namespace kelvane::muxer
