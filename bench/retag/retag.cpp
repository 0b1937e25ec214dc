// Retags an MP4 file in place through the library's public interface, as the
// application does with a finished file: open for modification, fetch the
// tags, set a TV episode's worth of them (and cover art when an image is
// given), store, close. Used by bench/compare-retag.sh.
//
// Usage: mp4lib_retag FILE TITLE [IMAGE]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "mp4lib/mp4lib.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE TITLE [IMAGE]\n", argv[0]);
        return 2;
    }
    MP4FileRef file = MP4Modify(argv[1], 0);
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
        std::ifstream in(argv[3], std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        MP4TagArtwork art = {image.data(), static_cast<uint32_t>(image.size()), MP4_ART_UNDEFINED};
        ok = !image.empty() && (tags->artworkCount ? MP4TagsSetArtwork(tags, 0, &art) : MP4TagsAddArtwork(tags, &art));
    }
    ok = ok && MP4TagsStore(tags, file);
    MP4TagsFree(tags);
    ok = MP4Close(file, 0) && ok;
    return ok ? 0 : 1;
}
