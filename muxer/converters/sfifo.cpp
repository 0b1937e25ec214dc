// The single-producer single-consumer byte ring; see sfifo.h.
#include "sfifo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvane::muxer {

// Carries bytes from one writer thread to one reader thread through a ring whose power-of-two size
// lets a mask wrap the positions. Each side loads its own position relaxed, copies the bytes, then
// stores the new position with release, and the other side sees it through the acquire loads in
// sfifo_used and sfifo_space. sfifo_init and sfifo_close replace the buffer itself, so neither
// thread may be using the ring then.
int sfifo_init(sfifo_t* f, uint32_t size) {
    if (size >= (1u << 30)) return -12;
    uint32_t ring = 1;
    while (ring <= size) ring <<= 1;
    f->buffer.reset(new (std::nothrow) uint8_t[ring]);
    if (!f->buffer) return -12;
    f->size = ring;
    f->readpos.store(0);
    f->writepos.store(0);
    return 0;
}

void sfifo_close(sfifo_t* f) {
    f->buffer.reset();
    f->size = 0;
}

void sfifo_flush(sfifo_t* f) {
    f->readpos.store(0);
    f->writepos.store(0);
}

uint32_t sfifo_used(const sfifo_t* f) {
    if (!f->size) return 0;
    return (f->writepos.load(std::memory_order_acquire) - f->readpos.load(std::memory_order_acquire)) & (f->size - 1);
}

uint32_t sfifo_space(const sfifo_t* f) {
    if (!f->size) return 0;
    // One byte stays free so that equal positions can only mean empty. In a ring of 8 with readpos
    // 6 and writepos 2, 4 bytes are held and (6 - 2 - 1) & 7 = 3 are free.
    return (f->readpos.load(std::memory_order_acquire) - f->writepos.load(std::memory_order_acquire) - 1) &
           (f->size - 1);
}

int sfifo_write(sfifo_t* f, const void* bytes, uint32_t count) {
    if (!f->buffer) return -19;
    count = std::min(count, sfifo_space(f));
    const uint32_t pos = f->writepos.load(std::memory_order_relaxed);
    // The copy splits at the buffer's end: with size 8, pos 6 and count 4, two bytes go there and
    // two to the front.
    const uint32_t first = std::min(count, f->size - pos);
    std::memcpy(f->buffer.get() + pos, bytes, first);
    std::memcpy(f->buffer.get(), static_cast<const uint8_t*>(bytes) + first, count - first);
    f->writepos.store((pos + count) & (f->size - 1), std::memory_order_release);
    return int(count);
}

int sfifo_read(sfifo_t* f, void* destination, uint32_t count) {
    if (!f->buffer) return -19;
    count = std::min(count, sfifo_used(f));
    const uint32_t pos = f->readpos.load(std::memory_order_relaxed);
    const uint32_t first = std::min(count, f->size - pos);
    std::memcpy(destination, f->buffer.get() + pos, first);
    std::memcpy(static_cast<uint8_t*>(destination) + first, f->buffer.get(), count - first);
    f->readpos.store((pos + count) & (f->size - 1), std::memory_order_release);
    return int(count);
}

}  // namespace kelvane::muxer
