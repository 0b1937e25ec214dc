// What the independent tools report about a media file, for the muxing tool's
// tests, beside the MP4 library tests' probeStreams (flat_testutil.h): one
// stream field with edit lists applied, and a Matroska track's CodecPrivate
// found by its element id; and bytes written and shown in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvane::test {

// One field of ffprobe's -show_streams for a stream ("v:0", "a:0"), edit lists
// applied ("start_time"), as text; empty when ffprobe does not report it.
std::string ffprobeStreamField(const std::string& path, const std::string& stream, const std::string& field);

// ffprobe's packets of one stream ("v:0", "a:0", "s:0"): size, pts, dts,
// duration and flags, one csv line each, edit lists applied.
std::string packetsWithSizes(const std::string& path, const std::string& stream);

// The payload of the first CodecPrivate element (id 0x63A2) of a Matroska file.
std::vector<uint8_t> matroskaCodecPrivate(const std::string& path);

// Bytes written as small integers in a test: bytesOf({0x03, 0x19}).
std::vector<uint8_t> bytesOf(std::initializer_list<int> values);

// Two-digit lower-case hex of bytes, separated by blanks: "03 19 00".
std::string hexBytes(const std::vector<uint8_t>& bytes);

}  // namespace kelvane::test
