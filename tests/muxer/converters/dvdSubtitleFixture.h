// DVD bitmap subtitles made at test time for the OCR tests and benchmark:
// cue lines rendered with leptonica's built-in bitmap font (at a DVD's text
// height), encoded by libavcodec's "dvdsub" encoder and written into a
// Matroska file by libavformat; and such a file's track read back as the
// samples and palette cookie an importer would hand the converter.
#pragma once

#include "VXSampleBuffer.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvane::test {

struct DvdCue {
    std::string text;  // lines separated by "\n"
    int startMs = 0;
    int endMs = 0;
    bool forced = false;
};

// Writes the cues as a DVD subtitle track of a 720x480 picture; false (with
// the reason) on a failure of the libraries.
bool writeDvdSubtitleMkv(const std::string& path, const std::vector<DvdCue>& cues, std::string* error);

struct DvdTrack {
    std::vector<uint8_t> paletteCookie;  // 16 native 32-bit RGB entries from the track's "palette:" line
    std::vector<std::unique_ptr<muxer::VXSampleBuffer>> samples;  // one per unit, durations in ms
};

// The first DVD subtitle track of a Matroska file; empty when there is none.
DvdTrack readDvdSubtitleTrack(const std::string& path);

// Characters to insert, delete or change to turn `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b);

}  // namespace kelvane::test
