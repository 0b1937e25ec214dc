// A stand-in for the muxer in the importers' tests: takes every track of an
// importer the way the file model and the muxer do (source id kept, id reset,
// formats on the convert list marked), makes the output track its format
// calls for through the library's flat interface, writes every sample the
// importer hands out and lets the importer clean up. Tracks it has no output
// for (converted audio, unknown formats, a missing configuration) are left
// out with a line in the log, never a failed run.
#pragma once

#include "VXFileImporter.h"

#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

struct ImporterMux {
    std::string error;                       // "" when the file was written
    std::vector<std::string> log;            // one line per track left out
    std::map<uint32_t, uint32_t> samples;    // samples written, by output track id
    std::vector<uint32_t> trackIds;          // output track ids, by the importer's track order (0 = left out)
};

// Writes the importer's tracks into a new MP4 file at `out`.
ImporterMux muxImporter(muxer::VXFileImporter& importer, const std::string& out);

}  // namespace kelvane::test
