// The scanning reader of bare audio streams; see VXRawAudioImporter.h.
#include "VXRawAudioImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kelvane::muxer {

namespace {
constexpr std::size_t readChunk = 64 * 1024;
constexpr std::size_t headerWindow = 16;
}  // namespace

VXRawAudioImporter::VXRawAudioImporter(std::string path, void* delegate, std::string threadName)
    : VXThreadedImporter(std::move(path), delegate, std::move(threadName)) {}

VXRawAudioImporter::~VXRawAudioImporter() {
    if (inFile_) std::fclose(inFile_);
}

bool VXRawAudioImporter::openFile(std::optional<VXError>* error) {
    inFile_ = std::fopen(fileURL_.c_str(), "rb");
    struct stat info {};
    if (inFile_ && (fstat(fileno(inFile_), &info) != 0 || !S_ISREG(info.st_mode))) {
        if (errno == 0 || S_ISDIR(info.st_mode)) errno = EISDIR;
        std::fclose(inFile_);
        inFile_ = nullptr;
    }
    if (!inFile_) {
        if (error)
            *error = VXError("The file could not be opened.", std::string(std::strerror(errno)), VXError::fileCode);
        return false;
    }
    fileSize_ = uint64_t(info.st_size);
    return true;
}

void VXRawAudioImporter::rewind() {
    std::fseek(inFile_, 0, SEEK_SET);
    std::clearerr(inFile_);
    begin_ = end_ = 0;
    consumed_ = 0;
    inStep_ = false;
}

std::size_t VXRawAudioImporter::fill(std::size_t n) {
    if (end_ - begin_ < n) {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (buffer_.size() < std::max(n, readChunk)) buffer_.resize(std::max(n, readChunk));
        while (end_ < n) {
            const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, inFile_);
            if (got == 0) {
                if (std::ferror(inFile_)) readError_ = errno;
                break;
            }
            end_ += got;
        }
    }
    return std::min(n, end_ - begin_);
}

std::size_t VXRawAudioImporter::frameAtCursor() {
    std::size_t available = fill(headerWindow);
    const std::size_t length = frameLength({buffer_.data() + begin_, available});
    const std::size_t run = framesToBelieve();
    if (length == 0 || inStep_ || run <= 1) return length;
    // Out of step, a header may be a chance pattern: the frames after it must
    // follow on, each right where the one before ends. (`fill` may move the
    // buffer: the first header is kept aside.)
    uint8_t kept[headerWindow];
    std::memcpy(kept, buffer_.data() + begin_, available);
    const std::span<const uint8_t> first{kept, available};
    std::size_t at = length;
    for (std::size_t k = 1; k < run; ++k) {
        available = fill(at + headerWindow);
        if (available == at) return length;  // the file ends with the frame before
        if (available < at) return 0;        // a frame of the run is cut off
        const std::span<const uint8_t> next{buffer_.data() + begin_ + at, available - at};
        const std::size_t nextLength = frameLength(next);
        if (nextLength == 0 || !sameStream(first, next)) return 0;
        at += nextLength;
    }
    return length;
}

bool VXRawAudioImporter::nextFrame(std::span<const uint8_t>& frame) {
    while (fill(2) == 2) {
        const std::size_t length = frameAtCursor();
        if (length == 0) {  // not a header: look one byte further
            ++begin_;
            ++consumed_;
            inStep_ = false;
            continue;
        }
        if (const std::size_t held = fill(length); held < length) {
            cutOff_ = held;  // cut off by the end of the file
            return false;
        }
        frame = {buffer_.data() + begin_, length};
        begin_ += length;
        consumed_ += length;
        inStep_ = true;
        return true;
    }
    return false;
}

std::vector<uint8_t> VXRawAudioImporter::firstHeader() {
    rewind();
    std::vector<uint8_t> header;
    while (fill(2) == 2) {
        if (frameAtCursor() != 0) {
            const std::size_t available = fill(headerWindow);
            header.assign(buffer_.data() + begin_, buffer_.data() + begin_ + available);
            break;
        }
        ++begin_;
    }
    rewind();
    return header;
}

VXError VXRawAudioImporter::refuseNoFrame(const std::string& what) {
    return VXError("The file could not be opened.", "The file is not " + what + ": it holds no valid frame.",
                   VXError::fileCode);
}

uint64_t VXRawAudioImporter::timescaleForTrack(const VXTrack&) { return samplesPerSecond_; }

std::optional<std::vector<uint8_t>> VXRawAudioImporter::magicCookieForTrack(const VXTrack&) { return cookie_; }

void VXRawAudioImporter::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

void VXRawAudioImporter::fillMovieSampleBuffer() {
    if (activeTracks_.empty() || !inFile_) return;
    VXTrack& track = *activeTracks_.back();
    std::span<const uint8_t> frame;
    uint64_t frames = 0;
    while (!isCancelled() && nextFrame(frame)) {
        ++frames;
        const std::size_t drop = std::min(headerToDrop(frame), frame.size());
        auto sample = newSample(frame.size() - drop);
        sample->sampleData.assign(frame.begin() + std::ptrdiff_t(drop), frame.end());
        sample->sampleDuration = VXNoSampleDuration;
        sample->sampleIsSync = true;
        sample->sampleTrackId = track.id();
        sample->sampleSourceTrack = track.needConversion() ? &track : nullptr;
        if (!enqueue(std::move(sample))) return;
        setProgress(fileSize_ ? std::min(100.0, 100.0 * double(consumed_) / double(fileSize_)) : 100.0);
    }
    if (isCancelled()) return;
    // A read that failed ends the stream where it is: the track is cut there.
    if (std::ferror(inFile_)) {
        setReadFailure(VXError(fileURL_ + ": it cannot be read after byte " + std::to_string(consumed_) + " (" +
                                   std::strerror(readError_) +
                                   "): the file is damaged, or was changed while it was read.",
                               std::nullopt, VXError::fileCode));
        return;
    }
    // A frame the file's end cuts off is lost, not absent.
    if (cutOff_) {
        const double at = samplesPerSecond_ ? double(frames * samplesPerFrame()) / double(samplesPerSecond_) : 0;
        if (!loseFrames(track, 1, at, at, cutOff_, "the file ends inside it")) return;
    }
    setProgress(100);
}

}  // namespace kelvane::muxer
