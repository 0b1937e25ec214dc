// Opens arbitrary bytes through the muxing tool's MP4 importer and asks every
// track for what the muxer would: its time scale, its picture size and its
// codec configuration (the avcC rebuilt from the parameter sets, the
// AudioSpecificConfig, the AC-3 values, the ALAC cookie, the DVD palette),
// then walks each configuration as the muxer does, and reads every sample
// (sizes the file cannot hold are refused before anything is allocated for
// them, a cut track is reported as such). Any crash, hang, leak or
// undefined behaviour is a finding; no importer, or no configuration, is the
// expected answer to a bad file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemoryFile.h"
#include "VXMuxer.h"
#include "importers/VXMp4Importer.h"

#include <mp4lib/mp4lib.h>

using namespace kelvane::muxer;

namespace {

void quiet(MP4LogLevel, const char*, va_list) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file("fuzz_mp4_importer");
    static const bool muted = [] {
        MP4SetLogCallback(quiet);
        return true;
    }();
    (void)muted;
    file.store(data, size);

    std::optional<VXError> error;
    std::unique_ptr<VXFileImporter> importer = VXMp4Importer::make(file.path, &error, nullptr);
    if (!importer) return 0;
    for (const auto& track : importer->tracksArray()) {
        importer->timescaleForTrack(*track);
        importer->sizeForTrack(*track);
        const std::optional<std::vector<uint8_t>> cookie = importer->magicCookieForTrack(*track);
        if (!cookie) continue;
        const AvcParameterSets sets = avcParameterSets(*cookie);
        size_t total = 0;
        for (auto set : sets.sequence) total += set.empty() ? 0 : set.back();
        for (auto set : sets.picture) total += set.empty() ? 0 : set.front();
        if (total == SIZE_MAX) abort();  // keeps the walk from being optimised away
        vobSubConfiguration(*cookie);
    }
    for (const auto& track : importer->tracksArray()) importer->setActiveTrack(*track);
    size_t bytes = 0;
    while (std::unique_ptr<VXSampleBuffer> sample = importer->copyNextSample()) bytes += sample->sampleSize();
    if (bytes == SIZE_MAX) abort();
    importer->readFailure();
    return 0;
}
