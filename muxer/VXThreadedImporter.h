// An importer whose samples come from a reader thread of its own: the thread
// runs `fillMovieSampleBuffer`, which reads the active tracks' samples in the
// source's order and hands each to `enqueue`; the muxer takes them with
// `copyNextSample`. The queue holds at most `bound` samples and at most
// `byteBound` bytes (4 MiB unless told otherwise; a sample larger than that
// still goes, alone), and the consumer takes them in runs of up to half of
// each (which it hands out one by one without the lock), so a mux needs the
// same memory for a source of any length and bit rate, however much slower
// than the reading the writing is; both sides block on condition variables
// instead of polling, and a waiting consumer is woken once a run is queued
// (or the reader ended, or waits on a full queue). A sample's bytes are the
// room its buffer holds (a buffer handed back keeps the room of its largest
// sample) and those of the slice it views, if any: what it keeps from being
// freed.
//
// The samples taken count too, until they go or are handed back (each holds
// its bytes, VXSampleBuffer::hold): everything in flight, queued or taken,
// holds at most VXLargestSample bytes, so that frames of many megabytes are
// read while those before them are written only as far as that room goes
// (two of 16 MiB, one of 31 MiB), and a reader asks for room (`waitForRoom`)
// before it reads such a frame. One sample larger than the room goes alone,
// once nothing else is in flight. So a consumer hands back (or passes on to
// a converter, which drops them as it goes) the samples it takes before it
// waits for more: one that keeps them a while (the muxer's read-ahead) takes
// with `copyNextSampleUnlessHeldBack`, which tells it when the next would
// wait for them instead of waiting for ever.
//
// Sample buffers go round: the muxer hands each sample it has written back
// (`recycleSample`) and the reader fills it again (`newSample`), so that the
// bytes are allocated and freed on one thread, not taken from the reader's
// heap and given back to it from the muxer's one at a time (which makes the
// allocator hand its pages back to the system and fault them in anew). The
// buffers change sides under the queue's own lock, while it is held anyway;
// at most `bound` wait to be used again, keeping at most `byteBound` bytes of
// room between them (a buffer handed back past that loses its room).
//
// The reader is marked finished when `fillMovieSampleBuffer` returns, for any
// reason (end, error, cancel), so the consumer never waits for ever. `enqueue`
// returns false once the importer is cancelled: the reader should stop then.
//
// The reader thread runs the derived importer's code, so it must end before
// any part of the importer goes. Threaded importers are therefore made only as
// a `VXReading<Importer>` (their constructors are protected): that class is the
// most derived one, so its destructor, which stops and joins the reader, runs
// before every other; the importers' own destructors need not think of it.
#pragma once

#include "VXFileImporter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::muxer {

class VXThreadedImporter : public VXFileImporter {
public:
    ~VXThreadedImporter() override;

    std::unique_ptr<VXSampleBuffer> copyNextSample() override;
    std::unique_ptr<VXSampleBuffer> copyNextSampleUnlessHeldBack(bool* heldBack) override;
    void recycleSample(std::unique_ptr<VXSampleBuffer> sample) override;
    double progress() const override { return progress_.load(std::memory_order_relaxed); }
    void cancel() override;

    // The most samples the queue has held at once.
    size_t queueHighWater() const;
    // Waits until the reader waits for room in the queue (true), or it ended,
    // the importer was cancelled or `timeout` passed (false): what the reader
    // holds then stays as it is until the consumer takes a sample.
    bool waitUntilTheReaderWaits(std::chrono::milliseconds timeout);

    static constexpr size_t defaultByteBound = size_t{4} << 20;

protected:
    // `threadName`: at most 15 bytes (the system's limit); empty for none.
    VXThreadedImporter(std::string path, void* delegate, std::string threadName, size_t bound = 200,
                       size_t byteBound = defaultByteBound);

