// Until the muxer exists in the tests' reach: an importer's or converter's
// samples written into a new MP4 file with one subtitle or closed-caption
// track through the library's flat interface, so that ffprobe and ffmpeg can
// read what the samples hold.
#pragma once

#include "VXFileImporter.h"
#include "VXSampleBuffer.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvane::test {

using SampleList = std::vector<std::unique_ptr<muxer::VXSampleBuffer>>;

// Activates every track of the importer with output id 1 and takes all its samples.
SampleList drainImporter(muxer::VXFileImporter& importer);

enum class SampleTrack { subtitle, closedCaption };

// Writes the samples as one track of that kind (320 x 60) with the time
// scale given; false when the library refuses a step.
bool writeSamplesFile(const std::string& path, SampleTrack kind, uint32_t timescale, const SampleList& samples);

// `ffmpeg -i path -map 0:s -f srt -`: the subtitle track as SRT text, without
// what the decoders add from the sample entry's defaults (font tags, "{\an7}")
// and with "\n" line ends.
std::string subtitlesAsSrt(const std::string& path);

}  // namespace kelvane::test
