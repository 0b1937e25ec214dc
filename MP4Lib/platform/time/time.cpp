/*
 * Reads the wall clock through gettimeofday, in whole milliseconds or seconds; values can step
 * backwards when the system time is set.
 */
#include "platform/time/time.h"

#include <sys/time.h>

namespace mp4lib {
namespace platform {
namespace time {

int64_t getLocalTimeMilliseconds() {
    struct timeval tv;
    if (::gettimeofday(&tv, nullptr) != 0) return 0;
    return static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
}

int64_t getLocalTimeSeconds() { return getLocalTimeMilliseconds() / 1000; }

}  // namespace time
}  // namespace platform
}  // namespace mp4lib
