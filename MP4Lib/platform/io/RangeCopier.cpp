/*
 * Back-to-back ranges given to append grow into one pending run; a range that breaks the run, or
 * finish, sends it through copyRun, by way of the kernel or the buffer. Both ways share one output
 * cursor: between steps m_next equals m_bufferStart plus m_fill. open must come first and finish
 * last, since the destructor closes the descriptors without writing what is still pending or
 * buffered.
 */
#include "platform/io/RangeCopier.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mp4lib {
namespace platform {
namespace io {

RangeCopier::~RangeCopier() {
    if (m_src >= 0) ::close(m_src);
    if (m_dst >= 0) ::close(m_dst);
}

bool RangeCopier::open(const std::string& src, const std::string& dst, uint64_t dstStart, Mode mode) {
    m_copy = FileCopy(mode != BUFFERED);
    m_dropSource = mode == REPLACING_SOURCE;
    m_src = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_src < 0) return fail(FAILURE_OPEN_SOURCE, errno);
    m_dst = ::open(dst.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_dst < 0) return fail(FAILURE_OPEN_DESTINATION, errno);
    m_bufferStart = dstStart;
    m_next = dstStart;
    m_writtenFrom = dstStart;
    return false;
}

// append(100, 50) then append(150, 30) leave one run of 80 bytes at 100; append(400, 10) then
// copies those 80 first, so a failure reported here can belong to an earlier range.
bool RangeCopier::append(uint64_t srcPos, uint64_t size) {
    if (m_runSize > 0 && srcPos != m_runSrc + m_runSize && copyRun()) return true;
    if (m_runSize == 0) m_runSrc = srcPos;
    m_runSize += size;
    return false;
}

bool RangeCopier::finish(uint64_t& end) {
    if (copyRun() || flushBuffer()) return true;
    end = m_next;
    return false;
}

bool RangeCopier::copyRun() {
    uint64_t src = m_runSrc, left = m_runSize;
    m_runSize = 0;
    // src and left go by reference, so the loop below resumes exactly where the kernel stopped.
    if (m_copy.inKernel() && left >= kKernelCopyMinimum && copyRunInKernel(src, left)) return true;
    while (left > 0) {
        if (m_stop && m_stop()) return fail(FAILURE_STOPPED, 0);
        if (m_buffer.empty()) m_buffer.resize(kBufferSize);
        // Flushed only when more bytes need room, so short runs gather into one write; the
        // remainder waits for finish.
        if (m_fill == m_buffer.size() && flushBuffer()) return true;
        const size_t step = static_cast<size_t>(std::min<uint64_t>(left, m_buffer.size() - m_fill));
        const ssize_t n = FileCopy::readAt(m_src, src, m_buffer.data() + m_fill, step);
        if (n == 0) return fail(FAILURE_SOURCE_TOO_SHORT, 0);
        if (n < 0) return fail(FAILURE_READ, errno);
        m_fill += static_cast<size_t>(n);
        m_next += static_cast<uint64_t>(n);
        src += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
    }
    return false;
}

bool RangeCopier::copyRunInKernel(uint64_t& src, uint64_t& left) {
    // What is buffered goes first: the kernel writes behind it.
    if (flushBuffer()) return true;
    while (left > 0) {
        if (m_stop && m_stop()) return fail(FAILURE_STOPPED, 0);
        const uint64_t step = std::min(left, kWriteBehind);
        // Advances m_bufferStart itself; with the buffer empty, adding n to m_next keeps the two
        // equal. A 20 MiB run goes in steps of 8, 8 and 4 MiB.
        const uint64_t n = m_copy.copyInKernel(m_src, src, m_dst, m_bufferStart, step);
        left -= n;
        m_next += n;
        writeBehind();
#if defined(__linux__)
        // Only a hint, as the write-behind is.
        if (m_dropSource && n > 0)
            (void)::posix_fadvise(m_src, static_cast<off_t>(src - n), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
#endif
        // Refused, or stopped short: the buffer copies the rest and says
        // which side fails, or that the source ends there, if one does.
        if (n < step) break;
    }
    return false;
}

void RangeCopier::writeBehind() {
#if defined(__linux__)
    // Only a hint: a failure costs the later flush its head start, nothing else.
    if (m_bufferStart - m_writtenFrom >= kWriteBehind) {
        ::sync_file_range(m_dst, static_cast<off_t>(m_writtenFrom), static_cast<off_t>(m_bufferStart - m_writtenFrom),
                          SYNC_FILE_RANGE_WRITE);
        // Moves on whatever the call returned, so no range is asked for twice.
        m_writtenFrom = m_bufferStart;
    }
#endif
}

// pwrite may take only part, so done tracks the progress and m_bufferStart moves once everything
// is written.
bool RangeCopier::flushBuffer() {
    for (size_t done = 0; done < m_fill;) {
        const ssize_t w =
            ::pwrite(m_dst, m_buffer.data() + done, m_fill - done, static_cast<off_t>(m_bufferStart + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(FAILURE_WRITE, errno);
        }
        // A write that takes nothing would otherwise be retried for ever.
        if (w == 0) return fail(FAILURE_WRITE, ENOSPC);
        done += static_cast<size_t>(w);
    }
    m_bufferStart += m_fill;
    m_fill = 0;
    writeBehind();
    return false;
}

// Returns true so that callers can record the failure and leave in one statement; error is 0 where
// no system call failed.
bool RangeCopier::fail(Failure failure, int error) {
    m_failure = failure;
    m_error = error;
    return true;
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
