// The parts of the whole tool, linked in; see toolParts.h.
#include "toolParts.h"

#include "VXFileImporter.h"
#include "VXToolParts.h"
#include "mediaParts.h"

namespace kelvane::muxer {

void installToolParts() {
    VXToolParts parts = mediaParts();
    parts.openImporter = [](const std::string& path, std::optional<VXError>* error) {
        return VXFileImporter::create(path, error);
    };
    setToolParts(std::move(parts));
}

}  // namespace kelvane::muxer
