/*
 * Moves appended bytes to disk through a small ring of aligned blocks: the caller's thread fills
 * one block and queues it, worker threads write queued blocks and put them back on the free list.
 * One mutex guards the queue, the free list and the error, and one condition variable announces
 * every change to them. Jobs carry their own file position, so blocks may reach the disk in any
 * order.
 */
#include "platform/io/DirectWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace mp4lib {
namespace platform {
namespace io {

// At least two blocks are needed: with one there would be no free block to swap in and no thread
// to write.
DirectWriter::DirectWriter(size_t blockSize, size_t blocks)
    : m_blockSize(blockSize), m_blockCount(std::max<size_t>(blocks, 2)) {}

DirectWriter::~DirectWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Workers leave only once the queue is empty, so jobs already queued are still written
        // before join returns; the blocks and descriptors must outlive that.
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    for (uint8_t* block : m_blocks) std::free(block);
    if (m_directFd >= 0) ::close(m_directFd);
    if (m_plainFd >= 0) ::close(m_plainFd);
}

bool DirectWriter::open(const std::string& name) {
#if defined(O_DIRECT)
    // There is no O_CREAT, so the file must already exist.
    m_directFd = ::open(name.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
#endif
    if (m_directFd < 0) return false;
    m_plainFd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_plainFd < 0) return false;
    for (size_t i = 0; i < m_blockCount; ++i) {
        void* memory = nullptr;
        if (::posix_memalign(&memory, alignment, m_blockSize) != 0) return false;
        m_blocks.push_back(static_cast<uint8_t*>(memory));
    }
    m_filling = m_blocks[0];
    m_free.assign(m_blocks.begin() + 1, m_blocks.end());
    // One block is filled while the others are written, each by a thread
    // (fewer when the system gives fewer; none, and the writer is not used).
    try {
        for (size_t i = 1; i < m_blockCount; ++i) m_threads.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
    }
    return !m_threads.empty();
}

void DirectWriter::begin(uint64_t pos) {
    m_start = pos;
    m_fill = 0;
    m_inRun = true;
}

bool DirectWriter::append(const void* bytes, size_t size) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        // With 1 MiB blocks, m_fill at 1048000 and 1000 bytes to add, 576 bytes complete this
        // block and the other 424 start the next.
        const size_t step = std::min(size, m_blockSize - m_fill);
        std::memcpy(m_filling + m_fill, from, step);
        m_fill += step;
        from += step;
        size -= step;
        if (m_fill == m_blockSize && submit(m_fill)) return true;
    }
    return false;
}

bool DirectWriter::finish(const uint8_t*& tail, size_t& tailSize, uint64_t& tailPos) {
    m_inRun = false;
    // For m_fill 10000, whole is 8192 and the tail is 1808 bytes at m_start + 8192. All of this is
    // worked out before submit, which changes m_filling, m_fill and m_start.
    const size_t whole = m_fill - m_fill % alignment;
    uint8_t* block = m_filling;
    tailSize = m_fill - whole;
    tailPos = m_start + whole;
    if (whole > 0 && submit(whole)) return true;
    if (waitIdle()) return true;
    // The block of the tail goes back to the caller's side; submit took
    // another one for the caller.
    tail = block + whole;
    return false;
}

bool DirectWriter::submit(size_t size) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobs.push_back({m_filling, size, m_start});
    m_changed.notify_all();
    // Blocks the caller while all other blocks are in use, which bounds the memory. An error also
    // ends the wait, and it may come from a block queued much earlier.
    m_changed.wait(lock, [this] { return !m_free.empty() || m_error != 0; });
    if (m_error != 0) {
        m_inRun = false;
        return true;
    }
    m_filling = m_free.back();
    m_free.pop_back();
    m_start += size;
    m_fill = 0;
    return false;
}

bool DirectWriter::waitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough: a job taken off it may still be in the middle of its write.
    m_changed.wait(lock, [this] { return m_jobs.empty() && m_writing == 0; });
    if (m_error == 0) return false;
    m_inRun = false;
    return true;
}

void DirectWriter::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_stop; });
        if (m_jobs.empty()) return;
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        ++m_writing;
        // Copied under the lock, since writeBlock runs without it and another worker may clear the
        // flag meanwhile.
        const bool direct = m_direct;
        lock.unlock();
        bool refused = false;
        const bool failed = writeBlock(job, direct, refused);
        // Read before locking again, as later calls could overwrite errno.
        const int error = errno;
        lock.lock();
        if (refused) m_direct = false;
        if (failed && m_error == 0) m_error = error ? error : EIO;
        --m_writing;
        // The block is returned after a failed write too, and the first error recorded is the one
        // kept.
        m_free.push_back(job.bytes);
        m_changed.notify_all();
    }
}

bool DirectWriter::writeBlock(const Job& job, bool direct, bool& refused) {
    size_t done = 0;
    while (done < job.size) {
        const int fd = direct ? m_directFd : m_plainFd;
        // pwrite takes its own offset, so the threads can share a descriptor without disturbing a
        // common file position.
        const ssize_t n = ::pwrite(fd, job.bytes + done, job.size - done, static_cast<off_t>(job.pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && direct) {
            direct = false;
            // The same bytes are tried again through the plain descriptor, and run then turns
            // direct writes off for later jobs.
            refused = true;
            continue;
        }
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return true;
        }
        done += static_cast<size_t>(n);
        // A short direct write leaves the rest unaligned: the plain
        // descriptor writes it.
        if (done < job.size) direct = false;
    }
    return false;
}

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
