// The shared settings file; see DefaultsFile.h.
#include "DefaultsFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kelvane::contract {

namespace {

// An unset variable and one set to nothing both come back as "", so folder() needs only an empty()
// test before it moves to its next choice.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A folder named by the environment, spelled without "." and ".." steps,
// doubled or trailing "/".
std::string cleanFolder(const std::string& folder) {
    // This works on the text alone: the folder need not exist and symbolic links are not followed.
    // "/a/./b/../c//" becomes "/a/c/", and the loop below then leaves "/a/c". Its size test keeps
    // a lone "/".
    std::string clean = std::filesystem::path(folder).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

DefaultsFile::State damaged(std::string* reason, std::string text) {
    *reason = std::move(text);
    return DefaultsFile::State::damaged;
}

}  // namespace

std::string DefaultsFile::folder() {
    if (std::string dir = environment("KELVANE_CONFIG_DIR"); !dir.empty()) return cleanFolder(dir);
    // A relative $XDG_CONFIG_HOME is to be ignored; so is an empty $HOME (then "/").
    if (std::string base = environment("XDG_CONFIG_HOME"); !base.empty() && base.front() == '/')
        return cleanFolder(base + "/Kelvane");
    std::string home = environment("HOME");
    // The "/" gives "//.config/Kelvane" below, which cleanFolder reduces to "/.config/Kelvane".
    if (home.empty()) home = "/";
    return cleanFolder(home + "/.config/Kelvane");
}

std::string DefaultsFile::path() { return folder() + "/" + std::string(fileName); }

DefaultsFile DefaultsFile::read(const std::string& path) {
    DefaultsFile file;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return file;  // missing, or a folder on the way is
    if (!std::filesystem::is_regular_file(status)) {
        file.state_ = damaged(&file.reason_, "not a file");
        return file;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The error is tested first because file_size returns the largest uintmax_t when it fails. The
    // bound also lets the later casts to size_t and uint32_t keep the whole value.
    if (error || size > maxBytes) {
        file.state_ = damaged(&file.reason_, error ? error.message() : "property list too large");
        return file;
    }
    // A stream need not set errno when opening fails, and a value left by an earlier call would
    // give a false reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.state_ = damaged(&file.reason_, errno ? std::strerror(errno) : "cannot be opened");
        return file;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A file that has shrunk since its size was taken fails here; one that has grown is read only
    // up to that size.
    if (size > 0 && !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        file.state_ = damaged(&file.reason_, "cannot be read");
        return file;
    }
    if (bytes.empty()) {
        file.state_ = damaged(&file.reason_, "empty property list");
        return file;
    }
    // The reason first, from the list as it stands; then the normalised dictionary.
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const Plist raw(parsed);
    if (!raw) {
        file.state_ = damaged(&file.reason_, "not a well-formed property list");
        return file;
    }
    if (plist_get_node_type(raw.get()) != PLIST_DICT) {
        file.state_ = damaged(&file.reason_, "the property list does not hold a dictionary");
        return file;
    }
    // parsePlistDictionary returns null for a malformed list and for a wrong root alike, so `raw`
    // was parsed first to tell them apart. This call can still fail, in its round trip through
    // XML.
    file.root_ = parsePlistDictionary(bytes);
    if (!file.root_) {
        file.state_ = damaged(&file.reason_, "not a well-formed property list");
        return file;
    }
    // Set last, so State::read implies a non-null root_.
    file.state_ = State::read;
    return file;
}

std::string DefaultsFile::xml() const { return root_ ? plistXml(root_.get()) : std::string(); }

}  // namespace kelvane::contract
