// Temporary files beside their targets and the background runner: a new
// target is never replaced, a dropped temporary file leaves nothing behind,
// progress is reported at least once and then periodically until the work
// ends, whatever the machine's speed, and a growing file is handed to the disk
// a step at a time.
#include "fileReplacement.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <mutex>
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

// The id of a process that has ended (and was reaped), so that no process has it.
long endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(TemporaryFile, OnlyStaleTemporariesOfTheTargetAreRemoved) {
    const std::string folder = scratchDir();
    const std::string target = folder + "/movie.m4v";
    std::string why;
    auto mine = TemporaryFile::beside(target, &why);
    ASSERT_TRUE(mine) << why;
    const std::string name = fs::path(mine->path()).filename().string();
    EXPECT_EQ(temporaryOwner(target, name), std::optional<long>(::getpid())) << name;

    const std::string dead = std::to_string(endedProcessId());
    const std::string live = std::to_string(::getppid());
    struct Entry {
        std::string name;
        bool folder;
        bool removed;
    };
    const Entry entries[] = {
        {".movie.m4v." + dead + "-0123456789ab.tmp", false, true},
        {".movie.m4v." + dead + "-00000000000f.tmp", true, true},    // an optimization's folder
        {".movie.m4v." + live + "-0123456789ab.tmp", false, false},  // its tool still runs
        {".other.m4v." + dead + "-0123456789ab.tmp", false, false},  // another target's
        {".movie.m4v.0123456789ab.tmp", false, false},               // no owner to ask
        {".movie.m4v." + dead + "-0123456789AB.tmp", false, false},
        {".movie.m4v." + dead + "-0123456789a.tmp", false, false},
        {".movie.m4v." + dead + "-0123456789ab.tmp.part", false, false},
        {"movie.m4v." + dead + "-0123456789ab.tmp", false, false},
        {".movie.m4v.-0123456789ab.tmp", false, false},
    };
    for (const Entry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (entry.folder) {
            fs::create_directory(path);
            writeFile(path + "/movie.m4v", std::string("part"));
        } else {
            writeFile(path, std::string("part"));
        }
    }
    // A link of the pattern is not followed nor removed.
    const std::string outside = scratchPath("kept");
    writeFile(outside, std::string("kept"));
    fs::create_symlink(outside, folder + "/.movie.m4v." + dead + "-aaaaaaaaaaaa.tmp");

    EXPECT_EQ(removeStaleTemporaries(target), 2);
    for (const Entry& entry : entries) EXPECT_EQ(fs::exists(folder + "/" + entry.name), !entry.removed) << entry.name;
    EXPECT_TRUE(fs::exists(mine->path()));
    EXPECT_TRUE(fs::is_symlink(folder + "/.movie.m4v." + dead + "-aaaaaaaaaaaa.tmp"));
    EXPECT_EQ(readFile(outside), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
}

// A temporary file or folder whose folder was moved (also with another
// folder made in its place) tells so, and goes from where the folder now is;
// one whose folder stayed does not.
TEST(TemporaryFile, GoesWithAFolderMovedAwayAndTellsSo) {
    for (const int how : {0, 1, 2}) {  // stays, moved, replaced
        SCOPED_TRACE(how);
        const std::string folder = scratchPath("films"), moved = scratchPath("moved");
        fs::create_directories(folder);
        const std::string target = folder + "/film.m4v";
        std::string why;
        {
            auto file = TemporaryFile::beside(target, &why);
            auto work = TemporaryFolder::beside(target, &why);
            ASSERT_TRUE(file && work) << why;
            writeFile(work->path() + "/inside.mp4", std::string("bytes"));
            if (how == 1) fs::rename(folder, moved);
            if (how == 2) {
                fs::rename(folder, moved);
                fs::create_directories(folder);  // another folder of that name
            }
            EXPECT_EQ(file->folderMoved(), how != 0);
            EXPECT_EQ(work->folderMoved(), how != 0);
        }
        EXPECT_TRUE(fs::is_empty(how == 0 ? folder : moved));
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
    }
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

TEST(WriteBehind, HandsTheFileOverAStepAtATimeAndLeavesItsBytesAlone) {
    const std::string path = scratchPath("growing.m4v");
    writeFile(path, std::string(1000, 'a'));
    const auto grow = [&path](uint64_t bytes) {
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'b');
    };
    WriteBehind behind(path);
    behind.advance();
    EXPECT_EQ(behind.handedOver(), 0u);  // less than a step so far
    grow(WriteBehind::step);
    behind.advance();
    EXPECT_EQ(behind.handedOver(), WriteBehind::step + 1000);
    grow(WriteBehind::step - 1);
    behind.advance();
    EXPECT_EQ(behind.handedOver(), WriteBehind::step + 1000);  // a byte short of the next step
    grow(1);
    behind.advance();
    EXPECT_EQ(behind.handedOver(), 2 * WriteBehind::step + 1000);
    EXPECT_EQ(fs::file_size(path), 2 * WriteBehind::step + 1000);

    // A file it cannot open is only not handed over.
    WriteBehind missing(scratchPath("missing.m4v"));
    missing.advance();
    EXPECT_EQ(missing.handedOver(), 0u);
    EXPECT_EQ(missing.finish(), 0);
}

// At every flush step, what was handed over up to the flush step before is
// waited for behind the writer, that range only; the first failure is kept
// for the end, whatever flushes well after it.
TEST(WriteBehind, WaitsForTheRangeAFlushStepBehindAndKeepsTheFirstFailure) {
    const std::string path = scratchPath("flushed.m4v");
    writeFile(path, std::string());
    const uint64_t step = WriteBehind::step;
    std::vector<int> answers = {0, EIO, 0};
    std::atomic<int> flushes{0};
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // only the flush thread adds, before its count
    WriteBehind behind(path, 2 * step, [&](int fd, uint64_t from, uint64_t to) {
        EXPECT_GE(fd, 0);
        ranges.emplace_back(from, to);
        const int call = flushes++;
        return call < int(answers.size()) ? answers[size_t(call)] : 0;
    });
    std::vector<int> seen;  // the flushes made after each hand-over, and finish's answer
    for (int i = 0; i < 8; ++i) {
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(step, 'c');
        behind.advance();
        const int answer = behind.finish();
        seen.push_back(flushes.load());
        seen.push_back(answer);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, EIO, 2, EIO, 3, EIO}));
    EXPECT_EQ(ranges,
              (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2 * step}, {2 * step, 4 * step}, {4 * step, 6 * step}}));

    // No flush step: handed over, never flushed.
    WriteBehind unflushed(path, 0, [&](int, uint64_t, uint64_t) { return ++flushes, EIO; });
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(step, 'd');
    unflushed.advance();
    EXPECT_EQ(unflushed.finish(), 0);
    EXPECT_EQ(flushes.load(), 3);
}

