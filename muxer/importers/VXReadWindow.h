// Reading scattered byte ranges of one file that mostly follow each other
// (the samples of an interleaved movie, taken in decoding-time order) through
// a window: one pread fills the window with the next few MiB, and the ranges
// it holds are copied out of it, instead of a seek and a read of each range
// (system calls are what such a read costs most). A range the window does not
// hold refills it: from the lowest place the reader says it still wants (so a
// track that trails the others by a little is not read twice), or else from
// the range itself. The window has panes, as many as the places the file is
// read at once (a movie whose tracks stand one after the other is read at one
// place per track): a range none holds refills the pane used longest ago. A
// fill that served little of what it read makes the pane's next fill half as
// long (down to 64 KiB), one that served more makes it twice as long again, so
// ranges read far apart do not each cost a full fill. A range larger than the
// window is read straight into the caller's buffer.
//
// A range can also be handed out as a slice of the window instead of a copy:
// the slice's owner keeps the window's buffer, which is filled again only
// once no owner holds it any more; meanwhile the window fills another one
// (a buffer that goes back is kept for a later fill, so the window needs as
// many as the slices in flight span, each allocated once). The bound: the
// window takes no more than a buffer for each pane and `spareBuffers` (two)
// more, so it holds at most (panes + 2) x capacity bytes however long its
// slices are kept — 24 MiB with four panes of the default 4 MiB, whatever
// the file's size or how much slower than the reading their consumer is.
// Past that a slice is refused (EBUSY) and a copy reads the range alone, so
// reading goes on (the copy is the consumer's to bound: the threaded
// importers' queue holds at most a few MiB, VXThreadedImporter.h, which the
// slices in flight then span with the two spare buffers). Owners may be
// dropped on any thread, also after the window itself went.
//
// Failures: `open`, `read` and `slice` give false with errno set (ENODATA
// when the file ends before the range, as a file cut while it is read does);
// nothing throws. A failed refill leaves its pane empty.
#pragma once

#include "RecycledBuffers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kelvane::muxer {

class VXReadWindow {
public:
    static constexpr size_t defaultCapacity = size_t{4} << 20;
    static constexpr size_t spareBuffers = 2;

    // `count` panes of `capacity` bytes each.
    explicit VXReadWindow(size_t capacity = defaultCapacity, size_t count = 1);
    ~VXReadWindow();
    VXReadWindow(const VXReadWindow&) = delete;
    VXReadWindow& operator=(const VXReadWindow&) = delete;

    // Opens the file read-only (closing one opened before).
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    size_t capacity() const { return capacity_; }

    // Copies the `size` bytes at `at` into `out`. When no pane holds them
    // one is refilled from `from` if that is at most `at` and the pane then
    // reaches past them, from `at` otherwise.
    bool read(uint64_t at, size_t size, uint8_t* out, uint64_t from);
    bool read(uint64_t at, size_t size, uint8_t* out) { return read(at, size, out, at); }
    // The same bytes (at most the capacity) as a slice of the window, which
    // `owner` keeps until it is dropped.
    bool slice(uint64_t at, size_t size, uint64_t from, std::shared_ptr<const void>& owner,
               std::span<const uint8_t>& bytes);

    // How often a pane was filled, and how many bytes were read from the
    // file in all (fills and the ranges read alone).
    uint64_t fills() const { return fills_; }
    uint64_t bytesRead() const { return bytesRead_; }
    // How many buffers the window has taken.
    size_t buffers() const;

private:
    // One place the file is read at.
    struct Pane {
        std::shared_ptr<uint8_t> buffer;  // goes back to the spares when its last owner drops it
        uint64_t start = 0;               // the file offset of the buffer's first byte
        size_t held = 0;                  // the bytes of the buffer that hold the file's
        size_t length = 0;                // how much the next fill reads
        uint64_t served = 0;              // the bytes handed out since the last fill
        uint64_t used = 0;                // when a range was last taken from it
    };

    // Where a pane holds the range after a refill if it must (current_ that
    // pane); null on a failure, EBUSY when no buffer is free for the refill.
    // `size` is at most the capacity.
    const uint8_t* hold(uint64_t at, size_t size, uint64_t from);
    // Reads up to `size` bytes at `at` into `out`, fewer only at the end of
    // the file; the count read, or -1 on an error.
    int64_t readAt(uint64_t at, size_t size, uint8_t* out);

    int fd_ = -1;
    const size_t capacity_, minimumFill_, maximumBuffers_;
    mkv::RecycledBuffers buffers_;  // shared with the slices' owners
    std::vector<Pane> panes_;
    Pane* current_ = nullptr;
    uint64_t clock_ = 0;
    uint64_t fills_ = 0, bytesRead_ = 0;
};

}  // namespace kelvane::muxer
