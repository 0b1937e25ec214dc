// The reader thread and bounded sample queue of the importers that read on a
// thread of their own; see VXThreadedImporter.h.
#include "VXThreadedImporter.h"

#include <pthread.h>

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
    highWater_ = std::max(highWater_, queue_.size());
    // Wake only a side that waits: a wake-up per sample costs more than the sample.
    if (consumerWaiting_) changed_.notify_all();
    return true;
}

std::unique_ptr<VXSampleBuffer> VXThreadedImporter::copyNextSample() {
    std::unique_lock<std::mutex> hold(lock_);
    if (delivered_) return nullptr;
    if (!started_) {
        started_ = true;
        reader_ = std::thread([this] { runReader(); });
    }
    if (queue_.empty() && !finished_) {
        consumerWaiting_ = true;
        changed_.wait(hold, [this] { return !queue_.empty() || finished_; });
        consumerWaiting_ = false;
    }
    if (queue_.empty()) {
        delivered_ = true;
        hold.unlock();
        if (reader_.joinable()) reader_.join();
        return nullptr;
    }
    std::unique_ptr<VXSampleBuffer> sample = std::move(queue_.front());
    queue_.pop_front();
    // A full queue's reader resumes once half of it has been taken, not after each sample.
    if (producerWaiting_ && queue_.size() <= bound_ / 2) changed_.notify_all();
    return sample;
}

size_t VXThreadedImporter::queueHighWater() const {
    std::lock_guard<std::mutex> hold(lock_);
    return highWater_;
}

}  // namespace kelvane::muxer
