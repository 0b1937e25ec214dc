// Files through the standard and the caller's callback provider, the file
// system, error texts, the clock and random numbers.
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

// Reads the file through the test helper and not through the File under test. Building the string
// from a range keeps NUL bytes, which the created files contain.
std::string bytesOf(const std::string& path) {
    auto v = kt::readFile(path);
    return std::string(v.begin(), v.end());
}

}  // namespace

// File's calls return true on failure, so a row's flags compare directly with the results: open()
// must equal openFails, and write() must equal !writable.
TEST(PlatformFile, StandardProviderModes) {
    const std::string dir = kt::scratchDir();
    struct Case {
        FileProvider::Mode mode;
        bool exists;
        bool openFails;
        int64_t sizeAtOpen;
        bool writable;
        const char* contentAfter;  // after writing "XY" at position 1 when writable
    } cases[] = {
        {File::MODE_READ, true, false, 5, false, "hello"},
        {File::MODE_UNDEFINED, true, false, 5, false, "hello"},
        {File::MODE_MODIFY, true, false, 5, true, "hXYlo"},
        {File::MODE_CREATE, true, false, 0, true, "\0XY"},
        {File::MODE_CREATE, false, false, 0, true, "\0XY"},
        {File::MODE_MODIFY, false, true, 0, false, nullptr},
        {File::MODE_READ, false, true, 0, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each row gets a name of its own, so the rows with exists false meet an absent file and
        // not one left by an earlier row.
        const std::string path = dir + "/f" + std::to_string(n++);
        if (c.exists)
            kt::writeFile(path, std::string("hello"));
        File file(path, c.mode);
        EXPECT_FALSE(file.isOpen);
        EXPECT_EQ(file.open(), c.openFails);
        EXPECT_EQ(file.isOpen, !c.openFails);
        EXPECT_EQ(file.name, path);
        EXPECT_EQ(file.mode, c.mode);
        if (c.openFails) {
            // A failed open must not create the missing file as a side effect. The loop then moves
            // on, so the null contentAfter of these rows is not used.
            EXPECT_FALSE(kt::fileExists(path));
            continue;
        }
        EXPECT_EQ(file.size, c.sizeAtOpen);
        File::Size nout = -1;
        ASSERT_FALSE(file.seek(1));
        EXPECT_EQ(file.write("XY", 2, nout), !c.writable);
        // A refused write leaves the stream failed, so closing reports failure too.
        EXPECT_EQ(file.close(), !c.writable);
        // The length is passed because the created content begins with a NUL, which would end a
        // plain C string at once. Writing two bytes at position 1 of an empty file gives 3 bytes;
        // the other rows keep the 5 of "hello", partly overwritten or untouched.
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
    // Moves the position to 2, so that the reopening below has something other than 0 to keep.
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
    // Set to 99 again, so that the 0 expected next must come from write and cannot be left over
    // from the failed read.
    count = 99;
    EXPECT_TRUE(file.write(buf, 1, count));
    EXPECT_EQ(count, 0);
}

TEST(PlatformFile, SizeAndPositionFollowReadsAndWrites) {
    const std::string path = kt::scratchDir() + "/new.bin";
    File file(path, File::MODE_CREATE);
    ASSERT_FALSE(file.open());
    std::string data(100, '\0');
    // Each byte holds its own index, so data read or written at a wrong offset shows up in the
    // comparisons.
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
    ASSERT_FALSE(file.seek(99));
    ASSERT_FALSE(file.write("END", 3, n));
    EXPECT_EQ(file.size, 102);
    ASSERT_FALSE(file.close());
    // The read ended at 50, so "zz" replaces bytes 50 and 51. The old bytes 52 to 98 follow, 47 of
    // them, and "END" replaces byte 99 and adds two more: 50 + 2 + 47 + 3 = 102.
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
    // Asking for 10 bytes of a 4-byte file is a failure, not a partial read: the count becomes 0
    // and the position stays. The seek, read and write after it would each be valid on a fresh
    // stream, so their failing shows that the error persists until the end of the test.
    EXPECT_TRUE(file.read(buf, 10, n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(file.position, 0);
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
    // The mode number memOpen received last; -1 means the entry has not been opened.
    int openMode = -1;
    int closes = 0;
    // Makes memClose report failure. The call is still counted in closes.
    bool failClose = false;
    // The chunk limit passed to the latest read or write. It is recorded before the range check,
    // so a refused read updates it too.
    int64_t lastChunk = -1;
};

// One map shared by the tests of this process, which is why tests that need a known start clear
// it. The handles given out point into its entries: std::map keeps those addresses valid while
// others are inserted, but clear() ends them.
std::map<std::string, MemoryFile>& memoryFiles() {
    static std::map<std::string, MemoryFile> files;
    return files;
}

// Finds registered names only and does not create an entry, whatever the mode; null reports the
// failure. The position is not reset, so two opens of one name share it.
void* memOpen(const char* name, MP4FileMode mode) {
    auto it = memoryFiles().find(name);
    if (it == memoryFiles().end())
        return nullptr;
    it->second.openMode = mode;
    return &it->second;
}
int memSeek(void* h, int64_t pos) {
    auto* f = static_cast<MemoryFile*>(h);
    // The end itself is a valid position, since a write there appends. With 12 bytes, 12 is
    // accepted and 100 is refused, leaving pos as it was.
    if (pos < 0 || pos > static_cast<int64_t>(f->data.size()))
        return 1;
    f->pos = pos;
    return 0;
}
int memRead(void* h, void* buffer, int64_t size, int64_t* nin, int64_t maxChunkSize) {
    auto* f = static_cast<MemoryFile*>(h);
    f->lastChunk = maxChunkSize;
    // A read is all or nothing. With 10 bytes, 4 from position 6 just fit (6 + 4 = 10), while one
    // more byte from 10 would need 11 and fails without touching pos or the count.
    if (f->pos + size > static_cast<int64_t>(f->data.size()))
        return 1;
    std::memcpy(buffer, f->data.data() + f->pos, static_cast<size_t>(size));
    f->pos += size;
    *nin = size;
    return 0;
}
int memWrite(void* h, const void* buffer, int64_t size, int64_t* nout, int64_t maxChunkSize) {
    auto* f = static_cast<MemoryFile*>(h);
    f->lastChunk = maxChunkSize;
    // The data must grow before the copy, because resize may move the buffer. Two bytes at
    // position 10 of 10 make it 12 long; a write inside the data keeps its length.
    if (f->pos + size > static_cast<int64_t>(f->data.size()))
        f->data.resize(static_cast<size_t>(f->pos + size));
    std::memcpy(&f->data[static_cast<size_t>(f->pos)], buffer, static_cast<size_t>(size));
    f->pos += size;
    *nout = size;
    return 0;
}
int memClose(void* h) {
    auto* f = static_cast<MemoryFile*>(h);
    // Counted before the result is chosen, and the entry stays in the map, so a test can look at
    // it after the File is gone.
    f->closes++;
    return f->failClose ? 1 : 0;
}

// Filled by position, so the callbacks must stand in the order of the record's members; the last
// member is null.
const MP4FileProvider_s kMemoryProvider = {memOpen, memSeek, memRead, memWrite, memClose, nullptr};

// The caller owns the returned File; the tests here hold it in a unique_ptr.
File* memoryFile(const std::string& name, FileProvider::Mode mode) {
    return new File(name, mode, new io::CustomFileProvider(kMemoryProvider));
}

}  // namespace

TEST(PlatformFile, CustomProviderPassesModesAndFailsOnNullHandle) {
    memoryFiles().clear();
    memoryFiles()["mem:clip"].data = "0123456789";
    // Each pair is the mode given to File and the number the open callback must see. 0 to 3 pass
    // unchanged, while the values outside that range, 7 and -1, arrive as 0.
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
    // memOpen returns null for this unregistered name, and File must turn that null handle into a
    // failed open.
    std::unique_ptr<File> missing(memoryFile("mem:missing", File::MODE_READ));
    EXPECT_TRUE(missing->open());
    EXPECT_FALSE(missing->isOpen);
}

TEST(PlatformFile, CustomProviderForwardsOperations) {
    memoryFiles().clear();
    MemoryFile& mem = memoryFiles()["mem:clip"];
    mem.data = "0123456789";
    MP4FileProvider_s record = kMemoryProvider;
    File file("mem:clip", File::MODE_MODIFY, new io::CustomFileProvider(record));
    record.read = nullptr;  // the provider holds its own copy of the record
    ASSERT_FALSE(file.open());

    char buf[4];
    File::Size n = 0;
    ASSERT_FALSE(file.seek(6));
    // The chunk limit must reach the callback unchanged. The write further down gives none, and
    // the callback then sees 0.
    ASSERT_FALSE(file.read(buf, 4, n, 4096));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(mem.lastChunk, 4096);
    EXPECT_EQ(file.position, 10);
    EXPECT_EQ(file.size, 10);  // grown from 0 by the read
    // The position is at the end, so memRead refuses even one byte, and File must leave its own
    // position at 10. Unlike the standard stream, this provider still accepts the write that
    // follows.
    EXPECT_TRUE(file.read(buf, 1, n));
    EXPECT_EQ(file.position, 10);
    ASSERT_FALSE(file.write("ab", 2, n));
    EXPECT_EQ(mem.lastChunk, 0);
    EXPECT_EQ(mem.data, "0123456789ab");
    EXPECT_EQ(file.size, 12);
    EXPECT_TRUE(file.seek(100));
    EXPECT_EQ(file.position, 12);

    // A failed close leaves the file open; the destructor tries once more.
    mem.failClose = true;
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(file.isOpen);
    EXPECT_EQ(mem.closes, 1);
    mem.failClose = false;
}

TEST(PlatformFile, CustomProviderSizeComesFromTheFileSystemAndDestructorCloses) {
    memoryFiles().clear();
    const std::string path = kt::scratchDir() + "/real";
    kt::writeFile(path, std::string("seven!!"));
    // The entry holds 1 byte and the file on disk 7, so a size of 7 can only come from the file
    // system, looked up by name.
    memoryFiles()[path].data = "x";
    {
        File file(path, File::MODE_READ, new io::CustomFileProvider(kMemoryProvider));
        ASSERT_FALSE(file.open());
        EXPECT_EQ(file.size, 7);
    }
    // The block above has no close(), so the single close counted here is the destructor's.
    EXPECT_EQ(memoryFiles()[path].closes, 1);
}

TEST(PlatformFile, CustomProviderWithoutCallbacksFailsInsteadOfCrashing) {
    MP4FileProvider_s empty = {};
    File file("anything", File::MODE_READ, new io::CustomFileProvider(empty));
    EXPECT_TRUE(file.open());
    MP4FileProvider_s openOnly = {};
    // The empty record fails at open itself. This one gets past it, so that seek, read, write and
    // close each meet their own null callback and must report failure.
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

// ---- File system ------------------------------------------------------------------

TEST(PlatformFileSystem, QueriesAndRename) {
    const std::string dir = kt::scratchDir();
    const std::string file = dir + "/data.bin", moved = dir + "/moved.bin", missing = dir + "/none";
    kt::writeFile(file, std::string(1234, 'z'));
    // The queries return true for yes, whereas getFileSize and rename further down return true for
    // failure, like File's calls.
    EXPECT_TRUE(FileSystem::exists(file));
    EXPECT_TRUE(FileSystem::isFile(file));
    EXPECT_FALSE(FileSystem::isDirectory(file));
    EXPECT_TRUE(FileSystem::exists(dir));
    EXPECT_FALSE(FileSystem::isFile(dir));
    EXPECT_TRUE(FileSystem::isDirectory(dir));
    EXPECT_FALSE(FileSystem::exists(missing));
    EXPECT_FALSE(FileSystem::isFile(missing));
    EXPECT_FALSE(FileSystem::isDirectory(missing));

    File::Size size = -1;
    EXPECT_FALSE(FileSystem::getFileSize(file, size));
    EXPECT_EQ(size, 1234);
    // Back to -1, so that the 0 below must have been stored by the failing call.
    size = -1;
    EXPECT_TRUE(FileSystem::getFileSize(missing, size));
    EXPECT_EQ(size, 0);

    EXPECT_FALSE(FileSystem::rename(file, moved));
    EXPECT_FALSE(FileSystem::exists(file));
    EXPECT_EQ(kt::fileSize(moved), 1234);
    // The source is the missing name here, which makes the system error ENOENT. The text for
    // EACCES is asked for by number and does not depend on the last error.
    EXPECT_TRUE(FileSystem::rename(missing, file));
    EXPECT_EQ(mp4lib::platform::sys::getLastError(), ENOENT);
    EXPECT_STREQ(mp4lib::platform::sys::getLastErrorStr(), std::strerror(ENOENT));
    EXPECT_STREQ(mp4lib::platform::sys::getErrorStr(EACCES), std::strerror(EACCES));
}

TEST(PlatformFileSystem, PathnameOperations) {
    // Each function gets the raw name, so the last two columns also show their cleaning. Only the
    // last dot cuts, and a dot in a folder name does not count. ".." is not resolved, and a final
    // "/." stays when cleaning but loses its dot when stripped.
    struct Case {
        const char* name;
        const char* cleaned;
        const char* stripped;
        const char* extension;
    } cases[] = {
        {"movie.mp4", "movie.mp4", "movie", "mp4"},
        {"a//b///c.tar.gz", "a/b/c.tar.gz", "a/b/c.tar", "gz"},
        {"a/./././b.m4v", "a/b.m4v", "a/b", "m4v"},
        {"dir.d/file", "dir.d/file", "dir.d/file", ""},
        {".hidden", ".hidden", "", "hidden"},
        {"plain", "plain", "plain", ""},
        {"../x/../y.", "../x/../y.", "../x/../y", ""},
        {"a/.", "a/.", "a/", ""},
        {"a//.//b", "a/b", "a/b", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = c.name;
        FileSystem::pathnameCleanup(s);
        EXPECT_EQ(s, c.cleaned);
        s = c.name;
        FileSystem::pathnameStripExtension(s);
        EXPECT_EQ(s, c.stripped);
        s = c.name;
        FileSystem::pathnameOnlyExtension(s);
        EXPECT_EQ(s, c.extension);
    }
    // The extension is cleaned up after it is cut out.
    std::string s = "name.x//y";
    // The last dot stands before a slash and so belongs to a folder name, which leaves no
    // extension. In the next name the last part has its own dot.
    FileSystem::pathnameOnlyExtension(s);
    EXPECT_EQ(s, "");
    s = "name.a//b.c";
    FileSystem::pathnameOnlyExtension(s);
    EXPECT_EQ(s, "c");
}

TEST(PlatformFileSystem, TemporaryNames) {
    // A slash is added only where the folder lacks one, and an empty folder adds nothing before
    // the name.
    struct Case {
        const char* dir;
        const char* head;
    } cases[] = {{"", "tmp"}, {"/var/x/", "/var/x/tmp"}, {"/var/x", "/var/x/tmp"}, {".", "./tmp"}};
    for (const Case& c : cases) {
        std::string name = "old";
        FileSystem::pathnameTemp(name, c.dir, "tmp", ".mp4");
        SCOPED_TRACE(name);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It also shows that "old" was replaced, not extended.
        ASSERT_EQ(name.rfind(c.head, 0), 0u);
        // This has to stop the test on failure: with a shorter name the unsigned subtraction below
        // could wrap around.
        ASSERT_GE(name.size(), std::strlen(c.head) + 8 + 4);
        std::string digits = name.substr(std::strlen(c.head), name.size() - std::strlen(c.head) - 4);
        EXPECT_GE(digits.size(), 8u);
        EXPECT_LE(digits.size(), 10u);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
        EXPECT_FALSE(FileSystem::exists(name));
    }
}

TEST(PlatformServices, ClockAndRandomNumbers) {
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const int64_t ms = mp4lib::platform::time::getLocalTimeMilliseconds();
    const int64_t s = mp4lib::platform::time::getLocalTimeSeconds();
    EXPECT_GE(ms, before);
    EXPECT_LT(ms - before, 5000);
    // Both sides are cut to whole seconds, so a start at 12999 ms gives a lower limit of 12, and a
    // reading of 12 or 13 passes.
    EXPECT_GE(s, before / 1000);
    EXPECT_LE(s, ms / 1000 + 5);

    namespace number = mp4lib::platform::number;
    number::srandom(1234);
    uint32_t first[4];
    // The reference stores each draw in the array, for the comparison after reseeding.
    for (auto& v : first) {
        v = number::random32();
        EXPECT_LE(v, 2147483647u);
    }
    number::srandom(1234);
    for (auto v : first) EXPECT_EQ(number::random32(), v);
}

// The file-system steps of the optimiser: the folder of a path, whether two
// names lead to one file, and a temporary file that never takes over another.
TEST(PlatformFileSystem, FolderSameFileAndTemporaryFile) {
    // A bare name lies in ".", and the root keeps its slash. Backslashes separate as well, and a
    // trailing slash is simply cut off.
    const struct {
        const char* path;
        const char* folder;
    } folders[] = {{"movie.mp4", "."},      {"/movie.mp4", "/"},        {"a/b/c.mp4", "a/b"},
                   {"a\\b\\c.mp4", "a\\b"}, {"/var/x/y.mp4", "/var/x"}, {"dir/", "dir"}};
    for (const auto& c : folders) EXPECT_EQ(FileSystem::folderOf(c.path), c.folder) << c.path;

    const std::string dir = kt::scratchDir();
    const std::string file = dir + "/source.mp4", other = dir + "/other.mp4";
    kt::writeFile(file, std::string("source"));
    kt::writeFile(other, std::string("source"));
    // A hard link is a second name for the same file, so comparing the path texts would not be
    // enough to recognise it.
    ASSERT_EQ(::link(file.c_str(), (dir + "/hard.mp4").c_str()), 0);
    EXPECT_TRUE(FileSystem::isSameFile(file, file));
    EXPECT_TRUE(FileSystem::isSameFile(file, dir + "/./source.mp4"));
    EXPECT_TRUE(FileSystem::isSameFile(file, dir + "/hard.mp4"));
    EXPECT_FALSE(FileSystem::isSameFile(file, other));  // same bytes, another file
    EXPECT_FALSE(FileSystem::isSameFile(file, dir + "/missing.mp4"));
    // A file that does not exist is not the same as anything, not even under an identical name.
    EXPECT_FALSE(FileSystem::isSameFile(dir + "/missing.mp4", dir + "/missing.mp4"));

    // chmod sets the bits regardless of the umask, so the mode expected of the temporary file is
    // known exactly.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::string temp;
    // The second argument is a neighbouring file, not a folder: it supplies both the folder and
    // the permissions.
    ASSERT_FALSE(FileSystem::createTempFile(temp, file, ".mp4"));
    EXPECT_EQ(FileSystem::folderOf(temp), dir);
    EXPECT_EQ(kt::fileSize(temp), 0);
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // The mask removes the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the neighbour's permissions
    std::string second;
    // The first file still exists, so the same arguments must lead to another name.
    ASSERT_FALSE(FileSystem::createTempFile(second, file, ".mp4"));
    EXPECT_NE(second, temp);

    std::string none = "kept";
    // The folder is missing, so creation fails with ENOENT, and the output string must keep its
    // old value.
    EXPECT_TRUE(FileSystem::createTempFile(none, dir + "/no/such/folder/x.mp4", ".mp4"));
    EXPECT_EQ(mp4lib::platform::sys::getLastError(), ENOENT);
    EXPECT_EQ(none, "kept");
}
