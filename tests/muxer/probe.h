// What the independent tools report about a media file, for the muxing tool's
// tests: ffprobe's extradata and stream fields, and a Matroska track's
// CodecPrivate found by its element id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

// The extradata ffprobe reports for a stream ("a:0", "v:0"), from its hex dump.
std::vector<uint8_t> ffprobeExtradata(const std::string& path, const std::string& stream);

// One field of ffprobe's -show_streams for a stream ("start_time"), as text; empty
// when ffprobe does not report it.
std::string ffprobeStreamField(const std::string& path, const std::string& stream, const std::string& field);

// The payload of the first CodecPrivate element (id 0x63A2) of a Matroska file.
std::vector<uint8_t> matroskaCodecPrivate(const std::string& path);

// Two-digit lower-case hex of bytes, separated by blanks: "03 19 00".
std::string hexBytes(const std::vector<uint8_t>& bytes);

}  // namespace kelvane::test
