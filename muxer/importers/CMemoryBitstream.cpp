// Bit-level memory writer and reader; see CMemoryBitstream.h.
#include "importers/CMemoryBitstream.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace kelvane::muxer {

// Points the object at a fresh buffer of its own, dropping one it owned before and starting again
// at bit 0. On failure the old state stays, because members change only after both checks.
void CMemoryBitstream::AllocBytes(uint32_t byteCount) {
    // Positions are 32-bit bit counts, so 536870911 bytes (4294967288 bits) is the most that fits;
    // one byte more would wrap the count to 0.
    if (uint64_t(byteCount) * 8 > UINT32_MAX) throw std::system_error(ENOMEM, std::generic_category());
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[byteCount ? byteCount : 1]());
    if (!buffer) throw std::system_error(ENOMEM, std::generic_category());
    m_owned = std::move(buffer);
    m_pBuf = m_owned.get();
    m_bitPos = 0;
    m_numBits = byteCount * 8;
}

void CMemoryBitstream::SetBytes(uint8_t* bytes, uint32_t byteCount) {
    if (uint64_t(byteCount) * 8 > UINT32_MAX) throw std::system_error(EIO, std::generic_category());
    // Frees a buffer from AllocBytes, so `bytes` must not point into it.
    m_owned.reset();
    m_pBuf = bytes;
    m_bitPos = 0;
    m_numBits = byteCount * 8;
}

void CMemoryBitstream::need(uint32_t count) const {
    if (count > 32 || count > m_numBits - m_bitPos) throw std::system_error(EIO, std::generic_category());
}

void CMemoryBitstream::PutBits(uint32_t value, uint32_t count) {
    need(count);
    for (uint32_t i = count; i-- > 0;) {
        // Only 1 bits are stored: 5 in 3 bits at position 6 sets 0x02 in one byte and 0x80 in the
        // next. A 0 bit leaves what the buffer held.
        if ((value >> i) & 1) m_pBuf[m_bitPos >> 3] |= static_cast<uint8_t>(0x80 >> (m_bitPos & 7));
        ++m_bitPos;
    }
}

void CMemoryBitstream::PutBytes(const uint8_t* bytes, uint32_t count) {
    if (uint64_t(count) * 8 > m_numBits - m_bitPos) throw std::system_error(EIO, std::generic_category());
    if ((m_bitPos & 7) == 0) {
        // On a byte boundary the bytes replace the old content, where PutBits would OR into it.
        if (count) std::memcpy(m_pBuf + (m_bitPos >> 3), bytes, count);
        m_bitPos += count * 8;
    } else {
        for (uint32_t i = 0; i < count; ++i) PutBits(bytes[i], 8);
    }
}

uint32_t CMemoryBitstream::GetBits(uint32_t count) {
    need(count);
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        value = (value << 1) | ((m_pBuf[m_bitPos >> 3] >> (7 - (m_bitPos & 7))) & 1);
        ++m_bitPos;
    }
    return value;
}

}  // namespace kelvane::muxer
