// The whole tool: installs the importers (by extension), the converters
// (audio to AAC, DVD subtitles to text) and the chapter picture grabber as the
// parts its core asks for (VXToolParts.h). The tool's main and the tests of
// the tool call it once at start. Nothing fails.
#pragma once

namespace kelvane::muxer {

void installToolParts();

}  // namespace kelvane::muxer
