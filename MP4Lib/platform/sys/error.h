#pragma once

namespace mp4lib {
namespace platform {
namespace sys {

// The calling thread's last system error number.
int getLastError();

// The system's text for the last error / for the given number. The texts
// belong to the system and are not released.
const char* getLastErrorStr();
const char* getErrorStr(int errnum);

}  // namespace sys
}  // namespace platform
}  // namespace mp4lib
