// The importer base class; see VXFileImporter.h (the factory is with the
// importers, importers/importerFactory.cpp).
#include "VXFileImporter.h"

#include "MuxerInputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace kelvane::muxer {

// Holds what importers share: the source's path, its tracks and tags, and the ledger of what could
// not be read. Reader threads and the muxer report losses through small entry points that meet in
// record, which updates the track's entry and then passes the bytes to loseBytes; that one ends
// the read once too much is gone. The ledger, byte total and read failure share failureLock_,
// while the tags have a lock of their own. The record is then turned into text for warnings and
// errors. The sample methods are neutral defaults for importers to override.
VXFileImporter::VXFileImporter(std::string path, void* delegate) : fileURL_(std::move(path)), delegate_(delegate) {}

VXFileImporter::~VXFileImporter() = default;

std::string VXFileImporter::lowerExtension(const std::string& path) { return contract::lowerExtension(path); }

std::optional<VXError> VXFileImporter::readFailure() const {
    std::lock_guard guard(failureLock_);
    return readFailure_;
}

uint32_t VXFileImporter::trackNumber(const VXTrack& track) const {
    // The importers of a single stream leave its source id 0.
    return track.sourceId() != 0 ? track.sourceId() : 1;
}

std::string VXFileImporter::trackName(const VXTrack& track) const {
    // The format the source holds (a converted track's format is its output's once it is muxed).
    const std::string& format = track.sourceFormat().empty() ? track.format() : track.sourceFormat();
    return "track " + std::to_string(trackNumber(track)) + " (" + format + ")";
}

