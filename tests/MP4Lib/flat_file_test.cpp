// The file lifecycle through the flat interface: reading, creating with
// brands, modifying, closing, dumping, and reading and creating through a
// caller's file callbacks (with and without their length callback).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "boxwalk.h"
#include "fileHandle.h"
#include "logCapture.h"
#include "platform/io/CustomFileProvider.h"
#include "platform/io/File.h"
#include "testsupport.h"
#include "toolOutput.h"

using namespace kelvane::test;
using kelvane::test::BoxTree;
namespace media = kelvane::test::media;
namespace kt = kelvane::test;

namespace {

// The brands as ffprobe reports them: "major|minor|compatible".
std::string probeBrands(const std::string& path) {
    // Returns ffprobe's three values joined by bars. If ffprobe fails, its error text comes back
    // instead, so the comparing test fails and shows the cause.
    auto r = kt::run(
        "ffprobe -v error -show_entries format_tags=major_brand,minor_version,compatible_brands -of "
        "default=nw=1:nk=1 " +
        kt::quote(path));
    std::string out = r.out;
    // The newline after the last value becomes a bar too, which is why expected strings end in
    // one: "mp42", "0", "mp42isom" gives "mp42|0|mp42isom|".
    for (char& c : out)
        if (c == '\n') c = '|';
    return r.status == 0 ? out : "ffprobe failed: " + r.err;
}

// Each comparison adds 0 or 1, so warnings and verbose lines in the list do not count.
int errorLines(const std::vector<Recorded>& lines) {
    int n = 0;
    for (const auto& l : lines) n += l.level == MP4_LOG_ERROR;
    return n;
}

TEST(FlatFile, CreateGivesTheDefaultBrandsAndAnInitialObjectDescriptor) {
    LogLines lines;
    const std::string path = scratchPath("created.mp4");
    MP4FileRef f = MP4Create(path.c_str(), 0);
    ASSERT_TRUE(f);
    // Set to 600 here and read back through a new handle at the end, which shows that the value
    // reached the file.
    EXPECT_TRUE(MP4SetTimeScale(f, 600));
    // The checks below open the path afresh, so the writing handle has to be closed first.
    EXPECT_TRUE(MP4Close(f, 0));
    EXPECT_TRUE(lines.take().empty());

    EXPECT_EQ(probeBrands(path), "mp42|0|mp42isom|");
    BoxTree tree = BoxTree::fromFile(path);
    EXPECT_TRUE(tree.sound()) << tree.dump();
    EXPECT_NE(tree.find("moov.iods"), nullptr);

    Handle h = readHandle(path);
    const char* brand = nullptr;
    ASSERT_TRUE(MP4GetStringProperty(h.get(), "ftyp.majorBrand", &brand));
    EXPECT_STREQ(brand, "mp42");
    EXPECT_EQ(MP4GetTimeScale(h.get()), 600u);
}

TEST(FlatFile, CreateExChoosesBrandsAndLeadingBoxes) {
    LogLines lines;
    struct Case {
        const char* name;
        // Creation flags; the rows that pass 0 skip both large-format checks in the loop.
        uint32_t flags;
        int addFtyp, addIods;
        // Null asks for the default brands. The loop passes minor version 1 for every row, yet the
        // rows with a null major expect "mp42|0|...", so the defaults replace the minor version as
        // well.
        const char* major;
        // May be empty; ffprobe then prints an empty third line and the result has two bars in a
        // row, as in "M4A |1||".
        std::vector<const char*> compatible;
        const char* probed;  // what ffprobe shows; null when the file has no 'ftyp'
        // Top-level box types in file order. The rows with 'ftyp' also expect a 'free' box after
        // it and another after 'moov'; the row without it expects just 'mdat' and 'moov'.
        std::vector<std::string> top;
    } cases[] = {
        {"m4v.m4v",
         0,
         1,
         0,
         "M4V ",
         {"M4V ", "M4A ", "mp42", "isom"},
         "M4V |1|M4V M4A mp42isom|",
         {"ftyp", "free", "mdat", "moov", "free"}},
        {"nocompat.mp4", 0, 1, 0, "M4A ", {}, "M4A |1||", {"ftyp", "free", "mdat", "moov", "free"}},
        {"defaults.mp4", 0, 1, 1, nullptr, {}, "mp42|0|mp42isom|", {"ftyp", "free", "mdat", "moov", "free"}},
        {"noftyp.mp4", 0, 0, 0, "M4V ", {}, nullptr, {"mdat", "moov"}},
        {"large.mp4",
         MP4_CREATE_LARGE_DATA | MP4_CREATE_LARGE_TIMES,
         1,
         0,
         nullptr,
         {},
         "mp42|0|mp42isom|",
         {"ftyp", "free", "mdat", "moov", "free"}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const std::string path = scratchPath(c.name);
        // The count comes from the vector itself, so an empty list is passed as zero entries
        // whatever data() returns.
        MP4FileRef f = MP4CreateEx(path.c_str(), c.flags, c.addFtyp, c.addIods, c.major, 1, c.compatible.data(),
                                   static_cast<uint32_t>(c.compatible.size()));
        ASSERT_TRUE(f);
        EXPECT_TRUE(MP4Close(f, 0));
        BoxTree tree = BoxTree::fromFile(path);
        EXPECT_EQ(tree.topLevelTypes(), c.top);
        EXPECT_EQ(tree.find("moov.iods") != nullptr, c.addIods != 0);
        // A null expectation must not reach the comparison with a std::string, which would read
        // through the pointer.
        if (c.probed) {
            EXPECT_EQ(probeBrands(path), c.probed);
        }
        if (c.flags & MP4_CREATE_LARGE_TIMES) {
            // The first payload byte of 'mvhd' is its version, and version 1 is the layout with
            // 64-bit times that the large-times flag asks for.
            const kt::Box* mvhd = tree.find("moov.mvhd");
            ASSERT_NE(mvhd, nullptr);
            EXPECT_EQ(tree.payload(*mvhd).at(0), 1);  // version 1
        }
        if (c.flags & MP4_CREATE_LARGE_DATA) {
            EXPECT_TRUE(tree.find("mdat")->largeSize);
        }
    }
    EXPECT_TRUE(lines.take().empty());
}

TEST(FlatFile, ReadKeepsTheNameAndClosesWithoutWriting) {
    LogLines lines;
    const std::string path = scratchCopy(media::h264Aac(), "read.mp4");
    // Taken before opening and compared after closing, so a single changed byte in the copy fails
    // the test.
    const auto before = kt::readFile(path);
    MP4FileRef f = MP4Read(path.c_str());
    ASSERT_TRUE(f);
    const char* name = MP4GetFilename(f);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), path);
    // Both sides are plain char pointers, so this compares addresses: the returned name is not the
    // caller's own buffer.
    EXPECT_NE(name, path.c_str());
    EXPECT_EQ(MP4GetFilename(f), name);  // the same text each time, until close
    // A setter is refused on a handle opened for reading, which stays usable.
    EXPECT_FALSE(MP4SetIntegerProperty(f, "moov.mvhd.timeScale", 90000));
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("operation not permitted in read mode"), std::string::npos);
    // The refused setter asked for 90000; the old value of 1000 is still there.
    EXPECT_EQ(MP4GetTimeScale(f), 1000u);
    EXPECT_TRUE(MP4Close(f, 0));
    EXPECT_EQ(kt::readFile(path), before);
    EXPECT_TRUE(lines.take().empty());
}

