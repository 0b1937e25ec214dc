// Temporary files beside their targets and background work with progress;
// see fileReplacement.h.
#include "fileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::muxer {

namespace fs = std::filesystem;

namespace {

// The error number is taken by the caller right after the call that failed:
// building the text may go through calls that change errno.
bool fail(std::string* why, const std::string& what, int error) {
    if (why) *why = what + ": " + std::strerror(error);
    return false;
}

// Must agree with the %012llx and the 48-bit mask in siblingName; otherwise temporaryOwner would
// not recognise the names made there.
constexpr int randomDigits = 12;

// ".<name>.<pid>-<random>.tmp" in the target's folder: the process id tells
// whether the tool that made it still runs.
std::string siblingName(const std::string& target) {
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    uint64_t value;
    {
        // The generator is shared by all threads and changes its state on each draw, so draws must
        // not overlap.
        std::lock_guard guard(lock);
        value = random();
    }
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%012llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(value & 0xFFFFFFFFFFFFull));
    // The name stays in the target's own folder so that a later rename does not have to cross file
    // systems. For "/a/movie.mp4" and process 1234 it looks like
    // "/a/.movie.mp4.1234-00ab12cd34ef.tmp"; a bare file name gets "." as its folder.
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return (folder / ("." + path.filename().string() + suffix)).string();
}

// Tries new names until one can be made; `make` answers errno (0 on success).
template <typename Make>
std::optional<std::string> makeSibling(const std::string& target, std::string* why, const char* what, Make make) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = siblingName(target);
        const int error = make(name);
        if (error == 0) return name;
        // Only a name already taken is worth another try; an error such as a missing folder or a
        // full disk would meet the next name too.
        if (error != EEXIST) {
            fail(why, std::string(what) + " beside " + target, error);
            return std::nullopt;
        }
    }
    fail(why, std::string(what) + " beside " + target, EEXIST);
    return std::nullopt;
}

