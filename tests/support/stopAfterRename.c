// A stand-in for rename(2) that the muxing tool's tests preload into the
// tool: a rename onto the path named by KELVANE_STOP_AFTER_RENAME_TO is done,
// then the tool is sent SIGTERM at once, as a stop that comes just after the
// new file took the destination's place. Every other rename is the system's
// alone. Built without the sanitizers, so that it needs no runtime of theirs.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

int rename(const char* from, const char* to) {
    typedef int (*Rename)(const char*, const char*);
    const Rename real = (Rename)dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    const char* stopAfter = getenv("KELVANE_STOP_AFTER_RENAME_TO");
    if (result == 0 && stopAfter && strcmp(to, stopAfter) == 0) raise(SIGTERM);
    return result;
}
