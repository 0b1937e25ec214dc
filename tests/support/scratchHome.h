// A scratch home for one test: HOME and the XDG data and config folders point into a
// fresh scratch folder (or one the caller names), and KELVANE_CONFIG_DIR is unset, so
// that the settings, the device presets and every other file the programs keep for the
// user land there and never in the real home. Where the program is built with
// KELVANE_SOURCE_RESOURCE_DIR, the shipped lists come from the source tree. The folders
// themselves are made by whoever writes into them, as on a first run. What is set here,
// and through `environment()`, stays set when the scratch home goes, until the next one
// sets its own: the threads a test leaves behind (a picture read, a web look-up) may
// still look at HOME, and the environment is not to change under them.
#pragma once

#include "scopedEnvironment.h"
#include "testsupport.h"

#include <string>
#include <utility>

namespace kelvane::test {

class ScratchHome {
public:
    ScratchHome() : ScratchHome(scratchDir()) {}
    explicit ScratchHome(std::string folder) : path_(std::move(folder)) {
        env_.set("HOME", path_);
        env_.set("XDG_DATA_HOME", path_ + "/.local/share");
        env_.set("XDG_CONFIG_HOME", path_ + "/.config");
        env_.set("KELVANE_CONFIG_DIR", nullptr);
#ifdef KELVANE_SOURCE_RESOURCE_DIR
        env_.set("KELVANE_RESOURCE_DIR", KELVANE_SOURCE_RESOURCE_DIR);
#endif
    }
    ~ScratchHome() { env_.release(); }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    // The home folder (absolute).
    const std::string& path() const { return path_; }
    // More variables of the test (TMPDIR, KELVANE_LIBEXEC_DIR ...), kept as the rest are.
    ScopedEnvironment& environment() { return env_; }

private:
    std::string path_;
    ScopedEnvironment env_;
};

}  // namespace kelvane::test
