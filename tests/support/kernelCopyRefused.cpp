// The refusing kernel copy of the tests; see kernelCopyRefused.h.
#include "kernelCopyRefused.h"

#include <cerrno>

#include "platform/io/FileCopy.h"

namespace kelvane::test {

namespace {

using mp4lib::platform::io::FileCopy;

int refusal = 0;
int asked = 0;
FileCopy::Kernel previous = nullptr;

ssize_t refuse(int, off_t*, int, off_t*, size_t) {
    ++asked;
    errno = refusal;
    return -1;
}

}  // namespace

KernelCopyRefused::KernelCopyRefused(int error) {
    refusal = error;
    asked = 0;
    previous = FileCopy::kernel;
    FileCopy::kernel = refuse;
}

KernelCopyRefused::~KernelCopyRefused() { FileCopy::kernel = previous; }

int KernelCopyRefused::attempts() const { return asked; }

}  // namespace kelvane::test
