// The driver of bench/compare-h264import.sh: a raw H.264 stream through the
// raw H.264 importer into a new MP4 file, written through the library's public
// interface as the tests write an importer's samples (the tests' own helper).
#include "VXFileImporter.h"
#include "importerMux.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s in.264 out.mp4\n", argv[0]);
        return 2;
    }
    std::optional<kelvane::muxer::VXError> error;
    auto importer = kelvane::muxer::VXFileImporter::create(argv[1], &error);
    if (!importer) {
        std::fprintf(stderr, "no importer for %s\n", argv[1]);
        return 1;
    }
    const std::string failure = kelvane::test::muxImporter(*importer, argv[2]).error;
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
