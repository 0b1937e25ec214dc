// The parser's one zlib inflater: the inflated bytes of one frame of a
// zlib-compressed track, as the file stores it, a piece at a time. The stored
// bytes are read 64 KiB at a time and inflated straight into the caller's
// room, so that no more than that piece of the stored frame and zlib's own
// window are held, whatever the frame's size. The frames read whole
// (mkv_FrameDataSize, mkv_ReadFrameData) and the stream of a frame's bytes
// (CompressedStream) both go through it.
//
// Failures: `read` gives -1, and keeps giving it for the frame, with `error()`
// "ZLib error." for stored bytes that are no whole zlib stream (or one that
// ends before its end), or the stored bytes' read failure ("Frame lies beyond
// the end of the file", "File read failed", "I/O Error: ..."; the last two are
// also kept as the input's failure, mkv_InputFailure). Bytes stored after the
// end of the zlib stream are not read.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::mkv {

struct MatroskaFile;

class FrameInflater {
public:
    FrameInflater();
    ~FrameInflater();
    FrameInflater(const FrameInflater&) = delete;
    FrameInflater& operator=(const FrameInflater&) = delete;

    // Starts on the frame of `size` stored bytes at file position `pos`.
    void start(MatroskaFile* mf, uint64_t pos, uint32_t size);
    // Up to `n` further inflated bytes of the frame into `out`: how many
    // (fewer than `n` only at the frame's end, then 0), or -1.
    int64_t read(uint8_t* out, size_t n);
    const std::string& error() const { return error_; }

private:
    int64_t fail(std::string why);

    z_stream z_{};
    bool ready_ = false;  // zlib was set up
    bool ended_ = false, failed_ = false;
    MatroskaFile* mf_ = nullptr;
    uint64_t pos_ = 0;  // of the stored bytes not yet read
    uint32_t left_ = 0;
    std::vector<uint8_t> in_;
    std::string error_;
};

}  // namespace kelvane::mkv
