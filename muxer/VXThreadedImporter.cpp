// The reader thread and bounded sample queue of the importers that read on a
// thread of their own; see VXThreadedImporter.h.
#include "VXThreadedImporter.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kelvane::muxer {

VXThreadedImporter::VXThreadedImporter(std::string path, void* delegate, std::string threadName, size_t bound,
                                       size_t byteBound)
    : VXFileImporter(std::move(path), delegate), threadName_(std::move(threadName)), bound_(bound ? bound : 1),
      byteBound_(byteBound ? byteBound : 1) {}

VXThreadedImporter::~VXThreadedImporter() { stopReader(); }

void VXThreadedImporter::stopReader() {
    cancel();
    if (reader_.joinable()) reader_.join();
}

void VXThreadedImporter::cancel() {
    VXFileImporter::cancel();
    std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_all();
}

void VXThreadedImporter::runReader() {
    if (!threadName_.empty()) pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
    fillMovieSampleBuffer();
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    changed_.notify_all();
}

uint64_t VXThreadedImporter::heldBytes(const VXSampleBuffer& sample) {
    return sample.sampleData.capacity() + (sample.sampleSliceOwner ? sample.sampleSlice.size() : 0);
}

bool VXThreadedImporter::runQueued() const {
    return !queue_.empty() &&
           (queue_.size() >= std::max<size_t>(1, bound_ / 2) || queuedBytes_ >= byteBound_ / 2 || producerWaiting_);
}

bool VXThreadedImporter::Flight::full(uint64_t more) const {
    // Everything in flight within the room of the largest sample, unless nothing else is.
    const uint64_t held = bytes - std::min(bytes, spare);
    return held > 0 && held + more > VXLargestSample;
}

void VXThreadedImporter::Flight::release(uint64_t n) {
    std::lock_guard<std::mutex> hold(lock);
    const bool wasFull = full(readerWaitsFor);
    bytes -= std::min(bytes, n);
    // Only the release that makes room wakes a reader waiting for it (the
    // consumer wakes one that waits on a full queue as it takes a run).
    if (readerWaits && wasFull && !full(readerWaitsFor)) changed.notify_all();
}

bool VXThreadedImporter::full(uint64_t bytes) const {
    // As many samples as it holds, or as many bytes (one sample always fits).
    return queue_.size() >= bound_ || (!queue_.empty() && queuedBytes_ + bytes > byteBound_) || flight_->full(bytes);
}

void VXThreadedImporter::waitUntilItFits(std::unique_lock<std::mutex>& hold, uint64_t bytes) {
    if (full(bytes) && !isCancelled()) {
        producerWaiting_ = true;
        producerWaitsFor_ = bytes;
        // What is queued is all the consumer gets until it takes some.
        if (consumerWaiting_ || watcherWaiting_) changed_.notify_all();
        changed_.wait(hold, [&] { return !full(bytes) || isCancelled(); });
        producerWaiting_ = false;
    }
}

bool VXThreadedImporter::waitForRoom(uint64_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    settleTaken();
    waitUntilItFits(hold, bytes);
    return !isCancelled();
}

void VXThreadedImporter::settleTaken() {
    // (Until then they counted both in `bytes` and in `spare`, so the room
    // the samples in flight leave was the same.)
    const uint64_t taken = std::exchange(takenRoom_, 0);
    flight_->bytes -= std::min(flight_->bytes, taken);
    flight_->spare -= std::min(flight_->spare, taken);
}