    // Runs on the reader thread: reads the samples and passes each to `enqueue`.
    virtual void fillMovieSampleBuffer() = 0;
    // Adds a sample, waiting while the queue is full; false (the sample dropped)
    // when the importer was cancelled.
    bool enqueue(std::unique_ptr<VXSampleBuffer> sample);
    // Waits until a sample holding `bytes` would be queued at once (for one
    // larger than the room in flight: until nothing else is in flight);
    // false when the importer was cancelled. A reader that asks before it
    // reads a large sample holds no more than what is in flight and that one
    // sample.
    bool waitForRoom(uint64_t bytes);
    // Runs on the reader thread: an empty sample for `enqueue`, in a buffer
    // handed back when there is one.
    std::unique_ptr<VXSampleBuffer> newSample();
    void setProgress(double percent) { progress_.store(percent, std::memory_order_relaxed); }
    // Cancels the reader and waits for its thread to end.
    void stopReader();

private:
    void runReader();
    // copyNextSample; with `heldBack`, none (and it set) instead of waiting
    // for a reader that waits for room with nothing queued.
    std::unique_ptr<VXSampleBuffer> takeNext(bool* heldBack);
    // The bytes a sample keeps from being freed: its buffer's room and its slice.
    static uint64_t heldBytes(const VXSampleBuffer& sample);
    // Whether a run of samples is queued for the consumer (under lock_).
    bool runQueued() const;
    // Whether a sample of `bytes` waits for room (under lock_).
    bool full(uint64_t bytes) const;
    // The bytes in flight and what shares them: the samples' holds give
    // their bytes back to it, under the queue's own lock, and wake a reader
    // that waits for room. Shared with the holds, which may outlive the importer.
    struct Flight final : VXSampleHold::Account {
        std::mutex lock;
        std::condition_variable changed;
        uint64_t bytes = 0;           // of the samples queued or taken, not yet given back
        bool readerWaits = false;     // the reader waits for room
        uint64_t readerWaitsFor = 0;  // the bytes the waiting reader is to queue
        // Whether `more` bytes would pass the room in flight.
        bool full(uint64_t more) const;
        void release(uint64_t n) override;
    };
    // Waits, holding `hold` on lock_, until a sample of `bytes` fits the queue
    // or the importer is cancelled.
    void waitUntilItFits(std::unique_lock<std::mutex>& hold, uint64_t bytes);

    const std::string threadName_;
    const size_t bound_;
    const uint64_t byteBound_;
    uint64_t queuedBytes_ = 0;             // of the samples in queue_ (under lock_)
    std::atomic<uint64_t> spareBytes_{0};  // the room the buffers handed back keep
    const std::shared_ptr<Flight> flight_ = std::make_shared<Flight>();
    std::mutex& lock_ = flight_->lock;
    std::condition_variable& changed_ = flight_->changed;
    std::deque<std::unique_ptr<VXSampleBuffer>> queue_;
    std::deque<std::unique_ptr<VXSampleBuffer>> taken_;  // the consumer's own, taken from the queue
    using Spares = std::vector<std::unique_ptr<VXSampleBuffer>>;
    Spares spares_;        // handed over to the reader (under lock_)
    Spares readerSpares_;  // the reader's own
    Spares returned_;      // the consumer's own, handed over at its next take
    size_t highWater_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool delivered_ = false;  // the end was answered: none from now on
    bool& producerWaiting_ = flight_->readerWaits;
    bool consumerWaiting_ = false;
    bool watcherWaiting_ = false;  // in waitUntilTheReaderWaits
    uint64_t& producerWaitsFor_ = flight_->readerWaitsFor;
    std::thread reader_;
    std::atomic<double> progress_{0};
};

// A threaded importer as it is made: destroying it cancels the reader and
// waits for its thread before the importer's own destructors run.
template <class Importer>
class VXReading final : public Importer {
public:
    template <class... Args>
    explicit VXReading(Args&&... args) : Importer(std::forward<Args>(args)...) {}
    ~VXReading() override { this->stopReader(); }
};

}  // namespace kelvane::muxer