std::string secondsText(double seconds) {
    char text[40];
    // Rounds to milliseconds, so 2.1333 gives "2.133 s"; snprintf cuts a text too long for the
    // buffer instead of overrunning it.
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string VXLostFrames::stretch() const {
    // A fresh record has from at plus infinity and to at minus infinity, so one that was never
    // given a time ends here.
    if (from > to) return {};
    if (from == to) return "at " + secondsText(from);
    return "from " + secondsText(from) + " to " + secondsText(to);
}

namespace {

// "1 frame", "about 3 frames".
std::string framesText(uint64_t frames, bool about) {
    return (about ? "about " : "") + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace

std::string VXLostFrames::lostText(const std::string& track) const {
    std::string text = framesText(frames, estimated);
    if (!track.empty()) text += " of " + track;
    if (const std::string when = stretch(); !when.empty()) text += " " + when;
    return text;
}

std::string VXLostFrames::warningText(const std::string& track, VXTrackKind kind) const {
    std::string text;
    // Expects frames or damaged to be nonzero: a record that is only uncounted has no number to
    // put in the sentence.
    if (frames) {
        text = lostText(track) +
               (frames == 1 ? " could not be read and is left out" : " could not be read and are left out");
        if (damaged)
            text += ", and " + std::to_string(damaged) + " more " +
                    (damaged == 1 ? "is damaged and kept as it came" : "are damaged and kept as they came");
    } else {
        // lostText prints the frames field, so a copy carries the damaged count there. The
        // estimate flag is cleared because damaged frames are not reckoned from bytes: 3 of them
        // read "3 frames", without "about".
        VXLostFrames kept = *this;
        kept.frames = damaged;
        kept.estimated = false;
        text = kept.lostText(track) +
               (damaged == 1 ? " is damaged and is kept as it came" : " are damaged and are kept as they came");
    }
    text += " (" + reason + ")";
    if (frames && estimated)
        text += std::string("; the ") + (kind == VXTrackKind::audio ? "sound" : "frames") +
                (frames == 1 ? " after it" : " after them") + " may be early or late by a frame or so";
    return text;
}

std::string VXLostFrames::costText() const {
    std::string text;
    if (frames) text = "lost " + framesText(frames, estimated) + " that could not be read";
    if (damaged)
        text += (text.empty() ? "had " : " and had ") + std::to_string(damaged) + " damaged " +
                (damaged == 1 ? "frame" : "frames");
    return text + ": " + reason;
}

// Takes no lock itself: the caller must already hold failureLock_, which is not recursive.
VXLostFrames VXFileImporter::recordOf(const VXTrack* track) const {
    const auto found = lost_.find(track);
    if (found == lost_.end()) return {};
    // The correction is made on a copy, so lost_ keeps the raw counts and it does not matter
    // whether the refusal or the damage mark is noted first. With 3 damaged and 1 refused, 2
    // remain damaged. A refusal that is ahead of its mark would take the unsigned count below
    // zero, hence the min.
    VXLostFrames lost = found->second;
    // A frame counted as damaged that a converter refused is lost instead.
    if (const auto refused = damagedRefused_.find(track); refused != damagedRefused_.end())
        lost.damaged -= std::min(lost.damaged, refused->second);
    return lost;
}

VXLostFrames VXFileImporter::lostFramesOf(const VXTrack& track) const {
    std::lock_guard guard(failureLock_);
    VXLostFrames lost;
    // The null key holds damage that concerns every track, so it is merged into each track's
    // answer. The cast gives both list entries the same pointer type.
    for (const VXTrack* key : {&track, static_cast<const VXTrack*>(nullptr)}) {
        if (!lost_.count(key)) continue;
        const VXLostFrames some = recordOf(key);
        lost.frames += some.frames;
        lost.estimated = lost.estimated || some.estimated;
        lost.damaged += some.damaged;
        lost.uncounted = lost.uncounted || some.uncounted;
        lost.from = std::min(lost.from, some.from);
        lost.to = std::max(lost.to, some.to);
        // The track's own record is visited first, so its reason wins.
        if (lost.reason.empty()) lost.reason = some.reason;
    }
    return lost;
}

uint64_t VXFileImporter::lostBytes() const {
    std::lock_guard guard(failureLock_);
    return lostBytes_;
}

namespace {

// Adds a stretch of time to what was lost (none when `from` > `to`).
void widen(VXLostFrames& lost, double from, double to) {
    // An inverted pair must not touch the record: 5 to 3 would otherwise stretch 1 to 2 into 1 to
    // 3.
    if (from > to) return;
    lost.from = std::min(lost.from, from);
    lost.to = std::max(lost.to, to);
}

}  // namespace

bool VXFileImporter::record(Loss loss, const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                            const std::string& reason) {
    {
        // This scope ends before loseBytes is called, since that locks the same mutex and would
        // deadlock.
        std::lock_guard guard(failureLock_);
        VXLostFrames& lost = lost_[&track];
        // Must run before the counts are raised. It tests the counts, not whether the entry is
        // new, because loseDamagedFrames may already have made one without a reason.
        if (lost.frames == 0 && lost.damaged == 0) lost.reason = reason;
        (loss == Loss::damaged ? lost.damaged : lost.frames) += frames;
        lost.estimated = lost.estimated || loss == Loss::estimated;
        widen(lost, from, to);
    }
    return loseBytes(bytes);
}

bool VXFileImporter::loseFrames(const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                                const std::string& reason) {
    return record(Loss::counted, track, frames, from, to, bytes, reason);
}

bool VXFileImporter::loseEstimatedFrames(const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                                         const std::string& reason) {
    return record(Loss::estimated, track, frames, from, to, bytes, reason);
}

bool VXFileImporter::loseRefusedFrame(const VXTrack& track, const VXRefusedSample& refused) {
    // Asked before locking: this is virtual, and an override that called a locking method such as
    // readFailure would deadlock.
    const uint64_t timescale = timescaleForTrack(track);
    double at = 0;
    {
        std::lock_guard guard(failureLock_);
        if (const auto start = trackStarts_.find(&track); start != trackStarts_.end()) at = start->second;
        // Counted as damaged (now or once its importer counts its mark), it is lost instead.
        if (refused.damaged) ++damagedRefused_[&track];
    }
    // With a start of 0.5 s, timestamp 90000 and time scale 45000, the frame lies at 2.5 s. An
    // unknown time scale of 0 leaves it at the track's start.
    if (timescale) at += double(refused.timestamp) / double(timescale);
    return loseFrames(track, 1, at, at, refused.bytes, "its decoder refuses it: " + refused.why);
}

void VXFileImporter::setTrackStart(const VXTrack& track, double seconds) {
    std::lock_guard guard(failureLock_);
    trackStarts_[&track] = seconds;
}

bool VXFileImporter::damageFrames(const VXTrack& track, uint64_t frames, double from, double to, uint64_t bytes,
                                  const std::string& reason) {
    return record(Loss::damaged, track, frames, from, to, bytes, reason);
}

void VXFileImporter::loseDamagedFrames(const VXTrack* track, std::optional<std::pair<double, double>> stretch) {
    std::lock_guard guard(failureLock_);
    VXLostFrames& lost = lost_[track];
    // Sets no count and no reason, so this alone makes any() true but does not list the track in
    // the error built by loseBytes.
    lost.uncounted = true;
    if (stretch) widen(lost, stretch->first, stretch->second);
}

bool VXFileImporter::loseBytes(uint64_t bytes) {
    std::lock_guard guard(failureLock_);
    lostBytes_ += bytes;
    // The size is looked up once. A failed lookup is stored as 0, which switches the limit off
    // instead of failing the import.
    if (!sourceBytes_) {
        std::error_code unknown;
        const uint64_t size = std::filesystem::file_size(fileURL_, unknown);
        sourceBytes_ = unknown ? 0 : size;
    }
    // The limit is a whole number: for 1000 bytes it is 50, so 50 lost bytes pass and the 51st
    // stops the read.
    if (*sourceBytes_ == 0 || lostBytes_ <= *sourceBytes_ / 20) return true;
    // An earlier failure is kept, but the reader is still told to stop.
    if (readFailure_) return false;
    // The tracks whose frames were counted, named, in the order of their numbers.
    std::vector<std::pair<uint32_t, const VXTrack*>> tracks;
    // trackNumber is virtual and runs here under failureLock_, so an override must not call a
    // method that takes that lock.
    for (const auto& [which, some] : lost_)
        if (which && (some.frames != 0 || some.damaged != 0)) tracks.emplace_back(trackNumber(*which), which);
    // The map is ordered by pointer, which differs from run to run; sorting by number keeps the
    // message steady.
    std::stable_sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string counted;
    for (const auto& [number, which] : tracks)
        counted += (counted.empty() ? " (" : "; ") + trackName(*which) + " " + recordOf(which).costText();
    if (!counted.empty()) counted += ")";
    // Assigned directly because setReadFailure would lock the mutex already held here.
    readFailure_ = VXError(fileURL_ + ": damaged data cost " + std::to_string(lostBytes_) + " of its " +
                               std::to_string(*sourceBytes_) + " bytes, more than a twentieth" + counted +
                               ": the film would be muxed with parts of it missing.",
                           std::nullopt, VXError::dataCode);
    return false;
}

void VXFileImporter::setReadFailure(VXError failure) {
    std::lock_guard guard(failureLock_);
    if (!readFailure_) readFailure_ = std::move(failure);
}

void VXFileImporter::addTrack(std::shared_ptr<VXTrack> track) {
    // The track must not be null, and this has to come before the move empties the pointer.
    track->setImporter(this);
    tracksArray_.push_back(std::move(track));
}

std::shared_ptr<VXMetadata> VXFileImporter::metadata() const {
    std::lock_guard<std::mutex> hold(metadataLock_);
    // The caller gets its own share, so tags it holds outlive a later setMetadata.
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
// Only raises the flag, without waiting for a reader; the release pairs with the acquire in
// isCancelled.
void VXFileImporter::cancel() { isCancelled_.store(true, std::memory_order_release); }

}  // namespace kelvane::muxer
