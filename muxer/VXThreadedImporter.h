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
// its bytes, VXSampleBuffer::hold, and gives them back only once they are
// freed): everything in flight, queued or taken, holds at most
// VXLargestSample bytes, so that frames of many megabytes are
// read while those before them are written only as far as that room goes
// (two of 16 MiB, one of 31 MiB), and a reader asks for room (`waitForRoom`)
// before it takes the buffer of such a frame (`newSample`) and reads it. One
// sample larger than the room goes alone, once nothing else is in flight. So
// a consumer hands back (or passes on to a converter, which drops them as it
// goes) the samples it takes before it waits for more: one that keeps them a
// while (the muxer's read-ahead) takes with `copyNextSampleUnlessHeldBack`,
// which tells it when the next would wait for them instead of waiting for
// ever.
//
// Sample buffers go round: the muxer hands each sample it has written back
// (`recycleSample`) and the reader fills its buffer again (`newSample`), so
// that the bytes are allocated and freed on one thread, and a frame of
// megabytes is read into memory that is there already, not into a new
// buffer whose every page the system maps anew as the read fills it (which
// cost several times the read). The buffers change sides under the queue's
// own lock, while it is held anyway. A buffer handed back keeps its room
// counted in flight (its hold shrinks to that room) until the reader takes it
// for a frame or frees it: the samples in flight, the buffers kept for reuse
// and a frame whose room the reader waited for hold at most VXLargestSample
// between them. A buffer of a megabyte or more is kept whatever its size;
// smaller ones only while they keep at most `byteBound` bytes of room
// between them (a source of small frames needs few, and the allocator makes
// them cheaply); at most `bound` wait to be used again on each side. For a
// sample of `bytes` the reader takes the smallest buffer kept with room
// enough, but none with far more: a buffer of a megabyte or more suits frames
// down to half its room (it would be made for a frame of twice their size), a
// smaller one frames within an eighth and 64 KiB of it (no buffer of 31 MiB
// for an audio frame of 2 KB). So frames whose sizes vary (2 to 4 MiB, in any
// order) are read into the buffers of the larger ones, instead of each into a
// new buffer (twice the time frames of one size take), and frames of one size
// always find the buffer of one written. When none suits a frame of a megabyte
// or more, the buffers of a megabyte or more kept that do not suit it either
// are freed as it gets a new one: frames whose sizes change for good (2 MiB
// growing to 4, or 16 falling to 2) would otherwise keep buffers that none of
// them fits until they filled the room in flight, memory a second importer's
// frames beside these need. The buffer it takes counts no longer while it is
// in its hands, and the room of the buffers kept never makes it wait, so a
// frame of 31 MiB after one of 31 MiB is read into the first one's buffer once
// that was written. Room the buffers kept hold is freed first (they are the
// cheapest room, the smallest first) when a new buffer or a sample queued
// would pass the room in flight. A new buffer has a thirty-second more room
// than its frame (as far as the room in flight goes, and as long as as many
// frames of its size fit in flight), so that the later frames of about its
// size fit it too.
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
#include <cstdint>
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
    // How many buffers `newSample` has made, for samples of bytes that no
    // buffer kept for reuse had room for; may be read while the reader runs.
    size_t buffersMade() const { return buffersMade_.load(std::memory_order_relaxed); }
    // The bytes counted in flight: those of the samples queued, taken and
    // not yet given back, and the room of the buffers kept for reuse (a
    // buffer the reader took counts until it next waits or queues).
    uint64_t bytesInFlight() const;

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
    // larger than the room in flight: until nothing else is in flight), the
    // room of the buffers kept for reuse counting as free; false when the
    // importer was cancelled. A reader that asks before it takes the buffer
    // of a large sample (newSample) and reads it holds no more than the room
    // in flight (VXLargestSample) with that sample.
    bool waitForRoom(uint64_t bytes);
    // Runs on the reader thread: an empty sample for `enqueue` whose buffer
    // has room for `bytes` (none asked: a sample for a slice, or one whose
    // size is not known yet): the smallest buffer kept for reuse that suits
    // it (room enough, not far more: see suits) within `most`; else a new
    // one (roomFor, within `most`), made once the buffers kept that would
    // pass the room in flight with it are freed.
    std::unique_ptr<VXSampleBuffer> newSample(uint64_t bytes = 0, uint64_t most = UINT64_MAX);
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
        // Of the samples queued or taken, not yet given back, and the room of
        // the buffers kept for reuse.
        uint64_t bytes = 0;
        uint64_t spare = 0;           // of `bytes`: the room of the buffers the reader may take or free
        bool readerWaits = false;     // the reader waits for room
        uint64_t readerWaitsFor = 0;  // the bytes the waiting reader is to queue
        // Whether `more` bytes would pass the room in flight beside the
        // samples in it (the buffers the reader may take or free are room).
        bool full(uint64_t more) const;
        void release(uint64_t n) override;
    };
    using Spares = std::vector<std::unique_ptr<VXSampleBuffer>>;
    // Waits, holding `hold` on lock_, until a sample of `bytes` fits the queue
    // or the importer is cancelled.
    void waitUntilItFits(std::unique_lock<std::mutex>& hold, uint64_t bytes);
    // The room a new buffer for `bytes` gets: a thirty-second more, as far
    // as as many samples of `bytes` fit VXLargestSample with it (one of more
    // than that gets its bytes).
    static uint64_t roomFor(uint64_t bytes);
    // Takes out of `from` the buffer kept that suits a sample of `bytes`
    // (newSample), as a new sample; none when no buffer does. Its room
    // counts out of flight at the reader's next hold of lock_ (settleTaken).
    std::unique_ptr<VXSampleBuffer> takeSpare(Spares& from, uint64_t bytes, uint64_t most);
    // Counts out of flight the room of the buffers the reader took since it
    // last held lock_ (under lock_).
    void settleTaken();
    // Frees buffers kept for reuse, the smallest first, while the bytes in
    // flight and `more` pass the room in flight (under lock_, on the reader's
    // thread): they go into `freed`, to be destroyed once lock_ is let go.
    void freeSpares(uint64_t more, Spares& freed);
    // Takes the buffer at `at` out of those kept for reuse in `from`, for
    // the reader to fill (takeSpare) or to free (freeKept).
    std::unique_ptr<VXSampleBuffer> takeKept(Spares& from, size_t at);
    // Takes it out into `freed`, its room counted out of flight at once
    // (under lock_).
    void freeKept(Spares& from, size_t at, Spares& freed);
    // A buffer of `room` kept for reuse is no longer: taken or freed.
    void forgetKept(uint64_t room);
    // Whether a buffer kept with `room` suits a sample of `bytes`: room
    // enough, and not far more: one of a megabyte or more, no more than
    // roomFor gives a frame of twice these bytes (a thirty-second more); a
    // smaller one, an eighth and 64 KiB past them.
    static bool suits(uint64_t room, uint64_t bytes);
    // Frees the buffers of a megabyte or more kept for reuse that do not
    // suit a frame of `bytes`, which no buffer kept suits (under lock_, on
    // the reader's thread): they go into `freed`, as in freeSpares.
    void freeOutgrown(uint64_t bytes, Spares& freed);

    // Buffers of a megabyte or more: the allocator maps each anew from the
    // system, and unmaps it when it is freed (main.cpp), so they are kept
    // whatever their number, within the room in flight.
    static constexpr uint64_t largeBuffer = uint64_t{1} << 20;

    const std::string threadName_;
    const size_t bound_;
    const uint64_t byteBound_;
    uint64_t queuedBytes_ = 0;                  // of the samples in queue_ (under lock_)
    std::atomic<uint64_t> smallSpareBytes_{0};  // the room the buffers under largeBuffer kept for reuse keep
    uint64_t takenRoom_ = 0;                    // the reader's: see settleTaken
    std::atomic<size_t> buffersMade_{0};
    const std::shared_ptr<Flight> flight_ = std::make_shared<Flight>();
    std::mutex& lock_ = flight_->lock;
    std::condition_variable& changed_ = flight_->changed;
    std::deque<std::unique_ptr<VXSampleBuffer>> queue_;
    std::deque<std::unique_ptr<VXSampleBuffer>> taken_;  // the consumer's own, taken from the queue
    Spares spares_;        // handed over to the reader (under lock_), their room in Flight::spare
    Spares readerSpares_;  // the reader's own, their room in Flight::spare
    Spares returned_;      // the consumer's own, handed over at its next take, their room held by their holds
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
