// Writing over the user's files without ever losing them: a temporary file is
// created exclusively beside its target (same folder, so the same file
// system), written and flushed, and renamed over the target only when the
// whole write succeeded; otherwise it is removed and the target stays as it
// was. Also the background runner behind copying and optimizing with
// progress.
//
// Failures give false and a text saying what failed and why (the system's
// error text); nothing throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kelvane::muxer {

// A temporary file beside a target, removed when dropped unless it was moved
// onto its target. Its folder is held open, so that it is removed also when
// that folder was moved or renamed meanwhile (it goes wherever the folder
// went); folderMoved tells that this happened.
class TemporaryFile {
public:
    // Creates an empty file ".<target name>.<pid>-<random>.tmp" in the target's
    // folder, exclusively, with the permissions a new file gets (or, when
    // `modeOf` names a file, that file's permissions, owner and group, see
    // takeModeAndOwner). None when it cannot.
    static std::optional<TemporaryFile> beside(const std::string& target, std::string* why,
                                               const std::string& modeOf = {});
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    const std::string& path() const { return path_; }
    // Flushes the file to the disk, then renames it over the target (which
    // may exist). False, the file kept for the destructor, on failure.
    bool replaceTarget(const std::string& target, std::string* why);
    // The same, but failing when a file exists at the target, which is never
    // touched.
    bool moveToNewTarget(const std::string& target, std::string* why);
    // Whether the folder the file was made in no longer stands at its path
    // (removed, moved or renamed, or another folder in its place).
    bool folderMoved() const;
    // The caller moved the file away (renamed it over its target): there
    // is nothing left to remove.
    void wasMoved() { path_.clear(); }

private:
    TemporaryFile(std::string path, int folderFd);
    std::string path_;   // empty once moved
    int folderFd_ = -1;  // the folder it was made in, wherever it goes
};

// A new empty folder ".<target name>.<pid>-<random>.tmp" beside the target, for work
// whose output names itself; removed with its content when dropped, also
// when the folder it stands in was moved meanwhile (held open, as a
// temporary file's).
class TemporaryFolder {
public:
    static std::optional<TemporaryFolder> beside(const std::string& target, std::string* why);
    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder();

    const std::string& path() const { return path_; }
    // The summed size of the regular files in the folder.
    uint64_t contentSize() const;
    // Whether the folder it was made in no longer stands at its path.
    bool folderMoved() const;

private:
    TemporaryFolder(std::string path, int folderFd);
    std::string path_;
    int folderFd_ = -1;  // the folder it was made in, wherever it goes
};

// The process id in the name of a temporary file or folder made beside
// `target` (".<target name>.<pid>-<12 lower-case hex digits>.tmp"); none for
// any other name.
std::optional<long> temporaryOwner(const std::string& target, const std::string& name);
// Removes the temporary files and folders of `target` left by processes that
// no longer run (a tool that was killed): only names of the target's own
// pattern, only when their process id names no process (kill(pid, 0) gives
// ESRCH), never this process's own; symbolic links are left alone. Returns
// how many were removed.
int removeStaleTemporaries(const std::string& target);

// Gives `path` the permission bits of `model` and, as far as the user may
// change them, its owner and group (root both; another user a group of their
// own), so that a file taking the place of `model` is as private as it was.
// Nothing happens when `model` cannot be looked at (there is no file yet).
void takeModeAndOwner(const std::string& path, const std::string& model);
// What a file system entry that is not a regular file is, in words ("a
// folder", "a FIFO (named pipe)", "a device", "a socket").
const char* kindOf(mode_t mode);
// Why the user may not replace the existing file `target`, or none (also when
// nothing is there, or a link to nothing): a folder ("Is a directory"; so is
// a name that ends in a slash), anything else that is not a regular file nor
// a link to one, in its kind's words ("it is a device, not a regular file":
// a FIFO or a device node is no film to write over, and the system's null
// device must never become one), the system's access check for writing, and
// for a file the user owns its owner write bit as well, so that a file its
// owner made read-only is refused also for root, whom the system lets write
// anything.
std::optional<std::string> whyNotReplaceable(const std::string& target);

