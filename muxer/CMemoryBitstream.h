// The tool's bit reader and writer over a memory buffer, most significant bit
// first: AAC configurations and ADTS headers are built and read with it, H.264
// parameter sets and slice headers read.
//
// Every access is checked against the buffer before it happens: a read or
// write of more than 32 bits at once, or of bits that are not there, throws a
// VXError (code 110) and reads or writes nothing; so does a buffer that cannot
// be had or is too large to count in bits, and a write into a read-only view.
#pragma once

#include "VXError.h"

#include <cstdint>
#include <memory>

namespace kelvane::muxer {

class CMemoryBitstream {
public:
    CMemoryBitstream() = default;
    // A read-only view of the caller's bytes, which must outlive the use.
    CMemoryBitstream(const uint8_t* bytes, uint32_t byteCount);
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
    // Goes back (or forward) to a position within the buffer.
    void SetBitPosition(uint32_t position);
    uint32_t GetNumberOfBits() const { return m_numBits; }
    uint32_t GetRemainingBits() const { return m_numBits - m_bitPos; }

private:
    void need(uint32_t count) const;
    void needWritable() const;

    uint8_t* m_pBuf = nullptr;
    uint32_t m_bitPos = 0;
    uint32_t m_numBits = 0;
    bool m_readOnly = false;
    std::unique_ptr<uint8_t[]> m_owned;  // set when AllocBytes made the buffer
};

}  // namespace kelvane::muxer
