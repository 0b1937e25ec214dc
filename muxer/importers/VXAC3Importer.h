// The importer of raw AC-3 streams (".ac3"): one AC-3 sound track whose time
// scale, channels and 'dac3' configuration come from the first syncframe
// header, and one sample per whole syncframe.
//
// Failures: none, with the error "The file could not be opened." (code 100),
// when the file cannot be opened or holds no valid syncframe. Headers with a
// reserved sampling code or a frame size code of 38 or more are not taken as
// headers. A header found out of step (the first, or one after bytes
// skipped) is believed only when the next frame follows on, right where it
// ends and of the same stream (sampling code, bitstream id, channels), or the
// file ends with it: the 16-bit syncword turns up by chance in damaged data,
// and a false header in the bytes before the stream would give the track
// another rate or other channels.
#pragma once

#include "VXRawAudioImporter.h"

namespace kelvane::muxer {

class VXAC3Importer : public VXRawAudioImporter {
public:
    static std::unique_ptr<VXFileImporter> make(const std::string& path, std::optional<VXError>* error, void* delegate);
    ~VXAC3Importer() override;

protected:
    // Made as a VXReading<VXAC3Importer> (see VXThreadedImporter.h).
    VXAC3Importer(std::string path, void* delegate);

    std::size_t frameLength(std::span<const uint8_t> bytes) const override;
    uint32_t samplesPerFrame() const override { return 1536; }
    std::size_t headerToDrop(std::span<const uint8_t>) const override { return 0; }
    std::size_t framesToBelieve(bool) const override { return 2; }
    bool sameStream(std::span<const uint8_t> first, std::span<const uint8_t> next) const override;
};

}  // namespace kelvane::muxer
