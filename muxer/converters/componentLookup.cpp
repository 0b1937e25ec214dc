// The audio converter's component look-up; see QXAudioConverter.h and
// componentLookup.h.
#include "converters/componentLookup.h"

#include "converters/QXAudioConverter.h"
#include "plistUtil.h"
#include "trackFormats.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace kelvane::muxer {

namespace {

// Finds installed decoder components by reading the version in their Info.plist, and turns a
// missing one into an error for the user. A component type selects a folder below the system or
// the user base path; installStatusForComponent looks in both and compares versions as text, and
// errorMessageForFormat acts on the outcome. The base paths are shared state that can be replaced
// at run time, so they are read and written under this lock.
std::mutex basePathsLock;
std::string systemBase;  // empty: "/"
std::string userBase;    // empty: the home folder

// Lets callers append "Library/..." directly; an empty path becomes "/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // The record belongs to the C library; returning a std::string copies the path out of it.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// "CFBundleVersion" of a bundle's Info.plist; none when the file is missing
// or not a property list (an Info.plist is small: larger files are refused).
std::optional<std::string> bundleVersion(const std::string& bundle) {
    std::ifstream in(bundle + "/Contents/Info.plist", std::ios::binary);
    if (!in) return std::nullopt;
    constexpr std::size_t limit = 1u << 20;
    std::string bytes;
    char chunk[4096];
    // The last read usually comes up short and fails, yet still delivers bytes, so gcount is
    // tested too. A file of 5000 bytes arrives as 4096 and then 904.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so at most one chunk beyond the limit is held in memory.
        if (bytes.size() > limit) return std::nullopt;
    }
    const Plist root = parsePlistDictionary(bytes);
    if (!root) return std::nullopt;
    // The item stays owned by `root`, so its text has to be taken before `root` goes out of scope.
    return plistString(plist_dict_get_item(root.get(), "CFBundleVersion"));
}

}  // namespace

bool isVersionStringOlderThan(std::string_view version, std::string_view other) {
    if (version < other) return true;
    // Plain comparison sorts a longer text after its own prefix, so the beta case needs this
    // separate test. The size is checked first, which keeps the index in range.
    return version.size() > other.size() && version.substr(0, other.size()) == other && version[other.size()] == 'b';
}

void QXAudioConverter::setInstallationBasePaths(std::string system, std::string user) {
    const std::lock_guard lock(basePathsLock);
    systemBase = std::move(system);
    userBase = std::move(user);
}

// Returns a copy made under the lock, so a later change of the base paths does not touch it.
std::string QXAudioConverter::installationBasePath(bool user) {
    const std::lock_guard lock(basePathsLock);
    if (user) return withSlash(userBase.empty() ? homeFolder() : userBase);
    return withSlash(systemBase.empty() ? "/" : systemBase);
}

std::string QXAudioConverter::quickTimeComponentDir(bool user) {
    return installationBasePath(user) + "Library/QuickTime";
}

std::string QXAudioConverter::coreAudioComponentDir(bool user) {
    return installationBasePath(user) + "Library/Audio/Plug-Ins/Components";
}

std::string QXAudioConverter::frameworkComponentDir(bool user) {
    return installationBasePath(user) + "Library/Frameworks";
}

std::optional<std::string> QXAudioConverter::basePathForType(int type, bool user) {
    switch (type) {
    case QuickTimeComponent: return quickTimeComponentDir(user);
    case CoreAudioComponent: return coreAudioComponentDir(user);
    case FrameworkComponent: return frameworkComponentDir(user);
    default: return std::nullopt;
    }
}

// Both folders are examined without stopping at the first hit, and the system folder comes last,
// so its copy decides when both hold one. With 1.3 in the user folder, 1.1 in the system folder
// and 1.2 asked for, the result is InstalledOlder.
int QXAudioConverter::installStatusForComponent(const std::string& component, int type, const std::string& version) {
    int status = NotInstalled;
    for (const bool user : {true, false}) {
        const auto folder = basePathForType(type, user);
        if (!folder) return NotInstalled;
        // A bundle whose version cannot be read counts as absent and leaves the status as it was.
        if (const auto found = bundleVersion(*folder + "/" + component))
            status = isVersionStringOlderThan(*found, version) ? InstalledOlder : InstalledCurrent;
    }
    return status;
}

// Returns true when something is missing, even if `error` is null and no text can be delivered.
// The first check applies to every format, the second only to Flac.
bool QXAudioConverter::errorMessageForFormat(const std::string& format, std::optional<VXError>* error) {
    const auto report = [error](const char* description, const std::string& suggestion) {
        if (error) error->emplace(description, suggestion, VXError::audioConverterCode);
        return true;
    };
    // An older Perian still decodes: only a missing one is reported.
    if (installStatusForComponent("Perian.component", QuickTimeComponent, "1.2") == NotInstalled)
        return report("Perian is not installed.",
                      "Perian is necessary for audio conversion in Pindrel. You can download it from "
                      "http://perian.org/");
    // The component exists under two bundle names, and either one satisfies the check.
    if (format == formats::flac &&
        installStatusForComponent("XiphQT.component", QuickTimeComponent, "0.1.9") == NotInstalled &&
        installStatusForComponent("XiphQT (decoders).component", QuickTimeComponent, "0.1.9") == NotInstalled)
        return report("XiphQT is not installed.",
                      "XiphQT is necessary for Flac audio conversion in Pindrel. You can download it from "
                      "http://xiph.org/quicktime/");
    return false;
}

}  // namespace kelvane::muxer
