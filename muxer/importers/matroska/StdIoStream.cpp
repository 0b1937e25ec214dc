// The file input stream and openMatroskaFile().
#include "StdIoStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "MatroskaFile.h"

namespace kelvane::mkv {

StdIoStream::~StdIoStream() {
    if (fp) std::fclose(fp);
}

void StdIoStream::reset(FILE* file) {
    if (fp) std::fclose(fp);
    fp = file;
    size_ = -2;
    segments_.clear();
    opened_ = {};
    if (fp) fstat(fileno(fp), &opened_);
}

void StdIoStream::forgetWindowIfChanged() {
    struct stat now;
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (!fp || fstat(fileno(fp), &now) != 0 || now.st_size != opened_.st_size || !same(now.st_mtim, opened_.st_mtim) ||
        !same(now.st_ctim, opened_.st_ctim))
        segments_.clear();
}

int64_t StdIoStream::readFile(uint64_t pos, uint8_t* out, uint64_t count) {
    if (!fp) {
        error = EBADF;
        return -1;
    }
    const int fd = fileno(fp);
    uint64_t got = 0;
    while (got < count) {
        if (pos + got > uint64_t(INT64_MAX)) {
            error = EINVAL;
            return -1;
        }
        const ssize_t n = ::pread(fd, out + got, size_t(count - got), off_t(pos + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno ? errno : EIO;
            return got ? int64_t(got) : -1;
        }
        if (n == 0) break;  // the end of the file
        got += uint64_t(n);
        bytesRead_ += uint64_t(n);
    }
    return int64_t(got);
}

size_t StdIoStream::buffers() const { return buffers_.made(); }

bool StdIoStream::refill(uint64_t pos, uint64_t want) {
    uint64_t end = windowEnd();
    // How far past the end a read still goes on in order: past a block's
    // bytes the parser skipped (which a frame read wants next), not past an
    // index or tags it looks at far ahead.
    const uint64_t reach = readAhead_ < bufferSize ? std::max<uint64_t>(readAhead_, minimumReach) : directRead;
    if (!segments_.empty() && pos >= windowBase() && (pos <= end || pos - end <= reach)) {
        readAhead_ = std::min<uint64_t>(readAhead_ * 2, bufferSize);
    } else {
        segments_.clear();
        end = pos;
        readAhead_ = firstReadAhead;
    }
    // Reading on from the end: the buffers wholly more than a little behind
    // `pos` go (each to the spares once no view holds it).
    const uint64_t keepFrom = pos - std::min<uint64_t>(pos, keptBehind);
    while (!segments_.empty() && segments_.front().base + segments_.front().length <= keepFrom) segments_.pop_front();
    // Into the last buffer's free room first, then into new ones.
    uint64_t left = std::max(readAhead_, pos + want > end ? pos + want - end : 0);
    while (left > 0) {
        if (segments_.empty() || segments_.back().length == bufferSize)
            segments_.push_back(Segment{buffers_.take(), end, 0});
        Segment& last = segments_.back();
        const uint64_t room = std::min<uint64_t>(bufferSize - last.length, left);
        const int64_t n = readFile(end, last.buffer.get() + last.length, room);
        if (n > 0) {
            last.length += uint32_t(n);
            end += uint64_t(n);
            left -= uint64_t(n);
        }
        if (last.length == 0) segments_.pop_back();
        if (n < 0) return false;
        if (uint64_t(n) < room) break;  // the end of the file
    }
    return true;
}

int StdIoStream::read(uint64_t pos, void* buffer, int count) {
    if (!buffer || count <= 0) return 0;  // a read-ahead hint, or nothing asked
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t want = uint64_t(count), served = 0;
    auto fromWindow = [&] {
        for (const Segment& segment : segments_) {
            if (want == 0 || pos < segment.base) return;
            if (pos >= segment.base + segment.length) continue;
            const uint64_t n = std::min(want, segment.base + segment.length - pos);
            std::memcpy(out, segment.buffer.get() + (pos - segment.base), size_t(n));
            out += n, pos += n, want -= n, served += n;
        }
    };
    fromWindow();
    if (want == 0) return int(served);
    if (want >= directRead) {
        const int64_t n = readFile(pos, out, want);
        if (n < 0) return served ? int(served) : -1;
        return int(served + uint64_t(n));
    }
    if (!refill(pos, want)) return served ? int(served) : -1;
    fromWindow();
    return int(served);
}

bool StdIoStream::view(uint64_t pos, uint32_t count, std::shared_ptr<const void>& owner, const uint8_t*& bytes) {
    if (count == 0 || count > bufferSize) return false;
    const auto holding = [&]() -> const Segment* {
        for (const Segment& segment : segments_)
            if (pos >= segment.base && pos - segment.base + count <= segment.length) return &segment;
        return nullptr;
    };
    const Segment* segment = holding();
    if (!segment) {
        // Read in as a read of them would: on from the window's end when it holds their start.
        const uint64_t from = pos >= windowBase() && pos < windowEnd() ? windowEnd() : pos;
        if (!refill(from, pos + count - from)) return false;
        segment = holding();
        if (!segment) return false;  // across two buffers, or past what the file holds
    }
    // A buffer no view holds yet is held only while few are out of the spares.
    if (segment->buffer.use_count() == 1 && buffers_.out() >= viewBuffers) return false;
    owner = segment->buffer;
    bytes = segment->buffer.get() + (pos - segment->base);
    return true;
}

int64_t StdIoStream::scan(uint64_t start, uint32_t signature) {
    uint8_t buf[65536];
    uint32_t window = 0;
    uint64_t pos = start;  // file position of the next byte
    int have = 0;          // bytes in the window so far
    for (;;) {
        const int n = read(pos, buf, int(sizeof buf));
        if (n <= 0) return -1;
        for (int i = 0; i < n; ++i) {
            window = (window << 8) | buf[i];
            ++pos;
            if (have < 4) ++have;
            if (have == 4 && window == signature) return int64_t(pos - 4);
        }
    }
}

std::string StdIoStream::geterror() { return std::strerror(error); }

int64_t StdIoStream::getfilesize() {
    if (size_ == -2) {
        struct stat st;
        size_ = fp && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
    }
    return size_;
}

MatroskaFile* openMatroskaFile(const std::string& path, StdIoStream& stream, uint32_t flags) {
    FILE* fp = std::fopen(path.c_str(), "re");
    if (!fp) {
        std::fprintf(stderr, "Can't open '%s': %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    stream.reset(fp);
    char err[256];
    MatroskaFile* mf = mkv_OpenEx(&stream, 0, flags, err, sizeof err);
    if (!mf) {
        stream.reset(nullptr);
        std::fprintf(stderr, "Can't parse Matroska file: %s\n", err);
    }
    return mf;
}

}  // namespace kelvane::mkv
