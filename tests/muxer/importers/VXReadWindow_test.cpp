// The read window over a file of known bytes, with a window of 16 bytes: the
// ranges it serves, refills across its edge, before it and from where the
// reader still wants bytes, ranges larger than the window, and a file that
// ends (or is cut) before a range; slices of the window, whose buffers stay
// while their owners hold them and are filled again once they are dropped,
// up to the most buffers the window takes (a slow consumer that holds every
// slice pins no more than that); panes for places read at once, and fills
// that shrink when they serve little.
#include "importers/VXReadWindow.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

namespace kelvane::muxer {
namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(VXReadWindow, ServesRangesFromOneFillAndRefillsWhereItMust) {
    const std::vector<uint8_t> bytes = pattern(100);
    const std::string path = test::scratchPath("window.bin");
    test::writeFile(path, bytes);
    VXReadWindow window(16);
    ASSERT_TRUE(window.open(path));

    // In order: each read's bytes, and the fills made so far.
    struct Step {
        const char* what;
        uint64_t at;
        size_t size;
        uint64_t from;
        uint64_t fills;
        uint64_t bytesRead;
    };
    const Step steps[] = {
        {"the first range fills the window", 10, 4, 10, 1, 16},  // holds 10..25
        {"a range it holds", 14, 8, 14, 1, 16},
        {"one up to its end", 22, 4, 22, 1, 16},
        {"one across its end refills from the range", 24, 6, 24, 2, 32},                // 24..39
        {"one before it refills from the range", 20, 2, 20, 3, 48},                     // 20..35
        {"a refill from where a trailing reader still wants bytes", 40, 4, 30, 4, 64},  // 30..45
        {"which then serves that reader", 30, 8, 30, 4, 64},
        {"a `from` too far back for the range is passed by", 60, 8, 50, 5, 80},  // 60..75
        {"a `from` after the range is passed by", 80, 4, 90, 6, 96},             // 80..95
        {"a range larger than the window is read alone", 5, 40, 5, 6, 136},
        {"and leaves the window as it was", 82, 10, 82, 6, 136},
        {"the end of the file fills the window short", 96, 4, 96, 7, 140},
        {"an empty range", 100, 0, 100, 7, 140},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<uint8_t> out(step.size + 1, 0xEE);
        ASSERT_TRUE(window.read(step.at, step.size, out.data(), step.from));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1),
                  std::vector<uint8_t>(bytes.begin() + static_cast<long>(step.at),
                                       bytes.begin() + static_cast<long>(step.at + step.size)));
        EXPECT_EQ(out.back(), 0xEE) << "nothing written past the range";
        EXPECT_EQ(window.fills(), step.fills);
        EXPECT_EQ(window.bytesRead(), step.bytesRead);
    }
}

TEST(VXReadWindow, FailsForRangesTheFileDoesNotHold) {
    const std::vector<uint8_t> bytes = pattern(100);
    const std::string path = test::scratchPath("short.bin");
    test::writeFile(path, bytes);
    VXReadWindow window(16);
    std::vector<uint8_t> out(64);
    errno = 0;
    EXPECT_FALSE(window.read(0, 4, out.data())) << "not open";
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(window.open(test::scratchPath("missing.bin")));
    ASSERT_TRUE(window.open(path));

    struct Case {
        const char* what;
        uint64_t at;
        size_t size;
    };
    const Case cases[] = {
        {"a range over the end, through the window", 95, 8},
        {"one over the end, larger than the window", 80, 30},
        {"one past the end", 200, 4},
        {"one past the end, larger than the window", 200, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_FALSE(window.read(c.at, c.size, out.data()));
        EXPECT_EQ(errno, ENODATA);
    }
    errno = 0;
    EXPECT_FALSE(window.read(UINT64_MAX - 2, 4, out.data())) << "an offset past what a file can hold";
    EXPECT_EQ(errno, EINVAL);

    // Cut after the window was filled: what it holds is served, the rest fails.
    ASSERT_TRUE(window.read(40, 4, out.data()));  // holds 40..55
    ASSERT_EQ(::truncate(path.c_str(), 50), 0);
    EXPECT_TRUE(window.read(44, 8, out.data()));
    errno = 0;
    EXPECT_FALSE(window.read(52, 8, out.data()));
    EXPECT_EQ(errno, ENODATA);
    EXPECT_FALSE(window.read(20, 40, out.data()));
    EXPECT_TRUE(window.read(10, 40, out.data()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 40),
              std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 50));
}

