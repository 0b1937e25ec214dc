// The importer of raw AAC in ADTS framing (".aac"): one AAC sound track whose
// time scale and AudioSpecificConfig come from the first ADTS header, and one
// sample per frame without its ADTS header (nor its CRC).
//
// Failures: none, with the error "The file could not be opened." (code 100),
// when the file cannot be opened or holds no ADTS frame. Headers with a
// reserved sampling frequency or an aac_frame_length that does not exceed the
// header are not taken as headers. A header found out of step (at the start,
// after bytes that were skipped) is believed only when the two frames after it
// follow on, right where each ends and of the same stream (MPEG version,
// profile, sampling frequency and channels), or the file ends with them: a
// 12-bit syncword turns up by chance every few kilobytes of other data.
#pragma once

#include "VXRawAudioImporter.h"

namespace kelvane::muxer {

class VXAACImporter : public VXRawAudioImporter {
public:
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);
    ~VXAACImporter() override;

protected:
    // Made as a VXReading<VXAACImporter> (see VXThreadedImporter.h).
    VXAACImporter(std::string path, void* delegate);

    std::size_t frameLength(std::span<const uint8_t> bytes) const override;
    uint32_t samplesPerFrame() const override { return 1024; }
    std::size_t headerToDrop(std::span<const uint8_t> frame) const override;
    std::size_t framesToBelieve(bool) const override { return 3; }
    bool sameStream(std::span<const uint8_t> first, std::span<const uint8_t> next) const override;
};

// The length of the ADTS frame whose header starts `bytes`, or 0 when they do
// not start with a usable header.
std::size_t adtsFrameLength(std::span<const uint8_t> bytes);

}  // namespace kelvane::muxer
