// The copier of byte ranges from file to file: ranges in any order, joined
// when they lie back to back, across its buffer's size and its write-behind
// step, and its failures; through its buffer and in the kernel, and through
// the buffer where the kernel refuses or stops short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/io/FileCopy.h"
#include "platform/io/RangeCopier.h"
#include "kernelCopyRefused.h"
#include "testsupport.h"

using mp4lib::platform::io::FileCopy;
using mp4lib::platform::io::RangeCopier;
namespace kt = kelvane::test;

namespace {

// Bytes that tell their position: no two nearby ranges look alike.
std::vector<uint8_t> patterned(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

const RangeCopier::Mode kModes[] = {RangeCopier::BUFFERED, RangeCopier::KERNEL_COPY, RangeCopier::REPLACING_SOURCE};

}  // namespace

TEST(RangeCopier, CopiesRangesInTheirOrderAfterTheStart) {
    for (const RangeCopier::Mode mode : kModes) {
        SCOPED_TRACE(mode);
        const std::string dir = kt::scratchDir();
        const std::string src = dir + "/src.bin", dst = dir + "/dst.bin";
        // Larger than the copier's buffer (1 MiB), so runs cross its boundary.
        const std::vector<uint8_t> source = patterned(3 * 1024 * 1024 + 17);
        kt::writeFile(src, source);
        kt::writeFile(dst, std::string(10, 'H'));  // a header the copy must leave alone

        struct Range {
            uint64_t at, size;
        };
        // Back to back (joined), then backwards, then a long run, then empty.
        const std::vector<Range> ranges = {{100, 50},       {150, 25}, {175, 1000},   {40, 60},
                                           {2000, 2500000}, {0, 0},    {3145000, 745}};
        RangeCopier copier;
        ASSERT_FALSE(copier.open(src, dst, 10, mode));
        std::vector<uint8_t> expected(10, 'H');
        for (const Range& r : ranges) {
            ASSERT_FALSE(copier.append(r.at, r.size));
            expected.insert(expected.end(), source.begin() + r.at, source.begin() + r.at + r.size);
        }
        uint64_t end = 0;
        ASSERT_FALSE(copier.finish(end));
        EXPECT_EQ(end, expected.size());
        EXPECT_EQ(copier.failure(), RangeCopier::FAILURE_NONE);
        EXPECT_EQ(kt::readFile(dst), expected);
    }
}

TEST(RangeCopier, FailuresSayWhichStep) {
    const std::string dir = kt::scratchDir();
    const std::string src = dir + "/src.bin", dst = dir + "/dst.bin";
    kt::writeFile(src, patterned(100));
    kt::writeFile(dst, std::string());

    RangeCopier noSource;
    EXPECT_TRUE(noSource.open(dir + "/missing.bin", dst, 0));
    EXPECT_EQ(noSource.failure(), RangeCopier::FAILURE_OPEN_SOURCE);
    EXPECT_EQ(noSource.error(), ENOENT);

    RangeCopier noDestination;
    EXPECT_TRUE(noDestination.open(src, dir + "/missing.bin", 0));
    EXPECT_EQ(noDestination.failure(), RangeCopier::FAILURE_OPEN_DESTINATION);
    EXPECT_EQ(noDestination.error(), ENOENT);

    // A range past the source's end (a file cut short meanwhile) is found when
    // it is copied: at the next range that does not join it, or at the finish.
    RangeCopier shortSource;
    ASSERT_FALSE(shortSource.open(src, dst, 0));
    EXPECT_FALSE(shortSource.append(90, 20));
    EXPECT_TRUE(shortSource.append(0, 5));
    EXPECT_EQ(shortSource.failure(), RangeCopier::FAILURE_SOURCE_TOO_SHORT);

    RangeCopier atFinish;
    ASSERT_FALSE(atFinish.open(src, dst, 0));
    EXPECT_FALSE(atFinish.append(50, 51));
    uint64_t end = 7;
    EXPECT_TRUE(atFinish.finish(end));
    EXPECT_EQ(atFinish.failure(), RangeCopier::FAILURE_SOURCE_TOO_SHORT);
    EXPECT_EQ(end, 7u);

    // The same for a run long enough for the kernel copy.
    RangeCopier inKernel;
    ASSERT_FALSE(inKernel.open(src, dst, 0, RangeCopier::KERNEL_COPY));
    EXPECT_FALSE(inKernel.append(50, 2 * 1024 * 1024));
    EXPECT_TRUE(inKernel.finish(end));
    EXPECT_EQ(inKernel.failure(), RangeCopier::FAILURE_SOURCE_TOO_SHORT);
}

TEST(RangeCopier, WhereTheKernelRefusesTheBufferCopies) {
    // No kernel copy from a device: the buffer reads its zeros.
    const std::string dst = kt::scratchDir() + "/dst.bin";
    kt::writeFile(dst, std::string(4, 'H'));
    RangeCopier copier;
    ASSERT_FALSE(copier.open("/dev/zero", dst, 4, RangeCopier::KERNEL_COPY));
    ASSERT_FALSE(copier.append(0, 3 * 1024 * 1024));
    uint64_t end = 0;
    ASSERT_FALSE(copier.finish(end));
    std::vector<uint8_t> expected(4, 'H');
    expected.resize(4 + 3 * 1024 * 1024, 0);
    EXPECT_EQ(end, expected.size());
    EXPECT_EQ(kt::readFile(dst), expected);
}

TEST(RangeCopier, WhateverTheKernelAnswersEveryByteArrives) {
    // Two runs long enough for the kernel, the first across a write-behind
    // step: the kernel copies them, refuses in each way it does (then it is
    // asked no more), or stops short (the buffer copies the rest of each run).
    using kt::kernelCopy::calls;
    const FileCopy::Kernel stopsShort = [](int in, off_t* inPos, int out, off_t* outPos, size_t size) -> ssize_t {
        return calls++ % 2 == 0 ? ::copy_file_range(in, inPos, out, outPos, size / 3, 0) : 0;
    };
    struct Kernel {
        const char* name;
        FileCopy::Kernel copy;
        int refusal;
        int calls;  // 0: at least one per step of each run
    };
    std::vector<Kernel> kernels = {{"copies", kt::kernelCopy::copies, 0, 0}, {"stops short", stopsShort, 0, 4}};
    for (const int refusal : kt::kernelCopy::refusals)
        kernels.push_back({"refuses", kt::kernelCopy::refuses, refusal, 1});
    const std::string dir = kt::scratchDir();
    const std::string src = dir + "/src.bin", dst = dir + "/dst.bin";
    const std::vector<uint8_t> source = patterned(11 * 1024 * 1024 + 3);
    kt::writeFile(src, source);
    const uint64_t split = 2 * 1024 * 1024 + 1;
    std::vector<uint8_t> expected(5, 'H');
    expected.insert(expected.end(), source.begin() + split, source.end());
    expected.insert(expected.end(), source.begin(), source.begin() + split);
    for (const Kernel& kernel : kernels) {
        SCOPED_TRACE(std::string("the kernel ") + kernel.name + " " + std::to_string(kernel.refusal));
        kt::writeFile(dst, std::string(5, 'H'));
        RangeCopier copier;
        uint64_t end = 0;
        bool failed = false;
        {
            const kt::KernelCopyReplaced replaced(kernel.copy, kernel.refusal);
            failed = copier.open(src, dst, 5, RangeCopier::KERNEL_COPY) ||
                     copier.append(split, source.size() - split) || copier.append(0, split) || copier.finish(end);
        }
        ASSERT_FALSE(failed) << copier.failure() << " " << copier.error();
        if (kernel.calls)
            EXPECT_EQ(calls, kernel.calls);
        else
            EXPECT_GE(calls, 3);
        EXPECT_EQ(end, expected.size());
        EXPECT_EQ(kt::readFile(dst), expected);
    }
}

TEST(RangeCopier, ACopyLongerThanItsWriteBehindStepKeepsEveryByte) {
    // Past the 8 MiB after which the written bytes are handed to the disk,
    // starting at an odd position, in two runs, the source's later part first.
    for (const RangeCopier::Mode mode : kModes) {
        SCOPED_TRACE(mode);
        const std::string dir = kt::scratchDir();
        const std::string src = dir + "/src.bin", dst = dir + "/dst.bin";
        const std::vector<uint8_t> source = patterned(19 * 1024 * 1024 + 5);
        kt::writeFile(src, source);
        kt::writeFile(dst, std::string(3, 'H'));
        RangeCopier copier;
        ASSERT_FALSE(copier.open(src, dst, 3, mode));
        ASSERT_FALSE(copier.append(9 * 1024 * 1024, source.size() - 9 * 1024 * 1024));
        ASSERT_FALSE(copier.append(0, 9 * 1024 * 1024));
        uint64_t end = 0;
        ASSERT_FALSE(copier.finish(end));
        std::vector<uint8_t> expected(3, 'H');
        expected.insert(expected.end(), source.begin() + 9 * 1024 * 1024, source.end());
        expected.insert(expected.end(), source.begin(), source.begin() + 9 * 1024 * 1024);
        EXPECT_EQ(end, expected.size());
        EXPECT_EQ(kt::readFile(dst), expected);
    }
}
