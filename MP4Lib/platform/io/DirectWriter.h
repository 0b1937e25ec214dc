// The long runs of bytes appended to a new file (a mux's media data), written
// to the disk without a copy into the page cache: the writer gathers them into
// blocks aligned as direct I/O wants them (address, position and length
// multiples of 4 KiB), and threads of its own write each full block through a
// descriptor opened with O_DIRECT while the caller fills the next one. Four
// blocks of 1 MiB in all (one filled, three written at once, as a disk
// written one block at a time falls behind the page cache's own writing), so
// its memory does not grow with the file; the disk writes while the caller
// works, and a flush at the end finds the media already there. The copy into
// the page cache was most of a mux's work, and more the busier the machine.
//
// The caller starts a run at an aligned position (begin), appends, and ends
// the run (finish): the whole blocks gathered are then written and waited for,
// and what is left past the last 4 KiB boundary goes back to the caller, who
// writes it the ordinary way. Where the system offers no direct I/O (the open
// is refused) the writer is not used; where it refuses a write (EINVAL: a file
// system that wants another alignment) that block and every later one go
// through a plain descriptor, still from the threads.
//
// Like the rest of the platform layer it never throws: append and finish
// return true on FAILURE (a block the system could not write, whose error
// error() gives); the run is over then and the writer is not used again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <deque>
#include <thread>
#include <vector>

namespace mp4lib {
namespace platform {
namespace io {

class DirectWriter {
public:
    static constexpr size_t alignment = 4096;
    static constexpr size_t defaultBlockSize = size_t(1) << 20;
    static constexpr size_t defaultBlocks = 4;

    // blockSize: a multiple of the alignment.
    explicit DirectWriter(size_t blockSize = defaultBlockSize, size_t blocks = defaultBlocks);
    ~DirectWriter();
    DirectWriter(const DirectWriter&) = delete;
    DirectWriter& operator=(const DirectWriter&) = delete;

    // Opens the file for direct writes; false when the system refuses them.
    bool open(const std::string& name);

    // Starts a run at `pos` (aligned).
    void begin(uint64_t pos);
    bool inRun() const { return m_inRun; }
    bool append(const void* bytes, size_t size);
    // Ends the run: writes its whole blocks and waits for them; `tail` then
    // points at the `tailSize` bytes that belong at `tailPos`, valid until
    // the next begin.
    bool finish(const uint8_t*& tail, size_t& tailSize, uint64_t& tailPos);
    int error() const { return m_error; }

private:
    struct Job {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        uint64_t pos = 0;
    };
    // Hands the block being filled to the threads and takes a free one.
    bool submit(size_t size);
    bool waitIdle();
    void run();
    // refused: the system took no direct write, the plain descriptor wrote.
    bool writeBlock(const Job& job, bool direct, bool& refused);

    size_t m_blockSize;
    size_t m_blockCount;
    std::vector<uint8_t*> m_blocks;
    uint8_t* m_filling = nullptr;  // the block the caller fills
    size_t m_fill = 0;             // bytes in it
    uint64_t m_start = 0;          // where it belongs in the file
    bool m_inRun = false;

    int m_directFd = -1;
    int m_plainFd = -1;
    bool m_direct = true;  // false once the system refused a direct write (guarded)

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;        // handed over, not taken by a thread yet
    std::vector<uint8_t*> m_free;  // blocks written (or never filled)
    size_t m_writing = 0;          // jobs a thread is writing
    bool m_stop = false;
    int m_error = 0;
    std::vector<std::thread> m_threads;
};

}  // namespace io
}  // namespace platform
}  // namespace mp4lib
