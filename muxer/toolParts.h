// The whole tool: installs the importers (by extension), the converters
// (audio to AAC, DVD subtitles to text) and the chapter picture grabber as the
// parts its core asks for (VXToolParts.h), once at start. Nothing fails.
//
// Two ways, by what the program links:
// - installToolParts (muxer_tool): every part linked into the program; the
//   tests and the benchmark drivers.
// - installToolPartsFromModule (VXMediaModule.cpp, linked into the tool
//   only): the native importers linked in, and the FFmpeg importer, the
//   converters and the chapter picture grabber from the tool's media module,
//   loaded when a source first needs one of them (VXMediaModule.h), so that a
//   run that converts nothing never loads FFmpeg or tesseract.
#pragma once

namespace kelvane::muxer {

void installToolParts();
void installToolPartsFromModule();

}  // namespace kelvane::muxer
