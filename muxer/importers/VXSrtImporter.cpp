// The SRT and SAMI importer; see VXSrtImporter.h.
#include "importers/VXSrtImporter.h"

#include "VXSubtitleTrack.h"
#include "subtitles/subtitleParsers.h"
#include "subtitles/subtitleSamples.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <cstdio>

namespace kelvane::muxer {

// Turns one SRT or SAMI file into a single text track and hands out its samples one at a time. The
// factory parses the whole file into a serializer the importer owns, so a later read touches only
// memory. Each read then takes the next packet from that serializer, makes it an empty or a text
// sample and stamps it with the packet's start, under the id of the track made active last.
VXSrtImporter::VXSrtImporter(std::string path, void* delegate) : VXFileImporter(std::move(path), delegate) {}

std::unique_ptr<VXFileImporter> VXSrtImporter::make(const std::string& path, std::optional<VXError>* error,
                                                    void* delegate) {
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<VXSrtImporter> importer(new VXSrtImporter(path, delegate));
    auto track = std::make_shared<VXSubtitleTrack>();
    track->setFormat(formats::text3GPP);
    track->setSourceFormat("Srt");
    track->setSourceURL(path);
    track->setAlternate_group(2);
    track->setLanguage(getFilenameLanguage(path));

    const std::string ext = lowerExtension(path);
    // Stays false for an extension other than these two, which then ends in the same error as an
    // unreadable file.
    bool loaded = false;
    uint32_t duration = 0;
    std::vector<std::string> dropped;
    if (ext == "srt") {
        loaded = LoadSRTFromPath(path, importer->ss_, &duration, &dropped);
    } else if (ext == "smi") {
        loaded = LoadSMIFromPath(path, importer->ss_, 1, &dropped);
        importer->sami_ = true;
    }
    // Printed before the check below, so a file whose every cue was dropped still names them
    // before it fails.
    for (const std::string& line : dropped) std::fprintf(stderr, "In %s, %s\n", path.c_str(), line.c_str());
    // A file without one cue (nothing, a stray byte) gives nothing to mux.
    if (!loaded || importer->ss_.isEmpty()) {
        if (error)
            error->emplace("The file could not be opened.",
                           "The file is not a srt file, or it does not contain any subtitles.", VXError::fileCode);
        return nullptr;
    }
    track->setDuration(duration);
    importer->ss_.setFinished(true);
    importer->addTrack(std::move(track));
    return importer;
}

// Packet times go into the samples unscaled, so this must stay at milliseconds.
uint64_t VXSrtImporter::timescaleForTrack(const VXTrack&) { return 1000; }

// A track that is not a video track gets a default VXSize.
VXSize VXSrtImporter::sizeForTrack(const VXTrack& track) {
    const auto* video = dynamic_cast<const VXVideoTrack*>(&track);
    return video ? VXSize{video->trackWidth, video->trackHeight} : VXSize{};
}

// Keeps a plain pointer without owning it: the track must outlive the reads.
void VXSrtImporter::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

std::unique_ptr<VXSampleBuffer> VXSrtImporter::copyNextSample() {
    if (ss_.isEmpty()) return nullptr;
    const std::optional<QXSubLine> packet = ss_.getSerializedPacket();
    if (!packet) return nullptr;
    const uint32_t trackId = activeTracks_.empty() ? 0 : activeTracks_.back()->id();
    // In milliseconds: a packet from 1000 to 3500 lasts 2500.
    const uint64_t duration = packet->end_time - packet->begin_time;
    std::size_t deepest = 0;
    // A packet holding just a newline stands for a gap between cues.
    std::unique_ptr<VXSampleBuffer> sample = packet->line == "\n"
                                                 ? copyEmptySubtitleSample(trackId, duration)
                                                 : copySubtitleSample(
                                                       trackId, sami_ ? ssaMarkupToTags(packet->line) : packet->line,
                                                       duration, false, [this] { return stopRequested(); }, &deepest);
    if (!sample) return nullptr;  // stopped
    // Too deep a nesting is only reported; the sample is still returned.
    if (deepest > maxTagNesting)
        std::fprintf(stderr, "In %s, %s\n", fileURL_.c_str(), deepTagsNote(packet->begin_time, deepest).c_str());
    sample->sampleTimestamp = packet->begin_time;
    return sample;
}

}  // namespace kelvane::muxer
