// The floor of a retag that moves the media: the whole file copied inside the
// kernel (copy_file_range, as few calls as the kernel takes) into a temporary
// file beside it, that copy flushed (fsync) and renamed over the file. No
// parsing, no movie box: what a retag that copies the file safely cannot go
// below on this disk. Used by bench/compare-retag.sh.
//
// Usage: copy_floor FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const std::string temp = name + ".floor-tmp";
    const int src = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (src < 0 || ::fstat(src, &st) != 0) {
        std::fprintf(stderr, "copy_floor: %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    const int dst = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dst < 0) {
        std::fprintf(stderr, "copy_floor: %s: %s\n", temp.c_str(), std::strerror(errno));
        return 1;
    }
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, static_cast<size_t>(left), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            std::fprintf(stderr, "copy_floor: copy_file_range: %s\n", n < 0 ? std::strerror(errno) : "short source");
            ::unlink(temp.c_str());
            return 1;
        }
        left -= n;
    }
    if (::fsync(dst) != 0 || ::close(dst) != 0 || ::rename(temp.c_str(), name.c_str()) != 0) {
        std::fprintf(stderr, "copy_floor: %s: %s\n", temp.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return 1;
    }
    ::close(src);
    return 0;
}
