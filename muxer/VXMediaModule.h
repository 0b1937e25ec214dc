// The tool's media module: the parts that need FFmpeg or tesseract
// (mediaParts.h), built as Kelvane_Zorv_Media.so and installed beside the
// tool's executable. The tool loads it the first time a source needs one of
// those parts (a QuickTime movie or transport stream to read, a track to
// convert, chapter pictures to grab), so that a run that needs none starts
// without mapping FFmpeg, tesseract and their libraries.
//
// The module's code binds to the tool's own copy of the core, the MP4 library
// and the importers, which the executable exports (see muxer/CMakeLists.txt),
// so both share one set of settings, tables and installed parts.
//
// Failures: a module that is missing, cannot be loaded (a library of its own
// missing, a symbol the tool does not export) or lacks its entry gives no
// parts and the error "The tool's media module cannot be loaded: " and the
// loader's text (code 120); the answer is kept, so it is tried once per run.
#pragma once

#include "VXError.h"
#include "VXToolParts.h"

#include <optional>
#include <string>

namespace kelvane::muxer {

class VXMediaModule {
public:
    // The module's file name and the name of its entry.
    static constexpr const char* fileName = "Kelvane_Zorv_Media.so";
    static constexpr const char* entryName = "kelvane_zorv_media_parts";

    // The module's path: beside the running executable (its real path, after
    // symbolic links).
    static std::string path();
    // The module's parts, loading it on the first call; none with `error`
    // (when given) when it cannot be loaded. Safe from any thread.
    static const VXToolParts* parts(std::optional<VXError>* error);
};

}  // namespace kelvane::muxer
