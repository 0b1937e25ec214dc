// A file provider whose writes fail on demand, for the crash-safety tests of
// modification and optimisation. Writes go straight to the file descriptor
// (no buffering), so the file holds exactly the writes that succeeded. Reads
// come from a read-ahead buffer that any write or cut through this provider
// drops, so a read always sees what a failed, torn or good write left. From the armed write on, every write fails, as
// after a crash or on a full disk; a torn failure first writes half of the bytes of the failing write when it is longer
// than a box header field (a single write of a size or a type is never split by a crash).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mp4lib/mp4lib.h"

namespace kelvane::test {

struct WriteFaults {
    static inline int64_t failAt = 0;  // 1-based number of the first failing write; 0 = none
    static inline bool torn = false;
    static inline int64_t writes = 0;
    static inline bool failed = false;

    static void arm(int64_t at, bool tornWrite = false) {
        failAt = at;
        torn = tornWrite;
        writes = 0;
        failed = false;
    }

    // Bumped by every write and cut, through any handle: a buffer filled
    // before is stale.
    static inline uint64_t generation = 0;
    static constexpr int64_t kReadAhead = 64 * 1024;

    struct Handle {
        int fd;
        int64_t pos;
        std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kReadAhead));
        int64_t bufferAt = 0;
        int64_t bufferLength = 0;
        uint64_t bufferGeneration = 0;
    };

    static void* open(const char* name, MP4FileMode mode) {
        const int flags = mode == MP4_FILEMODE_READ     ? O_RDONLY
                          : mode == MP4_FILEMODE_CREATE ? O_RDWR | O_CREAT | O_TRUNC
                                                        : O_RDWR;
        const int fd = ::open(name, flags, 0644);
        return fd < 0 ? nullptr : new Handle{fd, 0};
    }
    static int seek(void* h, int64_t pos) {
        static_cast<Handle*>(h)->pos = pos;
        return 0;
    }
    static int read(void* h, void* buffer, int64_t size, int64_t* nin, int64_t) {
        Handle* handle = static_cast<Handle*>(h);
        if (size > kReadAhead) {
            const ssize_t n = ::pread(handle->fd, buffer, size_t(size), handle->pos);
            *nin = n > 0 ? n : 0;
            handle->pos += *nin;
            return *nin != size;
        }
        const int64_t end = handle->bufferAt + handle->bufferLength;
        if (handle->bufferGeneration != generation || handle->pos < handle->bufferAt || handle->pos + size > end) {
            const ssize_t n = ::pread(handle->fd, handle->buffer.data(), handle->buffer.size(), handle->pos);
            handle->bufferLength = n > 0 ? n : 0;
            handle->bufferAt = handle->pos;
            handle->bufferGeneration = generation;
        }
        const int64_t available = handle->bufferAt + handle->bufferLength - handle->pos;
        *nin = std::min(size, std::max<int64_t>(available, 0));
        if (*nin > 0) std::memcpy(buffer, handle->buffer.data() + (handle->pos - handle->bufferAt), size_t(*nin));
        handle->pos += *nin;
        return *nin != size;
    }
    static int write(void* h, const void* buffer, int64_t size, int64_t* nout, int64_t) {
        Handle* handle = static_cast<Handle*>(h);
        *nout = 0;
        writes++;
        generation++;
        if (failAt > 0 && writes >= failAt) {
            if (!failed && torn && size > 8) (void)!::pwrite(handle->fd, buffer, size_t(size / 2), handle->pos);
            failed = true;
            return 1;
        }
        const ssize_t n = ::pwrite(handle->fd, buffer, size_t(size), handle->pos);
        *nout = n > 0 ? n : 0;
        handle->pos += *nout;
        return *nout != size;
    }
    // Cutting the file counts as a write.
    static int truncate(void* h, int64_t size) {
        writes++;
        generation++;
        if (failAt > 0 && writes >= failAt) {
            failed = true;
            return 1;
        }
        return ::ftruncate(static_cast<Handle*>(h)->fd, off_t(size)) != 0;
    }
    static int close(void* h) {
        Handle* handle = static_cast<Handle*>(h);
        const int rc = ::close(handle->fd);
        delete handle;
        return rc != 0;
    }

    static const MP4FileProvider_s* provider() {
        static const MP4FileProvider_s p = {open, seek, read, write, close, nullptr, truncate};
        return &p;
    }
    // The same without truncate: the file can never get shorter.
    static const MP4FileProvider_s* providerWithoutTruncate() {
        static const MP4FileProvider_s p = {open, seek, read, write, close, nullptr, nullptr};
        return &p;
    }
};

}  // namespace kelvane::test
