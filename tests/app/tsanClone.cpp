// For the ThreadSanitizer build of the test programs that start child processes
// (make tsan): QProcess starts its child with clone(CLONE_VM | CLONE_VFORK), so the
// child runs on the parent's memory and thread-local storage until it execs.
// ThreadSanitizer's clone interceptor takes that child for a forked copy of a
// threaded process: it switches the sanitizer off for the calling thread and marks
// the process as forked, in memory that is the parent's. The parent then reports
// nothing more on that thread, or dies at its next new thread ("starting new threads
// after multi-threaded fork"). This clone, linked into the program, is found before
// the interceptor and calls the C library's own, which leaves the parent's state as
// it was; the child only execs (it runs Qt's code, which the sanitizer does not see).
//
// Failures: as clone(2); the C library's clone that cannot be found gives ENOSYS.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone libcClone = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libc ? reinterpret_cast<Clone>(dlsym(libc, "clone")) : nullptr;
    }();
    if (!libcClone) {
        errno = ENOSYS;
        return -1;
    }
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
