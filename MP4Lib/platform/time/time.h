#pragma once

#include <cstdint>

namespace mp4lib {
namespace platform {
namespace time {

// Milliseconds since 1970-01-01 00:00:00 UTC from the system clock; 0 when the
// clock cannot be read.
int64_t getLocalTimeMilliseconds();

// getLocalTimeMilliseconds() / 1000.
int64_t getLocalTimeSeconds();

}  // namespace time
}  // namespace platform
}  // namespace mp4lib
