// Helpers of the file-object tests: scratch copies of media files, what the
// independent tools and the box walker see of a file, and a file provider that
// makes writes fail on demand.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "atom_testutil.h"
#include "boxwalk.h"
#include "impl.h"
#include "testsupport.h"

namespace fileobjtest {

using Bytes = std::vector<uint8_t>;
using kelvane::test::Box;
using kelvane::test::BoxTree;

// A copy of `source` in a fresh scratch folder.
inline std::string scratchCopy(const std::string& source, const std::string& name = "work.mp4") {
    const std::string path = kelvane::test::scratchDir() + "/" + name;
    kelvane::test::writeFile(path, kelvane::test::readFile(source));
    return path;
}

// ffprobe's streams (type and duration, one line each) and the format duration.
inline std::string probe(const std::string& path) {
    auto r = kelvane::test::run(
        "ffprobe -v error -show_entries stream=codec_type,duration:format=duration -of csv=p=0 " +
        kelvane::test::quote(path));
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

// ffprobe's streams with their language tags, and the format duration.
inline std::string probeWithLanguages(const std::string& path) {
    auto r = kelvane::test::run(
        "ffprobe -v error -show_entries stream=codec_type,duration:stream_tags=language:format=duration -of "
        "csv=p=0 " +
        kelvane::test::quote(path));
    return r.status == 0 && r.err.empty() ? r.out : "ffprobe failed: " + r.err;
}

// MediaInfo's stream counts and overall duration.
inline std::string mediaInfo(const std::string& path) {
    auto r = kelvane::test::run("mediainfo --Inform='General;%VideoCount%|%AudioCount%|%Duration%' " +
                                kelvane::test::quote(path));
    return r.status == 0 ? r.out : "mediainfo failed: " + r.err;
}

inline std::vector<std::string> topLevel(const std::string& path) {
    return BoxTree::fromFile(path).topLevelTypes();
}

// The bytes of every sample of every track of the first 'moov', as the box
// walker finds them from the tables alone: one entry per track, in 'trak' order.
inline std::vector<Bytes> sampleBytes(const std::string& path) {
    BoxTree tree = BoxTree::fromFile(path);
    std::vector<Bytes> out;
    const Box* moov = tree.find("moov");
    if (!moov)
        return out;
    for (const Box* trak : BoxTree::findAll(*moov, "trak")) {
        kelvane::test::TrackTables tables = kelvane::test::readTrackTables(tree, *trak);
        std::vector<uint64_t> offsets = tables.sampleOffsets();
        Bytes all;
        for (size_t i = 0; i < offsets.size(); i++) {
            Bytes b = tree.read(offsets[i], tables.sampleSizes[i]);
            all.insert(all.end(), b.begin(), b.end());
        }
        out.push_back(std::move(all));
    }
    return out;
}

// The first top-level box of that type, or null.
inline const Box* topBox(const BoxTree& tree, const std::string& type, size_t index = 0) {
    for (const Box& box : tree.boxes()) {
        if (box.type == type && index-- == 0)
            return &box;
    }
    return nullptr;
}

// Writes a big-endian 32-bit value into a file at an offset.
inline void patch32(const std::string& path, uint64_t offset, uint32_t value) {
    Bytes bytes = kelvane::test::readFile(path);
    for (int i = 0; i < 4; i++) bytes.at(offset + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    kelvane::test::writeFile(path, bytes);
}

// One retag through the public interface, as the application does it:
// MP4Modify, the tag store with a new name, MP4Close. True when all succeeded.
inline bool retagName(const std::string& path, const std::string& name) {
    MP4FileRef file = MP4Modify(path.c_str(), 0);
    if (!file)
        return false;
    MP4Tags* tags = MP4TagsAlloc();
    const bool stored = MP4TagsFetch(tags, file) && MP4TagsSetName(tags, name.c_str()) && MP4TagsStore(tags, file);
    MP4TagsFree(tags);
    return MP4Close(file, 0) && stored;
}

// ---- A file provider whose writes fail on demand ----------------------------------
// Reads and writes go straight to the file descriptor (no buffering), so the
// file holds exactly the writes that succeeded. From the armed write on, every
// write fails, as after a crash or on a full disk; a torn failure first writes
// half of the bytes of the failing write when it is longer than a box header
// field (a single write of a size or a type is never split by a crash).
struct WriteFaults {
    static inline int64_t failAt = 0;  // 1-based number of the first failing write; 0 = none
    static inline bool torn = false;
    static inline int64_t writes = 0;
    static inline bool failed = false;

    static void arm(int64_t at, bool tornWrite = false) {
        failAt = at;
        torn = tornWrite;
        writes = 0;
        failed = false;
    }

    struct Handle {
        int fd;
        int64_t pos;
    };

    static void* open(const char* name, MP4FileMode mode) {
        const int flags = mode == MP4_FILEMODE_READ     ? O_RDONLY
                          : mode == MP4_FILEMODE_CREATE ? O_RDWR | O_CREAT | O_TRUNC
                                                        : O_RDWR;
        const int fd = ::open(name, flags, 0644);
        return fd < 0 ? nullptr : new Handle{fd, 0};
    }
    static int seek(void* h, int64_t pos) {
        static_cast<Handle*>(h)->pos = pos;
        return 0;
    }
    static int read(void* h, void* buffer, int64_t size, int64_t* nin, int64_t) {
        Handle* handle = static_cast<Handle*>(h);
        const ssize_t n = ::pread(handle->fd, buffer, size_t(size), handle->pos);
        *nin = n > 0 ? n : 0;
        handle->pos += *nin;
        return *nin != size;
    }
    static int write(void* h, const void* buffer, int64_t size, int64_t* nout, int64_t) {
        Handle* handle = static_cast<Handle*>(h);
        *nout = 0;
        writes++;
        if (failAt > 0 && writes >= failAt) {
            if (!failed && torn && size > 8)
                (void)!::pwrite(handle->fd, buffer, size_t(size / 2), handle->pos);
            failed = true;
            return 1;
        }
        const ssize_t n = ::pwrite(handle->fd, buffer, size_t(size), handle->pos);
        *nout = n > 0 ? n : 0;
        handle->pos += *nout;
        return *nout != size;
    }
    // Cutting the file counts as a write.
    static int truncate(void* h, int64_t size) {
        writes++;
        if (failAt > 0 && writes >= failAt) {
            failed = true;
            return 1;
        }
        return ::ftruncate(static_cast<Handle*>(h)->fd, off_t(size)) != 0;
    }
    static int close(void* h) {
        Handle* handle = static_cast<Handle*>(h);
        const int rc = ::close(handle->fd);
        delete handle;
        return rc != 0;
    }

    static const MP4FileProvider_s* provider() {
        static const MP4FileProvider_s p = {open, seek, read, write, close, nullptr, truncate};
        return &p;
    }
    // The same without truncate: the file can never get shorter.
    static const MP4FileProvider_s* providerWithoutTruncate() {
        static const MP4FileProvider_s p = {open, seek, read, write, close, nullptr, nullptr};
        return &p;
    }
};

}  // namespace fileobjtest