TEST(VXReadWindow, SlicesKeepTheirBufferUntilDroppedAndItIsThenFilledAgain) {
    const std::vector<uint8_t> bytes = pattern(100);
    const std::string path = test::scratchPath("slices.bin");
    test::writeFile(path, bytes);
    const auto expect = [&](std::span<const uint8_t> got, uint64_t at) {
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()),
                  std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                       bytes.begin() + static_cast<long>(at + got.size())));
    };
    std::shared_ptr<const void> first, second, third;
    std::span<const uint8_t> a, b, c;
    {
        VXReadWindow window(16);
        ASSERT_TRUE(window.open(path));
        ASSERT_TRUE(window.slice(0, 8, 0, first, a));
        ASSERT_TRUE(window.slice(8, 8, 8, second, b));
        EXPECT_EQ(window.buffers(), 1u) << "both from one fill";
        // A fill while the slices hold the buffer takes another one.
        ASSERT_TRUE(window.slice(40, 8, 40, third, c));
        EXPECT_EQ(window.buffers(), 2u);
        expect(a, 0);
        expect(b, 8);
        expect(c, 40);
        // Once its slices are dropped the first buffer is filled again.
        first.reset();
        second.reset();
        ASSERT_TRUE(window.slice(60, 8, 60, first, a));
        EXPECT_EQ(window.buffers(), 2u);
        expect(a, 60);
        expect(c, 40);
        // A copy of a range the window holds is its bytes too.
        std::vector<uint8_t> copy(4);
        ASSERT_TRUE(window.read(62, 4, copy.data()));
        expect(copy, 62);
        EXPECT_EQ(window.fills(), 3u);

        errno = 0;
        EXPECT_FALSE(window.slice(0, 17, 0, second, b)) << "more than the window holds";
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(window.slice(96, 8, 96, second, b)) << "past the end";
        EXPECT_EQ(errno, ENODATA);
    }
    // The slices outlive the window.
    expect(a, 60);
    expect(c, 40);
}

// Two tracks stored one after the other, read in turns: through two panes
// each is read in order from fills of its own; through one every range
// refills it, but the fills shrink to 64 KiB as they serve little.
TEST(VXReadWindow, PanesKeepPlacesReadInTurnsAndFillsShrinkWhenTheyServeLittle) {
    const std::vector<uint8_t> bytes = pattern(size_t{8} << 20);
    const std::string path = test::scratchPath("apart.bin");
    test::writeFile(path, bytes);
    const size_t capacity = size_t{1} << 20, range = 1000, ranges = 2000;  // 2 MB per track
    const uint64_t second = size_t{4} << 20;
    struct Case {
        size_t panes;
        uint64_t mostFills;
        uint64_t mostBytesRead;
    };
    const Case cases[] = {
        {2, 2 * 2, 2 * 2 * capacity},  // each track's 2 MB in two fills of 1 MiB
        // A fill per range, of 64 KiB once shrunk from 1 MiB.
        {1, 2 * ranges, 2 * ranges * (size_t{64} << 10) + 2 * capacity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.panes) + " panes");
        VXReadWindow window(capacity, c.panes);
        ASSERT_TRUE(window.open(path));
        std::vector<uint8_t> out(range);
        for (uint64_t i = 0; i < ranges; ++i)
            for (const uint64_t at : {i * range, second + i * range}) {
                ASSERT_TRUE(window.read(at, range, out.data()));
                ASSERT_EQ(out, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                                    bytes.begin() + static_cast<long>(at + range)));
            }
        EXPECT_LE(window.fills(), c.mostFills);
        EXPECT_LE(window.bytesRead(), c.mostBytesRead);
    }
}

