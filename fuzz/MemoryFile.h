// The fuzz input as a file: an in-memory file that the library opens by its
// /proc path, so it reads the bytes exactly as it reads a file on disk. Any
// failure of the system calls aborts the run (it is not a finding).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

struct MemoryFile {
    int fd = -1;
    std::string path;

    explicit MemoryFile(const char* name) {
        fd = memfd_create(name, 0);
        if (fd < 0) abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    // Replaces the file's contents with the input.
    void store(const uint8_t* data, size_t size) {
        if (ftruncate(fd, 0) != 0) abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) abort();
            done += static_cast<size_t>(n);
        }
    }
};
