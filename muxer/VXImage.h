// Cover art as the muxing framework holds it: the bytes of an image file whose
// kind (PNG, JPEG, GIF, BMP, TIFF) a signature test recognised. Bytes of any
// other kind are refused, so only pictures become cover art.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::muxer {

struct VXImage {
    enum class Kind { png, jpeg, gif, bmp, tiff };

    Kind kind;
    std::vector<uint8_t> bytes;

    // The image in `bytes`, or none when the signature is not one of an image.
    static std::optional<VXImage> fromBytes(std::vector<uint8_t> bytes);
    // The image in a file, or none when it cannot be read or is no image.
    static std::optional<VXImage> fromFile(const std::string& path);

    bool operator==(const VXImage&) const = default;
};

}  // namespace kelvane::muxer
