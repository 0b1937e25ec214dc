// The installed parts of the tool; see VXToolParts.h.
#include "VXToolParts.h"

#include <algorithm>

namespace kelvane::muxer {

namespace {

VXToolParts& installed() {
    static VXToolParts parts;
    return parts;
}

}  // namespace

std::size_t ChapterPictures::grabbed() const {
    return static_cast<std::size_t>(
        std::count_if(jpegs.begin(), jpegs.end(), [](const auto& jpeg) { return !jpeg.empty(); }));
}

const VXToolParts& toolParts() { return installed(); }

void setToolParts(VXToolParts parts) { installed() = std::move(parts); }

}  // namespace kelvane::muxer