// Slices that pin every buffer the window may take: the next slice that
// needs a fill is refused, a copy of it is read alone, and once a slice is
// dropped its buffer is filled again.
TEST(VXReadWindow, SlicesPinningEveryBufferMakeTheNextRangeAReadOfItsOwn) {
    const std::vector<uint8_t> bytes = pattern(1000);
    const std::string path = test::scratchPath("pinned.bin");
    test::writeFile(path, bytes);
    VXReadWindow window(16);
    ASSERT_TRUE(window.open(path));
    const size_t most = 1 + VXReadWindow::spareBuffers;
    std::vector<std::shared_ptr<const void>> owners(most + 1);
    std::span<const uint8_t> slice;
    for (size_t i = 0; i < most; ++i) ASSERT_TRUE(window.slice(i * 100, 8, i * 100, owners[i], slice)) << i;
    EXPECT_EQ(window.buffers(), most);
    errno = 0;
    EXPECT_FALSE(window.slice(900, 8, 900, owners[most], slice));
    EXPECT_EQ(errno, EBUSY);
    const uint64_t fills = window.fills(), bytesRead = window.bytesRead();
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(window.read(900, 8, out.data()));
    EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin() + 900, bytes.begin() + 908));
    EXPECT_EQ(window.fills(), fills);
    EXPECT_EQ(window.bytesRead(), bytesRead + 8);
    owners[1].reset();
    ASSERT_TRUE(window.slice(900, 8, 900, owners[most], slice));
    EXPECT_EQ(std::vector<uint8_t>(slice.begin(), slice.end()), out);
    EXPECT_EQ(window.buffers(), most);
}

// A consumer that never hands a slice back (a muxer far slower than the
// reading): the file is read to its end, every range with its own bytes, while
// the window holds no more than its panes' buffers and two more, the rest
// of the ranges read alone once those are pinned.
TEST(VXReadWindow, SlicesASlowConsumerHoldsPinAtMostTwoBuffersBeyondThePanes) {
    const std::vector<uint8_t> bytes = pattern(2000);
    const std::string path = test::scratchPath("held.bin");
    test::writeFile(path, bytes);
    for (const size_t panes : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(panes) + " panes");
        VXReadWindow window(64, panes);
        ASSERT_TRUE(window.open(path));
        std::vector<std::shared_ptr<const void>> held;
        size_t sliced = 0;
        for (uint64_t at = 0; at < bytes.size(); at += 10) {
            std::shared_ptr<const void> owner;
            std::span<const uint8_t> slice;
            std::vector<uint8_t> copy(10);
            if (window.slice(at, 10, at, owner, slice)) {
                ++sliced;
                copy.assign(slice.begin(), slice.end());
                held.push_back(std::move(owner));
            } else {
                ASSERT_EQ(errno, EBUSY);
                ASSERT_TRUE(window.read(at, 10, copy.data(), at));
            }
            ASSERT_EQ(copy, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                                 bytes.begin() + static_cast<long>(at + 10)));
            ASSERT_LE(window.buffers() * window.capacity(), (panes + 2) * window.capacity());
        }
        EXPECT_EQ(window.buffers(), panes + 2) << "a slice pins a buffer of its own";
        EXPECT_LT(sliced, bytes.size() / 10);
        // Once the consumer lets go, the buffers are filled again.
        held.clear();
        std::shared_ptr<const void> owner;
        std::span<const uint8_t> slice;
        EXPECT_TRUE(window.slice(0, 10, 0, owner, slice));
        EXPECT_EQ(window.buffers(), panes + 2);
    }
}

}  // namespace
}  // namespace kelvane::muxer
