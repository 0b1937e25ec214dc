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

    // true on failure; the reason is then sys::getLastError().
    static bool rename(const std::string& from, const std::string& to);

    // directory + "/" (unless empty or already ending in "/") + prefix + a
    // random number of at least 8 digits + suffix. Creates nothing.
    static void pathnameTemp(std::string& name, const std::string& dir, const std::string& prefix,
                             const std::string& suffix);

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
