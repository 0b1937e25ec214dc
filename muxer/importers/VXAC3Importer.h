// The importer of raw AC-3 streams (".ac3"): one AC-3 sound track whose time
// scale, channels and 'dac3' configuration come from the first syncframe
// header, and one sample per whole syncframe.
//
// Failures: none, with the error "The file could not be opened." (code 100),
// when the file cannot be opened or holds no valid syncframe. Headers with a
// reserved sampling code or a frame size code of 38 or more are not taken as
// headers.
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
};

}  // namespace kelvane::muxer