// The disk is kept busy while a flush waits: what the file grew by is handed
// over at once, not after the flush. (The flush here waits until the test
// lets it go; the safety timeout only turns a hang into a failure.)
TEST(WriteBehind, HandsOverWhatWasWrittenWhileAFlushWaits) {
    const std::string path = scratchPath("busy.m4v");
    writeFile(path, std::string());
    const uint64_t step = WriteBehind::step;
    std::mutex lock;
    std::condition_variable changed;
    uint64_t handedTo = 0;
    bool flushing = false, released = false;
    std::vector<std::pair<uint64_t, uint64_t>> flushed;
    WriteBehind behind(
        path, step,
        [&](int, uint64_t from, uint64_t to) {
            std::unique_lock hold(lock);
            flushed.emplace_back(from, to);
            flushing = true;
            changed.notify_all();
            changed.wait(hold, [&] { return released; });
            flushing = false;
            return 0;
        },
        [&](int, uint64_t from, uint64_t to) {
            std::lock_guard hold(lock);
            EXPECT_EQ(from, handedTo);
            handedTo = to;
            changed.notify_all();
        });
    const auto grow = [&] { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(step, 'e'); };
    grow();
    behind.advance();  // handed over; nothing a flush step behind yet
    grow();
    behind.advance();  // the first step is waited for
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return flushing; }));
    }
    grow();
    behind.advance();
    {
        std::unique_lock hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return handedTo == 3 * step; }))
            << "handed over up to " << handedTo << " while the flush waits";
        EXPECT_TRUE(flushing);
        released = true;
        changed.notify_all();
    }
    EXPECT_EQ(behind.finish(), 0);
    EXPECT_EQ(handedTo, 3 * step);
    EXPECT_EQ(flushed, (std::vector<std::pair<uint64_t, uint64_t>>{{0, step}, {step, 2 * step}}));
}
