// Runs the remux driver once, for bench/compare-remux.sh:
// remux_driver SOURCE DESTINATION [CREATE_FLAGS]. Exit status 0 on success, 1
// when the re-mux failed (what failed on standard error), 2 on bad usage.
#include <cstdio>
#include <cstdlib>

#include "remuxDriver.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION [CREATE_FLAGS]\n", argv[0]);
        return 2;
    }
    const uint32_t flags = argc == 4 ? uint32_t(std::strtoul(argv[3], nullptr, 0)) : 0;
    const std::string failure = kelvane::test::remuxFile(argv[1], argv[2], flags);
    if (!failure.empty()) {
        std::fprintf(stderr, "remux: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
