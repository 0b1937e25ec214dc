// Reading scattered byte ranges of one file that mostly follow each other
// (the samples of an interleaved movie, taken in decoding-time order) through
// a window: one pread fills the window with the next few MiB, and the ranges
// it holds are copied out of it, instead of a seek and a read of each range
// (system calls are what such a read costs most). A range the window does not
// hold refills it: from the lowest place the reader says it still wants (so a
// track that trails the others by a little is not read twice), or else from
// the range itself, so a range before the window (a source whose tracks are
// not interleaved) is read as well, only less cheaply. A range larger than the
// window is read straight into the caller's buffer.
//
// Failures: `open` and `read` give false with errno set (read: ENODATA when
// the file ends before the range, as a file cut while it is read does);
// nothing throws. A failed refill leaves the window empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::muxer {

class VXReadWindow {
public:
    static constexpr size_t defaultCapacity = size_t{4} << 20;

    explicit VXReadWindow(size_t capacity = defaultCapacity);
    ~VXReadWindow();
    VXReadWindow(const VXReadWindow&) = delete;
    VXReadWindow& operator=(const VXReadWindow&) = delete;

    // Opens the file read-only (closing one opened before).
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    size_t capacity() const { return capacity_; }

    // Copies the `size` bytes at `at` into `out`. When the window does not
    // hold them it is refilled from `from` if that is at most `at` and the
    // window then reaches past them, from `at` otherwise.
    bool read(uint64_t at, size_t size, uint8_t* out, uint64_t from);
    bool read(uint64_t at, size_t size, uint8_t* out) { return read(at, size, out, at); }

    // How often the window was filled, and how many bytes were read from the
    // file in all (window fills and the ranges too large for it).
    uint64_t fills() const { return fills_; }
    uint64_t bytesRead() const { return bytesRead_; }

private:
    // Reads up to `size` bytes at `at` into `out`, fewer only at the end of
    // the file; the count read, or -1 on an error.
    int64_t readAt(uint64_t at, size_t size, uint8_t* out);

    int fd_ = -1;
    std::vector<uint8_t> window_;  // sized once, on the first fill
    size_t capacity_;
    uint64_t start_ = 0;  // the file offset of window_[0]
    size_t held_ = 0;     // the bytes of the window that hold the file's
    uint64_t fills_ = 0, bytesRead_ = 0;
};

}  // namespace kelvane::muxer
