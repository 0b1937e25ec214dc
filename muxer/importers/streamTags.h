// The tags that files of bare audio streams carry around their frames, as the
// raw audio importers recognise them: ID3v2 at the start (its header and, when
// it says so, its footer), and at the end an ID3v1 tag (the 128 bytes from
// "TAG") and before it, or alone, an APEv2 tag (from its footer, "APETAGEX")
// or an ID3v2 tag with a footer ("3DI"). Their bytes are no frames: a reader
// steps over them, and they are no damage.
//
// A size is believed only where it holds: an APEv2 tag's where the header its
// footer names stands at its start and agrees with it (size, item count,
// version), or, without a header, where its items, walked from its start, end
// at its footer as many as it counts; an ID3v2 footer's where the header at
// its start agrees with it. A tag at the end whose size does not hold is told
// apart (`TrailingTags::unsized`): its footer is a tag's, and its items lie
// somewhere before it, but how far back is not known, so the bytes it claims
// are read as frames. (An ID3v2 tag at the start is judged by the frames
// after it, which the reader finds: VXRawAudioImporter.h.)
//
// Failures: none. Bytes that do not make a whole tag of its kind (a size that
// runs past the bytes the file holds, a size field that is no size) are no
// tag; a tag is only recognised where the file holds it whole. A read that
// fails counts as bytes that make no tag; an APEv2 tag without a header that
// counts more than 65536 items is not walked, and not believed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace kelvane::muxer {

// Fills `bytes` with the file's bytes from `offset`; false when it cannot.
using StreamBytes = std::function<bool(uint64_t offset, std::span<uint8_t> bytes)>;

// How many bytes the ID3v2 tag at the start of `head` takes (header, body and
// footer), or 0 when `head` does not start with one; `fileSize` bounds it.
uint64_t leadingTagBytes(std::span<const uint8_t> head, uint64_t fileSize);

// The tags at the end of a file.
struct TrailingTags {
    uint64_t bytes = 0;    // how many of the file's last bytes they take
    bool unsized = false;  // the first of them is a footer whose tag's size does not hold: only the footer is counted
};

// The tags at the end of a file of `fileSize` bytes, read through `read`; they
// take at most what lies past `dataStart`, so that they never take a frame's
// bytes twice.
TrailingTags trailingTags(const StreamBytes& read, uint64_t fileSize, uint64_t dataStart);

}  // namespace kelvane::muxer
