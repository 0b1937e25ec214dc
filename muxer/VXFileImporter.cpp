// The importer base class; see VXFileImporter.h (the factory is with the
// importers, importers/importerFactory.cpp).
#include "VXFileImporter.h"

#include <cctype>
#include <utility>

namespace kelvane::muxer {

VXFileImporter::VXFileImporter(std::string path, void* delegate) : fileURL_(std::move(path)), delegate_(delegate) {}

VXFileImporter::~VXFileImporter() = default;

std::string VXFileImporter::lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::optional<VXError> VXFileImporter::readFailure() const {
    std::lock_guard guard(failureLock_);
    return readFailure_;
}

uint32_t VXFileImporter::trackNumber(const VXTrack& track) const {
    // The importers of a single stream leave its source id 0.
    return track.sourceId() != 0 ? track.sourceId() : 1;
}

std::string VXFileImporter::trackName(const VXTrack& track) const {
    return "track " + std::to_string(trackNumber(track)) + " (" + track.format() + ")";
}

bool VXFileImporter::mayHaveLostFramesOf(const VXTrack&) const { return false; }

void VXFileImporter::setReadFailure(VXError failure) {
    std::lock_guard guard(failureLock_);
    if (!readFailure_) readFailure_ = std::move(failure);
}

void VXFileImporter::addTrack(std::shared_ptr<VXTrack> track) {
    track->setImporter(this);
    tracksArray_.push_back(std::move(track));
}

std::shared_ptr<VXMetadata> VXFileImporter::metadata() const {
    std::lock_guard<std::mutex> hold(metadataLock_);
    return metadata_;
}

void VXFileImporter::setMetadata(std::shared_ptr<VXMetadata> metadata) {
    std::lock_guard<std::mutex> hold(metadataLock_);
    metadata_ = std::move(metadata);
}

uint64_t VXFileImporter::timescaleForTrack(const VXTrack&) { return 0; }
VXSize VXFileImporter::sizeForTrack(const VXTrack&) { return {}; }
std::optional<std::vector<uint8_t>> VXFileImporter::magicCookieForTrack(const VXTrack&) { return std::nullopt; }
void VXFileImporter::setActiveTrack(VXTrack&) {}
std::unique_ptr<VXSampleBuffer> VXFileImporter::copyNextSample() { return nullptr; }

std::unique_ptr<VXSampleBuffer> VXFileImporter::copyNextSampleUnlessHeldBack(bool* heldBack) {
    *heldBack = false;
    return copyNextSample();
}
void VXFileImporter::recycleSample(std::unique_ptr<VXSampleBuffer>) {}
const VXSampleBuffer* VXFileImporter::nextSampleForTrack(const VXTrack&) { return nullptr; }
double VXFileImporter::progress() const { return 0; }
bool VXFileImporter::cleanUp(MP4FileRef) { return false; }
void VXFileImporter::cancel() { isCancelled_.store(true, std::memory_order_release); }

}  // namespace kelvane::muxer
