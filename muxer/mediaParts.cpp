// The parts that need FFmpeg or tesseract; see mediaParts.h.
#include "mediaParts.h"

#include "converters/chapterPictures.h"
#include "importers/VXAVFImporter.h"
#include "importers/pictureAlignment.h"

namespace kelvane::muxer {

// Collects the module's parts into one VXToolParts by assigning each hook separately, so a hook
// not assigned here keeps its default. The exported entry calls this once and shares the result.
VXToolParts mediaParts() {
    VXToolParts parts;
    parts.openMediaImporter = &VXAVFImporter::make;
    parts.converters = defaultConverterMakers();
    parts.grabChapterPictures = grabChapterPictures;
    parts.placePicture = placePicture;
    return parts;
}

}  // namespace kelvane::muxer

extern "C" __attribute__((visibility("default"))) const kelvane::muxer::VXToolParts* kelvane_zorv_media_parts() {
    // Built on the first call; later calls return the same object, which the caller must not free.
    static const kelvane::muxer::VXToolParts parts = kelvane::muxer::mediaParts();
    return &parts;
}
