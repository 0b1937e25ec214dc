// The importers' tests run an importer through the muxer into a new MP4 file:
// every track is taken the way the file model adds it (source id kept, id
// reset, formats on the convert list marked, so audio goes through the
// converter), except the chapter track (the file model's). Tracks the muxer
// gives no output track (unknown formats, a missing configuration) get a line
// in the log, never a failed run; a converter that cannot be made or stops on
// an error fails it.
#pragma once

#include "VXFileImporter.h"

#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

struct ImporterMux {
    std::string error;                     // "" when the file was written
    std::vector<std::string> log;          // one line per track without an output track
    std::map<uint32_t, uint32_t> samples;  // samples in each output track, by its id
};

// Writes the importer's tracks into a new MP4 file at `out`.
ImporterMux muxImporter(muxer::VXFileImporter& importer, const std::string& out);

// The way the tool takes a source: a new file model at `out` with every track
// of the source's importer and the source's tags, written through the tool's
// muxer. Returns "" on success, else the error's text.
std::string muxThroughFileModel(const std::string& source, const std::string& out);

}  // namespace kelvane::test
