// The scanning reader of bare audio streams; see VXRawAudioImporter.h.
#include "VXRawAudioImporter.h"

#include "streamTags.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace kelvane::muxer {

namespace {
constexpr std::size_t readChunk = 64 * 1024;
constexpr std::size_t headerWindow = 16;
// How far the lengths of the first frames are looked at.
constexpr uint64_t framesAhead = 256;
constexpr std::size_t bytesAhead = 256 * 1024;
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
    dataEnd_ = fileSize_;
    // The frames lie between the tags (a tag may follow another at the start).
    for (int tags = 0; tags < 4; ++tags) {
        uint8_t head[10];
        const std::size_t got = std::size_t(std::min<uint64_t>(sizeof head, fileSize_ - dataStart_));
        const uint64_t tag = readAt(dataStart_, {head, got}) ? leadingTagBytes({head, got}, fileSize_ - dataStart_) : 0;
        if (tag == 0) break;
        const uint64_t end = dataStart_ + tag;
        seek(end);
        if (frameAtCursor() == 0) {
            // No frame where it ends: damage after it, or a size that lies.
            seek(dataStart_ + sizeof head);
            if (findFrame() != 0 && consumed_ < end) {
                dataStart_ = consumed_;  // it ends where the frames start
                break;
            }
        }
        dataStart_ = end;
    }
    const TrailingTags tail = trailingTags(
        [this](uint64_t offset, std::span<uint8_t> bytes) { return readAt(offset, bytes); }, fileSize_, dataStart_);
    dataEnd_ = fileSize_ - tail.bytes;
    tagAfterFrames_ = tail.unsized;
    seek(dataStart_);
    return true;
}

bool VXRawAudioImporter::readAt(uint64_t offset, std::span<uint8_t> bytes) {
    return std::fseek(inFile_, long(offset), SEEK_SET) == 0 &&
           std::fread(bytes.data(), 1, bytes.size(), inFile_) == bytes.size();
}

void VXRawAudioImporter::seek(uint64_t offset) {
    std::fseek(inFile_, long(offset), SEEK_SET);
    std::clearerr(inFile_);
    begin_ = end_ = 0;
    consumed_ = offset;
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
    // The tags at the end hold no frame.
    const uint64_t data = dataEnd_ > consumed_ ? dataEnd_ - consumed_ : 0;
    return std::size_t(std::min<uint64_t>(std::min(n, end_ - begin_), data));
}

std::size_t VXRawAudioImporter::frameAtCursor() {
    std::size_t available = fill(headerWindow);
    const std::size_t length = frameLength({buffer_.data() + begin_, available});
    const std::size_t run = framesToBelieve(read_.count > 0);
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
        // A frame of the run is cut off: no run, unless the stream is cut
        // inside its first frame, right at its start.
        if (available < at) return k == 1 && read_.count == 0 && consumed_ == dataStart_ ? length : 0;
        const std::span<const uint8_t> next{buffer_.data() + begin_ + at, available - at};
        const std::size_t nextLength = frameLength(next);
        if (nextLength == 0 || !sameStream(first, next)) return 0;
        at += nextLength;
    }
    return length;
}

std::size_t VXRawAudioImporter::findFrame() {
    while (fill(2) == 2) {
        if (const std::size_t length = frameAtCursor()) return length;
        // Not a header: look one byte further.
        ++begin_;
        ++consumed_;
        inStep_ = false;
    }
    return 0;
}

VXRawAudioImporter::Lengths VXRawAudioImporter::lengthsAhead() {
    Lengths seen;
    uint8_t first[headerWindow];
    const std::size_t header = fill(headerWindow);
    std::memcpy(first, buffer_.data() + begin_, header);
    std::size_t at = 0;
    while (seen.count < framesAhead && at < bytesAhead) {
        const std::size_t available = fill(at + headerWindow);
        if (available <= at) break;
        const std::span<const uint8_t> next{buffer_.data() + begin_ + at, available - at};
        const std::size_t length = frameLength(next);
        if (length == 0 || !sameStream({first, header}, next) || fill(at + length) < at + length) break;
        seen.add(length);
        at += length;
    }
    return seen;
}

bool VXRawAudioImporter::nextFrame(std::span<const uint8_t>& frame, uint64_t& skipped) {
    const uint64_t from = consumed_;
    const std::size_t length = findFrame();
    if (length == 0) {
        // What is left before the end (the last byte, too short for a header, included).
        skipped = std::max(consumed_, std::min(dataEnd_, fileSize_)) - from;
        return false;
    }
    skipped = consumed_ - from;
    // The frames after bytes skipped before the first tell how long those were.
    if (skipped && read_.count == 0) ahead_ = lengthsAhead();
    if (const std::size_t held = fill(length); held < length) {
        cutOff_ = held;  // cut off by the end of the file
        cutLength_ = length;
        return false;
    }
    frame = {buffer_.data() + begin_, length};
    begin_ += length;
    consumed_ += length;
    inStep_ = true;
    return true;
}

void VXRawAudioImporter::Lengths::add(std::size_t length) {
    shortest = count ? std::min(shortest, length) : length;
    longest = std::max(longest, length);
    sum += length;
    ++count;
}

