// The file implementation of the parser's input stream, and the one-call
// opening of a Matroska file by path that the importer uses.
//
// The stream reads with pread(2) into a window of buffers of 2 MiB that
// follows the reading along the file: the parser's small reads of element
// headers and the frame reads that follow them shortly behind are served from
// memory, so a demux reads the file once, front to back, in large reads,
// without a seek per frame. Reading on fills the last buffer's free room, then
// a new buffer: the bytes read are never moved. A read a little past the
// window's end (the parser skipping a block's bytes: up to 512 KiB, or as much
// as the last read ahead, 2 MiB once it reads a buffer at a time) reads on,
// reading the skipped bytes too; the window keeps the buffers that hold the
// 2 MiB behind the position it read on from (frames read a little after their
// headers were parsed) and lets the older ones go. A read that jumps elsewhere
// starts the window over there with a read of 64 KiB (a look at an index or a
// tag costs little), doubled at each step on up to a buffer; a read of a
// buffer's size or more goes straight into the caller's buffer (a frame of
// megabytes takes no room in the window). `bytesRead` counts every byte
// taken from the file.
//
// Instead of a copy, `view` hands out bytes that lie in one buffer as they
// stand there: the view's owner keeps that buffer, which goes back to the
// stream's spares (for a later fill) once the window let it go and no owner
// holds it any more; owners may be dropped on any thread, also after the
// stream went. The bound: a view that would hold a buffer no view holds yet
// is refused while `viewBuffers` (8) buffers are out of the spares, so views
// hold at most 7 buffers, and the window at most 4 more (what it keeps behind
// a read and reads on for it spans less than 8 MiB): 22 MiB however long the
// views are kept. A refused view (or one of bytes across two buffers) costs a
// copy (read), never the reading.
//
// Failures: openMatroskaFile() writes "Can't open '<path>': <reason>" or
// "Can't parse Matroska file: <message>" to standard error and returns nullptr.
// A failed read returns -1 with `error` set (geterror() says why); a read past
// what the file holds returns fewer bytes (0 at its end), and `view` gives no
// view of bytes the file does not hold: read() then tells what is wrong.
#pragma once

#include "RecycledBuffers.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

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
    bool view(uint64_t pos, uint32_t count, std::shared_ptr<const void>& owner, const uint8_t*& bytes) override;
    int64_t scan(uint64_t start, uint32_t signature) override;
    uint32_t getcachesize() override { return 1u << 20; }
    std::string geterror() override;
    int64_t getfilesize() override;

    // Bytes taken from the file so far, by reads and scans.
    uint64_t bytesRead() const { return bytesRead_; }
    // How many buffers the stream has taken.
    size_t buffers() const;

    // Replaces the open file (closing the one held); forgets the window.
    void reset(FILE* file);
    // Forgets the window (its buffers go once no view holds them) when the
    // file's size or times of change are no longer those it had when it was
    // opened (cut or written since): the next read reads the file anew, so
    // that the bytes of the file as it was do not pass for its bytes now.
    void forgetWindowIfChanged();

    FILE* fp = nullptr;  // closed by the destructor
    int error = 0;       // errno of the last failure

    static constexpr uint32_t bufferSize = 2u << 20;
    static constexpr uint32_t keptBehind = 2u << 20;
    static constexpr uint32_t directRead = bufferSize;
    static constexpr uint32_t firstReadAhead = 64u << 10;
    static constexpr uint32_t minimumReach = 512u << 10;
    static constexpr size_t viewBuffers = 8;

private:
    // One buffer of the window: the `length` bytes of the file from `base`.
    struct Segment {
        std::shared_ptr<uint8_t> buffer;  // goes back to the spares when its last holder drops it
        uint64_t base = 0;
        uint32_t length = 0;
    };

    // Reads up to `count` bytes at `pos` straight from the file; -1 on failure.
    int64_t readFile(uint64_t pos, uint8_t* out, uint64_t count);
    // Makes the window hold `pos` and at least `want` bytes from there
    // (fewer at the end of the file), reading on from its end or starting
    // it over at `pos`.
    bool refill(uint64_t pos, uint64_t want);
    uint64_t windowBase() const { return segments_.empty() ? 0 : segments_.front().base; }
    uint64_t windowEnd() const { return segments_.empty() ? 0 : segments_.back().base + segments_.back().length; }

    int64_t size_ = -2;                    // -2: not asked yet
    struct stat opened_ = {};              // the file's status when it was opened
    RecycledBuffers buffers_{bufferSize};  // shared with the views' owners
    std::deque<Segment> segments_;         // in file order, each starting where the one before ends
    uint64_t readAhead_ = firstReadAhead;  // doubles while reads go on in order
    uint64_t bytesRead_ = 0;
};

// Opens `path` for reading into `stream` and parses it with mkv_OpenEx's
// `flags`. On success the stream keeps the open file; close the MatroskaFile
// first, then the stream.
MatroskaFile* openMatroskaFile(const std::string& path, StdIoStream& stream, uint32_t flags = 0);

}  // namespace kelvane::mkv
