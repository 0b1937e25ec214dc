// The floor of a retag that moves the media: the whole file copied inside the
// kernel (copy_file_range, as few calls as the kernel takes) into a temporary
// file beside it, that copy flushed (fsync), renamed over the file and the
// rename flushed (fsync of the folder), then the old file closed, which frees
// its blocks. No parsing, no movie box: what a retag that copies the file
// safely cannot go below on this disk. (Without the folder's flush a crash
// could keep the old name on the old blocks, freed meanwhile.) Used by
// bench/compare-retag.sh.
//
// Usage: copy_floor FILE
// With FLOOR_TIMES set in the environment it also writes to standard error
// how long each step took: "copy <ms> ms, fsync <ms> ms, rename <ms> ms,
// free <ms> ms" (the rename with the folder's fsync; the free is the old
// file's last close).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::string name = argv[1];
    const std::string temp = name + ".floor-tmp";
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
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
    const Clock::time_point copied = Clock::now();
    if (::fsync(dst) != 0 || ::close(dst) != 0) {
        std::fprintf(stderr, "copy_floor: %s: %s\n", temp.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return 1;
    }
    const Clock::time_point synced = Clock::now();
    if (::rename(temp.c_str(), name.c_str()) != 0) {
        std::fprintf(stderr, "copy_floor: %s: %s\n", temp.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return 1;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        std::fprintf(stderr, "copy_floor: %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    ::close(dir);
    const Clock::time_point renamed = Clock::now();
    ::close(src);
    if (std::getenv("FLOOR_TIMES")) {
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        std::fprintf(stderr, "copy %.2f ms, fsync %.2f ms, rename %.2f ms, free %.2f ms\n", ms(copied - start),
                     ms(synced - copied), ms(renamed - synced), ms(Clock::now() - renamed));
    }
    return 0;
}
