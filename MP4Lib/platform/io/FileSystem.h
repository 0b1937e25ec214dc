#pragma once

#include <string>

#include "platform/io/File.h"

namespace mp4lib {
namespace platform {
namespace io {

// File-system queries and path-name operations; class-wide only. Like the rest
// of the platform layer these never throw: results that can fail return true
// on failure and false on success.
class FileSystem {
public:
    static const std::string DIR_SEPARATOR;   // "/"
    static const std::string PATH_SEPARATOR;  // ":"

    // Whether the file system reports an entry of any kind / a regular file / a directory.
    static bool exists(const std::string& name);
    static bool isFile(const std::string& name);
    static bool isDirectory(const std::string& name);

    // size is set to 0 first; true (failure) when the entry cannot be queried.
    static bool getFileSize(const std::string& name, File::Size& size);

    // Has the system write the file's data to the disk (fsync); for a folder,
    // its entries (so that a rename in it lasts). True on failure, the reason
    // in sys::getLastError().
    static bool syncFile(const std::string& name);

    // true on failure; the reason is then sys::getLastError().
    static bool rename(const std::string& from, const std::string& to);

    // directory + "/" (unless empty or already ending in "/") + prefix +
    // "<process id>-<n>-<8 hex digits>" + suffix, where n counts the names
    // this process has made (no two calls give the same name, nor do two
    // processes at one time) and the hex digits come from the kernel's random
    // generator. Creates nothing; leaves the process's random() sequence as
    // it was.
    static void pathnameTemp(std::string& name, const std::string& dir, const std::string& prefix,
                             const std::string& suffix);

    // The folder of a path: the part before its last separator ("/" or a
    // backslash); "." for a bare name, "/" for a name right below the root.
    static std::string folderOf(const std::string& path);

    // Whether two names lead to one existing file (same device and inode).
    static bool isSameFile(const std::string& a, const std::string& b);

    // Creates a new, empty file "tmp<pid>-<n>-<hex><suffix>" (pathnameTemp) in the folder of
    // `neighbour`, with O_CREAT|O_EXCL so that no existing file is ever taken
    // over, and gives it the neighbour's permission bits (and, where allowed,
    // its owner), since it is to take the neighbour's place (without one, the
    // permissions a plain creation gives under the umask); `name` is then
    // its name. True on failure, the reason in sys::getLastError(): EEXIST
    // when every name tried exists.
    // Before it creates one, it removes the temporary files of this pattern in that
    // folder whose process no longer runs (a rewrite that was killed left them, full
    // size): plain files only, never this process's, never those of a process that
    // exists (kill(pid, 0) not ESRCH).
    static bool createTempFile(std::string& name, const std::string& neighbour, const std::string& suffix);

    // The process id in a temporary name "tmp<pid>-<n>-<8 hex digits><suffix>" (the last
    // component of `name`), or 0 for any other name.
    static long tempFileOwner(const std::string& name, const std::string& suffix);
    // Removes the temporary files of dead processes in `folder` (see createTempFile);
    // returns how many.
    static int removeStaleTempFiles(const std::string& folder, const std::string& suffix);

    // Cleans the name up, then removes the extension (from the last "." that
    // comes after the last separator).
    static void pathnameStripExtension(std::string& name);

    // The text after the last "." that comes after the last separator, cleaned
    // up; empty when there is none.
    static void pathnameOnlyExtension(std::string& name);

    // Collapses runs of separators and "/./" steps into one separator.
    static void pathnameCleanup(std::string& name);
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
