#pragma once

#include <cstdint>

namespace mp4lib {
namespace platform {
namespace number {

// The next value (0 to 2147483647) of the system's process-wide,
// non-cryptographic pseudo-random sequence.
uint32_t random32();

// Seeds that sequence.
void srandom(uint32_t seed);

}  // namespace number
}  // namespace platform
}  // namespace mp4lib
