// The file system: queries, rename, path names and temporary names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "impl.h"
#include "platform/number/random.h"
#include "quietRegex.h"
#include "testsupport.h"

namespace io = mp4lib::platform::io;
using io::File;
using io::FileSystem;
namespace kt = kelvane::test;

// Runs the file-system helpers mostly against real files in a scratch folder and checks the
// results through separate test helpers or system calls. Helpers that act, such as rename,
// getFileSize and createTempFile, return true on failure, so EXPECT_FALSE around them means
// success, while queries such as exists answer in the ordinary sense. The path-name helpers edit
// the string they are given and need no file at all. Two tests fork, to compare names made by two
// processes and to obtain the number of a process that has ended.
TEST(PlatformFileSystem, QueriesAndRename) {
    const std::string dir = kt::scratchDir();
    const std::string file = dir + "/data.bin", moved = dir + "/moved.bin", missing = dir + "/none";
    kt::writeFile(file, std::string(1234, 'z'));
    EXPECT_TRUE(FileSystem::exists(file));
    EXPECT_TRUE(FileSystem::isFile(file));
    EXPECT_FALSE(FileSystem::isDirectory(file));
    EXPECT_TRUE(FileSystem::exists(dir));
    EXPECT_FALSE(FileSystem::isFile(dir));
    EXPECT_TRUE(FileSystem::isDirectory(dir));
    EXPECT_FALSE(FileSystem::exists(missing));
    EXPECT_FALSE(FileSystem::isFile(missing));
    EXPECT_FALSE(FileSystem::isDirectory(missing));

    // Starts from a value no file can have, so that 1234 must have been stored by the call.
    File::Size size = -1;
    EXPECT_FALSE(FileSystem::getFileSize(file, size));
    EXPECT_EQ(size, 1234);
    // Set back so that the zero below comes from the failed call and is not the earlier 1234 left
    // in place.
    size = -1;
    EXPECT_TRUE(FileSystem::getFileSize(missing, size));
    EXPECT_EQ(size, 0);

    EXPECT_FALSE(FileSystem::rename(file, moved));
    EXPECT_FALSE(FileSystem::exists(file));
    EXPECT_EQ(kt::fileSize(moved), 1234);
    // The first rename moved the file away, so neither name exists here and ENOENT can only be
    // about the source.
    EXPECT_TRUE(FileSystem::rename(missing, file));
    EXPECT_EQ(mp4lib::platform::sys::getLastError(), ENOENT);
    EXPECT_STREQ(mp4lib::platform::sys::getLastErrorStr(), std::strerror(ENOENT));
    EXPECT_STREQ(mp4lib::platform::sys::getErrorStr(EACCES), std::strerror(EACCES));
}

TEST(PlatformFileSystem, PathnameOperations) {
    // Each helper gets the raw name, not the result of another. For "a//b///c.tar.gz", cleaning
    // gives "a/b/c.tar.gz", stripping cuts at the last dot to "a/b/c.tar", and the extension is
    // "gz". A dot in a folder name does not count, a leading dot does (".hidden" strips to
    // nothing), and ".." is kept, not resolved.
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
        // Restored because the helpers change their argument in place. Expecting "a/b" from the
        // raw "a//.//b" also shows that stripping cleans the path by itself.
        s = c.name;
        FileSystem::pathnameStripExtension(s);
        EXPECT_EQ(s, c.stripped);
        s = c.name;
        FileSystem::pathnameOnlyExtension(s);
        EXPECT_EQ(s, c.extension);
    }
    // The extension is cleaned up after it is cut out.
    std::string s = "name.x//y";
    FileSystem::pathnameOnlyExtension(s);
    EXPECT_EQ(s, "");
    s = "name.a//b.c";
    FileSystem::pathnameOnlyExtension(s);
    EXPECT_EQ(s, "c");
}

TEST(PlatformFileSystem, TemporaryNames) {
    // A slash is put between folder and prefix only where one is needed: "/var/x" and "/var/x/"
    // both lead to "/var/x/tmp", and an empty folder adds nothing.
    struct Case {
        const char* dir;
        const char* head;
    } cases[] = {{"", "tmp"}, {"/var/x/", "/var/x/tmp"}, {"/var/x", "/var/x/tmp"}, {".", "./tmp"}};
    // The part between prefix and suffix: the process number, a second number, and eight lowercase
    // hex digits.
    const std::regex shape("(\\d+)-(\\d+)-[0-9a-f]{8}");
    std::set<std::string> seen;
    for (const Case& c : cases) {
        std::string name = "old";
        FileSystem::pathnameTemp(name, c.dir, "tmp", ".mp4");
        SCOPED_TRACE(name);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; it also shows that "old" was replaced.
        ASSERT_EQ(name.rfind(c.head, 0), 0u);
        // Must stop the test on failure: the subtraction for the middle part below is unsigned and
        // would wrap on a shorter name.
        ASSERT_GT(name.size(), std::strlen(c.head) + 4);
        EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
        const std::string middle = name.substr(std::strlen(c.head), name.size() - std::strlen(c.head) - 4);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(middle, m, shape));
        EXPECT_EQ(std::stol(m[1]), long(::getpid()));
        // The middle part is stored rather than the whole name, since names with different folders
        // would differ anyway.
        EXPECT_TRUE(seen.insert(middle).second);  // no two calls share a name
        EXPECT_FALSE(FileSystem::exists(name));
    }

    // Neither taken from nor advancing the process's random() sequence, which
    // every process starts from one seed (and a fork continues): a parent and
    // its child, in the same state, still get different names.
    mp4lib::platform::number::srandom(1);
    // Seeding again with 1 rewinds the sequence, so the next number drawn in the parent must equal
    // this one unless making a name has used one up.
    const uint32_t first = mp4lib::platform::number::random32();
    mp4lib::platform::number::srandom(1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Forked after the seeding, so both processes hold the same random() state when each runs the
    // call below.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    std::string name;
    FileSystem::pathnameTemp(name, "", "tmp", ".mp4");
    // The child sends its name through the pipe and leaves by _exit, so it neither runs the
    // remaining checks nor flushes output buffers copied from the parent.
    if (child == 0) {
        (void)!::write(fds[1], name.data(), name.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[128];
    // With the parent's writing end closed, a child that dies early gives a count of 0 here
    // instead of a read that waits for ever.
    const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, size_t(n)), name);
    EXPECT_EQ(mp4lib::platform::number::random32(), first);
}