bool VXThreadedImporter::suits(uint64_t room, uint64_t bytes) {
    if (room < bytes) return false;
    // One of a megabyte or more: as long as it would be made for a frame of
    // up to twice these bytes (roomFor).
    if (room >= largeBuffer) return room <= 2 * (bytes + bytes / 32);
    return room <= bytes + bytes / 8 + (uint64_t{64} << 10);
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::takeKept(Spares& from, size_t at) {
    std::unique_ptr<VXSampleBuffer> sample = std::move(from[at]);
    from[at] = std::move(from.back());
    from.pop_back();
    forgetKept(sample->sampleData.capacity());
    return sample;
}

void VXThreadedImporter::freeKept(Spares& from, size_t at, Spares& freed) {
    const uint64_t room = from[at]->sampleData.capacity();
    flight_->bytes -= std::min(flight_->bytes, room);
    flight_->spare -= std::min(flight_->spare, room);
    freed.push_back(takeKept(from, at));
}

void VXThreadedImporter::freeOutgrown(uint64_t bytes, Spares& freed) {
    for (Spares* spares : {&readerSpares_, &spares_})
        for (size_t k = spares->size(); k-- > 0;) {
            const uint64_t room = (*spares)[k]->sampleData.capacity();
            if (room >= largeBuffer && !suits(room, bytes)) freeKept(*spares, k, freed);
        }
}

void VXThreadedImporter::freeSpares(uint64_t more, Spares& freed) {
    while (flight_->spare > 0 && flight_->bytes + more > VXLargestSample) {
        Spares* from = nullptr;
        size_t at = 0;
        for (Spares* spares : {&readerSpares_, &spares_})
            for (size_t k = 0; k < spares->size(); ++k) {
                const uint64_t room = (*spares)[k]->sampleData.capacity();
                if (room > 0 && (!from || room < (*from)[at]->sampleData.capacity())) {
                    from = spares;
                    at = k;
                }
            }
        if (!from) break;
        freeKept(*from, at, freed);
    }
}

bool VXThreadedImporter::enqueue(std::unique_ptr<VXSampleBuffer> sample) {
    const uint64_t bytes = heldBytes(*sample);
    // A hold it may still have goes back here, not under the lock it takes.
    sample->hold.reset();
    Spares freed;  // the buffers kept that make room for it, freed once the lock is let go
    std::unique_lock<std::mutex> hold(lock_);
    settleTaken();
    waitUntilItFits(hold, bytes);
    if (isCancelled()) return false;
    freeSpares(bytes, freed);
    sample->hold = VXSampleHold(flight_, bytes);
    flight_->bytes += bytes;
    queue_.push_back(std::move(sample));
    queuedBytes_ += bytes;
    if (readerSpares_.empty()) readerSpares_.swap(spares_);
    highWater_ = std::max(highWater_, queue_.size());
    // Wake only a side that waits, and a waiting consumer only once there is
    // a run of samples for it (or the end): a wake-up per sample costs more
    // than the sample.
    if (consumerWaiting_ && runQueued()) changed_.notify_all();
    return true;
}

void VXThreadedImporter::forgetKept(uint64_t room) {
    if (room > 0 && room < largeBuffer) smallSpareBytes_.fetch_sub(room, std::memory_order_relaxed);
}

uint64_t VXThreadedImporter::roomFor(uint64_t bytes) {
    if (bytes == 0) return 0;
    // As many frames of its size as fit in flight without it.
    const uint64_t fitting = std::max<uint64_t>(1, VXLargestSample / bytes);
    return std::max(bytes, std::min(bytes + bytes / 32, VXLargestSample / fitting));
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::takeSpare(Spares& from, uint64_t bytes, uint64_t most) {
    // The smallest with room enough, and not far more; one no larger than a
    // new buffer would be is as good as any.
    size_t best = from.size();
    for (size_t k = from.size(); k-- > 0;) {
        const uint64_t room = from[k]->sampleData.capacity();
        if (!suits(room, bytes) || room > most) continue;
        if (best == from.size() || room < from[best]->sampleData.capacity()) best = k;
        if (room <= roomFor(bytes)) break;
    }
    if (best == from.size()) return nullptr;
    std::unique_ptr<VXSampleBuffer> sample = takeKept(from, best);
    takenRoom_ += sample->sampleData.capacity();
    // A sample as new, but for the capacity of its bytes.
    VXSampleBytes kept = std::move(sample->sampleData);
    kept.clear();
    *sample = VXSampleBuffer{};
    sample->sampleData = std::move(kept);
    return sample;
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::newSample(uint64_t bytes, uint64_t most) {
    most = std::max(most, bytes);
    if (auto sample = takeSpare(readerSpares_, bytes, most)) return sample;
    if (bytes == 0) return std::make_unique<VXSampleBuffer>();
    Spares freed;  // freed once the lock is let go
    uint64_t room = bytes;
    {
        // One may have come back since the reader last took those handed
        // over; a new one takes the room of the buffers kept that it needs.
        std::lock_guard<std::mutex> hold(lock_);
        if (auto sample = takeSpare(spares_, bytes, most)) return sample;
        settleTaken();
        if (bytes >= largeBuffer) freeOutgrown(bytes, freed);
        freeSpares(bytes, freed);
        const uint64_t free = VXLargestSample - std::min(VXLargestSample, flight_->bytes);
        room = std::max(bytes, std::min({roomFor(bytes), most, free}));
    }
    freed.clear();  // before the new one is made
    auto sample = std::make_unique<VXSampleBuffer>();
    sample->sampleData.reserve(room);
    buffersMade_.fetch_add(1, std::memory_order_relaxed);
    return sample;
}

void VXThreadedImporter::recycleSample(std::unique_ptr<VXSampleBuffer> sample) {
    if (!sample) return;
    // The buffer its slice stood in goes back now, not when the reader
    // takes the sample again; so do its bytes in flight, but for its own
    // buffer's room while that is kept for reuse.
    sample->sampleSliceOwner.reset();
    const uint64_t room = sample->sampleData.capacity();
    bool kept = returned_.size() < bound_ && sample->hold.bytes() >= room;
    if (kept && room > 0 && room < largeBuffer) {
        // A small one while those kept hold no more than the queue does.
        kept = smallSpareBytes_.load(std::memory_order_relaxed) + room <= byteBound_;
        if (kept) smallSpareBytes_.fetch_add(room, std::memory_order_relaxed);
    }
    if (!kept) {
        // Its bytes go before the room they held.
        VXSampleBytes().swap(sample->sampleData);
        sample->hold.reset();
    } else {
        sample->hold.shrinkTo(room);
    }
    if (returned_.size() >= bound_) return;
    returned_.push_back(std::move(sample));
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::copyNextSample() { return takeNext(nullptr); }

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::copyNextSampleUnlessHeldBack(bool* heldBack) {
    *heldBack = false;
    return takeNext(heldBack);
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::takeNext(bool* heldBack) {
    // Samples taken over at the last take are handed out without the lock.
    if (!taken_.empty()) {
        std::unique_ptr<VXSampleBuffer> sample = std::move(taken_.front());
        taken_.pop_front();
        return sample;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (delivered_) return nullptr;
    // What was handed back since the last take goes to the reader, its room
    // counted as the reader's to take or free; the rest (more than the queue
    // holds) is freed.
    if (!returned_.empty()) {
        const size_t room = bound_ > spares_.size() ? bound_ - spares_.size() : 0;
        uint64_t moved = 0;
        Spares dropped;
        for (size_t k = 0; k < returned_.size(); ++k) {
            if (k < room) {
                const uint64_t held = returned_[k]->hold.handOver();
                moved += held;
                flight_->spare += held;
                spares_.push_back(std::move(returned_[k]));
            } else {
                forgetKept(returned_[k]->sampleData.capacity());
                dropped.push_back(std::move(returned_[k]));
            }
        }
        returned_.clear();
        // A reader that waits for the room they held goes on.
        if (moved > 0 && producerWaiting_) changed_.notify_all();
        if (!dropped.empty()) {
            // Freed without the lock, before anything is waited for: each
            // gives back its room once its bytes are gone.
            hold.unlock();
            dropped.clear();
            hold.lock();
        }
    }
    if (!started_) {
        started_ = true;
        reader_ = std::thread([this] { runReader(); });
    }
    // With nothing queued, a reader that waits for room waits for samples
    // taken: a caller that keeps them is told instead of waiting for ever.
    const auto heldBackNow = [&] { return heldBack && queue_.empty() && producerWaiting_ && full(producerWaitsFor_); };
    if (queue_.empty() && !finished_) {
        consumerWaiting_ = true;
        changed_.wait(hold, [&] { return runQueued() || finished_ || heldBackNow(); });
        consumerWaiting_ = false;
    }
    if (heldBack && queue_.empty() && !finished_) {
        *heldBack = true;
        return nullptr;
    }
    if (queue_.empty()) {
        delivered_ = true;
        hold.unlock();
        if (reader_.joinable()) reader_.join();
        return nullptr;
    }
    // A run of samples (up to half the bound, and half its bytes) is taken
    // over at once: one lock (and at most one wake-up of the reader) for the
    // run instead of one for each sample, which kept the two threads waking
    // each other.
    size_t run = 0;
    uint64_t runBytes = 0;
    while (run < queue_.size() && run < std::max<size_t>(1, bound_ / 2)) {
        const uint64_t bytes = heldBytes(*queue_[run]);
        if (run > 0 && runBytes + bytes > byteBound_ / 2) break;
        runBytes += bytes;
        ++run;
    }
    queuedBytes_ -= runBytes;
    std::move(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(run), std::back_inserter(taken_));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(run));
    std::unique_ptr<VXSampleBuffer> sample = std::move(taken_.front());
    taken_.pop_front();
    if (producerWaiting_) changed_.notify_all();
    return sample;
}

bool VXThreadedImporter::waitUntilTheReaderWaits(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    watcherWaiting_ = true;
    // (A reader woken but not yet running again still counts as waiting.)
    const auto blocked = [this] { return producerWaiting_ && full(producerWaitsFor_); };
    changed_.wait_for(hold, timeout, [&] { return blocked() || finished_ || isCancelled(); });
    watcherWaiting_ = false;
    return blocked() && !isCancelled();
}

uint64_t VXThreadedImporter::bytesInFlight() const {
    std::lock_guard<std::mutex> hold(lock_);
    return flight_->bytes;
}

size_t VXThreadedImporter::queueHighWater() const {
    std::lock_guard<std::mutex> hold(lock_);
    return highWater_;
}

}  // namespace kelvane::muxer
