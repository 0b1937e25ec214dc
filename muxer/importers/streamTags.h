// The tags that files of bare audio streams carry around their frames, as the
// raw audio importers recognise them: ID3v2 at the start (its header and, when
// it says so, its footer), and at the end an ID3v1 tag (the 128 bytes from
// "TAG") and before it, or alone, an APEv2 tag (from its footer, "APETAGEX")
// or an ID3v2 tag with a footer ("3DI"). Their bytes are no frames: a reader
// steps over them, and they are no damage.
//
// Failures: none. Bytes that do not make a whole tag of its kind (a size that
// runs past the bytes the file holds, a size field that is no size) are no
// tag; a tag is only recognised where the file holds it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::muxer {

// The bytes a tag read from its last bytes needs at most.
inline constexpr std::size_t streamTagTailBytes = 128 + 32;

// How many bytes the ID3v2 tag at the start of `head` takes (header, body and
// footer), or 0 when `head` does not start with one; `fileSize` bounds it.
uint64_t leadingTagBytes(std::span<const uint8_t> head, uint64_t fileSize);

// How many bytes the tags at the end of a file of `fileSize` bytes take,
// given its last bytes in `tail` (at most streamTagTailBytes matter); at most
// what lies past `dataStart`, so that the tags never take a frame's bytes
// twice.
uint64_t trailingTagBytes(std::span<const uint8_t> tail, uint64_t fileSize, uint64_t dataStart);

}  // namespace kelvane::muxer
