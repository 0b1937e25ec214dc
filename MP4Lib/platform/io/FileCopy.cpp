// The one in-kernel copy loop of the file layer; see FileCopy.h.
#include "platform/io/FileCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mp4lib {
namespace platform {
namespace io {

namespace {

ssize_t copyFileRange(int in, off_t* inPos, int out, off_t* outPos, size_t size) {
#if defined(__linux__)
    return ::copy_file_range(in, inPos, out, outPos, size, 0);
#else
    (void)in, (void)inPos, (void)out, (void)outPos, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

// The most one call asks for: what the kernel's positions hold.
constexpr uint64_t kLargestCall = uint64_t(1) << 30;

}  // namespace

FileCopy::Kernel FileCopy::kernel = copyFileRange;

uint64_t FileCopy::copyInKernel(int in, uint64_t& inPos, int out, uint64_t& outPos, uint64_t size) {
    uint64_t done = 0;
    while (m_inKernel && done < size) {
        off_t from = static_cast<off_t>(inPos), to = static_cast<off_t>(outPos);
        const ssize_t n = kernel(in, &from, out, &to, static_cast<size_t>(std::min(size - done, kLargestCall)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_inKernel = false;
        if (n <= 0) break;
        inPos += static_cast<uint64_t>(n);
        outPos += static_cast<uint64_t>(n);
        done += static_cast<uint64_t>(n);
    }
    return done;
}

ssize_t FileCopy::readAt(int in, uint64_t pos, void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::pread(in, buffer, size, static_cast<off_t>(pos));
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
