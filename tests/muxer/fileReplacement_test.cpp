// Temporary files beside their targets and the background runner: a new
// target is never replaced, a dropped temporary file leaves nothing behind,
// and progress is reported at least once and then periodically until the work
// ends, whatever the machine's speed.
#include "fileReplacement.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>

using namespace kelvane::muxer;
using namespace kelvane::test;
namespace fs = std::filesystem;

TEST(TemporaryFile, ReplacesOrRefusesAndCleansUp) {
    const std::string folder = scratchDir();
    const std::string target = folder + "/movie.m4v";
    writeFile(target, std::string("old"));
    ::chmod(target.c_str(), 0640);
    std::string why;
    {
        auto temporary = TemporaryFile::beside(target, &why, target);
        ASSERT_TRUE(temporary) << why;
        EXPECT_EQ(fs::path(temporary->path()).parent_path(), fs::path(folder));
        struct stat info {};
        ASSERT_EQ(::stat(temporary->path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        writeFile(temporary->path(), std::string("new"));
        EXPECT_FALSE(temporary->moveToNewTarget(target, &why));  // a file is there
        EXPECT_NE(why.find(target), std::string::npos);
    }
    // Dropped: only the target is left, unchanged.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(readFile(target), std::vector<uint8_t>({'o', 'l', 'd'}));

    auto temporary = TemporaryFile::beside(target, &why);
    ASSERT_TRUE(temporary);
    writeFile(temporary->path(), std::string("new"));
    ASSERT_TRUE(temporary->replaceTarget(target, &why)) << why;
    EXPECT_EQ(readFile(target), std::vector<uint8_t>({'n', 'e', 'w'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_FALSE(TemporaryFile::beside(folder + "/missing/x.m4v", &why));
}

TEST(RunReportingProgress, ReportsUntilTheWorkEnds) {
    // Work that ends at once is still reported once; its result passes through.
    int reports = 0;
    EXPECT_TRUE(runReportingProgress([] { return true; }, [&] { ++reports; }));
    EXPECT_GE(reports, 1);
    EXPECT_FALSE(runReportingProgress([] { return false; }, [] {}));
    EXPECT_FALSE(runReportingProgress([]() -> bool { throw std::runtime_error("failed"); }, [] {}));

    // Work that waits for a second report sees the caller report again.
    std::promise<void> secondReport;
    std::atomic<int> count{0};
    EXPECT_TRUE(runReportingProgress(
        [&] {
            secondReport.get_future().wait();
            return true;
        },
        [&] {
            if (++count == 2) secondReport.set_value();
        }));
    EXPECT_GE(count.load(), 2);
}
