// The read window; see VXReadWindow.h.
#include "importers/VXReadWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvane::muxer {

VXReadWindow::VXReadWindow(size_t capacity, size_t count)
    : capacity_(std::max<size_t>(capacity, 1)), minimumFill_(std::min<size_t>(capacity_, size_t{64} << 10)),
      maximumBuffers_(std::max<size_t>(count, 1) + spareBuffers), buffers_(capacity_),
      panes_(std::max<size_t>(count, 1)) {
    for (Pane& pane : panes_) pane.length = capacity_;
}

VXReadWindow::~VXReadWindow() {
    if (fd_ >= 0) ::close(fd_);
}

bool VXReadWindow::open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    for (Pane& pane : panes_) {
        pane = Pane();
        pane.length = capacity_;
    }
    current_ = nullptr;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

int64_t VXReadWindow::readAt(uint64_t at, size_t size, uint8_t* out) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, out + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytesRead_ += got;
    return static_cast<int64_t>(got);
}

size_t VXReadWindow::buffers() const { return buffers_.made(); }

const uint8_t* VXReadWindow::hold(uint64_t at, size_t size, uint64_t from) {
    for (Pane& pane : panes_)
        if (pane.buffer && at >= pane.start && at - pane.start <= pane.held && size <= pane.held - (at - pane.start)) {
            pane.served += size;
            pane.used = ++clock_;
            current_ = &pane;
            return pane.buffer.get() + (at - pane.start);
        }
    // The pane used longest ago takes the range (an empty one first).
    Pane* pane = &panes_.front();
    for (Pane& other : panes_)
        if ((!other.buffer) != (!pane->buffer) ? !other.buffer : other.used < pane->used) pane = &other;
    current_ = nullptr;
    // A fill that served little of what it read was too long for the way the
    // file is read: the next is half as long; one that served more, twice.
    if (pane->held > 0)
        pane->length = pane->served * 4 < pane->held ? std::max(pane->length / 2, minimumFill_)
                                                     : std::min(pane->length * 2, capacity_);
    const size_t length = std::max(pane->length, size);
    // From where the reader still wants bytes, when the range then fits too.
    const uint64_t begin = from <= at && at - from <= length - size ? from : at;
    // A buffer no slice holds: the pane's own once it went back, a spare, or
    // a new one while there are fewer than the most the window takes.
    pane->buffer.reset();
    pane->held = 0;
    pane->buffer = buffers_.take(maximumBuffers_);
    if (!pane->buffer) {
        errno = EBUSY;
        return nullptr;
    }
    ++fills_;
    const int64_t n = readAt(begin, length, pane->buffer.get());
    if (n < 0) {
        pane->buffer.reset();
        return nullptr;
    }
    pane->start = begin;
    pane->held = static_cast<size_t>(n);
    if (at - begin + size > pane->held) {
        pane->buffer.reset();
        pane->held = 0;
        errno = ENODATA;
        return nullptr;
    }
    pane->served = size;
    pane->used = ++clock_;
    current_ = pane;
    return pane->buffer.get() + (at - begin);
}

bool VXReadWindow::read(uint64_t at, size_t size, uint8_t* out, uint64_t from) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (at > static_cast<uint64_t>(INT64_MAX) - size) {
        errno = EINVAL;
        return false;
    }
    if (size == 0) return true;
    const uint8_t* bytes = size <= capacity_ ? hold(at, size, from) : nullptr;
    if (bytes) {
        std::memcpy(out, bytes, size);
        return true;
    }
    // Too large for the window, or no buffer free for it: read alone.
    if (size > capacity_ || errno == EBUSY) {
        const int64_t n = readAt(at, size, out);
        if (n < 0) return false;
        if (static_cast<uint64_t>(n) < size) {
            errno = ENODATA;
            return false;
        }
        return true;
    }
    return false;
}

bool VXReadWindow::slice(uint64_t at, size_t size, uint64_t from, std::shared_ptr<const void>& owner,
                         std::span<const uint8_t>& bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (at > static_cast<uint64_t>(INT64_MAX) - size || size > capacity_) {
        errno = EINVAL;
        return false;
    }
    const uint8_t* held = hold(at, size, from);
    if (!held) return false;
    owner = current_->buffer;
    bytes = std::span<const uint8_t>(held, size);
    return true;
}

}  // namespace kelvane::muxer
