// The raw AC-3 importer; see VXAC3Importer.h.
#include "VXAC3Importer.h"

#include "ac3Header.h"
#include "trackUtilities.h"
#include "trackFormats.h"

namespace kelvane::muxer {

VXAC3Importer::VXAC3Importer(std::string path, void* delegate)
    : VXRawAudioImporter(std::move(path), delegate, "AC-3 Demuxer") {}

VXAC3Importer::~VXAC3Importer() = default;

// Opens the file, then takes everything the track needs from one believed syncframe header. A null
// result covers both a file that does not open and one without such a header; `error` may be null.
std::unique_ptr<VXFileImporter> VXAC3Importer::make(const std::string& path, std::optional<VXError>* error,
                                                    void* delegate) {
    std::unique_ptr<VXAC3Importer> importer(new VXReading<VXAC3Importer>(path, delegate));
    if (!importer->openFile(error)) return nullptr;
    const std::optional<Ac3Header> found = parseAc3Header(importer->firstHeader());
    if (!found) {
        if (error) *error = refuseNoFrame("an AC-3 stream");
        return nullptr;
    }
    const Ac3Header& header = *found;

    auto track = std::make_shared<VXAudioTrack>();
    track->setSourceFormat(formats::ac3);
    track->setFormat(track->sourceFormat());
    track->setSourceURL(path);
    readAC3Config(header.acmod, header.lfeon, &track->channels, &track->channelLayoutTag);
    track->setDataLength(importer->fileSize_);
    // With 1536 samples per frame, a 48000 Hz stream gets 32 ms per frame.
    importer->samplesPerSecond_ = ac3SamplingRate(header.fscod);
    importer->cookie_ = ac3Cookie(header);
    importer->track_ = track;
    importer->addTrack(track);
    return importer;
}

// The frame size code is left out on purpose: at 44.1 kHz frames of one stream may differ in
// length by a padding word. A header that does not parse on either side counts as another stream.
bool VXAC3Importer::sameStream(std::span<const uint8_t> first, std::span<const uint8_t> next) const {
    const auto a = parseAc3Header(first), b = parseAc3Header(next);
    return a && b && a->fscod == b->fscod && a->bsid == b->bsid && a->acmod == b->acmod && a->lfeon == b->lfeon;
}

std::size_t VXAC3Importer::frameLength(std::span<const uint8_t> bytes) const {
    const auto header = parseAc3Header(bytes);
    // The length depends on both codes: 448 kbit/s at 48 kHz makes 1792 bytes per 32 ms frame. 0
    // means no frame starts here.
    return header ? ac3FrameBytes(header->fscod, header->frmsizecod) : 0;
}

}  // namespace kelvane::muxer