// The file-system steps of the optimiser: the folder of a path, whether two
// names lead to one file, and a temporary file that never takes over another.
TEST(PlatformFileSystem, FolderSameFileAndTemporaryFile) {
    // A bare name lies in ".", the root stays "/" instead of becoming empty, and a backslash
    // separates folders just as a slash does.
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
    // A hard link is a second name for one file that no comparison of path texts could detect.
    ASSERT_EQ(::link(file.c_str(), (dir + "/hard.mp4").c_str()), 0);
    EXPECT_TRUE(FileSystem::isSameFile(file, file));
    EXPECT_TRUE(FileSystem::isSameFile(file, dir + "/./source.mp4"));
    EXPECT_TRUE(FileSystem::isSameFile(file, dir + "/hard.mp4"));
    EXPECT_FALSE(FileSystem::isSameFile(file, other));  // same bytes, another file
    EXPECT_FALSE(FileSystem::isSameFile(file, dir + "/missing.mp4"));
    // Equal names are not enough: a file that does not exist is not the same as itself.
    EXPECT_FALSE(FileSystem::isSameFile(dir + "/missing.mp4", dir + "/missing.mp4"));

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::string temp;
    ASSERT_FALSE(FileSystem::createTempFile(temp, file, ".mp4"));
    EXPECT_EQ(FileSystem::folderOf(temp), dir);
    EXPECT_EQ(kt::fileSize(temp), 0);
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the neighbour's permissions
    std::string second;
    ASSERT_FALSE(FileSystem::createTempFile(second, file, ".mp4"));
    EXPECT_NE(second, temp);

    // A rewrite killed before it ended left its full-size temporary file: the next
    // rewrite in that folder removes it once its process is gone, and nothing else.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    // An ended child keeps its process number until it is waited for, so only after this call does
    // the number belong to no process.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string left = dir + "/tmp" + std::to_string(dead) + "-3-0badc0de.mp4";
    const std::string live = dir + "/tmp1-3-0badc0de.mp4";  // init runs
    const std::string own = dir + "/tmp" + std::to_string(::getpid()) + "-9-0badc0de.mp4";
    // Near misses that must survive: uppercase hex, another suffix, an empty second number, no
    // process number, and text before the prefix. Where the dead process's number appears, only
    // the form of the name protects the file.
    const std::string others[] = {dir + "/tmp" + std::to_string(dead) + "-3-0BADC0DE.mp4",
                                  dir + "/tmp" + std::to_string(dead) + "-3-0badc0de.mov",
                                  dir + "/tmp" + std::to_string(dead) + "--0badc0de.mp4", dir + "/tmpx-3-0badc0de.mp4",
                                  dir + "/my tmp" + std::to_string(dead) + "-3-0badc0de.mp4"};
    for (const std::string& f : {left, live, own}) kt::writeFile(f, std::string("movie"));
    for (const std::string& f : others) kt::writeFile(f, std::string("the user's"));
    // The name fits a leftover exactly, but it is a symbolic link; both it and the file it leads
    // to must remain, which the six bytes of "source" confirm below.
    const std::string linked = dir + "/tmp" + std::to_string(dead) + "-4-0badc0de.mp4";
    ASSERT_EQ(::symlink(file.c_str(), linked.c_str()), 0);
    EXPECT_EQ(FileSystem::tempFileOwner(left, ".mp4"), long(dead));
    std::string third;
    ASSERT_FALSE(FileSystem::createTempFile(third, file, ".mp4"));
    EXPECT_FALSE(FileSystem::exists(left));
    for (const std::string& f : {live, own}) EXPECT_TRUE(FileSystem::exists(f)) << f;
    for (const std::string& f : others) EXPECT_TRUE(FileSystem::exists(f)) << f;
    EXPECT_TRUE(FileSystem::exists(linked));
    EXPECT_EQ(kt::fileSize(file), 6);

    // A failed call must leave the caller's string as it was.
    std::string none = "kept";
    EXPECT_TRUE(FileSystem::createTempFile(none, dir + "/no/such/folder/x.mp4", ".mp4"));
    EXPECT_EQ(mp4lib::platform::sys::getLastError(), ENOENT);
    EXPECT_EQ(none, "kept");
}
