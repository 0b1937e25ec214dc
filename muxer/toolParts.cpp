// The parts of the whole tool; see toolParts.h.
#include "toolParts.h"

#include "VXFileImporter.h"
#include "VXToolParts.h"
#include "converters/chapterPictures.h"

namespace kelvane::muxer {

void installToolParts() {
    VXToolParts parts;
    parts.openImporter = [](const std::string& path, std::optional<VXError>* error) {
        return VXFileImporter::create(path, error);
    };
    parts.converters = defaultConverterMakers();
    parts.grabChapterPictures = grabChapterPictures;
    setToolParts(std::move(parts));
}

}  // namespace kelvane::muxer