// The permission bits, owner and group of `model` on an open file. The owner
// and group go first: changing them clears the set-id bits, which the mode
// then gives back.
void takeModeAndOwner(int fd, const struct stat& model) {
    // An unprivileged process usually may not give a file to another owner, but may set a group it
    // belongs to. The second call therefore leaves the owner alone (-1) and tries the group by
    // itself.
    if (::fchown(fd, model.st_uid, model.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
    (void)::fchmod(fd, model.st_mode & 07777);
}

// The folder `path` stands in, opened to reach it wherever it goes; -1 when
// it cannot be opened (the path is then used).
int openFolderOf(const std::string& path) {
    const fs::path entry(path);
    const std::string folder = entry.has_parent_path() ? entry.parent_path().string() : std::string(".");
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the folder held open as `folderFd` no longer stands where `path`'s
// folder is: gone, or another folder (or nothing) at its path.
bool movedAway(int folderFd, const std::string& path) {
    if (folderFd < 0) return false;
    const fs::path entry(path);
    const std::string folder = entry.has_parent_path() ? entry.parent_path().string() : std::string(".");
    struct stat held {
    }, there{};
    if (::fstat(folderFd, &held) != 0) return false;
    if (held.st_nlink == 0) return true;  // removed
    // Device and inode together identify a folder, so another folder put at the same path is
    // noticed. A path that can no longer be looked up counts as moved too.
    return ::stat(folder.c_str(), &there) != 0 || there.st_dev != held.st_dev || there.st_ino != held.st_ino;
}

// Removes `name` in the folder `at` with all it holds (folders inside to a
// depth of 8 at most: the temporary folders hold files); never follows a link.
void removeTreeAt(int at, const std::string& name, int depth) {
    // Tried as a file first: EISDIR (Linux) or EPERM (POSIX) says that the name may be a folder,
    // and only then does the work go on. A symbolic link is removed here as a link.
    if (::unlinkat(at, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* dir = ::fdopendir(fd)) {
        // The names are gathered before anything is removed, since what readdir returns for a
        // folder that changes during the listing is not specified.
        std::vector<std::string> entries;
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view entry = item->d_name;
            if (entry != "." && entry != "..") entries.emplace_back(entry);
        }
        // Below the depth limit nothing is removed, so the final removal of a folder that still
        // holds entries fails and that branch stays.
        for (const std::string& entry : entries)
            if (depth < 8) removeTreeAt(::dirfd(dir), entry, depth + 1);
        ::closedir(dir);  // closes fd
    } else {
        ::close(fd);
    }
    ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

// ---- TemporaryFile ----

std::optional<TemporaryFile> TemporaryFile::beside(const std::string& target, std::string* why,
                                                   const std::string& modeOf) {
    struct stat model {};
    // A model that cannot be examined is no error: the new file then keeps the mode that 0666 and
    // the umask give it.
    const bool copyMode = !modeOf.empty() && ::stat(modeOf.c_str(), &model) == 0;
    auto name = makeSibling(target, why, "cannot create a temporary file", [&](const std::string& path) {
        // O_EXCL makes the open fail with EEXIST if anything already has this name, even a link,
        // which sends makeSibling on to the next one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        if (copyMode) takeModeAndOwner(fd, model);
        ::close(fd);
        return 0;
    });
    if (!name) return std::nullopt;
    return TemporaryFile(std::move(*name), openFolderOf(*name));
}

TemporaryFile::TemporaryFile(std::string path, int folderFd) : path_(std::move(path)), folderFd_(folderFd) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), folderFd_(std::exchange(other.folderFd_, -1)) {
    // A moved-from string may still hold text, and the destructor takes a non-empty path as a file
    // to remove. Clearing it leaves that duty to the new object alone.
    other.path_.clear();
}

// An empty path_ means there is nothing to remove, because the file has taken its target's place
// or this object was moved from. Otherwise the temporary file goes away here, which also cleans up
// after a failed replaceTarget or moveToNewTarget.
TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) {
        if (folderFd_ >= 0)
            ::unlinkat(folderFd_, fs::path(path_).filename().c_str(), 0);
        else
            ::unlink(path_.c_str());
    }
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool TemporaryFile::folderMoved() const { return movedAway(folderFd_, path_); }

bool TemporaryFile::replaceTarget(const std::string& target, std::string* why) {
    // The flush comes before the rename so that after a crash the target's name does not lead to
    // data that never reached the disk. If either step fails, path_ is kept and the destructor
    // removes the file.
    if (!flushFile(path_, why) || !renameOver(path_, target, why)) return false;
    path_.clear();
    return true;
}

bool TemporaryFile::moveToNewTarget(const std::string& target, std::string* why) {
    if (!flushFile(path_, why)) return false;
    // renameat2's no-replace flag settles the race with a file that appears
    // meanwhile; link and unlink do the same where the file system lacks it.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) return fail(why, "a file exists at " + target, EEXIST);
        if (error != EINVAL && error != ENOSYS) return fail(why, "cannot move the new file to " + target, error);
        // link fails when the target exists, so this way does not overwrite anything either. Both
        // names lead to the same file until the temporary one is unlinked.
        if (::link(path_.c_str(), target.c_str()) != 0) {
            const int linkError = errno;
            return fail(why, "cannot move the new file to " + target, linkError);
        }
        ::unlink(path_.c_str());
    }
    path_.clear();
    return true;
}

// ---- TemporaryFolder ----

std::optional<TemporaryFolder> TemporaryFolder::beside(const std::string& target, std::string* why) {
    auto name = makeSibling(target, why, "cannot create a temporary folder",
                            [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; });
    if (!name) return std::nullopt;
    return TemporaryFolder(std::move(*name), openFolderOf(*name));
}

TemporaryFolder::TemporaryFolder(std::string path, int folderFd) : path_(std::move(path)), folderFd_(folderFd) {}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::move(other.path_)), folderFd_(std::exchange(other.folderFd_, -1)) {
    other.path_.clear();
}

