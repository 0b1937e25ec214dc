// Retags an MP4 file in place through the library's public interface, as the
// application does with a finished file: open for modification, fetch the
// tags, set a TV episode's worth of them (and cover art when an image is
// given), store, close. Used by bench/compare-retag.sh.
//
// Usage: mp4lib_retag FILE TITLE [IMAGE]
// With RETAG_TIMES set in the environment it also writes to standard error
// how long opening, the tags, closing and an fsync of the file after it took:
// "open <ms> ms, tags <ms> ms, close <ms> ms, sync <ms> ms".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "mp4lib/mp4lib.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE TITLE [IMAGE]\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    MP4FileRef file = MP4Modify(argv[1], 0);
    const Clock::time_point opened = Clock::now();
    if (!file) return 1;
    MP4Tags* tags = MP4TagsAlloc();
    bool ok = tags && MP4TagsFetch(tags, file);
    if (ok) {
        const uint32_t season = 2, episode = 5;
        const uint8_t tvShow = 10, hd = 1;
        const MP4TagTrack track = {5, 12};
        ok = MP4TagsSetName(tags, argv[2]) && MP4TagsSetTVShow(tags, "Kelvane Show") &&
             MP4TagsSetTVSeason(tags, &season) && MP4TagsSetTVEpisode(tags, &episode) &&
             MP4TagsSetMediaType(tags, &tvShow) && MP4TagsSetHDVideo(tags, &hd) && MP4TagsSetTrack(tags, &track);
    }
    std::vector<char> image;
    if (ok && argc > 3) {
        // One read of the whole image, as a tool reads a cover file.
        std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        image.resize(size > 0 ? static_cast<size_t>(size) : 0);
        if (!in.seekg(0).read(image.data(), static_cast<std::streamsize>(image.size()))) image.clear();
        MP4TagArtwork art = {image.data(), static_cast<uint32_t>(image.size()), MP4_ART_UNDEFINED};
        ok = !image.empty() && (tags->artworkCount ? MP4TagsSetArtwork(tags, 0, &art) : MP4TagsAddArtwork(tags, &art));
    }
    ok = ok && MP4TagsStore(tags, file);
    MP4TagsFree(tags);
    const Clock::time_point stored = Clock::now();
    ok = MP4Close(file, 0) && ok;
    if (std::getenv("RETAG_TIMES")) {
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        const Clock::time_point closed = Clock::now();
        // Then the file flushed to the disk (what the close synced already costs nothing more).
        const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
        std::fprintf(stderr, "open %.2f ms, tags %.2f ms, close %.2f ms, sync %.2f ms\n", ms(opened - start),
                     ms(stored - opened), ms(closed - stored), ms(Clock::now() - closed));
    }
    return ok ? 0 : 1;
}
