// A disk slower than the reading, for the mux benchmark (compare-muxdisk.sh):
// preloaded into a program (LD_PRELOAD), it holds every write to a regular
// file (write, writev, pwrite, pwritev, copy_file_range) back so that the
// program writes no more than SLOW_WRITE_MBPS MB (10^6 bytes) a second in all,
// as a disk busy with other work would take them. Standard output, pipes and
// terminals are not held back. Without SLOW_WRITE_MBPS (or with 0) nothing is.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static double rate = -1;  // bytes a second; 0: no limit
static double started = 0, written = 0;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Waits until `bytes` more fit the rate since the first write.
static void hold_back(int fd, ssize_t bytes) {
    if (bytes <= 0) return;
    struct stat st;
    const int saved = errno;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = saved;
        return;
    }
    pthread_mutex_lock(&lock);
    if (rate < 0) {
        const char* text = getenv("SLOW_WRITE_MBPS");
        rate = text ? atof(text) * 1e6 : 0;
    }
    if (rate <= 0) {
        pthread_mutex_unlock(&lock);
        errno = saved;
        return;
    }
    if (started == 0) started = now();
    written += (double)bytes;
    const double due = started + written / rate;
    pthread_mutex_unlock(&lock);
    const double wait = due - now();
    if (wait > 0) {
        struct timespec t = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buf, size_t count) {
    static __typeof__(&write) next;
    if (!next) next = NEXT(write);
    const ssize_t n = next(fd, buf, count);
    hold_back(fd, n);
    return n;
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    static __typeof__(&writev) next;
    if (!next) next = NEXT(writev);
    const ssize_t n = next(fd, iov, count);
    hold_back(fd, n);
    return n;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
    static __typeof__(&pwrite) next;
    if (!next) next = NEXT(pwrite);
    const ssize_t n = next(fd, buf, count, at);
    hold_back(fd, n);
    return n;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t at) {
    static __typeof__(&pwrite64) next;
    if (!next) next = NEXT(pwrite64);
    const ssize_t n = next(fd, buf, count, at);
    hold_back(fd, n);
    return n;
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
    static __typeof__(&pwritev) next;
    if (!next) next = NEXT(pwritev);
    const ssize_t n = next(fd, iov, count, at);
    hold_back(fd, n);
    return n;
}

ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, size_t count, unsigned flags) {
    static __typeof__(&copy_file_range) next;
    if (!next) next = NEXT(copy_file_range);
    const ssize_t n = next(in, inAt, out, outAt, count, flags);
    hold_back(out, n);
    return n;
}
