// The refusing kernel copy of the tests; see kernelCopyRefused.h.
#include "kernelCopyRefused.h"

#include <cerrno>

#include "platform/io/StandardFileProvider.h"

namespace kelvane::test {

namespace {

using mp4lib::platform::io::StandardFileProvider;

int refusal = 0;
int asked = 0;
StandardFileProvider::KernelCopy previous = nullptr;

ssize_t refuse(int, off_t*, int, off_t*, size_t) {
    ++asked;
    errno = refusal;
    return -1;
}

}  // namespace

KernelCopyRefused::KernelCopyRefused(int error) {
    refusal = error;
    asked = 0;
    previous = StandardFileProvider::kernelCopy;
    StandardFileProvider::kernelCopy = refuse;
}

KernelCopyRefused::~KernelCopyRefused() { StandardFileProvider::kernelCopy = previous; }

int KernelCopyRefused::attempts() const { return asked; }

}  // namespace kelvane::test
