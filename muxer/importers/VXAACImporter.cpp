// The raw AAC (ADTS) importer; see VXAACImporter.h.
#include "VXAACImporter.h"

#include "adtsAacConfig.h"
#include "trackFormats.h"

namespace kelvane::muxer {

std::size_t adtsFrameLength(std::span<const uint8_t> bytes) {
    // The mask keeps the last four sync bits and the two layer bits, leaving out the MPEG version
    // and protection_absent: 0xF1 and 0xF9 pass, while an MP3 header's 0xFB gives 0xF2 and fails.
    if (bytes.size() < adtsHeaderMinimum || bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return 0;
    const std::size_t headerSize = MP4AV_AdtsGetHeaderByteSize(bytes.data());
    // The header is longer when it carries a CRC, so the size is checked again once it is known. A
    // rate of 0 in the table marks a reserved index.
    if (bytes.size() < headerSize || AdtsSamplingRates[MP4AV_AdtsGetSamplingRateIndex(bytes.data())] == 0) return 0;
    const std::size_t length = MP4AV_AdtsGetFrameSize(bytes.data());
    // The frame size counts the header too, so a length no greater than it leaves no audio.
    return length > headerSize ? length : 0;
}

VXAACImporter::VXAACImporter(std::string path, void* delegate)
    : VXRawAudioImporter(std::move(path), delegate, "AAC Demuxer") {}

VXAACImporter::~VXAACImporter() = default;

std::unique_ptr<VXFileImporter> VXAACImporter::make(const std::string& path, std::optional<VXError>* error,
                                                    void* delegate) {
    std::unique_ptr<VXAACImporter> importer(new VXReading<VXAACImporter>(path, delegate));
    if (!importer->openFile(error)) return nullptr;
    const std::vector<uint8_t> header = importer->firstHeader();
    if (header.empty()) {
        if (error) *error = refuseNoFrame("a raw AAC (ADTS) stream");
        return nullptr;
    }

    const uint8_t channels = MP4AV_AdtsGetChannels(header.data());
    importer->samplesPerSecond_ = MP4AV_AdtsGetSamplingRate(header.data());
    // Samples are stored without their ADTS headers, so profile, rate and channels reach a decoder
    // through this configuration.
    MP4AV_AacGetConfiguration(importer->cookie_, MP4AV_AdtsGetProfile(header.data()), importer->samplesPerSecond_,
                              channels);
    auto track = std::make_shared<VXAudioTrack>();
    track->setSourceFormat(formats::aac);
    track->setFormat(track->sourceFormat());
    track->setSourceURL(path);
    track->channels = channels;
    // The whole file's size, ADTS headers included, so somewhat more than the samples will hold.
    track->setDataLength(importer->fileSize_);
    importer->track_ = track;
    importer->addTrack(track);
    return importer;
}

std::size_t VXAACImporter::frameLength(std::span<const uint8_t> bytes) const { return adtsFrameLength(bytes); }

// Reads four bytes of both spans unchecked, so each must hold at least that many. The channel
// configuration straddles two bytes: its top bit is the lowest of byte 2, which 0xFD keeps, and
// the other two are the 0xC0 of byte 3.
bool VXAACImporter::sameStream(std::span<const uint8_t> first, std::span<const uint8_t> next) const {
    // The fixed header's ID and layer; profile, sampling frequency index and
    // channel configuration (the private bit and protection_absent may change).
    return (first[1] & 0xFE) == (next[1] & 0xFE) && (first[2] & 0xFD) == (next[2] & 0xFD) &&
           (first[3] & 0xC0) == (next[3] & 0xC0);
}

std::size_t VXAACImporter::headerToDrop(std::span<const uint8_t> frame) const {
    // Asked for each frame, since a CRC may come and go within a stream.
    return MP4AV_AdtsGetHeaderByteSize(frame.data());
}

}  // namespace kelvane::muxer
