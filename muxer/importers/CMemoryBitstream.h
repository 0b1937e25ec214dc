// A bit-level writer and reader over a memory buffer, most significant bit
// first, for building and reading AAC configurations and ADTS headers.
//
// Failures throw std::system_error with ENOMEM when a buffer cannot be had and
// EIO when bits do not fit or are not there; nothing is written or read then.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvane::muxer {

class CMemoryBitstream {
public:
    CMemoryBitstream() = default;
    CMemoryBitstream(const CMemoryBitstream&) = delete;
    CMemoryBitstream& operator=(const CMemoryBitstream&) = delete;

    // A new zero-filled buffer of `byteCount` bytes that the object owns.
    void AllocBytes(uint32_t byteCount);
    // The caller's buffer, which must outlive the use; writing ORs bits into it.
    void SetBytes(uint8_t* bytes, uint32_t byteCount);

    // Writes the low `count` bits of `value` (count <= 32).
    void PutBits(uint32_t value, uint32_t count);
    void PutBytes(const uint8_t* bytes, uint32_t count);
    // Reads `count` bits (count <= 32; 0 for a count of 0).
    uint32_t GetBits(uint32_t count);

    uint8_t* GetBuffer() const { return m_pBuf; }
    uint32_t GetBitPosition() const { return m_bitPos; }
    uint32_t GetNumberOfBits() const { return m_numBits; }
    uint32_t GetRemainingBits() const { return m_numBits - m_bitPos; }

private:
    void need(uint32_t count) const;

    uint8_t* m_pBuf = nullptr;
    uint32_t m_bitPos = 0;
    uint32_t m_numBits = 0;
    std::unique_ptr<uint8_t[]> m_owned;  // set when AllocBytes made the buffer
};

}  // namespace kelvane::muxer
