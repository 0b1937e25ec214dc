// Opening Matroska files by path through the standard-I/O stream.
#include "StdIoStream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "MatroskaFile.h"
#include "matroskaTestSupport.h"
#include "testsupport.h"

using namespace kelvane::mkv;

TEST(StdIoStream, FailuresAreReportedOnStandardError) {
    StdIoStream stream;
    testing::internal::CaptureStderr();
    EXPECT_EQ(openMatroskaFile("/nonexistent/file.mkv", stream), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't open '/nonexistent/file.mkv': No such file or directory\n");

    std::string path = kelvane::test::scratchDir() + "/not.mkv";
    kelvane::test::writeFile(path, kelvane::test::ebml::header("avi"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(openMatroskaFile(path, stream), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't parse Matroska file: Unsupported DocType: avi\n");
    EXPECT_EQ(stream.fp, nullptr);
}

TEST(StdIoStream, ReadsAndScansTheFile) {
    std::string path = kelvane::test::scratchDir() + "/bytes.bin";
    std::vector<uint8_t> bytes(200000, 0x11);
    const uint8_t cluster[] = {0x1F, 0x43, 0xB6, 0x75};
    std::copy(cluster, cluster + 4, bytes.begin() + 131070);  // across a 64 KiB read
    kelvane::test::writeFile(path, bytes);
    StdIoStream stream(std::fopen(path.c_str(), "r"));
    EXPECT_EQ(stream.getfilesize(), 200000);
    EXPECT_EQ(stream.scan(0, 0x1F43B675), 131070);
    EXPECT_EQ(stream.scan(131071, 0x1F43B675), -1);
    uint8_t buf[8];
    EXPECT_EQ(stream.read(131068, buf, 8), 8);
    EXPECT_EQ(buf[2], 0x1F);
    EXPECT_EQ(stream.read(199996, buf, 8), 4);
    EXPECT_EQ(stream.read(300000, buf, 8), 0);
}

// The demuxer's pattern: a header read at each block, the block's bytes read a
// few blocks later. The file is read once, in order; a jump far away reads a
// little there; a large read goes straight to the caller.
TEST(StdIoStream, ReadsTheFileOnceInOrderThroughItsWindow) {
    const std::string path = kelvane::test::scratchDir() + "/blocks.bin";
    const size_t size = 3 * StdIoStream::bufferSize + 12345;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 2654435761u >> 13);
    kelvane::test::writeFile(path, bytes);

    StdIoStream stream(std::fopen(path.c_str(), "r"));
    std::vector<uint8_t> got(StdIoStream::directRead);
    auto readsBack = [&](uint64_t pos, size_t count) {
        const int n = stream.read(pos, got.data(), int(count));
        const size_t expected = pos >= size ? 0 : std::min<size_t>(count, size - pos);
        return n == int(expected) && std::equal(got.begin(), got.begin() + n, bytes.begin() + std::ptrdiff_t(pos));
    };
    // A frame's bytes, as the demuxer takes them, a while after its header.
    auto frameReadsBack = [&](uint64_t at, size_t length) {
        std::vector<uint8_t> frame(length);
        return stream.read(at, frame.data(), int(length)) == int(length) &&
               std::equal(frame.begin(), frame.end(), bytes.begin() + std::ptrdiff_t(at));
    };
    std::vector<std::pair<uint64_t, size_t>> pending;  // blocks whose bytes are still to read
    uint64_t pos = 0;
    for (size_t block = 0; pos < size; ++block) {
        const size_t length = std::min<size_t>(1000 + block * 7919 % 300000, size - pos);
        ASSERT_TRUE(readsBack(pos, std::min<size_t>(1024, size - pos))) << pos;  // the parser's look
        pending.emplace_back(pos, length);
        if (pending.size() > 4) {
            ASSERT_TRUE(frameReadsBack(pending.front().first, pending.front().second)) << pending.front().first;
            pending.erase(pending.begin());
        }
        pos += length;
    }
    for (const auto& [at, length] : pending) ASSERT_TRUE(frameReadsBack(at, length)) << at;
    EXPECT_EQ(stream.bytesRead(), size);

    // A look at the start again reads 64 KiB there, not a whole window.
    ASSERT_TRUE(readsBack(100, 1024));
    EXPECT_EQ(stream.bytesRead(), size + StdIoStream::firstReadAhead);
    // A large read is read as it is asked.
    ASSERT_TRUE(readsBack(size - StdIoStream::directRead - 5, StdIoStream::directRead));
    EXPECT_EQ(stream.bytesRead(), size + StdIoStream::firstReadAhead + StdIoStream::directRead);
    EXPECT_TRUE(readsBack(size - 3, 8));
    EXPECT_TRUE(readsBack(size + 10, 8));
    EXPECT_TRUE(frameReadsBack(5, StdIoStream::directRead + 7));
}
