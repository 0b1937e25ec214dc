// Bit-level memory writer and reader; see CMemoryBitstream.h.
#include "CMemoryBitstream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvane::muxer {

namespace {

// The refusals in this file are all thrown from here, so a caller meets one error code whichever
// check failed.
[[noreturn]] void fail(const char* what) { throw VXError(what, std::nullopt, VXError::dataCode); }

}  // namespace

CMemoryBitstream::CMemoryBitstream(const uint8_t* bytes, uint32_t byteCount) {
    // Sizes are multiplied in 64 bits because positions are 32-bit bit counts: 536870911 bytes
    // (4294967288 bits) still fit, one byte more would wrap to 0.
    if (uint64_t(byteCount) * 8 > UINT32_MAX) fail("The data is too large for the bit reader.");
    // Never written through: every write checks m_readOnly first.
    m_pBuf = const_cast<uint8_t*>(bytes);
    m_numBits = byteCount * 8;
    m_readOnly = true;
}

void CMemoryBitstream::AllocBytes(uint32_t byteCount) {
    if (uint64_t(byteCount) * 8 > UINT32_MAX) fail("The data is too large for the bit reader.");
    // A count of 0 still allocates one byte, so the buffer pointer is not null. The zero fill
    // matters because PutBits only sets bits.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[byteCount ? byteCount : 1]());
    if (!buffer) fail("No memory for the bit buffer.");
    // The previous buffer is freed only now, so a failed allocation leaves the object unchanged.
    m_owned = std::move(buffer);
    m_pBuf = m_owned.get();
    m_bitPos = 0;
    m_numBits = byteCount * 8;
    m_readOnly = false;
}

void CMemoryBitstream::SetBytes(uint8_t* bytes, uint32_t byteCount) {
    if (uint64_t(byteCount) * 8 > UINT32_MAX) fail("The data is too large for the bit reader.");
    // Frees a buffer from an earlier AllocBytes; `bytes` must not point into it.
    m_owned.reset();
    m_pBuf = bytes;
    m_bitPos = 0;
    m_numBits = byteCount * 8;
    m_readOnly = false;
}

void CMemoryBitstream::SetBitPosition(uint32_t position) {
    if (position > m_numBits) fail("A bit position past the end of the data.");
    m_bitPos = position;
}

void CMemoryBitstream::need(uint32_t count) const {
    if (count > 32) fail("More than 32 bits at once.");
    // The subtraction cannot wrap: the position never passes m_numBits, though it may equal it.
    if (count > m_numBits - m_bitPos) fail("The data ends before its fields do.");
}

void CMemoryBitstream::needWritable() const {
    if (m_readOnly) fail("A write into read-only data.");
}

void CMemoryBitstream::PutBits(uint32_t value, uint32_t count) {
    needWritable();
    need(count);
    // Highest bit first: value 5 in 3 bits at position 6 sets mask 0x02 of byte 0, skips 0x01 and
    // sets 0x80 of byte 1.
    for (uint32_t i = count; i-- > 0;) {
        if ((value >> i) & 1) m_pBuf[m_bitPos >> 3] |= static_cast<uint8_t>(0x80 >> (m_bitPos & 7));
        ++m_bitPos;
    }
}

void CMemoryBitstream::PutBytes(const uint8_t* bytes, uint32_t count) {
    needWritable();
    // need() stops at 32 bits, so the whole run is checked here, before the first byte is written.
    if (uint64_t(count) * 8 > m_numBits - m_bitPos) fail("The data ends before its fields do.");
    if ((m_bitPos & 7) == 0) {
        if (count) std::memcpy(m_pBuf + (m_bitPos >> 3), bytes, count);
        m_bitPos += count * 8;
    } else {
        for (uint32_t i = 0; i < count; ++i) PutBits(bytes[i], 8);
    }
}

uint32_t CMemoryBitstream::GetBits(uint32_t count) {
    need(count);
    uint64_t value = 0;
    uint32_t left = count;
    // Whole bytes where the position allows, single bits at the edges.
    while (left > 0) {
        const uint32_t offset = m_bitPos & 7;
        const uint32_t take = std::min<uint32_t>(8 - offset, left);
        const uint32_t byte = m_pBuf[m_bitPos >> 3];
        // Five bits from position 6 take the low 2 bits of one byte, then the top 3 of the next.
        value = (value << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
        m_bitPos += take;
        left -= take;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace kelvane::muxer
