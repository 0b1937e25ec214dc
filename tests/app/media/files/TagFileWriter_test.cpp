#include "TagFileWriter.h"

#include "MDI_TvShow.h"
#include "mediatest.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "writeFaults.h"

#include <QFile>
#include <QFileInfo>

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kt = kelvane::test;

namespace {

// The flushes of one file by its name, as the test program's fsync below counts them
// while a test watches.
std::mutex flushWatchLock;
std::string flushWatchedPath;
int flushWatchedCount = 0;

void watchFlushesOf(const std::string& path) {
    const std::lock_guard<std::mutex> lock(flushWatchLock);
    flushWatchedPath = path;
    flushWatchedCount = 0;
}

int flushesOfWatched() {
    const std::lock_guard<std::mutex> lock(flushWatchLock);
    return flushWatchedCount;
}

}  // namespace

// The test program's fsync: the system call, and a flush of the watched file counted
// (named by its descriptor's link, so a copy flushed under a temporary name before it
// took the file's name is not counted).
extern "C" int fsync(int fd) {
    const int rc = int(::syscall(SYS_fsync, fd));
    const std::lock_guard<std::mutex> lock(flushWatchLock);
    if (!flushWatchedPath.empty()) {
        char link[PATH_MAX];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        if (length > 0 && flushWatchedPath == std::string(link, size_t(length))) ++flushWatchedCount;
    }
    return rc;
}

