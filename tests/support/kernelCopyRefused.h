// For the life of the object, the MP4 library's file layer finds the kernel
// refusing its in-kernel copies (copy_file_range) with the given error, as
// another file system or an older kernel would: the copies then go through
// its buffer. Not for tests that run at the same time as others in one
// process (the hook is process-wide).
#pragma once

namespace kelvane::test {

class KernelCopyRefused {
public:
    explicit KernelCopyRefused(int error);
    ~KernelCopyRefused();
    KernelCopyRefused(const KernelCopyRefused&) = delete;
    KernelCopyRefused& operator=(const KernelCopyRefused&) = delete;

    // How often the library asked the kernel since the object was made.
    int attempts() const;
};

}  // namespace kelvane::test
