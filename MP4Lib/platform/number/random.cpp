#include "platform/number/random.h"

#include <cstdlib>

namespace mp4lib {
namespace platform {
namespace number {

uint32_t random32() { return static_cast<uint32_t>(::random()); }

void srandom(uint32_t seed) { ::srandom(seed); }

}  // namespace number
}  // namespace platform
}  // namespace mp4lib