TEST(FlatFile, OpenersRefuseWhatTheyCannotOpen) {
    LogLines lines;
    const std::string missing = scratchPath("missing.mp4");
    // A null path gives a null handle from every opener in this group, and none of them logs a
    // line.
    EXPECT_EQ(MP4Read(nullptr), nullptr);
    EXPECT_EQ(MP4ReadProvider(nullptr, nullptr), nullptr);
    EXPECT_EQ(MP4Modify(nullptr, 0), nullptr);
    EXPECT_EQ(MP4Create(nullptr, 0), nullptr);
    EXPECT_EQ(MP4CreateEx(nullptr, 0, 1, 1, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(MP4CreateProvider(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(MP4CreateProviderEx(nullptr, 0, nullptr, 1, 1, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_TRUE(lines.take().empty());

    EXPECT_EQ(MP4Read(missing.c_str()), nullptr);
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].level, MP4_LOG_ERROR);
    // The message has to carry the full path, so that a log reader can tell which file was meant.
    EXPECT_NE(got[0].message.find("open(" + missing + ") failed"), std::string::npos) << got[0].message;

    // Modifying does not create a missing file. Only error lines are counted here, so lines of
    // other levels would not fail the check.
    EXPECT_EQ(MP4Modify(missing.c_str(), 0), nullptr);
    EXPECT_EQ(errorLines(lines.take()), 1);
    // The parent folder does not exist, so even creating has nowhere to put the file.
    EXPECT_EQ(MP4Create((scratchPath("no/such/folder") + "/x.mp4").c_str(), 0), nullptr);
    EXPECT_EQ(errorLines(lines.take()), 1);

    // A file without a movie box: one warning and no error, whatever the flags.
    const std::string bare = scratchPath("bare.mp4");
    // One complete box: a big-endian size of 8, which covers the header itself, then the type
    // 'free' and no payload. The file parses, but holds no 'moov'.
    kt::writeFile(bare, std::vector<uint8_t>{0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    for (uint32_t flags : {0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(MP4Modify(bare.c_str(), flags), nullptr);
        got = lines.take();
        EXPECT_EQ(errorLines(got), 0);
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().level, MP4_LOG_WARNING);
        EXPECT_NE(got.back().message.find("no moov atom, can't modify"), std::string::npos);
    }
}

TEST(FlatFile, CloseAndDump) {
    LogLines lines;
    EXPECT_FALSE(MP4Close(nullptr, 0));
    EXPECT_FALSE(MP4Dump(nullptr, true));
    EXPECT_TRUE(lines.take().empty());

    Handle h = readHandle(media::aacM4a());
    // The dump reports success although the current log level hides all its lines.
    EXPECT_TRUE(MP4Dump(h.get(), false));  // verbose lines: not shown at the warning level
    EXPECT_TRUE(lines.take().empty());
    // Raising the level is what makes the same handle's dump visible in the next call.
    MP4LogSetLevel(MP4_LOG_VERBOSE1);
    EXPECT_TRUE(MP4Dump(h.get(), true));
    auto dumped = lines.take();
    ASSERT_FALSE(dumped.empty());
    EXPECT_NE(dumped[0].message.find("Dumping meta-information..."), std::string::npos);
    EXPECT_EQ(errorLines(dumped), 0);
}

// ---- File callbacks ---------------------------------------------------------------------

// Plain POSIX file access behind the callback record, counting the calls of
// the length callback and able to make it fail.
struct FdProvider {
    // The callbacks are plain functions, so the test steers and watches them through static
    // members. These outlive a single test and have to be reset by whoever changes them.
    static inline int sizeCalls = 0;
    static inline bool failSize = false;

    // The position is kept here and handed to pread and pwrite, which leave the descriptor's own
    // offset alone.
    struct Handle {
        int fd;
        int64_t pos = 0;
    };
    // Modifying opens an existing file for reading and writing without O_CREAT, so a missing file
    // fails; creating empties a file that is already there. Null tells the library that the open
    // failed.
    static void* open(const char* name, MP4FileMode mode) {
        int flags = mode == MP4_FILEMODE_READ     ? O_RDONLY
                    : mode == MP4_FILEMODE_CREATE ? O_RDWR | O_CREAT | O_TRUNC
                                                  : O_RDWR;
        const int fd = ::open(name, flags, 0644);
        return fd < 0 ? nullptr : new Handle{fd};
    }
    // Just stores the position. A position past the end shows up later, when the read there comes
    // back short.
    static int seek(void* h, int64_t pos) {
        static_cast<Handle*>(h)->pos = pos;
        return 0;
    }
    // A short read is a failure: with 5 bytes left and 8 asked for, it returns 1 and leaves both
    // the position and the reported count as they were.
    static int read(void* h, void* buffer, int64_t size, int64_t* nin, int64_t) {
        Handle* handle = static_cast<Handle*>(h);
        const ssize_t n = ::pread(handle->fd, buffer, size_t(size), handle->pos);
        if (n != size) return 1;
        handle->pos += n;
        *nin = n;
        return 0;
    }
    // A short write is a failure as well, though some bytes may already be in the file; the stored
    // position does not move.
    static int write(void* h, const void* buffer, int64_t size, int64_t* nout, int64_t) {
        Handle* handle = static_cast<Handle*>(h);
        const ssize_t n = ::pwrite(handle->fd, buffer, size_t(size), handle->pos);
        if (n != size) return 1;
        handle->pos += n;
        *nout = n;
        return 0;
    }
    // The record is deleted even when closing the descriptor fails, so the pointer must not be
    // used after this call.
    static int close(void* h) {
        Handle* handle = static_cast<Handle*>(h);
        const int rc = ::close(handle->fd);
        delete handle;
        return rc != 0;
    }
    static int getSize(void* h, int64_t* size) {
        // Counted before the forced failure, so failing calls are included.
        sizeCalls++;
        if (failSize) return 1;
        struct stat st;
        if (::fstat(static_cast<Handle*>(h)->fd, &st) != 0) return 1;
        *size = st.st_size;
        return 0;
    }
};

TEST(FlatFile, ReadAndCreateThroughCallbacks) {
    LogLines lines;
    // The two records differ in the length callback alone, so a different outcome can be put down
    // to that member.
    const MP4FileProvider six = {FdProvider::open,  FdProvider::seek,    FdProvider::read, FdProvider::write,
                                 FdProvider::close, FdProvider::getSize, nullptr};
    const MP4FileProvider five = {FdProvider::open,  FdProvider::seek, FdProvider::read, FdProvider::write,
                                  FdProvider::close, nullptr,          nullptr};
    const std::string source = media::h264Aac();

    // The length comes from the callback, once, right after open.
    FdProvider::sizeCalls = 0;
    {
        Handle h(MP4ReadProvider(source.c_str(), &six));
        ASSERT_TRUE(h);
        EXPECT_EQ(FdProvider::sizeCalls, 1);
        EXPECT_EQ(MP4GetNumberOfTracks(h.get(), nullptr, 0), 2u);
        EXPECT_EQ(MP4GetTrackNumberOfSamples(h.get(), MP4FindTrackId(h.get(), 0, "vide", 0)), 50u);
    }
    // A record without the length callback still works: the file system tells.
    {
        Handle h(MP4ReadProvider(source.c_str(), &five));
        ASSERT_TRUE(h);
        EXPECT_EQ(MP4GetNumberOfTracks(h.get(), nullptr, 0), 2u);
    }
    EXPECT_TRUE(lines.take().empty());

    // A length callback that fails makes the open fail.
    FdProvider::failSize = true;
    EXPECT_EQ(MP4ReadProvider(source.c_str(), &six), nullptr);
    // Reset before the next ASSERT, which could leave the test early and let the flag spoil later
    // opens through these callbacks.
    FdProvider::failSize = false;
    auto got = lines.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("open(" + source + ") failed"), std::string::npos) << got[0].message;

    // Creating through callbacks, or with none (plain file access).
    const std::string viaCallbacks = scratchPath("callbacks.m4v");
    const char* brands[] = {"M4V ", "mp42"};
    // The final 2 is the number of entries in the brand array and has to change with it.
    MP4FileRef f = MP4CreateProviderEx(viaCallbacks.c_str(), 0, &six, 1, 0, "M4V ", 0, brands, 2);
    ASSERT_TRUE(f);
    EXPECT_TRUE(MP4Close(f, 0));
    EXPECT_EQ(probeBrands(viaCallbacks), "M4V |0|M4V mp42|");
    const std::string plain = scratchPath("plain.mp4");
    f = MP4CreateProvider(plain.c_str(), 0, nullptr);
    ASSERT_TRUE(f);
    EXPECT_TRUE(MP4Close(f, 0));
    EXPECT_EQ(probeBrands(plain), "mp42|0|mp42isom|");
    EXPECT_NE(BoxTree::fromFile(plain).find("moov.iods"), nullptr);
    EXPECT_TRUE(lines.take().empty());
}

// The length as the file layer asks for it.
TEST(FlatFile, FileLengthComesFromTheProvider) {
    namespace io = mp4lib::platform::io;
    const std::string source = media::aacM4a();
    // An arbitrary marker; finding it unchanged shows that a failed query writes nothing.
    io::File::Size size = 12345;
    {
        io::File closed(source, io::File::MODE_READ);
        EXPECT_TRUE(closed.getSize(size));  // a closed file has no size to give
        EXPECT_EQ(size, 12345);
        // In this file layer true means failure, so ASSERT_FALSE demands that the open succeeds.
        ASSERT_FALSE(closed.open());
        EXPECT_FALSE(closed.getSize(size));
        EXPECT_EQ(size, kt::fileSize(source));
        EXPECT_EQ(closed.size, kt::fileSize(source));
        ASSERT_FALSE(closed.close());
        size = 12345;
        EXPECT_TRUE(closed.getSize(size));
        EXPECT_EQ(size, 12345);
    }
    // A negative length is no length.
    struct Negative {
        // Returns 0 for success, so the negative length itself is what must make the open fail.
        static int getSize(void*, int64_t* size) {
            *size = -5;
            return 0;
        }
    };
    MP4FileProvider record = {FdProvider::open,  FdProvider::seek,  FdProvider::read, FdProvider::write,
                              FdProvider::close, Negative::getSize, nullptr};
    io::File negative(source, io::File::MODE_READ, new io::CustomFileProvider(record));
    // True is the failure result here, and the file must not count as open afterwards.
    EXPECT_TRUE(negative.open());
    EXPECT_FALSE(negative.isOpen);
}

}  // namespace
