// Opening Matroska files by path through the standard-I/O stream.
#include "StdIoStream.h"

#include <gtest/gtest.h>

#include "MatroskaFile.h"
#include "matroskaTestSupport.h"
#include "testsupport.h"

using namespace kelvane::mkv;

TEST(StdIoStream, FailuresAreReportedOnStandardError) {
    StdIoStream stream;
    testing::internal::CaptureStderr();
    EXPECT_EQ(openMatroskaFile("/nonexistent/file.mkv", stream), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open '/nonexistent/file.mkv': No such file or directory\n");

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
