// The parts of the muxing tool that need FFmpeg or tesseract: the importer of
// QuickTime movies and transport streams (importers/VXAVFImporter.h), the
// converters (audio to AAC, DVD subtitles to text by OCR), the chapter
// picture grabber and the finder of a picture's place in a transcode
// (importers/pictureAlignment.h). They make the tool's media module (Kelvane_Zorv_Media.so,
// loaded by VXMediaModule.h), whose one entry, `kelvane_zorv_media_parts`,
// hands them out; programs that link them (muxer_tool) ask `mediaParts`.
// Nothing fails here: each part reports its own failures.
#pragma once

#include "VXToolParts.h"

namespace kelvane::muxer {

// The parts above, with `openImporter` left empty (the native importers are
// the program's own).
VXToolParts mediaParts();

}  // namespace kelvane::muxer

// The module's entry: the parts, made once. The name is
// VXMediaModule::entryName.
extern "C" const kelvane::muxer::VXToolParts* kelvane_zorv_media_parts();
