// The reader thread and its bounded queue: order, the bound in samples and in
// bytes (also of the buffers kept for reuse, and frames of megabytes read
// into them; a sample's room given back only once what it holds is freed), the end answer, cancel, and destruction
// while the reader waits on a full queue (of a test importer and of each threaded importer of the tool).
#include "VXThreadedImporter.h"

#include "VXTrack.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace kelvane::muxer {
namespace {

// Delivers `count` samples numbered from 0 in their duration field, noting
// each in a member of its own: a reader that outlived this part of the
// importer would write into freed memory. It has no destructor of its own.
class CountingImporter : public VXThreadedImporter {
public:
    CountingImporter(uint64_t count, size_t bound)
        : VXThreadedImporter("/tmp/x.bin", nullptr, "Test Demuxer", bound), count_(count) {}
    std::atomic<uint64_t> produced{0};

protected:
    void fillMovieSampleBuffer() override {
        for (uint64_t i = 0; i < count_; ++i) {
            auto sample = std::make_unique<VXSampleBuffer>();
            sample->sampleDuration = i;
            sample->sampleTrackId = 1;
            if (!enqueue(std::move(sample))) return;
            sent_.push_back(i);
            produced.store(i + 1);
            setProgress(100.0 * double(i + 1) / double(count_));
        }
    }

private:
    const uint64_t count_;
    std::vector<uint64_t> sent_;
};

using Counting = VXReading<CountingImporter>;

// The threads of this process.
size_t threadCount() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

TEST(VXThreadedImporter, DeliversInOrderWithinTheBoundThenNoneForGood) {
    for (const auto& [count, bound] :
         {std::pair<uint64_t, size_t>{0, 200}, {1, 200}, {1000, 200}, {1000, 300}, {50, 1}}) {
        Counting importer(count, bound);
        uint64_t expected = 0;
        while (auto sample = importer.copyNextSample()) {
            ASSERT_EQ(sample->sampleDuration, expected);
            ++expected;
        }
        EXPECT_EQ(expected, count);
        EXPECT_LE(importer.queueHighWater(), bound);
        EXPECT_EQ(importer.copyNextSample(), nullptr);  // the end is answered again, nothing restarts
        EXPECT_EQ(importer.produced.load(), count);
        if (count) {
            EXPECT_EQ(importer.progress(), 100.0);
        }
    }
}

// Fills each sample from `newSample` with `size` bytes of its number, noting
// how many came in a buffer that was handed back (not made for it), whether
// any came with something of its last sample left, and how many were queued.
class RecyclingImporter : public VXThreadedImporter {
public:
    // `waitFirst`: each sample is made only once the queue would take it at
    // once (waitForRoom), as a reader of large frames does.
    RecyclingImporter(uint64_t count, size_t bound, size_t size, bool waitFirst = false)
        : VXThreadedImporter("/tmp/x.bin", nullptr, "Test Demuxer", bound), count_(count), size_(size),
          waitFirst_(waitFirst) {}
    std::atomic<uint64_t> reused{0};
    std::atomic<bool> stale{false};
    std::atomic<uint64_t> produced{0};
    std::atomic<uint64_t> made{0};  // samples whose bytes were taken, before they were queued

protected:
    void fillMovieSampleBuffer() override {
        for (uint64_t i = 0; i < count_; ++i) {
            if (waitFirst_ && !waitForRoom(size_)) return;
            made.store(i + 1);
            const size_t buffers = buffersMade();
            auto sample = newSample(size_);
            if (buffersMade() == buffers) reused.fetch_add(1);
            if (!sample->sampleData.empty() || sample->sampleIsSync || sample->sampleOffset != 0 ||
                sample->sampleSourceTrack != nullptr)
                stale.store(true);
            sample->sampleData.assign(size_, static_cast<uint8_t>(i));
            sample->sampleDuration = i;
            if (!enqueue(std::move(sample))) return;
            produced.store(i + 1);
        }
    }

private:
    const uint64_t count_;
    const size_t size_;
    const bool waitFirst_;
};

// Samples handed back carry later ones, as new but for their buffers' room,
// and none is handed out twice at once (each keeps its bytes until it comes
// back).
TEST(VXThreadedImporter, HandedBackSamplesCarryLaterOnes) {
    constexpr uint64_t count = 5000;
    constexpr size_t bound = 20;
    VXReading<RecyclingImporter> importer(count, bound, 100000);
    VXTrack track;
    std::vector<std::unique_ptr<VXSampleBuffer>> held;
    uint64_t expected = 0;
    while (auto sample = importer.copyNextSample()) {
        ASSERT_EQ(sample->sampleDuration, expected);
        ASSERT_EQ(sample->sampleData.size(), 100000u);
        ASSERT_EQ(sample->sampleData.front(), static_cast<uint8_t>(expected));
        ASSERT_EQ(sample->sampleData.back(), static_cast<uint8_t>(expected));
        ++expected;
        sample->sampleIsSync = true;
        sample->sampleOffset = 7;
        sample->sampleSourceTrack = &track;
        // A few are held a while before they go back.
        held.push_back(std::move(sample));
        if (held.size() == 3 || expected == count) {
            for (auto& h : held) {
                EXPECT_EQ(h->sampleData.back(), static_cast<uint8_t>(h->sampleDuration));
                importer.recycleSample(std::move(h));
            }
            held.clear();
        }
    }
    EXPECT_EQ(expected, count);
    EXPECT_FALSE(importer.stale.load());
    // How many depends on how the threads take turns; that some are is sure:
    // the reader gets what came back at its first hand-over after that.
    EXPECT_GT(importer.reused.load(), 0u);
}

// Large samples and a consumer slower than the reader: the queue holds at most
// 4 MiB (one sample when a sample is larger) and the consumer's run half of
// that, whatever number of samples the queue would take, so that no more
// than those wait between the reader and the consumer at any time; and
// whatever is in flight, the samples the consumer holds with them, holds at
// most 32 MiB, so that a reader that waits for room makes a sample of 20 MiB
// only once the one the consumer holds went.
// Checked as the samples go, and once the reader waits on the queue after
// the first (the race of a reader that takes a sample's bytes before it
// waits shows only there).
TEST(VXThreadedImporter, QueuedSamplesHoldAtMostFourMiBWhateverTheirSize) {
    constexpr size_t MiB = size_t{1} << 20;
    struct Case {
        size_t size;
        uint64_t count;
        uint64_t mostWaiting;  // queued and in the consumer's run
        bool waitFirst;
        uint64_t mostMade;  // besides the one delivered: queued, in the run, and taken by the reader
    };
    const Case cases[] = {
        {MiB, 50, 4 + 2, false, 4 + 2 + 1},
        {100000, 400, 41 + 20, false, 41 + 20 + 1},
        {6 * MiB, 4, 1 + 1, false, 1 + 1 + 1},  // larger than the queue's bytes: one at a time
        // A reader that waits for room first takes a large sample's bytes
        // only once the queue is empty: besides the one the consumer holds,
        // one sample at most, in the queue or in the reader's hands.
        {6 * MiB, 40, 1, true, 1},
        {10 * MiB, 6, 1, true, 1},  // two in flight fit 32 MiB
        {20 * MiB, 4, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes a sample" + (c.waitFirst ? ", room waited for" : ""));
        VXReading<RecyclingImporter> importer(c.count, 200, c.size, c.waitFirst);
        uint64_t delivered = 0;
        while (auto sample = importer.copyNextSample()) {
            ASSERT_EQ(sample->sampleDuration, delivered);
            ++delivered;
            // (A sample counts as produced once enqueue returned, which may
            // come after it was delivered.)
            ASSERT_LE(static_cast<int64_t>(importer.produced.load() - delivered), static_cast<int64_t>(c.mostWaiting));
            ASSERT_LE(static_cast<int64_t>(importer.made.load() - delivered), static_cast<int64_t>(c.mostMade));
            if (delivered == 1) {
                // Once the reader waits for room, with no sample taken since:
                // what it made then is all it makes until one is.
                ASSERT_TRUE(importer.waitUntilTheReaderWaits(std::chrono::minutes(5)));
                EXPECT_LE(importer.made.load() - delivered, c.mostMade);
                EXPECT_LE(importer.produced.load() - delivered, c.mostWaiting);
            }
            importer.recycleSample(std::move(sample));
        }
        EXPECT_EQ(delivered, c.count);
    }
}

// A consumer that keeps the samples it takes (the muxer's read-ahead) is
// told when the next one waits for them, instead of waiting for ever: of
// samples of 10 MiB it gets three (30 MiB in flight; a fourth would pass 32),
// then none and "held back", and the rest once it has handed those back.
TEST(VXThreadedImporter, AConsumerThatKeepsWhatItTakesIsToldWhenTheNextWaitsForIt) {
    constexpr size_t MiB = size_t{1} << 20;
    VXReading<RecyclingImporter> importer(6, 200, 10 * MiB, true);
    std::vector<std::unique_ptr<VXSampleBuffer>> kept;
    bool heldBack = false;
    while (auto sample = importer.copyNextSampleUnlessHeldBack(&heldBack)) kept.push_back(std::move(sample));
    EXPECT_TRUE(heldBack);
    EXPECT_EQ(kept.size(), 3u);
    for (auto& sample : kept) importer.recycleSample(std::move(sample));
    size_t rest = 0;
    while (auto sample = importer.copyNextSample()) {
        EXPECT_EQ(sample->sampleDuration, 3 + rest);
        ++rest;
        importer.recycleSample(std::move(sample));
    }
    EXPECT_EQ(rest, 3u);
}

// Reads samples of the given sizes as a reader of large frames does: room
// first (waitForRoom), then a buffer with room for the frame (newSample),
// filled whole with the sample's number; notes how many buffers of a
// megabyte or more it had made for it.
class SizedImporter : public VXThreadedImporter {
public:
    explicit SizedImporter(std::vector<size_t> sizes)
        : VXThreadedImporter("/tmp/x.bin", nullptr, "Test Demuxer"), sizes_(std::move(sizes)) {}
    std::atomic<size_t> largeBuffersMade{0};

protected:
    void fillMovieSampleBuffer() override {
        for (size_t i = 0; i < sizes_.size(); ++i) {
            const size_t size = sizes_[i];
            if (!waitForRoom(size)) return;
            const size_t buffers = buffersMade();
            auto sample = newSample(size);
            if (buffersMade() != buffers && size >= (size_t{1} << 20)) largeBuffersMade.fetch_add(1);
            sample->sampleData.resize(size);
            std::memset(sample->sampleData.data(), static_cast<int>(i), size);
            sample->sampleDuration = i;
            if (!enqueue(std::move(sample))) return;
        }
    }

private:
    const std::vector<size_t> sizes_;
};

// Frames of megabytes, each handed back once written (as the muxer does): they
// are read into the buffers handed back instead of a new buffer each (whose
// pages the system would map anew at every frame), and what the samples in
// flight and the buffers kept hold stays within 32 MiB: no more buffers are
// made than that room holds (one frame of 31 MiB after another is read into
// the first one's buffer, once it was written, without waiting for the room
// that buffer holds), frames of sizes that vary within twice the smallest
// are read into the buffers of the larger ones, a frame of 2 KB never gets a
// buffer of 31 MiB, and buffers too small for larger frames that follow are
// freed to make room. Checked at every sample taken, and once the reader
// waits for room.
TEST(VXThreadedImporter, FramesOfMegabytesAreReadIntoTheBuffersHandedBack) {
    constexpr size_t MiB = size_t{1} << 20, KB = 1000;
    const auto repeat = [](std::vector<size_t> sizes, size_t times) {
        std::vector<size_t> all;
        for (size_t k = 0; k < times; ++k) all.insert(all.end(), sizes.begin(), sizes.end());
        return all;
    };
    const auto then = [](std::vector<size_t> first, const std::vector<size_t>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // `count` frames of sizes drawn from [least, least + spread), the same on every run.
    const auto drawn = [](size_t count, size_t least, size_t spread) {
        std::mt19937 draw(7);
        std::vector<size_t> sizes;
        for (size_t k = 0; k < count; ++k) sizes.push_back(least + draw() % spread);
        return sizes;
    };
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
        size_t mostLargeBuffers;
    };
    const Case cases[] = {
        // Each with a thirty-second more room: six in 32 MiB.
        {"frames of 5 MiB", repeat({5 * MiB}, 40), 6},
        {"frames of 20 MiB", repeat({20 * MiB}, 8), 1},
        {"frames of 31 MiB", repeat({31 * MiB}, 6), 1},
        {"frames of 31 MiB among frames of 2 KB", repeat({31 * MiB, 2 * KB, 2 * KB, 2 * KB}, 6), 1},
        {"frames of 10 MiB, then of 20 MiB", then(repeat({10 * MiB}, 8), repeat({20 * MiB}, 6)), 3 + 1},
        // A new buffer only for a frame larger than every one kept (or when
        // all are in flight): a few, the largest soon, instead of one for
        // nearly every frame. At most one frame in six or five.
        {"frames of 2 to 4 MiB in any order", drawn(150, 2 * MiB, 2 * MiB), 25},
        {"frames of 5 to 10 MiB in any order", drawn(90, 5 * MiB, 5 * MiB), 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXReading<SizedImporter> importer(c.sizes);
        size_t delivered = 0;
        while (auto sample = importer.copyNextSample()) {
            ASSERT_EQ(sample->sampleDuration, delivered);
            const size_t size = c.sizes[delivered];
            ASSERT_EQ(sample->sampleData.size(), size);
            EXPECT_EQ(sample->sampleData.front(), static_cast<uint8_t>(delivered));
            EXPECT_EQ(sample->sampleData.back(), static_cast<uint8_t>(delivered));
            // A buffer of a megabyte or more with no more room than a frame of
            // twice the size gets (a thirty-second more), a smaller one no
            // more than an eighth and 64 KiB past the frame.
            const size_t twice = 2 * (size + size / 32);
            EXPECT_LE(sample->sampleData.capacity(), std::max(size + size / 8 + 64 * 1024, twice >= MiB ? twice : 0));
            EXPECT_LE(importer.bytesInFlight(), VXLargestSample);
            ++delivered;
            if (delivered == 1) {
                ASSERT_TRUE(importer.waitUntilTheReaderWaits(std::chrono::minutes(5)));
                EXPECT_LE(importer.bytesInFlight(), VXLargestSample);
            }
            importer.recycleSample(std::move(sample));
        }
        EXPECT_EQ(delivered, c.sizes.size());
        EXPECT_LE(importer.largeBuffersMade.load(), c.mostLargeBuffers);
    }
}

// Frames of megabytes that each outgrow every buffer handed back before them
// (2 MiB growing to 4 MiB, as a film's frames may grow for a while): none of
// those buffers suits a later frame, and the ones kept for reuse keep no more
// room than the queue holds (one buffer at most here), instead of filling the
// room in flight, which the frames of another importer beside this one need.
// Whatever the threads do, what is in flight is then at most the queue's
// frame, the one the consumer holds, the buffer kept and one the reader took.
// Checked at every sample taken and once the reader waits for room.
TEST(VXThreadedImporter, BuffersKeptForReuseHoldNoMoreThanTheQueue) {
    constexpr size_t MiB = size_t{1} << 20;
    std::vector<size_t> sizes;
    for (double size = 2.0 * MiB; size < 4.0 * MiB; size *= 1.04) sizes.push_back(size_t(size));
    const size_t largest = sizes.back();
    const uint64_t most = 4 * (largest + largest / 32);
    VXReading<SizedImporter> importer(sizes);
    size_t delivered = 0;
    while (auto sample = importer.copyNextSample()) {
        ASSERT_EQ(sample->sampleData.size(), sizes[delivered]);
        EXPECT_LE(importer.bytesInFlight(), most) << "frame " << delivered;
        ++delivered;
        if (delivered == sizes.size() / 2) {
            ASSERT_TRUE(importer.waitUntilTheReaderWaits(std::chrono::minutes(5)));
            EXPECT_LE(importer.bytesInFlight(), most);
        }
        importer.recycleSample(std::move(sample));
    }
    EXPECT_EQ(delivered, sizes.size());
}

// A sample that goes gives its room back only once its bytes and its slice's
// buffer are freed: a reader woken by that room (for a frame of 31 MiB after
// a frame of 31 MiB that a converter dropped) never holds both at once.
TEST(VXThreadedImporter, ASampleGivesItsRoomBackOnceWhatItHoldsIsFreed) {
    struct Account final : VXSampleHold::Account {
        std::shared_ptr<bool> sliceGone = std::make_shared<bool>(false);
        bool goneAtRelease = false;
        void release(uint64_t) override { goneAtRelease = *sliceGone; }
    };
    const auto account = std::make_shared<Account>();
    auto sample = std::make_unique<VXSampleBuffer>();
    sample->sampleData.resize(1000);
    sample->sampleSliceOwner =
        std::shared_ptr<const void>(nullptr, [gone = account->sliceGone](const void*) { *gone = true; });
    sample->hold = VXSampleHold(account, 1000);
    sample.reset();
    EXPECT_TRUE(*account->sliceGone);
    EXPECT_TRUE(account->goneAtRelease);
}

// A consumer that held many samples hands them back at once: the buffers
// under a megabyte kept for reuse keep no more room than the queue holds (41
// of 100,000 bytes); the others are freed, and later samples come in new ones.
TEST(VXThreadedImporter, SmallBuffersKeptForReuseHoldAtMostFourMiB) {
    constexpr uint64_t count = 300;
    VXReading<RecyclingImporter> importer(count, 200, 100000);
    std::vector<std::unique_ptr<VXSampleBuffer>> held;
    uint64_t delivered = 0;
    while (auto sample = importer.copyNextSample()) {
        ASSERT_EQ(sample->sampleDuration, delivered);
        ASSERT_EQ(sample->sampleData.size(), 100000u);
        ++delivered;
        held.push_back(std::move(sample));
        if (delivered == 100) {
            for (auto& h : held) importer.recycleSample(std::move(h));
            held.clear();
        }
    }
    EXPECT_EQ(delivered, count);
    EXPECT_GT(importer.reused.load(), 0u);
    EXPECT_LE(importer.reused.load(), 41u);
    EXPECT_FALSE(importer.stale.load());
}

TEST(VXThreadedImporter, CancelEndsTheStreamWithoutWaitingForIt) {
    Counting importer(100000, 10);
    ASSERT_NE(importer.copyNextSample(), nullptr);
    importer.cancel();
    // What was queued may still come out (the rest of the run the first take
    // took over, up to half the bound, and a full queue behind it); then the
    // end, never a wait for ever.
    uint64_t rest = 0;
    while (importer.copyNextSample()) ++rest;
    EXPECT_LE(rest, 10u / 2 - 1 + 10u);
    EXPECT_LT(importer.produced.load(), 100000u);
}

TEST(VXThreadedImporter, DestroyedWhileTheReaderWaitsOnAFullQueue) {
    const size_t before = threadCount();
    auto importer = std::make_unique<Counting>(100000, 5);
    ASSERT_NE(importer->copyNextSample(), nullptr);
    EXPECT_EQ(threadCount(), before + 1);
    importer.reset();  // joins the blocked reader; sanitizers see no leak or race
    EXPECT_EQ(threadCount(), before);
}

// Every threaded importer of the tool, on a source of more samples than its
// queue holds: destroyed after its first sample, with its reader blocked on
// the full queue, it returns and leaves no thread behind.
TEST(VXThreadedImporter, EachImporterDestroyedMidReadLeavesNoThread) {
    const std::string sine = "ffmpeg -v error -f lavfi -i sine=d=12:r=48000 ";
    const std::string picture = "ffmpeg -v error -f lavfi -i testsrc=s=64x48:d=12:r=25 ";
    const std::string both = "ffmpeg -v error -f lavfi -i testsrc=s=64x48:d=12:r=25 -f lavfi -i sine=d=12:r=48000 ";
    const std::string sources[] = {
        test::fixture("midread.mkv", both + "-c:v libx264 -c:a aac -y {out}"),
        test::fixture("midread.mp4", both + "-c:v libx264 -c:a aac -y {out}"),
        test::fixture("midread.mov", both + "-c:v libx264 -c:a aac -f mov -y {out}"),
        test::fixture("midread.aac", sine + "-c:a aac -f adts -y {out}"),
        test::fixture("midread.ac3", sine + "-c:a ac3 -y {out}"),
        test::fixture("midread.h264", picture + "-c:v libx264 -f h264 -y {out}"),
    };
    for (const std::string& path : sources) {
        SCOPED_TRACE(path);
        const size_t before = threadCount();
        std::optional<VXError> error;
        auto importer = VXFileImporter::create(path, &error, nullptr);
        ASSERT_NE(importer, nullptr) << (error ? error->description : "");
        ASSERT_FALSE(importer->tracksArray().empty());
        for (const auto& track : importer->tracksArray())
            if (track->kind() != VXTrackKind::chapter) importer->setActiveTrack(*track);
        ASSERT_NE(importer->copyNextSample(), nullptr);
        importer.reset();
        EXPECT_EQ(threadCount(), before);
    }
}

}  // namespace
}  // namespace kelvane::muxer
