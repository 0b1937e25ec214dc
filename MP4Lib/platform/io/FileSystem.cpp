#include "platform/io/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace mp4lib {
namespace platform {
namespace io {

const std::string FileSystem::DIR_SEPARATOR = "/";
const std::string FileSystem::PATH_SEPARATOR = ":";

namespace {
// The operations below use literals rather than the two texts above, so they
// work also when called during another module's static initialisation.
constexpr char kDirSeparator = '/';
// How many names are tried before a folder is given up on.
constexpr int kTempNameAttempts = 64;

// Counts the temporary names this process has made, so that no two calls share one.
std::atomic<uint32_t> tempNamesMade{0};

// 32 bits from the kernel's generator, so that processes with the same id (on
// two machines sharing a folder, or in two PID namespaces) do not try the same
// names in step; the process-wide random() sequence, which every process
// starts from the same seed, is neither used nor advanced.
uint32_t tempNameNoise() {
    uint32_t noise = 0;
    if (::getrandom(&noise, sizeof(noise), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(noise))) noise = 0;
    return noise;
}
}  // namespace

bool FileSystem::exists(const std::string& name) {
    struct stat buf;
    return ::stat(name.c_str(), &buf) == 0;
}

bool FileSystem::isFile(const std::string& name) {
    struct stat buf;
    return ::stat(name.c_str(), &buf) == 0 && S_ISREG(buf.st_mode);
}

bool FileSystem::isDirectory(const std::string& name) {
    struct stat buf;
    return ::stat(name.c_str(), &buf) == 0 && S_ISDIR(buf.st_mode);
}

bool FileSystem::getFileSize(const std::string& name, File::Size& size) {
    size = 0;
    struct stat buf;
    if (::stat(name.c_str(), &buf) != 0) return true;
    size = static_cast<File::Size>(buf.st_size);
    return false;
}

bool FileSystem::syncFile(const std::string& name) {
    // Read-only suffices: fsync writes the file's data whichever descriptor asks.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    errno = err;
    return rc != 0;
}

bool FileSystem::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) != 0;
}

void FileSystem::pathnameTemp(std::string& name, const std::string& dir, const std::string& prefix,
                              const std::string& suffix) {
    std::string result = dir;
    if (!result.empty() && result.back() != kDirSeparator) result += kDirSeparator;
    char digits[48];
    std::snprintf(digits, sizeof(digits), "%ld-%u-%08x", static_cast<long>(::getpid()),
                  static_cast<unsigned>(tempNamesMade.fetch_add(1, std::memory_order_relaxed) + 1),
                  static_cast<unsigned>(tempNameNoise()));
    result += prefix;
    result += digits;
    result += suffix;
    name = result;
}

std::string FileSystem::folderOf(const std::string& path) {
    const std::string::size_type at = path.find_last_of("/\\");
    if (at == std::string::npos) return ".";
    if (at == 0) return path.substr(0, 1);
    return path.substr(0, at);
}

bool FileSystem::isSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

long FileSystem::tempFileOwner(const std::string& name, const std::string& suffix) {
    const std::string::size_type slash = name.find_last_of(kDirSeparator);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() <= 3 + suffix.size() || base.compare(0, 3, "tmp") != 0 ||
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string middle = base.substr(3, base.size() - 3 - suffix.size());
    // <pid>-<n>-<8 hex>
    const std::string::size_type first = middle.find('-');
    const std::string::size_type second = first == std::string::npos ? first : middle.find('-', first + 1);
    if (first == 0 || first == std::string::npos || first > 10 || second == std::string::npos || second == first + 1 ||
        middle.size() - second - 1 != 8)
        return 0;
    long pid = 0;
    for (std::string::size_type i = 0; i < first; ++i) {
        if (middle[i] < '0' || middle[i] > '9') return 0;
        pid = pid * 10 + (middle[i] - '0');
    }
    for (std::string::size_type i = first + 1; i < second; ++i)
        if (middle[i] < '0' || middle[i] > '9') return 0;
    for (std::string::size_type i = second + 1; i < middle.size(); ++i) {
        const char c = middle[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return pid;
}

int FileSystem::removeStaleTempFiles(const std::string& folder, const std::string& suffix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const long owner = tempFileOwner(entry->d_name, suffix);
        // A process that exists (also one of another user: EPERM) may still be writing it.
        if (owner <= 0 || owner == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        std::string path = folder;
        if (path.empty() || path.back() != kDirSeparator) path += kDirSeparator;
        path += entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(path);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& path : stale)
        if (::unlink(path.c_str()) == 0) ++removed;
    return removed;
}

bool FileSystem::createTempFile(std::string& name, const std::string& neighbour, const std::string& suffix) {
    struct stat neighbourStat;
    const bool haveNeighbourStat = ::stat(neighbour.c_str(), &neighbourStat) == 0;
    const std::string folder = folderOf(neighbour);
    removeStaleTempFiles(folder, suffix);

    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        std::string candidate;
        pathnameTemp(candidate, folder, "tmp", suffix);
        // Without a neighbour the file gets what creating it plainly would.
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, haveNeighbourStat ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return true;
        }
        if (haveNeighbourStat) {
            // Best effort: a user may not give a file away to another group.
            (void)!::fchown(fd, neighbourStat.st_uid, neighbourStat.st_gid);
            (void)!::fchmod(fd, neighbourStat.st_mode & 07777);
        }
        ::close(fd);
        name = candidate;
        return false;
    }
    errno = EEXIST;
    return true;
}

void FileSystem::pathnameStripExtension(std::string& name) {
    pathnameCleanup(name);
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos) return;
    const std::string::size_type slash = name.rfind(kDirSeparator);
    if (slash != std::string::npos && slash > dot) return;
    name.resize(dot);
}

void FileSystem::pathnameOnlyExtension(std::string& name) {
    const std::string::size_type dot = name.rfind('.');
    const std::string::size_type slash = name.rfind(kDirSeparator);
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) {
        name.clear();
        return;
    }
    name = name.substr(dot + 1);
    pathnameCleanup(name);
}

namespace {

void replaceAll(std::string& name, const std::string& from, const std::string& to) {
    for (std::string::size_type at = name.find(from); at != std::string::npos; at = name.find(from, at))
        name.replace(at, from.size(), to);
}

}  // namespace

void FileSystem::pathnameCleanup(std::string& name) {
    replaceAll(name, "//", "/");
    replaceAll(name, "/./", "/");
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
