// Copies byte ranges of one file into another, one after the other from a
// starting position of the destination, through one buffer of fixed size, so
// that memory does not grow with the amount copied.
//
// The copier works on file descriptors of its own; files the caller keeps open
// on the same names stay open meanwhile (the caller makes sure their writes do
// not overlap the copied range). Ranges that lie back to back in the source are
// joined into one read. Like the rest of the platform layer it never throws:
// every operation returns true on FAILURE, and failure() and error() say which
// step failed and the system's error number. A copy can be told to stop
// between its steps (setStop).
//
// A copier opened with KERNEL_COPY copies long runs inside the kernel
// (FileCopy), for a copy of one long range such as the media data behind a
// new movie box. Where the kernel refuses or stops short the copy goes on
// through the buffer. (For the optimiser's many chunk-sized runs the kernel
// copy was measured slower than the buffer.)
//
// Every few megabytes written, the copier asks the kernel to start writing
// them to the disk without waiting for it (write-behind, where the system
// offers it): a copy is usually flushed before it takes the place of a file,
// and that flush then finds little left instead of the whole copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/io/FileCopy.h"

namespace mp4lib {
namespace platform {
namespace io {

class RangeCopier {
public:
    enum Failure {
        FAILURE_NONE,
        FAILURE_OPEN_SOURCE,
        FAILURE_OPEN_DESTINATION,
        FAILURE_READ,
        FAILURE_SOURCE_TOO_SHORT,  // a range reaches past the end of the source
        FAILURE_WRITE,
        FAILURE_STOPPED,  // the stop asked said so
    };

    RangeCopier() = default;
    ~RangeCopier();
    RangeCopier(const RangeCopier&) = delete;
    RangeCopier& operator=(const RangeCopier&) = delete;

    // REPLACING_SOURCE: as KERNEL_COPY, for a copy that is to take the
    // source's place (renamed over it): the source's pages leave the page
    // cache as the kernel copies them, while the disk still writes the copy.
    // Otherwise the last close of the replaced file frees them all at once,
    // with the caller waiting.
    enum Mode { BUFFERED, KERNEL_COPY, REPLACING_SOURCE };

    // Opens the source for reading and the existing destination for writing;
    // the first byte copied goes to dstStart.
    bool open(const std::string& src, const std::string& dst, uint64_t dstStart, Mode mode = BUFFERED);

    // The next size bytes of the output are the source's bytes at srcPos.
    // Copies what was appended before when this range does not continue it.
    bool append(uint64_t srcPos, uint64_t size);

    // Writes everything appended; end is then the position after it.
    bool finish(uint64_t& end);

    // Asked before each step of a copy (at most a buffer or a write-behind
    // step): once it answers true the copy fails with FAILURE_STOPPED, so
    // that a long run of back-to-back ranges can be stopped inside it.
    void setStop(std::function<bool()> stop) { m_stop = std::move(stop); }

    Failure failure() const { return m_failure; }
    int error() const { return m_error; }

private:
    static constexpr size_t kBufferSize = size_t(1) << 20;
    static constexpr uint64_t kWriteBehind = uint64_t(8) << 20;
    // Shorter runs are not worth a kernel copy of their own.
    static constexpr uint64_t kKernelCopyMinimum = uint64_t(1) << 20;

    bool copyRun();
    // Copies what the kernel takes of the run; false also when it refused or
    // stopped short (the rest then goes through the buffer).
    bool copyRunInKernel(uint64_t& src, uint64_t& left);
    bool flushBuffer();
    // Asks the kernel to start writing what was written since the last ask,
    // every few megabytes.
    void writeBehind();
    bool fail(Failure failure, int error);

    int m_src = -1;
    int m_dst = -1;
    uint64_t m_runSrc = 0;  // the range not yet copied
    uint64_t m_runSize = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_fill = 0;
    uint64_t m_bufferStart = 0;  // where the buffer's bytes go
    uint64_t m_next = 0;         // the output position after everything copied or buffered
    uint64_t m_writtenFrom = 0;  // the start of what was written but not yet handed to the disk
    FileCopy m_copy{false};
    bool m_dropSource = false;  // the source's copied pages leave the page cache
    std::function<bool()> m_stop;
    Failure m_failure = FAILURE_NONE;
    int m_error = 0;
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
