// Version texts and install-status bits of the component look-up of the audio
// converter (QXAudioConverter's component routines).
#pragma once

#include <string_view>

namespace kelvane::muxer {

// True when `version` sorts before `other` by plain string comparison (so
// "1.10" is older than "1.9"), or when it begins with `other`, is longer, and
// the character right after is "b" (a beta: "1.2b3" is older than "1.2").
bool isVersionStringOlderThan(std::string_view version, std::string_view other);

// An install status with bit 0 set, and with it cleared.
constexpr int currentInstallStatus(int status) { return status | 1; }
constexpr int setWrongLocationInstalled(int status) { return status & ~1; }

}  // namespace kelvane::muxer
