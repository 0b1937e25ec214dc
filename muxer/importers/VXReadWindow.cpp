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
    window_.reset();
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

size_t VXReadWindow::buffers() const {
    std::lock_guard<std::mutex> guard(spares_->lock);
    return spares_->made;
}

const uint8_t* VXReadWindow::hold(uint64_t at, size_t size, uint64_t from) {
    if (window_ && at >= start_ && at - start_ <= held_ && size <= held_ - (at - start_))
        return window_.get() + (at - start_);
    // From where the reader still wants bytes, when the range then fits too.
    const uint64_t begin = from <= at && at - from <= capacity_ - size ? from : at;
    // A buffer no slice holds: this one once it went back, a spare, or a new one.
    window_.reset();
    held_ = 0;
    std::unique_ptr<uint8_t[]> buffer;
    {
        std::lock_guard<std::mutex> guard(spares_->lock);
        if (!spares_->free.empty()) {
            buffer = std::move(spares_->free.back());
            spares_->free.pop_back();
        } else {
            ++spares_->made;
        }
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
    window_ = std::shared_ptr<uint8_t>(buffer.release(), [spares = spares_](uint8_t* bytes) {
        std::unique_ptr<uint8_t[]> back(bytes);
        std::lock_guard<std::mutex> guard(spares->lock);
        spares->free.push_back(std::move(back));
    });
    ++fills_;
    const int64_t n = readAt(begin, capacity_, window_.get());
    if (n < 0) return nullptr;
    start_ = begin;
    held_ = static_cast<size_t>(n);
    if (at - begin + size > held_) {
        errno = ENODATA;
        return nullptr;
    }
    return window_.get() + (at - begin);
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
    if (size > capacity_) {
        const int64_t n = readAt(at, size, out);
        if (n < 0) return false;
        if (static_cast<uint64_t>(n) < size) {
            errno = ENODATA;
            return false;
        }
        return true;
    }
    const uint8_t* bytes = hold(at, size, from);
    if (!bytes) return false;
    std::memcpy(out, bytes, size);
    return true;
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
    owner = window_;
    bytes = std::span<const uint8_t>(held, size);
    return true;
}

}  // namespace kelvane::muxer
