// The copy of bytes from one open file into another that the file layer's
// copies share (RangeCopier, and the providers' copyFrom): inside the kernel
// (copy_file_range: no pass through this process's memory, and a shared
// extent where the file system can clone one) as long as the kernel takes
// them, and the reads of what goes through the caller's buffer instead.
//
// The kernel refuses a copy between file systems, on a kernel or file system
// without it, and of anything but regular files; it may also stop short. A
// FileCopy asks the kernel no more once it refused; where it stopped short
// the caller copies the rest through its buffer, whose reads tell whether the
// source really ends there. Like the rest of the platform layer it never
// throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace mp4lib {
namespace platform {
namespace io {

class FileCopy {
public:
    // The kernel's copy as the file layer calls it (copy_file_range; a
    // refusal everywhere else); tests put a refusing or short one in its
    // place. Process-wide.
    using Kernel = ssize_t (*)(int in, off_t* inPos, int out, off_t* outPos, size_t size);
    static Kernel kernel;

    // inKernel false: every copy goes through the caller's buffer.
    explicit FileCopy(bool inKernel = true) : m_inKernel(inKernel) {}

    // Whether copies still go to the kernel: asked for and not refused yet.
    bool inKernel() const { return m_inKernel; }

    // Copies what the kernel takes of the `size` bytes of `in` at inPos to
    // `out` at outPos, both positions advanced by the count it returns. It
    // returns less than size where the kernel refused (inKernel() is then
    // false, errno says why) or copied nothing (the source may end there).
    uint64_t copyInKernel(int in, uint64_t& inPos, int out, uint64_t& outPos, uint64_t size);

    // One read of up to `size` bytes of `in` at pos, as pread reads (retried
    // when a signal interrupts it): the count, 0 where the file ends, -1 and
    // errno on failure.
    static ssize_t readAt(int in, uint64_t pos, void* buffer, size_t size);

private:
    bool m_inKernel;
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
