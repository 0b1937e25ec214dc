// A re-mux of a whole MP4 file, sample by sample, written only against the
// library's public interface: the way a muxer drives it. The tests check its
// output with the independent tools; bench/compare-remux.sh times it against
// ffmpeg. Kept free of any test framework so the benchmark links it as is.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::test {

// Copies every track of `in` (H.264 'avc1', MPEG-4 video 'mp4v', Motion JPEG
// 'jpeg', AAC 'mp4a', AC-3, ALAC and 3GPP text 'tx3g') into a new file `out`
// made with these create flags: the same codec configuration, language and
// edit list, every sample with its duration, rendering offset and sync flag,
// interleaved by decoding time. Returns "" on success, else what failed (the
// library's own lines go to its log).
std::string remuxFile(const std::string& in, const std::string& out, uint32_t createFlags = 0);

}  // namespace kelvane::test
