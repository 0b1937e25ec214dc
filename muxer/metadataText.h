// Texts that come out of MP4 files (tag values, chapter titles) made safe for
// the framework: always valid UTF-8 and never longer than a fixed bound, so a
// hostile file can neither break a consumer of UTF-8 nor make the model hold
// unbounded text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::muxer {

// The most bytes a tag text keeps (long descriptions and lyrics fit easily).
inline constexpr std::size_t maxTagTextBytes = 256 * 1024;

// The bytes as UTF-8 when they are valid UTF-8 (which covers ASCII), else as
// UTF-16 (big-endian unless a byte-order mark says otherwise), else "". The
// result is cut to `limit` bytes at a character boundary; `shortened`, when
// given, tells whether it was.
std::string stringFromMetadata(std::string_view bytes, std::size_t limit = maxTagTextBytes, bool* shortened = nullptr);

// UTF-16 with a byte-order mark (FE FF or FF FE) as UTF-8; unpaired surrogates
// become U+FFFD.
std::string utf16WithBomToUtf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// The longest prefix of valid UTF-8 `text` of at most `limit` bytes that ends
// at a character boundary.
std::string_view cutUtf8(std::string_view text, std::size_t limit);

}  // namespace kelvane::muxer