uint64_t VXRawAudioImporter::framesIn(uint64_t skipped, const Lengths& around, bool edge, bool* exact) {
    *exact = false;
    const double mean = around.count ? double(around.sum) / double(around.count) : 0;
    if (mean < 1) return edge ? 0 : 1;
    const double frames = double(skipped) / mean;
    if (around.longest - around.shortest > 2) {
        // At an edge, fewer bytes than the mean frame are none.
        if (edge && frames < 1) return 0;
        return std::max<uint64_t>(1, uint64_t(std::llround(frames)));
    }
    // Frames of one length (AC-3 at a constant rate; at 44.1 kHz two lengths
    // 2 bytes apart): bytes that hold whole frames tell how many. Others
    // held a frame cut short as well (bytes lost inside it); at an edge,
    // fewer bytes than a frame are none.
    const uint64_t whole = uint64_t(std::llround(frames));
    if (whole >= 1 &&
        std::fabs(double(skipped) - double(whole) * mean) <= double(whole * (around.longest - around.shortest)) / 2) {
        *exact = true;
        return whole;
    }
    if (edge && skipped < around.shortest) return 0;
    return std::max<uint64_t>(1, uint64_t(std::ceil(frames)));
}

std::vector<uint8_t> VXRawAudioImporter::firstHeader() {
    seek(dataStart_);
    std::vector<uint8_t> header;
    if (findFrame() != 0) {
        const std::size_t available = fill(headerWindow);
        header.assign(buffer_.data() + begin_, buffer_.data() + begin_ + available);
    }
    seek(dataStart_);
    return header;
}

VXError VXRawAudioImporter::refuseNoFrame(const std::string& what) {
    return VXError("The file could not be opened.", "The file is not " + what + ": it holds no valid frame.",
                   VXError::fileCode);
}

uint64_t VXRawAudioImporter::timescaleForTrack(const VXTrack&) { return samplesPerSecond_; }

std::optional<std::vector<uint8_t>> VXRawAudioImporter::magicCookieForTrack(const VXTrack&) { return cookie_; }

void VXRawAudioImporter::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

bool VXRawAudioImporter::cleanUp(MP4FileRef) {
    // The sound starts where the source has its first frame kept.
    const uint64_t first = firstPlace_.load(std::memory_order_acquire);
    if (first && samplesPerSecond_ && !activeTracks_.empty())
        activeTracks_.back()->setStartOffset(
            std::llround(double(first * samplesPerFrame()) * 1000 / double(samplesPerSecond_)));
    return true;
}

void VXRawAudioImporter::fillMovieSampleBuffer() {
    if (activeTracks_.empty() || !inFile_) return;
    VXTrack& track = *activeTracks_.back();
    const uint32_t perFrame = samplesPerFrame();
    const auto secondsAt = [this, perFrame](uint64_t place) {
        return samplesPerSecond_ ? double(place * perFrame) / double(samplesPerSecond_) : 0.0;
    };
    // The frames `skipped` bytes held, reckoned from the lengths `around`
    // them, from `place` on, counted as lost; false once the source lost too
    // much.
    uint64_t place = 0;  // of the next frame, in frames from the stream's start
    const auto lose = [&](uint64_t skipped, const Lengths& around, bool edge) {
        bool exact = false;
        const uint64_t frames = framesIn(skipped, around, edge, &exact);
        if (frames == 0) return true;
        const double from = secondsAt(place), to = secondsAt(place + frames - 1);
        place += frames;
        const std::string why = "no valid frame header was found in their bytes";
        return exact ? loseFrames(track, frames, from, to, skipped, why)
                     : loseEstimatedFrames(track, frames, from, to, skipped, why);
    };
    // The lengths around bytes skipped before a frame of `length` bytes.
    const auto around = [this](std::size_t length) {
        if (read_.count == 0) return ahead_.count ? ahead_ : Lengths{1, length, length, length};
        Lengths lengths = read_;
        lengths.add(length);
        return lengths;
    };
    std::span<const uint8_t> frame;
    uint64_t skipped = 0;
    std::unique_ptr<VXSampleBuffer> held;  // the last frame, until the next one's place is known
    while (!isCancelled() && nextFrame(frame, skipped)) {
        if (skipped && !lose(skipped, around(frame.size()), read_.count == 0)) return;
        if (read_.count == 0) firstPlace_.store(place, std::memory_order_release);
        read_.add(frame.size());
        const std::size_t drop = std::min(headerToDrop(frame), frame.size());
        auto sample = newSample(frame.size() - drop);
        sample->sampleData.assign(frame.begin() + std::ptrdiff_t(drop), frame.end());
        sample->sampleDuration = VXNoSampleDuration;
        sample->sampleTimestamp = place++ * perFrame;
        sample->sampleIsSync = true;
        sample->sampleTrackId = track.id();
        sample->sampleSourceTrack = track.needConversion() ? &track : nullptr;
        if (held) {
            held->sampleNextTimestamp = sample->sampleTimestamp;
            if (!enqueue(std::move(held))) return;
        }
        held = std::move(sample);
        setProgress(fileSize_ ? std::min(100.0, 100.0 * double(consumed_) / double(fileSize_)) : 100.0);
    }
    if (isCancelled() || (held && !enqueue(std::move(held)))) return;
    // A read that failed ends the stream where it is: the track is cut there.
    if (std::ferror(inFile_)) {
        setReadFailure(VXError(fileURL_ + ": it cannot be read after byte " + std::to_string(consumed_) + " (" +
                                   std::strerror(readError_) +
                                   "): the file is damaged, or was changed while it was read.",
                               std::nullopt, VXError::fileCode));
        return;
    }
    if (cutOff_) {
        // A frame the file's end cuts off is lost, not absent, and so are the
        // frames the bytes skipped before it held.
        if (skipped && !lose(skipped, around(cutLength_), read_.count == 0)) return;
        const double at = secondsAt(place);
        if (!loseFrames(track, 1, at, at, cutOff_, "the file ends inside it")) return;
    } else if (skipped && read_.count && !tagAfterFrames_) {
        // The bytes after the last frame held frames that are lost (fewer
        // than a frame are padding).
        if (!lose(skipped, read_, true)) return;
    }
    setProgress(100);
}

}  // namespace kelvane::muxer
