// Fake kernels for the MP4 library's in-kernel copies (copy_file_range), as
// another file system or an older kernel would answer: for the life of a
// KernelCopyRefused the file layer finds the kernel refusing with the given
// error (the copies then go through its buffer); for the life of a
// KernelCopyReplaced it asks the given function instead, such as the counted
// real copy or the refusal below, or a test's own. Not for tests that run at
// the same time as others in one process (the hook is process-wide).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace kelvane::test {

// The library's copy call, as copy_file_range without its flags.
using KernelCopy = ssize_t (*)(int in, off_t* inPos, int out, off_t* outPos, size_t size);

class KernelCopyReplaced {
public:
    // `refusal`: the error `kernelCopy::refuses` gives while this object lives.
    explicit KernelCopyReplaced(KernelCopy kernel, int refusal = 0);
    ~KernelCopyReplaced();
    KernelCopyReplaced(const KernelCopyReplaced&) = delete;
    KernelCopyReplaced& operator=(const KernelCopyReplaced&) = delete;
};

class KernelCopyRefused {
public:
    explicit KernelCopyRefused(int error);
    // How often the library asked the kernel since the object was made.
    int attempts() const;

private:
    KernelCopyReplaced replaced_;
};

namespace kernelCopy {

// How often the fakes were asked since the last KernelCopyReplaced was made
// (a test's own fake counts here too).
extern int calls;
// The real copy, counted.
ssize_t copies(int in, off_t* inPos, int out, off_t* outPos, size_t size);
// Counted, and refused with the error the KernelCopyReplaced was given.
ssize_t refuses(int in, off_t* inPos, int out, off_t* outPos, size_t size);
// The errors with which a kernel or file system refuses a copy it cannot make.
inline constexpr int refusals[] = {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP};

}  // namespace kernelCopy

}  // namespace kelvane::test
