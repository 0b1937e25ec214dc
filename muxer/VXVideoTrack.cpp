// The video track; see VXVideoTrack.h.
#include "VXVideoTrack.h"
#include "trackFormats.h"

#include <mp4lib/mp4lib.h>

#include <array>

namespace kelvane::muxer {

namespace {

// Carries a video track's geometry, pixel aspect ratio and H.264 indications between an MP4 file
// and the object's fields. Construction reads them through readVideoFields; the setters change a
// field and mark its key, and writeToFile puts the values back. Once the presentation size is
// known to be nonzero, the header's size and translation are written without a mark, but the
// spacings, profile and level only when their keys are marked. Writing needs a track id, which the
// base class holds.
constexpr const char* paspPath = "mdia.minf.stbl.stsd.*.pasp";
constexpr std::size_t matrixSize = 36;
// The matrix is nine 32-bit big-endian values, so bytes 24 and 28 start the seventh and eighth,
// the horizontal and vertical translation.
constexpr std::size_t translationX = 24, translationY = 28;

uint32_t readBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void writeBigEndian32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// The header's 36-byte matrix; none when the file's is missing or of another size.
std::optional<std::array<uint8_t, matrixSize>> readMatrix(MP4FileRef file, MP4TrackNumber trackId) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!MP4GetTrackBytesProperty(file, trackId, "tkhd.matrix", &bytes, &size)) return std::nullopt;
    std::optional<std::array<uint8_t, matrixSize>> matrix;
    // The size test protects the fixed offsets used by the callers. The bytes are copied out
    // because the library's buffer is released just below.
    if (bytes && size == matrixSize) {
        matrix.emplace();
        std::copy(bytes, bytes + matrixSize, matrix->begin());
    }
    MP4Free(bytes);
    return matrix;
}

}  // namespace

VXVideoTrack::VXVideoTrack() {
    name_ = "Video Track";
    language_ = "Unknown";
}

VXVideoTrack::VXVideoTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : VXTrack(std::move(url), trackId, file) {
    if (!file) return;
    height = MP4GetTrackVideoHeight(file, trackId);
    width = MP4GetTrackVideoWidth(file, trackId);
    readVideoFields(file);
}

VXVideoTrack::VXVideoTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file, KindTag)
    : VXTrack(std::move(url), trackId, file) {
    // Leaves width and height at 0, unlike the public constructor, which asks the library for the
    // picture size.
    if (file) readVideoFields(file);
}

void VXVideoTrack::readTrackHeader(MP4FileRef file) {
    MP4GetTrackFloatProperty(file, id(), "tkhd.width", &trackWidth);
    MP4GetTrackFloatProperty(file, id(), "tkhd.height", &trackHeight);
    if (const auto matrix = readMatrix(file, id())) {
        // The translation is 16.16 fixed point: 0x000A0000 gives 10 and a fraction is dropped. A
        // shift of -1 pixel, 0xFFFF0000, is held as 65535 and becomes the same bits again when
        // written.
        offsetX = readBigEndian32(matrix->data() + translationX) >> 16;
        offsetY = readBigEndian32(matrix->data() + translationY) >> 16;
    }
}

void VXVideoTrack::readVideoFields(MP4FileRef file) {
    readTrackHeader(file);
    // Both spacings are read into locals first, so a file that yields only one of them leaves the
    // pair at 1:1 instead of mixing old and new.
    uint64_t h = 0, v = 0;
    if (MP4HaveTrackAtom(file, id(), paspPath) &&
        MP4GetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.*[0].pasp.hSpacing", &h) &&
        MP4GetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.*[0].pasp.vSpacing", &v)) {
        hSpacing_ = h;
        vSpacing_ = v;
    }
    if (format() == formats::h264 && MP4GetTrackH264ProfileLevel(file, id(), &origProfile, &origLevel)) {
        // The values to write start out equal to those read, so marking a key without changing its
        // value writes back what the file had.
        newProfile = origProfile;
        newLevel = origLevel;
    }
}

void VXVideoTrack::setHSpacing(uint64_t spacing) {
    hSpacing_ = spacing;
    markUpdated("hSpacing");
}

void VXVideoTrack::setVSpacing(uint64_t spacing) {
    vSpacing_ = spacing;
    markUpdated("vSpacing");
}

bool VXVideoTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    if (!file || id() == 0) return false;
    VXTrack::writeToFile(file, error);
    // A zero presentation size ends the write after the base part: matrix, spacings, profile and
    // level are then left as they are in the file too.
    if (trackWidth == 0 || trackHeight == 0) return true;

    MP4SetTrackFloatProperty(file, id(), "tkhd.width", trackWidth);
    MP4SetTrackFloatProperty(file, id(), "tkhd.height", trackHeight);
    // The file's matrix is read again and only its translation replaced, which keeps the scale and
    // rotation entries. Without a 36-byte matrix the offsets are not written.
    if (auto matrix = readMatrix(file, id())) {
        writeBigEndian32(matrix->data() + translationX, offsetX << 16);
        writeBigEndian32(matrix->data() + translationY, offsetY << 16);
        MP4SetTrackBytesProperty(file, id(), "tkhd.matrix", matrix->data(), matrixSize);
    }
    // One marked spacing is enough to write both, since they only mean something as a ratio; a
    // zero in either suppresses the write.
    if ((isUpdated("hSpacing") || isUpdated("vSpacing")) && hSpacing_ != 0 && vSpacing_ != 0) {
        if (MP4HaveTrackAtom(file, id(), paspPath)) {
            MP4SetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.*[0].pasp.hSpacing",
                                       static_cast<int64_t>(hSpacing_));
            MP4SetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.*[0].pasp.vSpacing",
                                       static_cast<int64_t>(vSpacing_));
        } else {
            // The integer properties exist only inside a pasp atom, so a track without one gets
            // the atom added with both values at once.
            MP4AddPixelAspectRatio(file, id(), static_cast<uint32_t>(hSpacing_), static_cast<uint32_t>(vSpacing_));
        }
    }
    if (format() == formats::h264) {
        // origProfile, like origLevel below, moves on only after the library accepted the write,
        // so it keeps matching what the file holds.
        if (isUpdated("profile") &&
            MP4SetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.*[0].avcC.AVCProfileIndication", newProfile))
            origProfile = newProfile;
        if (isUpdated("level") &&
            MP4SetTrackIntegerProperty(file, id(), "mdia.minf.stbl.stsd.*[0].avcC.AVCLevelIndication", newLevel))
            origLevel = newLevel;
    }
    return true;
}

std::string VXVideoTrack::description() const {
    return VXTrack::description() + ", " + std::to_string(width) + " x " + std::to_string(height);
}

bool isPlainVideoTrack(const VXTrack& track) { return track.kind() == VXTrackKind::video; }

}  // namespace kelvane::muxer
