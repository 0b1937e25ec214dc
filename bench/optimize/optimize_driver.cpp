// Runs one MP4Optimize, for bench/compare-optimize.sh: optimize_driver SOURCE [DESTINATION].
// Exit status 0 on success, 1 when the library reported a failure, 2 on bad usage.
#include <cstdio>

#include "mp4lib/mp4lib.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s SOURCE [DESTINATION]\n", argv[0]);
        return 2;
    }
    return MP4Optimize(argv[1], argc == 3 ? argv[2] : nullptr) ? 0 : 1;
}
