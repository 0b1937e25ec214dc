#include "platform/io/FileSystem.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/number/random.h"

namespace mp4lib {
namespace platform {
namespace io {

const std::string FileSystem::DIR_SEPARATOR = "/";
const std::string FileSystem::PATH_SEPARATOR = ":";

namespace {
// The operations below use literals rather than the two texts above, so they
// work also when called during another module's static initialisation.
constexpr char kDirSeparator = '/';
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
    if (::stat(name.c_str(), &buf) != 0)
        return true;
    size = static_cast<File::Size>(buf.st_size);
    return false;
}

bool FileSystem::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) != 0;
}

void FileSystem::pathnameTemp(std::string& name, const std::string& dir, const std::string& prefix,
                              const std::string& suffix) {
    std::string result = dir;
    if (!result.empty() && result.back() != kDirSeparator)
        result += kDirSeparator;
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08u", static_cast<unsigned>(number::random32()));
    result += prefix;
    result += digits;
    result += suffix;
    name = result;
}

void FileSystem::pathnameStripExtension(std::string& name) {
    pathnameCleanup(name);
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos)
        return;
    const std::string::size_type slash = name.rfind(kDirSeparator);
    if (slash != std::string::npos && slash > dot)
        return;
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
