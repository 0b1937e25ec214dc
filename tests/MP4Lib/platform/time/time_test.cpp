// The clock and the random numbers of the platform layer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "impl.h"

// The system clock is read first, so neither reading may lie below it. The seconds are read last
// and may run up to 5 ahead of the milliseconds.
TEST(PlatformServices, ClockAndRandomNumbers) {
    const int64_t before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const int64_t ms = mp4lib::platform::time::getLocalTimeMilliseconds();
    const int64_t s = mp4lib::platform::time::getLocalTimeSeconds();
    EXPECT_GE(ms, before);
    EXPECT_LT(ms - before, 5000);
    EXPECT_GE(s, before / 1000);
    EXPECT_LE(s, ms / 1000 + 5);

    namespace number = mp4lib::platform::number;
    number::srandom(1234);
    uint32_t first[4];
    for (auto& v : first) {
        v = number::random32();
        EXPECT_LE(v, 2147483647u);
    }
    // The same seed must restart the sequence, so these four draws repeat the stored ones.
    number::srandom(1234);
    for (auto v : first) EXPECT_EQ(number::random32(), v);
}