TemporaryFolder::~TemporaryFolder() {
    if (!path_.empty()) {
        if (folderFd_ >= 0) {
            removeTreeAt(folderFd_, fs::path(path_).filename().string(), 0);
        } else {
            // The error_code form reports failures without throwing a file system error, which
            // must not leave a destructor.
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool TemporaryFolder::folderMoved() const { return movedAway(folderFd_, path_); }

uint64_t TemporaryFolder::contentSize() const {
    uint64_t total = 0;
    std::error_code error;
    // Counts only the entries directly in the folder and does not go down into others. An entry
    // whose size cannot be had, for example because it has just vanished, adds nothing.
    for (fs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        if (!sizeError) total += size;
    }
    return total;
}

// ---- Free helpers ----

std::optional<long> temporaryOwner(const std::string& target, const std::string& name) {
    const std::string prefix = "." + fs::path(target).filename().string() + ".";
    const std::string_view suffix = ".tmp";
    // The <= demands at least one character between prefix and suffix. For the target "movie.mp4"
    // the name ".movie.mp4.1234-00ab12cd34ef.tmp" leaves the middle "1234-00ab12cd34ef": the dash
    // is at 4 and 17 - 4 - 1 = 12 digits follow it.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || middle.size() - dash - 1 != randomDigits)
        return std::nullopt;
    long pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (middle[i] < '0' || middle[i] > '9') return std::nullopt;
        pid = pid * 10 + (middle[i] - '0');
    }
    // siblingName prints lower-case hex only, so an upper-case digit marks a name that was not
    // made there.
    for (size_t i = dash + 1; i < middle.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(middle[i])) ||
            std::isupper(static_cast<unsigned char>(middle[i])))
            return std::nullopt;
    if (pid <= 0) return std::nullopt;
    return pid;
}

int removeStaleTemporaries(const std::string& target) {
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Entries are collected first and removed after the loop, so the folder does not change under
    // the iterator.
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto owner = temporaryOwner(target, it->path().filename().string());
        // A process that exists (also one of another user: EPERM) may still be writing it.
        if (!owner || *owner == static_cast<long>(::getpid())) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Any answer but ESRCH
        // leaves the entry alone.
        if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
        std::error_code typeError;
        // symlink_status looks at the entry itself, so a symbolic link counts as neither file nor
        // folder and stays.
        const fs::file_status status = it->symlink_status(typeError);
        if (!typeError && (fs::is_regular_file(status) || fs::is_directory(status))) stale.push_back(it->path());
    }
    int removed = 0;
    for (const fs::path& entry : stale) {
        std::error_code ignored;
        // On failure remove_all returns the largest possible count, which also passes the > 0
        // test, so the error code has to be checked as well.
        if (fs::remove_all(entry, ignored) > 0 && !ignored) ++removed;
    }
    return removed;
}

void takeModeAndOwner(const std::string& path, const std::string& model) {
    struct stat info {};
    if (::stat(model.c_str(), &info) != 0) return;
    // A read-only descriptor is enough, because fchown and fchmod go by who owns the file and not
    // by how it was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    takeModeAndOwner(fd, info);
    ::close(fd);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "an entry of another kind";
}

std::optional<std::string> whyNotReplaceable(const std::string& target) {
    struct stat info {};
    // A folder never takes a file's place, nor does a name that ends in a
    // slash (which names a folder, there or not).
    const bool folder = !target.empty() && target.back() == '/';
    // With nothing to be found at the path there is nothing to protect, so the target counts as
    // replaceable. A trailing slash skips this, and info then stays zeroed and is not looked at
    // below.
    if (!folder && ::stat(target.c_str(), &info) != 0) return std::nullopt;
    // A rename asks for write permission on the folder, not on the file it replaces, so a
    // read-only target has to be caught here. The last test refuses the user's own file without
    // its owner write bit even where the access check passes, as it does for root.
    int error = 0;
    if (folder || S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        return "cannot write " + target + ": it is " + kindOf(info.st_mode) + ", not a regular file";
    else if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        error = errno;
    else if (info.st_uid == ::geteuid() && (info.st_mode & S_IWUSR) == 0)
        error = EACCES;
    if (error == 0) return std::nullopt;
    std::string why;
    fail(&why, "cannot write " + target, error);
    return why;
}

bool flushFile(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return fail(why, "cannot open " + path, error);
    }
    // fsync covers the file's data whichever descriptor wrote it, so opening the path afresh
    // works. errno is saved next because close may change it.
    const bool flushed = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return flushed || fail(why, "cannot flush " + path, error);
}

