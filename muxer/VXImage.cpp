// Cover-art images recognised by their signatures; see VXImage.h.
#include "VXImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace kelvane::muxer {

namespace {

// Tells an image by its leading bytes alone, with no decoding. Reading from a file takes the whole
// file into memory, up to a size cap, and hands the buffer to the test on bytes, which moves it
// into the result.
bool startsWith(const std::vector<uint8_t>& bytes, const char* signature, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// Files larger than this are no cover art; reading stops there.
constexpr std::streamoff maxImageBytes = 64 << 20;

}  // namespace

std::optional<VXImage> VXImage::fromBytes(std::vector<uint8_t> bytes) {
    std::optional<Kind> kind;
    // Lengths are given by hand because the TIFF signatures hold a NUL: strlen would count "MM\0*"
    // as 2.
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n", 8))
        kind = Kind::png;
    else if (startsWith(bytes, "\xFF\xD8\xFF", 3))
        kind = Kind::jpeg;
    else if (startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6))
        kind = Kind::gif;
    else if (startsWith(bytes, "BM", 2) && bytes.size() >= 26)
        kind = Kind::bmp;
    else if (startsWith(bytes, "II*\0", 4) || startsWith(bytes, "MM\0*", 4))
        kind = Kind::tiff;
    if (!kind) return std::nullopt;
    return VXImage{*kind, std::move(bytes)};
}

std::optional<VXImage> VXImage::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1, so this refuses it along with an empty file; exactly 67108864 bytes
    // still pass.
    if (size <= 0 || size > maxImageBytes) return std::nullopt;
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return fromBytes(std::move(bytes));
}

}  // namespace kelvane::muxer
