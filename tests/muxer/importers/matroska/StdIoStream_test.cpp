// Opening Matroska files by path through the standard-I/O stream, its reads
// through its window and the views of its buffers.
#include "StdIoStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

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

// The demuxer's pattern again, its frames taken as views and all kept (a
// consumer that never lets them go): each view keeps its bytes while the
// stream reads on into other buffers; views hold at most `viewBuffers` - 1
// buffers, the window 4 more, and past that views are refused and the bytes
// read (copied) instead, from the window: the file is still read once. Once
// the views go, their buffers serve again. A view of bytes the file no
// longer holds (cut) is refused, and the read tells the end.
TEST(StdIoStream, ViewsKeepTheirBytesInABoundedNumberOfBuffers) {
    const std::string path = kelvane::test::scratchDir() + "/views.bin";
    const size_t size = 12 * size_t(StdIoStream::bufferSize) + 4321;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 2654435761u >> 11);
    kelvane::test::writeFile(path, bytes);

    StdIoStream stream(std::fopen(path.c_str(), "r"));
    struct View {
        std::shared_ptr<const void> owner;
        const uint8_t* at;
        uint64_t pos;
        uint32_t length;
    };
    std::vector<View> kept;
    size_t refused = 0;
    const auto take = [&](uint64_t pos, uint32_t length) {
        View view{nullptr, nullptr, pos, length};
        if (stream.view(pos, length, view.owner, view.at)) {
            ASSERT_TRUE(view.owner);
            kept.push_back(view);
            return;
        }
        ++refused;
        std::vector<uint8_t> frame(length);
        ASSERT_EQ(stream.read(pos, frame.data(), int(length)), int(length)) << pos;
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + std::ptrdiff_t(pos))) << pos;
    };
    std::vector<std::pair<uint64_t, uint32_t>> pending;
    uint8_t look[1024];
    uint64_t pos = 0;
    for (size_t block = 0; pos < size; ++block) {
        const uint32_t length = uint32_t(std::min<size_t>(1000 + block * 7919 % 300000, size - pos));
        ASSERT_EQ(stream.read(pos, look, int(std::min<size_t>(sizeof look, size - pos))),
                  int(std::min<size_t>(sizeof look, size - pos)));
        pending.emplace_back(pos, length);
        if (pending.size() > 4) {
            take(pending.front().first, pending.front().second);
            pending.erase(pending.begin());
        }
        pos += length;
    }
    for (const auto& [at, length] : pending) take(at, length);

    for (const View& view : kept)
        ASSERT_TRUE(std::equal(view.at, view.at + view.length, bytes.begin() + std::ptrdiff_t(view.pos))) << view.pos;
    EXPECT_GT(kept.size(), 10u);
    EXPECT_GT(refused, 0u) << "the file spans more buffers than views may hold";
    EXPECT_LE(stream.buffers(), StdIoStream::viewBuffers - 1 + 4);
    EXPECT_EQ(stream.bytesRead(), size);

    const size_t buffers = stream.buffers();
    kept.clear();
    View again{nullptr, nullptr, 100, 5000};
    ASSERT_TRUE(stream.view(again.pos, again.length, again.owner, again.at));
    EXPECT_TRUE(std::equal(again.at, again.at + again.length, bytes.begin() + 100));
    EXPECT_EQ(stream.buffers(), buffers);

    ASSERT_EQ(::truncate(path.c_str(), off_t(size / 2)), 0);
    View cut{nullptr, nullptr, size / 2 + 10, 5000};
    EXPECT_FALSE(stream.view(cut.pos, cut.length, cut.owner, cut.at));
    EXPECT_FALSE(cut.owner);
    std::vector<uint8_t> frame(cut.length);
    EXPECT_EQ(stream.read(cut.pos, frame.data(), int(cut.length)), 0);
}
