// Hints a file in place, for bench/compare-hint.sh: hint_driver FILE. Adds one
// RTP hint track per H.264 or AAC track through the library's public
// interface (the tests' packetiser). Exit status 0 on success, 1 when hinting
// failed (what failed on standard error), 2 on bad usage.
#include <mp4lib/mp4lib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rtpPacketiser.h"

int main(int argc, char** argv) {
    using kelvane::test::RtpPacking;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    MP4FileRef h = MP4Modify(argv[1], 0);
    if (!h) {
        std::fprintf(stderr, "hint: cannot open %s\n", argv[1]);
        return 1;
    }
    // The media tracks first: the hint tracks added would join the count.
    std::vector<std::pair<MP4TrackNumber, RtpPacking>> media;
    const uint32_t tracks = MP4GetNumberOfTracks(h, nullptr, 0);
    for (uint32_t i = 0; i < tracks; i++) {
        const MP4TrackNumber track = MP4FindTrackId(h, uint16_t(i), nullptr, 0);
        const char* format = MP4GetTrackMediaDataName(h, track);
        if (format && !std::strcmp(format, "avc1")) media.emplace_back(track, RtpPacking::h264);
        if (format && !std::strcmp(format, "mp4a")) media.emplace_back(track, RtpPacking::aac);
    }
    std::string failure = media.empty() ? "no H.264 or AAC track" : "";
    for (const auto& [track, packing] : media) {
        MP4TrackNumber hint = 0;
        uint8_t payload = 0;
        if (failure.empty()) failure = kelvane::test::hintMediaTrack(h, track, packing, hint, payload);
    }
    if (!MP4Close(h, 0) && failure.empty()) failure = "MP4Close failed";
    if (!failure.empty()) {
        std::fprintf(stderr, "hint: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