namespace {

// The tests' failing file callbacks, each failure lasting until the file is closed:
// a save that failed can put the old bytes back through a new handle.
struct FailUntilClosed {
    static int close(void* h) {
        const int rc = kt::WriteFaults::close(h);
        kt::WriteFaults::failAt = 0;
        return rc;
    }
    static const MP4FileProvider* provider() {
        static const MP4FileProvider p = {kt::WriteFaults::open,
                                          kt::WriteFaults::seek,
                                          kt::WriteFaults::read,
                                          kt::WriteFaults::write,
                                          close,
                                          nullptr,
                                          kt::WriteFaults::truncate};
        return &p;
    }
};

class TagFileWriterTest : public MediaTest {};

// A save that fails at any write, torn or not, leaves the file byte for byte as it was;
// both layouts: the movie box before the media (rewritten into the free space there)
// and after it (a new one appended).
TEST_F(TagFileWriterTest, FailedWriteLeavesTheFileByteIdentical) {
    const MP4LogLevel level = MP4LogGetLevel();
    for (const std::string& fixture : {kt::media::taggedAtomicParsley(), kt::media::h264Aac()}) {
        const std::string file = kt::scratchPath("retag.m4v");
        const std::vector<uint8_t> original = kt::readFile(fixture);
        MDI_TvShow item;
        item.setOutPath(QString::fromStdString(file));
        item.setTag("A New Name That Is Rather Longer Than Before", tag::name);
        item.setTag("Retagged Show", tag::tvShow);
        item.getMetadata().setArtworkFromPath(QString::fromStdString(kt::media::coverPng()));
        auto saveFailingAt = [&](int64_t n) {
            kt::writeFile(file, original);
            kt::WriteFaults::arm(n, n % 2 == 0);
            TagFileWriter::Stamp read = TagFileWriter::stampOf(QString::fromStdString(file));
            item.setStatus(9);
            const bool saved = TagFileWriter::save(item, read, FailUntilClosed::provider());
            const int64_t writes = kt::WriteFaults::writes;
            kt::WriteFaults::arm(0);
            return std::make_pair(saved, writes);
        };
        const auto [saved, total] = saveFailingAt(0);
        ASSERT_TRUE(saved) << item.warnings().toStdString();
        ASSERT_NE(kt::readFile(file), original);
        ASSERT_GT(total, 2);
        MP4LogSetLevel(MP4_LOG_NONE);
        for (int64_t n = 1; n <= total; ++n) {
            EXPECT_FALSE(saveFailingAt(n).first) << n;
            EXPECT_EQ(item.status(), 0) << n;
            EXPECT_EQ(item.warnings(), QString::fromLatin1(TagFileWriter::restoredWarning)) << n;
            ASSERT_TRUE(kt::readFile(file) == original) << fixture << " failing at write " << n << " of " << total;
        }
        MP4LogSetLevel(level);
    }
}

// A file whose new movie box no longer fits before its media data is not written at all:
// the library copies it beside with the movie box first, and the copy replaces it.
TEST_F(TagFileWriterTest, OutgrownMovieBoxIsCopiedBesideTheFileNotWrittenIntoIt) {
    const std::string file = kt::scratchCopy(kt::media::h264AacFaststart(), "outgrown.m4v");
    const QString name = QString::fromStdString(file);
    const std::string media = kt::streamHash(file, "-map 0:0 -map 0:1");
    MDI_TvShow item;
    item.setOutPath(name);
    item.setTag("Copied Beside", tag::name);
    item.getMetadata().setArtworkFromPath(QString::fromStdString(kt::media::coverPng()));
    TagFileWriter::Stamp stamp = TagFileWriter::stampOf(name);
    kt::WriteFaults::arm(0);
    ASSERT_TRUE(TagFileWriter::save(item, stamp, FailUntilClosed::provider())) << item.warnings().toStdString();
    EXPECT_EQ(kt::WriteFaults::writes, 0);
    EXPECT_TRUE(TagFileWriter::moovBeforeMdat(name));
    EXPECT_EQ(kt::ffprobeTags(file)["title"], "Copied Beside");
    EXPECT_EQ(kt::streamHash(file, "-map 0:0 -map 0:1"), media);
    EXPECT_EQ(stamp, TagFileWriter::stampOf(name));
}

// A save flushes the file it wrote into in place (the library cannot flush through the
// save's file access), and not again one the library replaced with a copy it flushed
// itself before the rename.
TEST_F(TagFileWriterTest, FlushesTheFileOnlyWhereItWroteIntoIt) {
    const struct {
        std::string fixture;
        int flushes;
    } cases[] = {
        {kt::media::taggedAtomicParsley(), 1},  // into the free space after the movie box
        {kt::media::h264Aac(), 1},              // a movie box appended after the media
        {kt::media::h264AacFaststart(), 0},     // outgrown: copied beside, then renamed
    };
    for (const auto& c : cases) {
        const std::string file = kt::scratchCopy(c.fixture, "flushed.m4v");
        const QString name = QString::fromStdString(file);
        MDI_TvShow item;
        item.setOutPath(name);
        item.setTag("Flushed Once", tag::name);
        item.getMetadata().setArtworkFromPath(QString::fromStdString(kt::media::coverPng()));
        TagFileWriter::Stamp stamp = TagFileWriter::stampOf(name);
        watchFlushesOf(QFileInfo(name).canonicalFilePath().toStdString());
        const bool saved = TagFileWriter::save(item, stamp);
        const int flushes = flushesOfWatched();
        watchFlushesOf(std::string());
        ASSERT_TRUE(saved) << c.fixture << ": " << item.warnings().toStdString();
        EXPECT_EQ(flushes, c.flushes) << c.fixture;
        EXPECT_EQ(kt::ffprobeTags(file)["title"], "Flushed Once") << c.fixture;
    }
}

TEST_F(TagFileWriterTest, StampsAndLayout) {
    const std::string file = kt::scratchCopy(kt::media::h264Aac(), "stamp.m4v");
    const QString name = QString::fromStdString(file);
    const TagFileWriter::Stamp before = TagFileWriter::stampOf(name);
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before, TagFileWriter::stampOf(name));
    EXPECT_FALSE(TagFileWriter::stampOf(name + ".none").exists);
    EXPECT_FALSE(TagFileWriter::moovBeforeMdat(name));
    EXPECT_TRUE(TagFileWriter::moovBeforeMdat(QString::fromStdString(kt::media::h264AacFaststart())));
    // A damaged box size ends the walk.
    const std::string damaged = kt::scratchCopy(kt::media::h264AacFaststart(), "damaged.m4v");
    kt::patch32(damaged, 0, 3);
    EXPECT_FALSE(TagFileWriter::moovBeforeMdat(QString::fromStdString(damaged)));
}

// A save is checked against a stamp taken when the tags were read: one never taken, or
// taken while there was no file, matches no file, and the file is left as it was.
TEST_F(TagFileWriterTest, AStampOfNoFileRefusesTheSave) {
    const std::string file = kt::scratchCopy(kt::media::h264Aac(), "unread.m4v");
    const QString name = QString::fromStdString(file);
    const std::vector<uint8_t> original = kt::readFile(file);
    MDI_TvShow item;
    item.setOutPath(name);
    item.setTag("Never Read", tag::name);
    for (TagFileWriter::Stamp stamp : {TagFileWriter::Stamp(), TagFileWriter::stampOf(name + ".none")}) {
        item.setStatus(9);
        EXPECT_FALSE(TagFileWriter::save(item, stamp));
        EXPECT_EQ(item.status(), 0);
        EXPECT_EQ(item.warnings(), QString::fromLatin1(TagFileWriter::changedWarning));
        EXPECT_TRUE(kt::readFile(file) == original);
    }
    // Taken of the file as it is, the same save goes through.
    TagFileWriter::Stamp stamp = TagFileWriter::stampOf(name);
    EXPECT_TRUE(TagFileWriter::save(item, stamp)) << item.warnings().toStdString();
    EXPECT_EQ(item.status(), 13);
}

}  // namespace
