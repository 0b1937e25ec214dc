// The reader thread and its bounded queue: order, the bound, the end answer,
// cancel and destruction while the reader waits on a full queue.
#include "VXThreadedImporter.h"

#include <gtest/gtest.h>

namespace kelvane::muxer {
namespace {

// Delivers `count` samples numbered from 0 in their duration field.
class CountingImporter : public VXThreadedImporter {
public:
    CountingImporter(uint64_t count, size_t bound) : VXThreadedImporter("/tmp/x.bin", nullptr, "Test Demuxer", bound), count_(count) {}
    ~CountingImporter() override { stopReader(); }
    std::atomic<uint64_t> produced{0};

protected:
    void fillMovieSampleBuffer() override {
        for (uint64_t i = 0; i < count_; ++i) {
            auto sample = std::make_unique<VXSampleBuffer>();
            sample->sampleDuration = i;
            sample->sampleTrackId = 1;
            if (!enqueue(std::move(sample))) return;
            produced.store(i + 1);
            setProgress(100.0 * double(i + 1) / double(count_));
        }
    }

private:
    const uint64_t count_;
};

TEST(VXThreadedImporter, DeliversInOrderWithinTheBoundThenNoneForGood) {
    for (const auto& [count, bound] : {std::pair<uint64_t, size_t>{0, 200}, {1, 200}, {1000, 200}, {1000, 300}, {50, 1}}) {
        CountingImporter importer(count, bound);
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

TEST(VXThreadedImporter, CancelEndsTheStreamWithoutWaitingForIt) {
    CountingImporter importer(100000, 10);
    ASSERT_NE(importer.copyNextSample(), nullptr);
    importer.cancel();
    // What was queued may still come out; then the end, never a wait for ever.
    uint64_t rest = 0;
    while (importer.copyNextSample()) ++rest;
    EXPECT_LE(rest, 10u);
    EXPECT_LT(importer.produced.load(), 100000u);
}

TEST(VXThreadedImporter, DestroyedWhileTheReaderWaitsOnAFullQueue) {
    auto importer = std::make_unique<CountingImporter>(100000, 5);
    ASSERT_NE(importer->copyNextSample(), nullptr);
    importer.reset();  // joins the blocked reader; sanitizers see no leak or race
}

}  // namespace
}  // namespace kelvane::muxer
