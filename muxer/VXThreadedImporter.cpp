// The reader thread and bounded sample queue of the importers that read on a
// thread of their own; see VXThreadedImporter.h.
#include "VXThreadedImporter.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kelvane::muxer {

VXThreadedImporter::VXThreadedImporter(std::string path, void* delegate, std::string threadName, size_t bound)
    : VXFileImporter(std::move(path), delegate), threadName_(std::move(threadName)), bound_(bound ? bound : 1) {}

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

bool VXThreadedImporter::enqueue(std::unique_ptr<VXSampleBuffer> sample) {
    std::unique_lock<std::mutex> hold(lock_);
    if (queue_.size() >= bound_ && !isCancelled()) {
        producerWaiting_ = true;
        changed_.wait(hold, [this] { return queue_.size() < bound_ || isCancelled(); });
        producerWaiting_ = false;
    }
    if (isCancelled()) return false;
    queue_.push_back(std::move(sample));
    if (readerSpares_.empty()) readerSpares_.swap(spares_);
    highWater_ = std::max(highWater_, queue_.size());
    // Wake only a side that waits, and a waiting consumer only once there is
    // a run of samples for it (or the end): a wake-up per sample costs more
    // than the sample.
    if (consumerWaiting_ && queue_.size() >= std::max<size_t>(1, bound_ / 2)) changed_.notify_all();
    return true;
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::newSample() {
    if (readerSpares_.empty()) return std::make_unique<VXSampleBuffer>();
    std::unique_ptr<VXSampleBuffer> sample = std::move(readerSpares_.back());
    readerSpares_.pop_back();
    // A sample as new, but for the capacity of its bytes.
    VXSampleBytes bytes = std::move(sample->sampleData);
    bytes.clear();
    *sample = VXSampleBuffer{};
    sample->sampleData = std::move(bytes);
    return sample;
}

void VXThreadedImporter::recycleSample(std::unique_ptr<VXSampleBuffer> sample) {
    if (!sample) return;
    // The buffer its bytes stood in goes back now, not when the reader takes the sample again.
    sample->sampleSliceOwner.reset();
    if (returned_.size() < bound_) returned_.push_back(std::move(sample));
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::copyNextSample() {
    // Samples taken over at the last take are handed out without the lock.
    if (!taken_.empty()) {
        std::unique_ptr<VXSampleBuffer> sample = std::move(taken_.front());
        taken_.pop_front();
        return sample;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (delivered_) return nullptr;
    // What was handed back since the last take goes to the reader; the rest
    // (more than the queue holds) is freed here.
    if (!returned_.empty()) {
        const size_t room = bound_ > spares_.size() ? bound_ - spares_.size() : 0;
        for (size_t k = 0; k < returned_.size() && k < room; ++k) spares_.push_back(std::move(returned_[k]));
        returned_.clear();
    }
    if (!started_) {
        started_ = true;
        reader_ = std::thread([this] { runReader(); });
    }
    if (queue_.empty() && !finished_) {
        consumerWaiting_ = true;
        changed_.wait(hold, [this] { return queue_.size() >= std::max<size_t>(1, bound_ / 2) || finished_; });
        consumerWaiting_ = false;
    }
    if (queue_.empty()) {
        delivered_ = true;
        hold.unlock();
        if (reader_.joinable()) reader_.join();
        return nullptr;
    }
    // A run of samples (up to half the bound) is taken over at once: one lock
    // (and at most one wake-up of the reader) for the run instead of one for
    // each sample, which kept the two threads waking each other.
    const size_t run = std::min(queue_.size(), std::max<size_t>(1, bound_ / 2));
    std::move(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(run), std::back_inserter(taken_));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(run));
    std::unique_ptr<VXSampleBuffer> sample = std::move(taken_.front());
    taken_.pop_front();
    if (producerWaiting_) changed_.notify_all();
    return sample;
}

size_t VXThreadedImporter::queueHighWater() const {
    std::lock_guard<std::mutex> hold(lock_);
    return highWater_;
}

}  // namespace kelvane::muxer
