// A byte ring for exactly one writer thread and one reader thread (decoded PCM
// on its way from the audio decoder to the AAC encoder). The writer moves only
// `writepos`, the reader only `readpos`; both are atomics with acquire/release
// order, so the bytes a position covers are visible before the position is.
// The size is a power of two and at most size - 1 bytes are held.
//
// Failures: `sfifo_init` gives -12 when the memory cannot be had (or the size
// is out of range); reads and writes on a ring without a buffer give -19.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kelvane::muxer {

struct sfifo_t {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t size = 0;
    std::atomic<uint32_t> readpos{0};
    std::atomic<uint32_t> writepos{0};
};

// Makes a ring of the smallest power of two above `size` bytes: 0, or -12.
int sfifo_init(sfifo_t* f, uint32_t size);
void sfifo_close(sfifo_t* f);
// Empties the ring; only while neither thread uses it.
void sfifo_flush(sfifo_t* f);
// Bytes held and bytes free.
uint32_t sfifo_used(const sfifo_t* f);
uint32_t sfifo_space(const sfifo_t* f);
// Copies at most the free space (writer) / the held bytes (reader); returns
// the count, or -19 without a buffer.
int sfifo_write(sfifo_t* f, const void* bytes, uint32_t count);
int sfifo_read(sfifo_t* f, void* destination, uint32_t count);

}  // namespace kelvane::muxer