// Pushes a growing file to disk while another descriptor writes it, so that the final flush has
// little left to do. advance() sets goals from the file's size, and two background threads running
// serve() work towards them: one starts the writing, the other waits for it. If the path cannot be
// opened, fd_ is negative and advance() does nothing.
WriteBehind::WriteBehind(const std::string& path, uint64_t flushStep, Flush flush, HandOver handOver)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), flushStep_(flushStep), flush_(std::move(flush)),
      handOver_(std::move(handOver)) {
    if (!flush_)
        flush_ = [](int fd, uint64_t from, uint64_t to) {
#if defined(__linux__)
            // Only the range: what was handed over since goes on being written meanwhile.
            if (::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) ==
                0)
                return 0;
            // These errors mean that range flushing is not offered here, so the whole file is
            // flushed instead; any other error is a real write failure.
            if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE) return errno;
#else
            (void)from;
            (void)to;
#endif
            return ::fdatasync(fd) == 0 ? 0 : errno;
        };
    // Without the two WAIT flags the call only starts writing the range. Its result is ignored, as
    // this is just a head start and errors are left to the flush.
    if (!handOver_)
        handOver_ = [](int fd, uint64_t from, uint64_t to) {
#if defined(__linux__)
            ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
#else
            (void)fd;
            (void)from;
            (void)to;
#endif
        };
}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread about to wait cannot miss it. Work already running
        // is finished before the join, but goals still open are dropped, so a caller who needs
        // them met calls finish() first.
        ending_ = true;
    }
    changed_.notify_all();
    if (handing_.joinable()) handing_.join();
    if (flushing_.joinable()) flushing_.join();
    if (fd_ >= 0) ::close(fd_);
}

// handedOver_ and flushAskedAt_ are used here without the lock, as is the starting of the threads,
// so calls must not overlap.
void WriteBehind::advance() {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size < handedOver_ + step) return;
    handedOver_ = size;
    // The range handed over up to the flush step before: by now mostly
    // written, so the wait for it is short, and what came since is not
    // waited for.
    uint64_t flushTo = 0;
    // Each flush goal lags one step behind. With flushStep_ 100 and flushAskedAt_ 0, size 100
    // gives flushTo 0 and only notes 100; size 200 then asks for a flush up to 100 and notes 200.
    if (flushStep_ > 0 && size >= flushAskedAt_ + flushStep_) {
        flushTo = flushAskedAt_;
        flushAskedAt_ = size;
    }
    {
        std::lock_guard lock(mutex_);
        handOverTo_ = size;
        // flushTo is 0 on calls that ask for no flush; the maximum keeps such a call from moving
        // the goal back.
        flushTo_ = std::max(flushTo_, flushTo);
    }
    // Threads start with the first work for them, and finish() relies on joinable() to tell
    // whether one was ever started.
    if (!handing_.joinable())
        handing_ = std::thread([this] {
            serve(handOverTo_, handedDone_, handingNow_, [this](uint64_t from, uint64_t to) {
                handOver_(fd_, from, to);
                return 0;
            });
        });
    if (flushTo > 0 && !flushing_.joinable())
        flushing_ = std::thread([this] {
            serve(flushTo_, flushedTo_, flushingNow_,
                  [this](uint64_t from, uint64_t to) { return flush_(fd_, from, to); });
        });
    changed_.notify_all();
}

