// The driver of bench/compare-audioconv.sh: converts the first audio stream of
// a file into AAC with the muxing tool's audio converter.
// Usage: audioconv_driver SOURCE DESTINATION FORMAT [MIXDOWN [KBIT_PER_CHANNEL]]
#include "audioConvertDriver.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION FORMAT [MIXDOWN [KBIT]]\n", argv[0]);
        return 2;
    }
    const std::string mixdown = argc > 4 ? argv[4] : "QXDolbyPlIIMixdown";
    const long kbit = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 0;
    const auto result = kelvane::test::convertAudio(argv[1], argv[2], argv[3], mixdown, kbit);
    if (!result.error.empty() || result.failure) {
        std::fprintf(stderr, "%s\n", result.error.empty() ? result.failure->description.c_str() : result.error.c_str());
        return 1;
    }
    return 0;
}
