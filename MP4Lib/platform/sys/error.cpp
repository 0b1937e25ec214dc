/*
 * Reads errno and has strerror turn numbers into text; a later failing call can change the answer.
 */
#include "platform/sys/error.h"

#include <cerrno>
#include <cstring>

namespace mp4lib {
namespace platform {
namespace sys {

int getLastError() { return errno; }

const char* getLastErrorStr() { return std::strerror(errno); }

const char* getErrorStr(int errnum) { return std::strerror(errnum); }

}  // namespace sys
}  // namespace platform
}  // namespace mp4lib
