// Test tooling: writes what an importer gives into a new MP4 file through the
// library's flat interface, the way the muxer does (a track per muxable track
// from its cookie, time scale and size; every sample of the active tracks; then
// the importer's cleanUp), so that the independent tools can check the result.
#pragma once

#include "VXFileImporter.h"

#include <string>

namespace kelvane::test {

// Muxes the importer's "H.264", "AAC" and "AC-3" tracks into `out`; tracks of
// other formats are left out. Returns "" on success, else what failed.
std::string muxImporter(kelvane::muxer::VXFileImporter& importer, const std::string& out);

// The way the tool takes a source: a new file model at `out` with every track
// of the source's importer and the source's tags, written through the
// tool's muxer. Returns "" on success, else the error's text.
std::string muxThroughFileModel(const std::string& source, const std::string& out);

}  // namespace kelvane::test