// Copies the bytes of `source` into `destination` (an existing file, which is
// truncated first). False with the reason on failure.
bool copyFileContents(const std::string& source, const std::string& destination, std::string* why);

// Flushes a file's data to the disk.
bool flushFile(const std::string& path, std::string* why);

// Has the system start writing a file that is being written to the disk
// every few megabytes it grows (write-behind), and wait for what it handed
// over a flush step before, every `flushStep` bytes: the hand-overs on a
// thread of their own, the flushes on another, so that neither the writer
// nor the hand-overs ever wait for a flush (the disk is kept busy with what
// was just written while an older range is waited for), the flush before the
// file takes its target's place finds little left instead of the whole file,
// and the disk (and whatever caches the disk itself keeps) writes while the
// file is made. A hint, but for its flushes' failures: a file it cannot
// open, or a system without it, costs that last flush its head start,
// nothing else; a failed flush is kept for `finish`, since the last flush,
// made through another descriptor, may not hear of it.
class WriteBehind {
public:
    // How the bytes of [from, to) are waited for until they are on the disk
    // (the system's write and wait of that range, the whole file's data
    // where it has none, unless a test says otherwise): 0 or an error number.
    using Flush = std::function<int(int fd, uint64_t from, uint64_t to)>;
    // How the bytes of [from, to) are handed to the disk (written without
    // waiting, unless a test says otherwise).
    using HandOver = std::function<void(int fd, uint64_t from, uint64_t to)>;

    explicit WriteBehind(const std::string& path, uint64_t flushStep = defaultFlushStep, Flush flush = {},
                         HandOver handOver = {});
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Waits for the hand-over and the flush that are running; drops those
    // asked for after them.
    ~WriteBehind();

    // Asks for what the file grew by since the last hand-over to be handed to
    // the disk, once that is a step or more, and, once a flush step more was
    // handed over, for what was handed over up to the flush step before to
    // be waited for. Each thread takes the latest ask when it is free: asks
    // made while it works are joined into one.
    void advance();
    // Where the next hand-over starts: the size the file had at the last ask.
    uint64_t handedOver() const { return handedOver_; }
    // Waits for the hand-overs and flushes asked for: 0, or the error of the
    // first flush that failed.
    int finish();

    static constexpr uint64_t step = uint64_t(8) << 20;
    static constexpr uint64_t defaultFlushStep = uint64_t(64) << 20;

private:
    // Runs on a thread of its own: `work` over each range asked for (from
    // `done` up to `asked`) until the end; `busy` while it runs; the first
    // error it gives is kept.
    void serve(const uint64_t& asked, uint64_t& done, bool& busy,
               const std::function<int(uint64_t from, uint64_t to)>& work);

    int fd_ = -1;
    uint64_t handedOver_ = 0;
    uint64_t flushAskedAt_ = 0;  // what was handed over at the last flush step
    const uint64_t flushStep_;
    Flush flush_;
    HandOver handOver_;
    std::thread handing_, flushing_;  // started by the first hand-over and flush
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t handOverTo_ = 0;  // asked: hand the file over up to here
    uint64_t handedDone_ = 0;  // done up to here
    uint64_t flushTo_ = 0;     // asked: wait for the file up to here
    uint64_t flushedTo_ = 0;   // done up to here
    bool handingNow_ = false, flushingNow_ = false;
    bool ending_ = false;
    int error_ = 0;
};
// rename(2): `from` takes the place of `to`, whether `to` exists or not.
bool renameOver(const std::string& from, const std::string& to, std::string* why);

// The size of a file, 0 when it cannot be read.
uint64_t fileSizeOf(const std::string& path);

// Runs `work` on a background thread; meanwhile calls `report` at once (also
// when the work ends first) and then every 0.45 s until the work has ended
// (the end wakes the caller at once). Returns the work's result; a work that
// throws counts as failed.
bool runReportingProgress(const std::function<bool()>& work, const std::function<void()>& report);

}  // namespace kelvane::muxer
