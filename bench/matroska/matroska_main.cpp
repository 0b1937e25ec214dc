// The Matroska parser driver of bench/compare-matroska.sh.
//   matroska_driver read FILE   reads every frame, its bytes too, and prints
//                               "<frames> frames, <bytes> bytes"
//   matroska_driver open FILE   opens the file, then seeks to half its duration
//                               (a file without cues is reindexed there), and
//                               prints "open <ms> ms, first seek <ms> ms, <n> cues"
// Exit status 0 on success, 1 when the file cannot be opened or a frame cannot
// be read (what failed on standard error), 2 on bad usage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "MatroskaFile.h"
#include "StdIoStream.h"

using namespace kelvane::mkv;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int readAll(MatroskaFile* mf) {
    uint32_t track = 0, size = 0, flags = 0;
    uint64_t start = 0, end = 0, pos = 0, frames = 0, bytes = 0;
    // Each frame into one buffer that grows without being cleared, as the
    // muxing tool's importer reads them.
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0, frameBytes = 0;
    const std::function<uint8_t*(size_t)> room = [&](size_t n) {
        if (n > capacity) {
            capacity = std::max(n, 2 * capacity);
            buffer.reset(new uint8_t[capacity]);
        }
        frameBytes = n;
        return buffer.get();
    };
    std::string err;
    while (mkv_ReadFrame(mf, 0, &track, &start, &end, &pos, &size, &flags) == 0) {
        if (!mkv_ReadFrameData(mf, track, pos, size, room, err)) {
            std::fprintf(stderr, "matroska: frame %llu: %s\n", (unsigned long long)frames, err.c_str());
            return 1;
        }
        frames++;
        bytes += frameBytes;
    }
    if (const char* e = mkv_GetLastError(mf)) {
        std::fprintf(stderr, "matroska: %s\n", e);
        return 1;
    }
    std::printf("%llu frames, %llu bytes\n", (unsigned long long)frames, (unsigned long long)bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool read = argc == 3 && !std::strcmp(argv[1], "read");
    if (argc != 3 || (!read && std::strcmp(argv[1], "open"))) {
        std::fprintf(stderr, "usage: %s read|open FILE\n", argv[0]);
        return 2;
    }
    StdIoStream stream;
    const auto start = std::chrono::steady_clock::now();
    MatroskaFile* mf = openMatroskaFile(argv[2], stream);
    if (!mf) return 1;  // openMatroskaFile said why
    int status = 0;
    if (read) {
        status = readAll(mf);
    } else {
        const double open = millisecondsSince(start);
        const auto seekStart = std::chrono::steady_clock::now();
        mkv_Seek(mf, mkv_GetFileInfo(mf)->Duration / 2, MKVF_SEEK_TO_PREV_KEYFRAME);
        std::printf("open %.3f ms, first seek %.3f ms, %zu cues\n", open, millisecondsSince(seekStart),
                    mkv_GetCues(mf).size());
    }
    mkv_Close(mf);
    return status;
}
