// MP4Optimize with a named destination: the copy is made in a temporary file
// in the destination's folder and takes the destination's name only when
// complete. A failed copy leaves a file already there byte for byte and no
// temporary file; a successful one replaces it with ffprobe's same packets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "fileops_testutil.h"
#include "flat_testutil.h"

using namespace flattest;
namespace kt = kelvane::test;
namespace media = kelvane::test::media;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A source whose movie box comes first and whose media data is cut short: the
// copy fails on the first chunk past the end, after the output was begun.
std::string truncatedSource(const std::string& dir) {
    const std::string path = dir + "/truncated.mp4";
    auto bytes = kt::readFile(media::h264AacFaststart());
    bytes.resize(bytes.size() - 20000);
    kt::writeFile(path, bytes);
    return path;
}

TEST(OptimizeToDestination, FailureLeavesAnExistingDestinationAndNoTemporaryFile) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    const std::string source = truncatedSource(dir);
    const std::string dest = dir + "/dest.mp4";
    kt::writeFile(dest, kt::readFile(media::h264Aac()));
    const auto destBefore = kt::readFile(dest);
    const auto sourceBefore = kt::readFile(source);
    const auto names = namesIn(dir);

    EXPECT_FALSE(MP4Optimize(source.c_str(), dest.c_str()));
    auto got = lines.take();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.back().message.find("chunk lies outside the file"), std::string::npos) << got.back().message;
    EXPECT_EQ(kt::readFile(dest), destBefore);
    EXPECT_EQ(kt::readFile(source), sourceBefore);
    EXPECT_EQ(namesIn(dir), names);

    // Without a file there, none is left behind.
    fs::remove(dest);
    EXPECT_FALSE(MP4Optimize(source.c_str(), dest.c_str()));
    lines.take();
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(namesIn(dir).size(), names.size() - 1);
}

TEST(OptimizeToDestination, SuccessReplacesTheDestinationWithTheSameMedia) {
    LogLines lines;
    const std::string dir = kt::scratchDir();
    const std::string source = media::h264Aac();
    const std::string dest = dir + "/dest.mp4";
    kt::writeFile(dest, std::string("an older file of that name"));
    ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);

    ASSERT_TRUE(MP4Optimize(source.c_str(), dest.c_str()));
    EXPECT_EQ(kt::BoxTree::fromFile(dest).topLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(fileopstest::packets(dest), fileopstest::packets(source));
    EXPECT_EQ(fileopstest::streamHashes(dest), fileopstest::streamHashes(source));
    struct stat st;
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"dest.mp4"});

    // A new destination gets what creating it plainly gives.
    const std::string fresh = dir + "/fresh.mp4";
    const mode_t old = ::umask(022);
    const bool made = MP4Optimize(source.c_str(), fresh.c_str());
    ::umask(old);
    ASSERT_TRUE(made);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(fileopstest::packets(fresh), fileopstest::packets(source));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"dest.mp4", "fresh.mp4"}));
    EXPECT_TRUE(lines.take().empty());
}

}  // namespace