// asked, done and busy refer to members shared with advance() and finish(), so they are touched
// only while the mutex is held.
void WriteBehind::serve(const uint64_t& asked, uint64_t& done, bool& busy,
                        const std::function<int(uint64_t from, uint64_t to)>& work) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return asked > done || ending_; });
        if (ending_) return;
        // Takes all that was asked for up to now, so goals set during a slow call merge into one
        // range. The range is never empty, which matters because sync_file_range reads a length of
        // 0 as "to the end of the file".
        const uint64_t from = done, to = asked;
        busy = true;
        // The disk work runs unlocked so that advance() does not hold up the writer.
        lock.unlock();
        const int error = work(from, to);
        lock.lock();
        // Progress is recorded even after an error: the range is not tried again, finish() does
        // not wait forever, and the first error is kept for it to return.
        done = to;
        busy = false;
        if (error && !error_) error_ = error;
        changed_.notify_all();
    }
}

int WriteBehind::finish() {
    std::unique_lock lock(mutex_);
    // Waits until each started thread has reached its goal. What lies beyond the last flush goal
    // is not waited for, so the file's tail still needs a flush such as flushFile.
    changed_.wait(lock, [this] {
        return (!handing_.joinable() || (handedDone_ >= handOverTo_ && !handingNow_)) &&
               (!flushing_.joinable() || (flushedTo_ >= flushTo_ && !flushingNow_));
    });
    return error_;
}

bool renameOver(const std::string& from, const std::string& to, std::string* why) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    return fail(why, "cannot rename the new file to " + to, error);
}

bool copyFileContents(const std::string& source, const std::string& destination, std::string* why) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int error = errno;
        return fail(why, "cannot open " + source, error);
    }
    // There is no O_CREAT: the destination must already exist, and it keeps its mode and owner
    // while its contents are replaced.
    const int out = ::open(destination.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return fail(why, "cannot open " + destination, error);
    }
    bool copied = true;
    int error = 0;
    // copy_file_range lets the kernel share or copy the blocks; plain reads
    // and writes serve where it is not offered.
    bool useRange = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t done;
        if (useRange) {
            // Null offsets make the call use and move both descriptors' own positions. If it stops
            // being offered midway, read and write go on from the same place.
            done = ::copy_file_range(in, nullptr, out, nullptr, 1 << 24, 0);
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                useRange = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            done = ::read(in, buffer.data(), buffer.size());
            // write may take fewer bytes than offered, so the rest is offered again. On failure
            // done becomes -1 and errno is still write's when the checks below read it.
            for (ssize_t written = 0; done > 0 && written < done;) {
                const ssize_t n = ::write(out, buffer.data() + written, static_cast<size_t>(done - written));
                if (n < 0) {
                    if (errno == EINTR) continue;
                    done = -1;
                    break;
                }
                written += n;
            }
        }
        if (done == 0) break;
        if (done < 0) {
            if (errno == EINTR) continue;
            copied = false;
            error = errno;
            break;
        }
    }
    // Some file systems report a failed write only at close, so this result counts too, but it
    // does not replace an earlier error.
    if (::close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    ::close(in);
    return copied || fail(why, "cannot copy " + source + " to " + destination, error);
}

uint64_t fileSizeOf(const std::string& path) {
    struct stat info {};
    // A missing file and an empty one both give 0, so the result does not tell whether the file
    // exists.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool runReportingProgress(const std::function<bool()>& work, const std::function<void()>& report) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false, result = false;
    std::thread worker([&] {
        bool outcome = false;
        // An exception leaving a thread's function would end the whole program, so it is turned
        // into a plain failure.
        try {
            outcome = work();
        } catch (...) {
            outcome = false;
        }
        {
            std::lock_guard guard(lock);
            result = outcome;
            done = true;
        }
        ended.notify_one();
    });
    {
        // At least one report, however quickly the work ends.
        std::unique_lock guard(lock);
        do {
            // The report runs on the calling thread with the lock released, so a slow one does not
            // keep the worker from storing its result.
            guard.unlock();
            report();
            guard.lock();
            // Since done is tested before waiting, an end that came during the report is seen at
            // once. Otherwise the next report follows after 450 ms.
            ended.wait_for(guard, std::chrono::milliseconds(450), [&] { return done; });
        } while (!done);
    }
    // The worker uses this function's locals by reference, so it must have ended before they go.
    worker.join();
    return result;
}

}  // namespace kelvane::muxer
