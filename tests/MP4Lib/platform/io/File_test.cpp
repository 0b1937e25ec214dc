// Files through the standard and the caller's callback provider, and error
// texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "impl.h"
#include "testsupport.h"

namespace io = mp4lib::platform::io;
using io::File;
using io::FileProvider;
using io::FileSystem;
namespace kt = kelvane::test;

namespace {

// Drives io::File through opening, seeking, reading, writing and closing, first over the standard
// provider on real files, then over a provider built from callbacks. Operations return true on
// failure, so EXPECT_FALSE means success. The tests compare the object's name, mode, size and
// position with what reached the storage, which is reread from disk or looked up in a map of
// in-memory files. That map is static and outlives each test, so its entries stay until a test
// clears it.
std::string bytesOf(const std::string& path) {
    auto v = kt::readFile(path);
    return std::string(v.begin(), v.end());
}

}  // namespace

TEST(PlatformFile, StandardProviderModes) {
    const std::string dir = kt::scratchDir();
    // MODE_UNDEFINED acts like MODE_READ. MODE_CREATE empties an existing file or makes a new one,
    // hence size 0 at opening, while MODE_MODIFY keeps the content and fails when the file is
    // missing.
    struct Case {
        FileProvider::Mode mode;
        bool exists;
        bool openFails;
        int64_t sizeAtOpen;
        bool writable;
        // Two bytes at position 1 turn "hello" into "hXYlo"; in an empty file they leave a zero
        // byte before them, giving three bytes.
        const char* contentAfter;  // after writing "XY" at position 1 when writable
    } cases[] = {
        {File::MODE_READ, true, false, 5, false, "hello"},  {File::MODE_UNDEFINED, true, false, 5, false, "hello"},
        {File::MODE_MODIFY, true, false, 5, true, "hXYlo"}, {File::MODE_CREATE, true, false, 0, true, "\0XY"},
        {File::MODE_CREATE, false, false, 0, true, "\0XY"}, {File::MODE_MODIFY, false, true, 0, false, nullptr},
        {File::MODE_READ, false, true, 0, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets a path of its own, so a file left by one case cannot make a later
        // "missing" file exist.
        const std::string path = dir + "/f" + std::to_string(n++);
        if (c.exists) kt::writeFile(path, std::string("hello"));
        File file(path, c.mode);
        EXPECT_FALSE(file.isOpen);
        EXPECT_EQ(file.open(), c.openFails);
        EXPECT_EQ(file.isOpen, !c.openFails);
        EXPECT_EQ(file.name, path);
        EXPECT_EQ(file.mode, c.mode);
        if (c.openFails) {
            // The cases that fail have no file beforehand, so this shows that a failed opening
            // does not create one.
            EXPECT_FALSE(kt::fileExists(path));
            continue;
        }
        EXPECT_EQ(file.size, c.sizeAtOpen);
        File::Size nout = -1;
        ASSERT_FALSE(file.seek(1));
        EXPECT_EQ(file.write("XY", 2, nout), !c.writable);
        // A refused write leaves the stream failed, so closing reports failure too.
        EXPECT_EQ(file.close(), !c.writable);
        // The length is given explicitly because "\0XY" read as a C string would end at once: 3
        // bytes for a file that began empty, otherwise 5.
        EXPECT_EQ(bytesOf(path), std::string(c.contentAfter, c.writable && !c.sizeAtOpen ? 3 : 5));
    }
}

TEST(PlatformFile, OpenCloseRules) {
    const std::string dir = kt::scratchDir();
    const std::string a = dir + "/a", b = dir + "/b";
    kt::writeFile(a, std::string("aaaa"));
    kt::writeFile(b, std::string("bbbbbbbb"));

    File file(a, File::MODE_READ);
    EXPECT_FALSE(file.close());  // closing a closed file succeeds
    ASSERT_FALSE(file.open());
    // A second open fails and changes nothing.
    EXPECT_TRUE(file.open(b, File::MODE_MODIFY));
    EXPECT_EQ(file.name, a);
    EXPECT_EQ(file.mode, File::MODE_READ);
    EXPECT_EQ(file.size, 4);

    File::Size nin = 0;
    char buf[8];
    ASSERT_FALSE(file.read(buf, 2, nin));
    EXPECT_EQ(file.position, 2);
    ASSERT_FALSE(file.close());
    EXPECT_FALSE(file.isOpen);
    // Reopening keeps the position and takes a new name and mode.
    ASSERT_FALSE(file.open(b, File::MODE_MODIFY));
    EXPECT_EQ(file.name, b);
    EXPECT_EQ(file.mode, File::MODE_MODIFY);
    EXPECT_EQ(file.size, 8);
    EXPECT_EQ(file.position, 2);
    ASSERT_FALSE(file.close());

    // A failed open keeps the new name and mode and stays closed.
    EXPECT_TRUE(file.open(dir + "/missing", File::MODE_READ));
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(file.name, dir + "/missing");
    EXPECT_EQ(file.mode, File::MODE_READ);

    // Operations on a closed file fail and store no count.
    File::Size count = 99;
    EXPECT_TRUE(file.seek(0));
    EXPECT_TRUE(file.read(buf, 1, count));
    EXPECT_EQ(count, 0);
    // Set again so that the zero below must come from the write and not from the read before it.
    count = 99;
    EXPECT_TRUE(file.write(buf, 1, count));
    EXPECT_EQ(count, 0);
}

TEST(PlatformFile, SizeAndPositionFollowReadsAndWrites) {
    const std::string path = kt::scratchDir() + "/new.bin";
    File file(path, File::MODE_CREATE);
    ASSERT_FALSE(file.open());
    std::string data(100, '\0');
    // Each byte equals its own index, so data landing at a wrong position shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i);
    File::Size n = 0;
    ASSERT_FALSE(file.write(data.data(), 100, n));
    EXPECT_EQ(n, 100);
    EXPECT_EQ(file.position, 100);
    EXPECT_EQ(file.size, 100);
    ASSERT_FALSE(file.seek(0));
    EXPECT_EQ(file.position, 0);
    char back[50];
    ASSERT_FALSE(file.read(back, 50, n));
    EXPECT_EQ(n, 50);
    EXPECT_EQ(std::string(back, 50), data.substr(0, 50));
    EXPECT_EQ(file.position, 50);
    EXPECT_EQ(file.size, 100);
    // Writing straight after a read, then past the end.
    ASSERT_FALSE(file.write("zz", 2, n));
    // Three bytes from position 99 replace the last byte and add two, so the size grows from 100
    // to 102.
    ASSERT_FALSE(file.seek(99));
    ASSERT_FALSE(file.write("END", 3, n));
    EXPECT_EQ(file.size, 102);
    ASSERT_FALSE(file.close());
    // 50 untouched bytes, "zz" at 50 and 51, the 47 bytes from 52 to 98, then "END": 102 in all.
    std::string expected = data.substr(0, 50) + "zz" + data.substr(52, 47) + "END";
    EXPECT_EQ(bytesOf(path), expected);
}

TEST(PlatformFile, ShortReadFailsAndTheStandardStreamStaysFailed) {
    const std::string path = kt::scratchDir() + "/four";
    kt::writeFile(path, std::string("abcd"));
    File file(path, File::MODE_MODIFY);
    ASSERT_FALSE(file.open());
    char buf[10];
    File::Size n = 77;
    // Ten bytes asked of a file of four: the read is all or nothing, so it reports a count of 0
    // and leaves the position alone, although four bytes were there.
    EXPECT_TRUE(file.read(buf, 10, n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(file.position, 0);
    // Seeking back does not clear the failure, so even a one-byte read that would fit is refused
    // from here on.
    EXPECT_TRUE(file.seek(0));
    EXPECT_TRUE(file.read(buf, 1, n));
    EXPECT_TRUE(file.write("x", 1, n));
    EXPECT_EQ(file.position, 0);
    EXPECT_EQ(bytesOf(path), "abcd");
}

// ---- The caller's callback provider ------------------------------------------

namespace {

// An in-memory file behind the callback record.
struct MemoryFile {
    std::string data;
    int64_t pos = 0;
    // Stays -1 until memOpen runs, which no expected mode equals.
    int openMode = -1;
    int closes = 0;
    // Makes memClose report failure; the attempt is counted all the same.
    bool failClose = false;
    // The chunk size last handed to a read or write. It starts at -1 so that a 0 passed by the
    // caller can be told from no call at all.
    int64_t lastChunk = -1;
};

// Handles given out by memOpen point straight into this map. Adding entries leaves them valid, as
// a std::map does not move its elements, but clearing it while a File is open would leave that
// File with a dangling handle.
std::map<std::string, MemoryFile>& memoryFiles() {
    static std::map<std::string, MemoryFile> files;
    return files;
}

// Never creates an entry: an unknown name gives a null handle, which File must take as a failed
// opening. The position is not reset on reopening.
void* memOpen(const char* name, MP4FileMode mode) {
    auto it = memoryFiles().find(name);
    if (it == memoryFiles().end()) return nullptr;
    it->second.openMode = mode;
    return &it->second;
}
int memSeek(void* h, int64_t pos) {
    auto* f = static_cast<MemoryFile*>(h);
    // The end itself is a valid position, so that a write can append there; anything beyond it is
    // refused and the old position stays.
    if (pos < 0 || pos > static_cast<int64_t>(f->data.size())) return 1;
    f->pos = pos;
    return 0;
}
int memRead(void* h, void* buffer, int64_t size, int64_t* nin, int64_t maxChunkSize) {
    auto* f = static_cast<MemoryFile*>(h);
    f->lastChunk = maxChunkSize;
    // A read that does not fit copies nothing and moves nothing: at position 10 of 10 bytes,
    // asking for 1 gives 11 > 10 and fails. The chunk size has been noted by then.
    if (f->pos + size > static_cast<int64_t>(f->data.size())) return 1;
    std::memcpy(buffer, f->data.data() + f->pos, static_cast<size_t>(size));
    f->pos += size;
    *nin = size;
    return 0;
}
int memWrite(void* h, const void* buffer, int64_t size, int64_t* nout, int64_t maxChunkSize) {
    auto* f = static_cast<MemoryFile*>(h);
    f->lastChunk = maxChunkSize;
    // Grows the data before copying: 2 bytes at position 10 of 10 make it 12 long. A write inside
    // the data leaves the length unchanged.
    if (f->pos + size > static_cast<int64_t>(f->data.size())) f->data.resize(static_cast<size_t>(f->pos + size));
    std::memcpy(&f->data[static_cast<size_t>(f->pos)], buffer, static_cast<size_t>(size));
    f->pos += size;
    *nout = size;
    return 0;
}
int memClose(void* h) {
    auto* f = static_cast<MemoryFile*>(h);
    // Counts attempts, not successes, and keeps the entry so that a test can inspect it after
    // closing.
    f->closes++;
    return f->failClose ? 1 : 0;
}

// Filled by position, so the functions must stand in the order in which the record declares its
// members.
const MP4FileProvider_s kMemoryProvider = {memOpen, memSeek, memRead, memWrite, memClose, nullptr, nullptr};

// The caller owns the returned File and must delete it; the tests below hold it in a unique_ptr.
File* memoryFile(const std::string& name, FileProvider::Mode mode) {
    return new File(name, mode, new io::CustomFileProvider(kMemoryProvider));
}

}  // namespace

TEST(PlatformFile, CustomProviderPassesModesAndFailsOnNullHandle) {
    memoryFiles().clear();
    memoryFiles()["mem:clip"].data = "0123456789";
    // Modes 0 to 3 reach the callback unchanged, while values outside that range, here 7 and -1,
    // arrive as 0.
    struct Case {
        int mode;
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 0}, {-1, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<File> f(memoryFile("mem:clip", static_cast<FileProvider::Mode>(c.mode)));
        ASSERT_FALSE(f->open());
        EXPECT_EQ(memoryFiles()["mem:clip"].openMode, c.expected) << c.mode;
        // A name the file system knows nothing of has size 0.
        EXPECT_EQ(f->size, 0);
    }
    std::unique_ptr<File> missing(memoryFile("mem:missing", File::MODE_READ));
    EXPECT_TRUE(missing->open());
    EXPECT_FALSE(missing->isOpen);
}

TEST(PlatformFile, CustomProviderForwardsOperations) {
    memoryFiles().clear();
    // Refers to the very entry the handle will point to, so the checks below see what the
    // callbacks did.
    MemoryFile& mem = memoryFiles()["mem:clip"];
    mem.data = "0123456789";
    MP4FileProvider_s record = kMemoryProvider;
    File file("mem:clip", File::MODE_MODIFY, new io::CustomFileProvider(record));
    record.read = nullptr;  // the provider holds its own copy of the record
    ASSERT_FALSE(file.open());

    char buf[4];
    File::Size n = 0;
    ASSERT_FALSE(file.seek(6));
    // The fourth argument must reach the callback as its chunk size; the later write leaves it
    // out, and the callback then sees 0.
    ASSERT_FALSE(file.read(buf, 4, n, 4096));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(mem.lastChunk, 4096);
    EXPECT_EQ(file.position, 10);
    EXPECT_EQ(file.size, 10);  // grown from 0 by the read
    EXPECT_TRUE(file.read(buf, 1, n));
    EXPECT_EQ(file.position, 10);
    // Lands at position 10, right after the existing bytes, which also shows that the refused read
    // before it did not move the callback's position.
    ASSERT_FALSE(file.write("ab", 2, n));
    EXPECT_EQ(mem.lastChunk, 0);
    EXPECT_EQ(mem.data, "0123456789ab");
    EXPECT_EQ(file.size, 12);
    // memSeek refuses 100 in a file of 12 bytes, and File must then keep its own position too.
    EXPECT_TRUE(file.seek(100));
    EXPECT_EQ(file.position, 12);

    // A failed close leaves the file open; the destructor tries once more.
    mem.failClose = true;
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(file.isOpen);
    EXPECT_EQ(mem.closes, 1);
    // Lets the close made by the destructor succeed.
    mem.failClose = false;
}

TEST(PlatformFile, CustomProviderSizeComesFromTheFileSystemAndDestructorCloses) {
    memoryFiles().clear();
    const std::string path = kt::scratchDir() + "/real";
    kt::writeFile(path, std::string("seven!!"));
    // The same name stands for 7 bytes on disk and 1 byte in the map, so the size seen below tells
    // which of the two was asked.
    memoryFiles()[path].data = "x";
    {
        File file(path, File::MODE_READ, new io::CustomFileProvider(kMemoryProvider));
        ASSERT_FALSE(file.open());
        EXPECT_EQ(file.size, 7);
    }
    // Nothing closed the file explicitly, so the single close was made by the destructor at the
    // end of the block.
    EXPECT_EQ(memoryFiles()[path].closes, 1);
}

TEST(PlatformFile, CustomProviderWithoutCallbacksFailsInsteadOfCrashing) {
    // Empty braces set every callback to null, so even opening has nothing to call and must report
    // failure.
    MP4FileProvider_s empty = {};
    File file("anything", File::MODE_READ, new io::CustomFileProvider(empty));
    EXPECT_TRUE(file.open());
    MP4FileProvider_s openOnly = {};
    // With only this callback present the file does open, so the failures below come from the
    // other missing callbacks and not from a closed file.
    openOnly.open = memOpen;
    memoryFiles()["mem:x"].data = "abc";
    File other("mem:x", File::MODE_READ, new io::CustomFileProvider(openOnly));
    ASSERT_FALSE(other.open());
    char c;
    File::Size n;
    EXPECT_TRUE(other.seek(0));
    EXPECT_TRUE(other.read(&c, 1, n));
    EXPECT_TRUE(other.write(&c, 1, n));
    EXPECT_TRUE(other.close());
}
