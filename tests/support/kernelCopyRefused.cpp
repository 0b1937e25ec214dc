// The fake kernel copies of the tests; see kernelCopyRefused.h.
#include "kernelCopyRefused.h"

#include <unistd.h>

#include <type_traits>

#include "platform/io/FileCopy.h"

namespace kelvane::test {

namespace {

using mp4lib::platform::io::FileCopy;
// The header spells this type out by itself, so a change to the library's hook signature stops the
// build here.
static_assert(std::is_same_v<KernelCopy, FileCopy::Kernel>);

int refusal = 0;
FileCopy::Kernel previous = nullptr;

}  // namespace

namespace kernelCopy {

int calls = 0;

ssize_t copies(int in, off_t* inPos, int out, off_t* outPos, size_t size) {
    ++calls;
    return ::copy_file_range(in, inPos, out, outPos, size, 0);
}

ssize_t refuses(int, off_t*, int, off_t*, size_t) {
    ++calls;
    // Fails as the system call does: -1 is returned and the reason stands in errno.
    errno = refusal;
    return -1;
}

}  // namespace kernelCopy

// There is one slot for the saved kernel, so one replacement may live at a time; the destructor
// puts that kernel back.
KernelCopyReplaced::KernelCopyReplaced(KernelCopy kernel, int error) {
    refusal = error;
    kernelCopy::calls = 0;
    previous = FileCopy::kernel;
    FileCopy::kernel = kernel;
}

KernelCopyReplaced::~KernelCopyReplaced() { FileCopy::kernel = previous; }

KernelCopyRefused::KernelCopyRefused(int error) : replaced_(kernelCopy::refuses, error) {}

int KernelCopyRefused::attempts() const { return kernelCopy::calls; }

}  // namespace kelvane::test
