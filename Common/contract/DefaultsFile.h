// The settings the muxing tool and the application share: one property list,
// "defaults.plist", in the settings folder, which is $KELVANE_CONFIG_DIR when that
// is set, else "Kelvane" under $XDG_CONFIG_HOME (when that is an absolute path),
// else "Kelvane" under $HOME/.config.
//
// The file is outside input. Reading it tells three states apart: missing (no
// file: the caller's built-in values, silently), damaged (it exists but cannot be
// opened, is larger than `maxBytes`, is no property list or holds no dictionary at
// its root: the caller's built-in values, and `reason()` says why for its log
// line) and read. A read file's dictionary is normalised (texts end at a NUL
// character they may hold, as libplist cannot hand such texts out). Nothing here
// throws. Writing stays with the application, which writes through a temporary
// file and a rename.
#pragma once

#include "PlistNode.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::contract {

class DefaultsFile {
public:
    enum class State { missing, damaged, read };

    static constexpr std::string_view fileName = "defaults.plist";
    // A defaults file is a few kilobytes; anything this large is not one.
    static constexpr std::uintmax_t maxBytes = 16u << 20;

    // The settings folder (see above), without a trailing "/".
    static std::string folder();
    // folder() + "/defaults.plist".
    static std::string path();

    // Reads the file at `path` once.
    static DefaultsFile read(const std::string& path);

    State state() const { return state_; }
    // Why a damaged file could not be used ("" otherwise).
    const std::string& reason() const { return reason_; }
    // The root dictionary of a read file; null otherwise. Owned by this object.
    plist_t root() const { return root_.get(); }
    // The root dictionary as an XML property list; "" unless read.
    std::string xml() const;

private:
    State state_ = State::missing;
    std::string reason_;
    Plist root_;
};

}  // namespace kelvane::contract
