// The file implementation of the parser's input stream, and the one-call
// opening of a Matroska file by path that the importer uses.
//
// The stream reads with pread(2) through one window of 8 MiB that slides along
// the file: the parser's small reads of element headers and the frame reads
// that follow them shortly behind are served from memory, so a demux reads the
// file once, front to back, in large reads, without a seek per frame. A read
// a little past the window's end (the parser skipping a block's bytes: up to
// 512 KiB, or as much as the last read ahead, at most 4 MiB) slides it on,
// reading the skipped bytes too; the window keeps up to 2 MiB
// behind the position it slides to (frames read a little after their headers
// were parsed). A read that jumps elsewhere starts
// the window over there with a read of 64 KiB (a look at an index or a tag
// costs little), doubled at each step on up to the whole window; a read of
// 4 MiB or more goes straight into the caller's buffer. `bytesRead` counts
// every byte taken from the file.
//
// Failures: openMatroskaFile() writes "Can't open '<path>': <reason>" or
// "Can't parse Matroska file: <message>" to standard error and returns nullptr.
// A failed read returns -1 with `error` set (geterror() says why).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "InputStream.h"

namespace kelvane::mkv {

struct MatroskaFile;

class StdIoStream : public InputStream {
public:
    StdIoStream() = default;
    // Takes `file` (may be null); only its descriptor is read.
    explicit StdIoStream(FILE* file) : fp(file) {}
    ~StdIoStream() override;
    StdIoStream(const StdIoStream&) = delete;
    StdIoStream& operator=(const StdIoStream&) = delete;

    int read(uint64_t pos, void* buffer, int count) override;
    int64_t scan(uint64_t start, uint32_t signature) override;
    uint32_t getcachesize() override { return 1u << 20; }
    std::string geterror() override;
    int64_t getfilesize() override;

    // Bytes taken from the file so far, by reads and scans.
    uint64_t bytesRead() const { return bytesRead_; }

    // Replaces the open file (closing the one held); forgets the window.
    void reset(FILE* file);

    FILE* fp = nullptr;  // closed by the destructor
    int error = 0;       // errno of the last failure

    static constexpr uint32_t windowSize = 8u << 20;
    static constexpr uint32_t keptBehind = windowSize / 4;
    static constexpr uint32_t directRead = windowSize / 2;
    static constexpr uint32_t firstReadAhead = 64u << 10;
    static constexpr uint32_t minimumReach = 512u << 10;

private:
    // Reads up to `count` bytes at `pos` straight from the file; -1 on failure.
    int64_t readFile(uint64_t pos, uint8_t* out, uint64_t count);
    // Makes the window start at or before `pos`, holding at least `want`
    // bytes from there (fewer at the end of the file).
    bool refill(uint64_t pos, uint64_t want);

    int64_t size_ = -2;  // -2: not asked yet
    std::unique_ptr<uint8_t[]> window_;
    uint64_t windowBase_ = 0;  // file position of window_[0]
    uint64_t windowLength_ = 0;
    uint64_t readAhead_ = firstReadAhead;  // doubles while reads go on in order
    uint64_t bytesRead_ = 0;
};

// Opens `path` for reading into `stream` and parses it with mkv_OpenEx's
// `flags`. On success the stream keeps the open file; close the MatroskaFile
// first, then the stream.
MatroskaFile* openMatroskaFile(const std::string& path, StdIoStream& stream, uint32_t flags = 0);

}  // namespace kelvane::mkv
