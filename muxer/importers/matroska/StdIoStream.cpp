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
    windowBase_ = windowLength_ = 0;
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

bool StdIoStream::refill(uint64_t pos, uint64_t want) {
    if (!window_) window_.reset(new uint8_t[windowSize]);
    const uint64_t end = windowBase_ + windowLength_;
    uint64_t kept = 0;
    // How far past the end a read still goes on in order: past a block's
    // bytes the parser skipped (which a frame read wants next), not past an
    // index or tags it looks at far ahead.
    const uint64_t reach = std::min<uint64_t>(directRead, std::max<uint64_t>(readAhead_, minimumReach));
    if (windowLength_ > 0 && pos >= windowBase_ && (pos <= end || pos - end <= reach)) {
        // Reading on: keep what lies a little behind `pos`, read on from the end.
        const uint64_t from =
            std::min(std::min(pos, end), std::max(windowBase_, pos - std::min<uint64_t>(pos, keptBehind)));
        kept = end - from;
        std::memmove(window_.get(), window_.get() + (from - windowBase_), size_t(kept));
        windowBase_ = from;
        readAhead_ = std::min<uint64_t>(readAhead_ * 2, windowSize);
    } else {
        windowBase_ = pos;
        readAhead_ = firstReadAhead;
    }
    windowLength_ = kept;
    const uint64_t room = windowSize - kept;
    const uint64_t needed = pos + want > windowBase_ + kept ? pos + want - (windowBase_ + kept) : 0;
    const int64_t n = readFile(windowBase_ + kept, window_.get() + kept, std::min(room, std::max(readAhead_, needed)));
    if (n < 0) return false;
    windowLength_ += uint64_t(n);
    return true;
}

int StdIoStream::read(uint64_t pos, void* buffer, int count) {
    if (!buffer || count <= 0) return 0;  // a read-ahead hint, or nothing asked
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t want = uint64_t(count), served = 0;
    auto fromWindow = [&] {
        if (pos < windowBase_ || pos >= windowBase_ + windowLength_) return;
        const uint64_t n = std::min(want, windowBase_ + windowLength_ - pos);
        std::memcpy(out, window_.get() + (pos - windowBase_), size_t(n));
        out += n, pos += n, want -= n, served += n;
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
