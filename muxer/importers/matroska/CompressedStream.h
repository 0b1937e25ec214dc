// A reader of the inflated bytes of zlib-compressed Matroska frames, a few KiB at
// a time, for callers that stream a frame instead of taking it whole
// (mkv_ReadFrameData takes it whole); both go through the parser's one
// inflater (FrameInflater.h).
//
// Failures: cs_Create returns nullptr with "No such track.", "Track is not
// compressed." or "Unsupported compression method." in the caller's buffer;
// cs_ReadData returns -1 with the inflater's reason ("ZLib error.", "File read
// failed", ...) from cs_GetLastError.
#pragma once

#include <cstdint>

namespace kelvane::mkv {

struct MatroskaFile;
struct CompressedStream;

CompressedStream* cs_Create(MatroskaFile* mf, unsigned tracknum, char* errormsg, unsigned msgsize);
void cs_Destroy(CompressedStream* cs);
// Starts inflating the frame of `size` bytes at file position `pos`.
void cs_NextFrame(CompressedStream* cs, uint64_t pos, uint32_t size);
// Up to `bufsize` inflated bytes of the current frame; 0 at its end, -1 on failure.
int cs_ReadData(CompressedStream* cs, char* buffer, unsigned bufsize);
const char* cs_GetLastError(CompressedStream* cs);  // nullptr when none

}  // namespace kelvane::mkv
