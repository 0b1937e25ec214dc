// The read window; see VXReadWindow.h.
#include "importers/VXReadWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvane::muxer {

VXReadWindow::VXReadWindow(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

VXReadWindow::~VXReadWindow() {
    if (fd_ >= 0) ::close(fd_);
}

bool VXReadWindow::open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    held_ = 0;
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
    if (at >= start_ && at - start_ <= held_ && size <= held_ - (at - start_)) {
        std::memcpy(out, window_.data() + (at - start_), size);
        return true;
    }
    if (size > capacity_) {
        const int64_t n = readAt(at, size, out);
        if (n < 0) return false;
        if (static_cast<uint64_t>(n) < size) {
            errno = ENODATA;
            return false;
        }
        return true;
    }
    // From where the reader still wants bytes, when the range then fits too.
    const uint64_t begin = from <= at && at - from <= capacity_ - size ? from : at;
    window_.resize(capacity_);
    held_ = 0;
    ++fills_;
    const int64_t n = readAt(begin, capacity_, window_.data());
    if (n < 0) return false;
    start_ = begin;
    held_ = static_cast<size_t>(n);
    if (at - begin + size > held_) {
        errno = ENODATA;
        return false;
    }
    std::memcpy(out, window_.data() + (at - begin), size);
    return true;
}

}  // namespace kelvane::muxer
