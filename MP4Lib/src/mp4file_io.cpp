// Byte and bit input/output of the file object, and its read limits.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sstream>

#include "impl.h"

namespace mp4lib {
namespace impl {

using platform::io::File;

// ---- Position and size ---------------------------------------------------------

uint64_t MP4File::GetPosition(File* file) {
    // A non-null m_memoryBuffer is what switches this file object to memory mode. In that mode the
    // file argument plays no part: the position, size, read and write methods all work on the
    // buffer.
    if (m_memoryBuffer) return m_memoryBufferPosition;
    if (!file) file = m_file;
    ASSERT(file);
    return static_cast<uint64_t>(file->position);
}

// Moves the read and write position. In memory mode the allowed range is 0 to the buffer size
// inclusive, and a larger value throws without moving; in file mode the provider decides, and a
// refused seek is followed by recover() before the throw.
void MP4File::SetPosition(uint64_t pos, File* file) {
    if (m_memoryBuffer) {
        // The end of the buffer itself is a valid position: a writer that went
        // back to patch a length returns there, even when its bytes filled the
        // buffer exactly.
        if (pos > m_memoryBufferSize) THROW_EXCEPTION("position out of range");
        m_memoryBufferPosition = pos;
        return;
    }
    if (!file) file = m_file;
    ASSERT(file);
    // A larger value would turn negative in the cast to a signed 64-bit offset.
    if (pos > static_cast<uint64_t>(INT64_MAX)) THROW_PLATFORM_EXCEPTION("seek failed", EINVAL);
    if (file->seek(static_cast<File::Size>(pos))) {
        // errno is copied first because recover() may make calls of its own that overwrite it; the
        // read and write paths below do the same.
        const int err = errno;
        file->recover();
        THROW_PLATFORM_EXCEPTION("seek failed", err);
    }
}

// In memory mode this is the capacity of the buffer, not the count of bytes written so far. After
// the buffer has grown it includes the zeroed tail.
uint64_t MP4File::GetSize(File* file) {
    if (m_memoryBuffer) return m_memoryBufferSize;
    if (!file) file = m_file;
    ASSERT(file);
    return static_cast<uint64_t>(file->size);
}

// ---- Bytes -----------------------------------------------------------------------

void MP4File::ReadBytes(uint8_t* buf, uint32_t numBytes, File* file) {
    // A zero count returns before the pointer check, so a null buf is accepted with it.
    if (numBytes == 0) return;
    ASSERT(buf);
    // The buffered bits stay for the next ReadBits.
    WARNING(m_numReadBits > 0);

    if (m_memoryBuffer) {
        // Subtracting keeps the test free of wrap-around, since the position does not exceed the
        // size. With size 100 and position 90, a request for 11 bytes exceeds the 10 left and
        // throws with the position unmoved.
        if (numBytes > m_memoryBufferSize - m_memoryBufferPosition)
            THROW_EXCEPTION("not enough bytes, reached end-of-memory");
        std::memcpy(buf, &m_memoryBuffer[m_memoryBufferPosition], numBytes);
        m_memoryBufferPosition += numBytes;
        return;
    }

    if (!file) file = m_file;
    ASSERT(file);
    File::Size nin = 0;
    if (file->read(buf, numBytes, nin, 0)) {
        const int err = errno;
        // A provider that stays failed after a short read would refuse every
        // later seek and read: bring it back to the position the File keeps.
        file->recover();
        // Tells a read past the end from a real I/O error. The position is the one before the read
        // again, so at position 95 of a 100-byte file a request for 10 bytes gives 105 > 100 and
        // reports end-of-file.
        if (static_cast<uint64_t>(file->position) + numBytes > static_cast<uint64_t>(file->size))
            THROW_EXCEPTION("not enough bytes, reached end-of-file");
        THROW_PLATFORM_EXCEPTION("read failed", err);
    }
    // A provider may report success and still deliver less than was asked for; callers rely on a
    // full buffer.
    if (nin != static_cast<File::Size>(numBytes)) THROW_EXCEPTION("not enough bytes, reached end-of-file");
}

// Reads ahead and then seeks back, so the next read returns the same bytes. The seek is skipped
// when ReadBytes throws. Buffered bits are not part of the position and stay as they are.
void MP4File::PeekBytes(uint8_t* buf, uint32_t numBytes, File* file) {
    const uint64_t pos = GetPosition(file);
    ReadBytes(buf, numBytes, file);
    SetPosition(pos, file);
}

// Writes at the current position, to the memory buffer or the file. A null buf or a zero count is
// quietly ignored. The assertion admits a count of 8 because FlushWriteBits calls in here while
// its full byte is still counted.
void MP4File::WriteBytes(const uint8_t* buf, uint32_t numBytes, File* file) {
    // Bytes may not be written into the middle of a bit field.
    ASSERT(m_numWriteBits == 0 || m_numWriteBits >= 8);
    if (!buf || numBytes == 0) return;
    // Media data written into a modified file comes after the new 'mdat'
    // header, which the first such write brings.
    if (m_mdatPending && m_appending && !m_finishing && !m_memoryBuffer && (!file || file == m_file)) BeginMediaData();

    if (m_memoryBuffer) {
        if (numBytes > m_memoryBufferSize - m_memoryBufferPosition) {
            // The request is based on the whole old size plus the write, not on the position, so
            // the copy below fits wherever the position stands.
            const uint64_t newSize = MP4CheckedSize(m_memoryBufferSize + numBytes, 2);
            uint8_t* grown = static_cast<uint8_t*>(MP4Realloc(m_memoryBuffer, newSize));
            // Never leave uninitialised bytes in a buffer that may be handed on.
            std::memset(&grown[m_memoryBufferSize], 0, newSize - m_memoryBufferSize);
            m_memoryBuffer = grown;
            m_memoryBufferSize = newSize;
            // The grown block comes from MP4Realloc, so from now on DisableMemoryBuffer frees it
            // unless it hands it out, whoever supplied the first buffer.
            m_memoryBufferOwned = true;
        }
        std::memcpy(&m_memoryBuffer[m_memoryBufferPosition], buf, numBytes);
        m_memoryBufferPosition += numBytes;
        return;
    }

    if (!file) file = m_file;
    ASSERT(file);
    File::Size nout = 0;
    if (file->write(buf, numBytes, nout, 0)) {
        const int err = errno;
        file->recover();
        THROW_PLATFORM_EXCEPTION("write failed", err);
    }
    if (nout != static_cast<File::Size>(numBytes)) THROW_EXCEPTION("not all bytes written");
}

// Hands several pieces to the provider in one writeGather call. Memory mode and a single piece go
// through WriteBytes instead, which already does all that is needed there.
void MP4File::WriteGather(const std::vector<iovec>& parts) {
    ASSERT(m_numWriteBits == 0 || m_numWriteBits >= 8);
    if (parts.empty()) return;
    if (m_memoryBuffer || parts.size() == 1) {
        for (const iovec& part : parts)
            WriteBytes(static_cast<const uint8_t*>(part.iov_base), static_cast<uint32_t>(part.iov_len));
        return;
    }
    // The path below goes round WriteBytes, so the pending media header has to be started here
    // too, before the first byte of the pieces.
    if (m_mdatPending && m_appending && !m_finishing) BeginMediaData();
    ASSERT(m_file);
    File::Size total = 0;
    for (const iovec& part : parts) total += static_cast<File::Size>(part.iov_len);
    File::Size nout = 0;
    if (m_file->writeGather(parts.data(), static_cast<int>(parts.size()), nout)) {
        const int err = errno;
        m_file->recover();
        THROW_PLATFORM_EXCEPTION("write failed", err);
    }
    // The provider reports one count for the whole gather, so it is compared with the sum of the
    // piece lengths.
    if (nout != total) THROW_EXCEPTION("not all bytes written");
}

// Copies a byte range of another open file, given by its descriptor, to the current position. File
// mode leaves the transfer to copyFrom; memory mode reads the range with pread, which does not
// move the descriptor's own offset.
void MP4File::CopyBytesFrom(int source, uint64_t at, uint64_t numBytes) {
    ASSERT(m_numWriteBits == 0 || m_numWriteBits >= 8);
    if (numBytes == 0) return;
    if (m_mdatPending && m_appending && !m_finishing && !m_memoryBuffer) BeginMediaData();
    // Written as a subtraction so that at + numBytes cannot wrap. With at five below INT64_MAX, a
    // count of 5 passes and 6 throws; past this point each offset formed below fits a signed
    // 64-bit value.
    if (at > static_cast<uint64_t>(INT64_MAX) || numBytes > static_cast<uint64_t>(INT64_MAX) - at)
        THROW_EXCEPTION("the sample's bytes lie outside the source file");

    if (m_memoryBuffer) {
        // The full range is read before the first WriteBytes, so a source that ends early leaves
        // the memory buffer as it was.
        std::vector<uint8_t> bytes(numBytes);
        for (uint64_t done = 0; done < numBytes;) {
            const ssize_t n = ::pread(source, bytes.data() + done, numBytes - done, static_cast<off_t>(at + done));
            // An interrupted call is repeated from the same place. A call may also return less
            // than asked, in which case the loop goes on from the new value of done.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) THROW_PLATFORM_EXCEPTION("read failed", errno);
            if (n == 0) THROW_EXCEPTION("the source file ends before the sample's bytes");
            done += static_cast<uint64_t>(n);
        }
        for (uint64_t done = 0; done < numBytes;) {
            // WriteBytes takes a 32-bit count, so a longer range goes out in steps.
            const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(numBytes - done, UINT32_MAX));
            WriteBytes(bytes.data() + done, step);
            done += step;
        }
        return;
    }

    ASSERT(m_file);
    File::Size nout = 0;
    // Cleared so that an ENODATA left over from an earlier call is not taken for the end of the
    // source below.
    errno = 0;
    if (m_file->copyFrom(source, static_cast<File::Size>(at), static_cast<File::Size>(numBytes), nout)) {
        const int err = errno;
        m_file->recover();
        // copyFrom signals a source that runs out with ENODATA; it gets the same message as in
        // memory mode.
        if (err == ENODATA) THROW_EXCEPTION("the source file ends before the sample's bytes");
        THROW_PLATFORM_EXCEPTION("write failed", err);
    }
    if (nout != static_cast<File::Size>(numBytes)) THROW_EXCEPTION("not all bytes written");
}

// ---- Integers --------------------------------------------------------------------

uint8_t MP4File::ReadUInt8() {
    uint8_t data;
    ReadBytes(&data, 1);
    return data;
}

// Integers are stored most significant byte first: the bytes 12 34 (hex) give 0x1234. The other
// widths follow the same order.
uint16_t MP4File::ReadUInt16() {
    uint8_t data[2];
    ReadBytes(data, 2);
    return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

uint32_t MP4File::ReadUInt24() {
    uint8_t data[3];
    ReadBytes(data, 3);
    return (uint32_t(data[0]) << 16) | (uint32_t(data[1]) << 8) | data[2];
}

uint32_t MP4File::ReadUInt32() {
    uint8_t data[4];
    ReadBytes(data, 4);
    // The casts come before the shifts because a byte is promoted to a signed int, which a value
    // of 0x80 or more shifted by 24 would overflow.
    return (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
}

uint64_t MP4File::ReadUInt64() {
    uint8_t data[8];
    ReadBytes(data, 8);
    uint64_t result = 0;
    for (int i = 0; i < 8; i++) result = (result << 8) | data[i];
    return result;
}

// Reads an integer whose width in bytes is known at run time. Only 1, 2, 3, 4 and 8 are accepted;
// another width fails the assertion.
uint64_t MP4File::ReadUInt(uint8_t size) {
    switch (size) {
    case 1: return ReadUInt8();
    case 2: return ReadUInt16();
    case 3: return ReadUInt24();
    case 4: return ReadUInt32();
    case 8: return ReadUInt64();
    default: ASSERT(false); return 0;
    }
}

void MP4File::WriteUInt8(uint8_t value) { WriteBytes(&value, 1); }

void MP4File::WriteUInt16(uint16_t value) {
    const uint8_t data[2] = {uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(data, 2);
}

// The top byte of the argument is dropped without an error: 0x01234567 is written as 23 45 67.
void MP4File::WriteUInt24(uint32_t value) {
    const uint8_t data[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(data, 3);
}

void MP4File::WriteUInt32(uint32_t value) {
    const uint8_t data[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(data, 4);
}

void MP4File::WriteUInt64(uint64_t value) {
    uint8_t data[8];
    // Filled from the last byte back, taking the low byte of value each time, which leaves the
    // most significant byte first.
    for (int i = 7; i >= 0; i--) {
        data[i] = uint8_t(value);
        value >>= 8;
    }
    WriteBytes(data, 8);
}

// ---- Fixed point and floats -----------------------------------------------------

namespace {

// Splits a value below 2^16 into its integer part and its fraction in units of
// 1/2^fractionBits, both taken modulo 2^bits (bits = 8 or 16), in single
// precision. Values that are not finite (NaN, -inf) give zeros.
void splitFixed(float value, int bits, uint32_t& integerPart, uint32_t& fractionPart) {
    integerPart = 0;
    fractionPart = 0;
    if (!std::isfinite(value)) return;
    const float modulus = static_cast<float>(1u << bits);
    const uint32_t mask = (1u << bits) - 1;
    // Truncation is towards zero, so the whole part and the remainder carry the same sign. For 1.5
    // with 8 bits, whole is 1 and the fraction becomes 0.5 * 256 = 128.
    const float whole = std::trunc(value);
    // fmod keeps the magnitude below the modulus, so the conversion is exact;
    // the mask then takes a negative part modulo 2^bits.
    integerPart = static_cast<uint32_t>(static_cast<int32_t>(std::fmod(whole, modulus))) & mask;
    // The fraction is cut off, not rounded, so it stays below the modulus and never has to carry
    // into the integer part: 0.999 with 8 bits gives 255.
    const float fraction = std::trunc((value - whole) * modulus);
    fractionPart = static_cast<uint32_t>(static_cast<int32_t>(fraction)) & mask;
}

std::string outOfRange(float value) {
    std::ostringstream msg;
    msg << value << " out of range";
    return msg.str();
}

}  // namespace

// Reads an unsigned 8.8 number: the bytes 01 80 (hex) give 1 + 128/256 = 1.5.
float MP4File::ReadFixed16() {
    const uint8_t iPart = ReadUInt8();
    const uint8_t fPart = ReadUInt8();
    return static_cast<float>(iPart) + static_cast<float>(fPart) / 256.0f;
}

void MP4File::WriteFixed16(float value) {
    // Positive infinity is caught here too. NaN compares false, passes on to splitFixed and is
    // written as zero.
    if (value >= 256.0f) THROW_PLATFORM_EXCEPTION(outOfRange(value), ERANGE);
    uint32_t iPart, fPart;
    splitFixed(value, 8, iPart, fPart);
    WriteUInt8(static_cast<uint8_t>(iPart));
    WriteUInt8(static_cast<uint8_t>(fPart));
}

// The 16.16 counterpart of ReadFixed16. A float holds 24 significant bits, so a large integer part
// costs the lowest bits of the fraction.
float MP4File::ReadFixed32() {
    const uint16_t iPart = ReadUInt16();
    const uint16_t fPart = ReadUInt16();
    return static_cast<float>(iPart) + static_cast<float>(fPart) / 65536.0f;
}

void MP4File::WriteFixed32(float value) {
    if (value >= 65536.0f) THROW_PLATFORM_EXCEPTION(outOfRange(value), ERANGE);
    uint32_t iPart, fPart;
    splitFixed(value, 16, iPart, fPart);
    WriteUInt16(static_cast<uint16_t>(iPart));
    WriteUInt16(static_cast<uint16_t>(fPart));
}

float MP4File::ReadFloat() {
    const uint32_t bits = ReadUInt32();
    float value;
    // Copying the bits reinterprets them without breaking the aliasing rules: 0x3F800000 becomes
    // 1.0. WriteFloat does the reverse.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void MP4File::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteUInt32(bits);
}

// ---- Strings ---------------------------------------------------------------------

char* MP4File::ReadString() {
    // A box's text stops at the box's end even without its zero byte, rather
    // than running on through the file.
    uint64_t left = UINT64_MAX;
    uint64_t limitEnd;
    if (InnermostReadLimit(limitEnd)) {
        const uint64_t pos = GetPosition();
        // A position already past the limit counts as nothing left; the plain unsigned difference
        // would be huge.
        left = limitEnd > pos ? limitEnd - pos : 0;
    }

    uint64_t alloced = 64;
    uint64_t length = 0;
    uint8_t* data = static_cast<uint8_t*>(MP4Malloc(alloced));
    try {
        for (;;) {
            // Room is made before either branch below stores a byte, so both the added zero and
            // the byte read have a place. A text of 64 characters without its zero makes the
            // buffer grow here.
            if (length == alloced) {
                alloced = MP4CheckedSize(alloced, 2);
                data = static_cast<uint8_t*>(MP4Realloc(data, alloced));
            }
            if (left == 0) {
                log.verbose1f("\"%s\": ReadString: no terminating zero before the read limit", GetFilename());
                data[length++] = 0;
                break;
            }
            // One byte at a time, so that the position ends right behind the terminating zero and
            // nothing of the next field is consumed.
            ReadBytes(&data[length], 1);
            left--;
            if (data[length++] == 0) break;
        }
    } catch (...) {
        // The caller has not seen the buffer yet, so it must be freed here before the exception
        // goes on.
        MP4Free(data);
        throw;
    }
    // Trimmed to the text and its zero. The caller owns the result and releases it with MP4Free.
    return static_cast<char*>(MP4Realloc(data, length));
}

// Writes the text with its terminating zero. A null pointer is written like an empty string, as a
// single zero byte.
void MP4File::WriteString(const char* string) {
    if (!string) {
        WriteUInt8(0);
        return;
    }
    const size_t length = std::strlen(string) + 1;
    ASSERT(length <= UINT32_MAX);
    WriteBytes(reinterpret_cast<const uint8_t*>(string), static_cast<uint32_t>(length));
}

// Reads a count, that many characters of charSize bytes and, for a fixed-length field, its
// padding. The result gets a terminating zero that pByteLength leaves out, and it belongs to the
// caller.
char* MP4File::ReadCountedString(uint8_t charSize, bool allowExpandedCount, uint8_t fixedLength8,
                                 uint32_t* pByteLength) {
    const uint32_t fixedLength = fixedLength8;

    uint32_t charLength;
    if (allowExpandedCount) {
        charLength = 0;
        uint32_t ix = 0;
        uint8_t b;
        // The count is the sum of bytes up to and including the first that is not 255: FF FF 0A
        // (hex) means 255 + 255 + 10 = 520. Up to 25 count bytes are accepted and a 26th throws.
        do {
            b = ReadUInt8();
            charLength += b;
            ix++;
            if (ix > 25) THROW_PLATFORM_EXCEPTION("Counted string too long 25 * 255", ERANGE);
        } while (b == 255);
    } else {
        charLength = ReadUInt8();
    }

    if (fixedLength) {
        WARNING(charLength > fixedLength - 1);
        // The fixed length includes the count byte, so a 32-byte field has room for 31 characters
        // and a count of 40 is cut to 31.
        if (charLength > fixedLength - 1) charLength = fixedLength - 1;
    }

    const uint64_t byteLength = uint64_t(charLength) * charSize;
    const uint64_t left = GetReadBytesLeft();
    // Checked before the allocation, so a count larger than the remaining data does not cost
    // memory first.
    if (byteLength > left) ThrowNotEnoughBytes(byteLength, left, __FUNCTION__);

    uint8_t* data = static_cast<uint8_t*>(MP4Malloc(byteLength + 1));
    try {
        ReadBytes(data, static_cast<uint32_t>(byteLength));
        data[byteLength] = 0;

        if (fixedLength) {
            // Brings the position to the end of the fixed field. In a 32-byte field with 5
            // one-byte characters, 32 - 5 - 1 = 26 bytes of padding follow.
            const uint8_t padLength = static_cast<uint8_t>((fixedLength - byteLength - 1) & 0xFF);
            if (padLength) {
                uint8_t padBuf[256];
                ReadBytes(padBuf, padLength);
            }
        }
    } catch (...) {
        MP4Free(data);
        throw;
    }
    if (pByteLength) *pByteLength = static_cast<uint32_t>(byteLength);
    return reinterpret_cast<char*>(data);
}

// The length comes from strlen, so text with zero bytes inside has to go through
// WriteCountedBytes. A null string is written as an empty one.
void MP4File::WriteCountedString(const char* string, uint8_t charSize, bool allowExpandedCount, uint32_t fixedLength) {
    WriteCountedBytes(reinterpret_cast<const uint8_t*>(string), string ? std::strlen(string) : 0, charSize,
                      allowExpandedCount, fixedLength);
}

// Writes the count, the bytes and, with a fixed length, zeros up to that length. Text too long for
// a fixed field is cut quietly to fixedLength - 1, which leaves room for the count byte.
void MP4File::WriteCountedBytes(const uint8_t* bytes, uint64_t byteLength, uint8_t charSize, bool allowExpandedCount,
                                uint32_t fixedLength) {
    ASSERT(charSize != 0);
    if (!bytes) byteLength = 0;
    if (fixedLength && byteLength >= fixedLength) byteLength = fixedLength - 1;

    uint64_t charLength = byteLength / charSize;
    if (allowExpandedCount) {
        // A count that is a multiple of 255 still needs a closing byte below 255, or the reader
        // would go on: 255 is written as FF 00 and 520 as FF FF 0A (hex).
        while (charLength >= 0xFF) {
            WriteUInt8(0xFF);
            charLength -= 0xFF;
        }
        WriteUInt8(static_cast<uint8_t>(charLength));
    } else {
        // Thrown before anything is written, so a refused length leaves no half field behind.
        if (charLength > 255) {
            std::ostringstream msg;
            msg << "Length is " << charLength;
            THROW_PLATFORM_EXCEPTION(msg.str(), ERANGE);
        }
        WriteUInt8(static_cast<uint8_t>(charLength));
    }

    // Past the count checks, so a length that needs more than one write is
    // written in pieces.
    for (uint64_t done = 0; done < byteLength;) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(byteLength - done, UINT32_MAX));
        WriteBytes(&bytes[done], chunk);
        done += chunk;
    }

    if (fixedLength) {
        while (byteLength < fixedLength - 1) {
            WriteUInt8(0);
            byteLength++;
        }
    }
}

// ---- MPEG-4 expandable length ---------------------------------------------------

uint32_t MP4File::ReadMpegLength() {
    uint32_t length = 0;
    uint8_t numBytes = 0;
    uint8_t b;
    do {
        b = ReadUInt8();
        // Each byte brings 7 bits, and its top bit says that another follows: 81 00 (hex) gives
        // 128. The loop ends after four bytes whatever the fourth one's top bit says, so the
        // result stays within 28 bits.
        length = (length << 7) | (b & 0x7F);
        numBytes++;
    } while ((b & 0x80) && numBytes < 4);
    return length;
}

// Writes the length in four bytes, or in as few as it needs when compact is set: 5 becomes 80 80
// 80 05 or just 05 (hex). More than 28 bits cannot be expressed in four bytes and throws.
void MP4File::WriteMpegLength(uint32_t value, bool compact) {
    if (value > 0x0FFFFFFF) {
        std::ostringstream msg;
        msg << "out of range: " << value;
        THROW_PLATFORM_EXCEPTION(msg.str(), ERANGE);
    }

    int numBytes = 4;
    if (compact) {
        if (value <= 0x7F)
            numBytes = 1;
        else if (value <= 0x3FFF)
            numBytes = 2;
        else if (value <= 0x1FFFFF)
            numBytes = 3;
    }

    // The highest group goes first, and all but the last byte carry the continuation bit: 300 in
    // compact form is 2 * 128 + 44, written as 82 2C (hex).
    for (int i = numBytes - 1; i >= 0; i--) {
        uint8_t b = static_cast<uint8_t>((value >> (i * 7)) & 0x7F);
        if (i > 0) b |= 0x80;
        WriteUInt8(b);
    }
}

// Shortens a four-byte length field written earlier in the memory buffer, once the content behind
// it is complete up to the current position. With the field at 10 and the position at 114, the
// length is 100 and needs one byte, so the content moves from 14 to 11 and the position ends at
// 111.
void MP4File::CompactMpegLength(uint64_t lengthPosition) {
    ASSERT(m_memoryBuffer);
    const uint64_t end = m_memoryBufferPosition;
    ASSERT(lengthPosition + 4 <= end);
    const uint64_t length = end - lengthPosition - 4;
    if (length > 0x0FFFFFFF) {
        std::ostringstream msg;
        msg << "out of range: " << length;
        THROW_PLATFORM_EXCEPTION(msg.str(), ERANGE);
    }
    // These bounds must match those of WriteMpegLength in compact form, or the length would not
    // end where the moved content begins.
    const uint64_t numBytes = length <= 0x7F ? 1 : length <= 0x3FFF ? 2 : length <= 0x1FFFFF ? 3 : 4;
    // Source and target overlap, so this has to be memmove.
    std::memmove(m_memoryBuffer + lengthPosition + numBytes, m_memoryBuffer + lengthPosition + 4, length);
    m_memoryBufferPosition = lengthPosition;
    WriteMpegLength(static_cast<uint32_t>(length), true);
    m_memoryBufferPosition = lengthPosition + numBytes + length;
}

// ---- Bits -------------------------------------------------------------------------

uint64_t MP4File::ReadBits(uint8_t numBits) {
    ASSERT(numBits > 0);
    ASSERT(numBits <= 64);

    uint64_t bits = 0;
    // Bits come out from the top of each byte. From 0xB4, ReadBits(3) gives 101 = 5 and a
    // following ReadBits(5) gives 10100 = 20; a new byte is fetched only when the last one is used
    // up.
    for (uint8_t i = numBits; i > 0; i--) {
        if (m_numReadBits == 0) {
            ReadBytes(&m_bufReadBits, 1);
            m_numReadBits = 8;
        }
        m_numReadBits--;
        bits = (bits << 1) | ((m_bufReadBits >> m_numReadBits) & 1);
    }
    return bits;
}

// Needed when a bit field ends inside a byte: ReadBytes itself leaves the buffered bits alone, and
// the next ReadBits would continue with them.
void MP4File::FlushReadBits() {
    // The rest of a partly read byte is dropped.
    m_numReadBits = 0;
}

void MP4File::WriteBits(uint64_t bits, uint8_t numBits) {
    ASSERT(numBits <= 64);

    for (uint8_t i = numBits; i > 0; i--) {
        m_numWriteBits++;
        // The count was raised first, so the first bit lands in bit 7 and the eighth in bit 0. The
        // OR relies on FlushWriteBits clearing the buffer after each byte.
        m_bufWriteBits |= static_cast<uint8_t>(((bits >> (i - 1)) & 1) << (8 - m_numWriteBits));
        if (m_numWriteBits == 8) FlushWriteBits();
    }
}

// Fills the started byte with ones or zeros, which also writes it out: after 3 bits, 5 more are
// added. On a byte boundary nothing happens.
void MP4File::PadWriteBits(uint8_t pad) {
    if (m_numWriteBits) WriteBits(pad ? 0xFF : 0x00, static_cast<uint8_t>(8 - m_numWriteBits));
}

// Writes the collected byte. The assertion in WriteBytes rejects a partly filled one, so a field
// that ends inside a byte goes through PadWriteBits first.
void MP4File::FlushWriteBits() {
    if (m_numWriteBits == 0) return;
    try {
        WriteBytes(&m_bufWriteBits, 1);
    } catch (...) {
        // A failed write must not leave a full bit buffer behind.
        m_numWriteBits = 0;
        m_bufWriteBits = 0;
        throw;
    }
    m_numWriteBits = 0;
    m_bufWriteBits = 0;
}

// ---- Memory-buffer mode ----------------------------------------------------------

void MP4File::EnableMemoryBuffer(uint8_t* pBytes, uint64_t numBytes) {
    // The mode does not nest: one buffer must be disabled before the next is enabled.
    ASSERT(!m_memoryBuffer);

    if (pBytes) {
        m_memoryBuffer = pBytes;
        m_memoryBufferSize = numBytes;
        m_memoryBufferOwned = false;
    } else {
        // A zero size is replaced so that there is a real block; the pointer itself marks the mode
        // as on.
        if (numBytes == 0) numBytes = 4096;
        m_memoryBuffer = static_cast<uint8_t*>(MP4Calloc(numBytes));
        m_memoryBufferSize = numBytes;
        m_memoryBufferOwned = true;
    }
    m_memoryBufferPosition = 0;
}

// Leaves memory mode and either hands the buffer to the caller or frees it if it is owned here.
// The reported size is the current position, so a writer must stand at the end of its data when it
// calls this.
void MP4File::DisableMemoryBuffer(uint8_t** ppBytes, uint64_t* pNumBytes) {
    ASSERT(m_memoryBuffer != NULL);

    if (ppBytes)
        *ppBytes = m_memoryBuffer;
    else if (m_memoryBufferOwned)
        MP4Free(m_memoryBuffer);
    if (pNumBytes) *pNumBytes = m_memoryBufferPosition;

    m_memoryBuffer = nullptr;
    m_memoryBufferSize = 0;
    m_memoryBufferPosition = 0;
    m_memoryBufferOwned = false;
}

MP4File::MemoryBufferScope::~MemoryBufferScope() {
    if (!m_on) return;
    // Only reached on a failure: what was half written is discarded.
    try {
        m_file.FlushReadBits();
        // Bits left from the broken write would trip the assertion in the next WriteBytes to the
        // file.
        m_file.m_numWriteBits = 0;
        m_file.m_bufWriteBits = 0;
        m_file.DisableMemoryBuffer();
    } catch (Exception* x) {
        // This destructor can run while another exception is unwinding, where letting a second one
        // out would end the program.
        delete x;
    }
}

void MP4File::MemoryBufferScope::Take(uint8_t** ppBytes, uint64_t* pNumBytes) {
    // Cleared first, so that the destructor does not try to disable the buffer again.
    m_on = false;
    m_file.DisableMemoryBuffer(ppBytes, pNumBytes);
}

// ---- Read limits -------------------------------------------------------------------

bool MP4File::InnermostReadLimit(uint64_t& end) const {
    const bool memory = m_memoryBuffer != nullptr;
    // Searches from the newest limit back and skips those of the other mode, since a file offset
    // and a buffer offset cannot be compared. When none matches, end is left unset.
    for (auto it = m_readLimits.rbegin(); it != m_readLimits.rend(); ++it) {
        if (it->memory == memory) {
            end = it->end;
            return true;
        }
    }
    return false;
}

// A nested limit is cut to the one around it: inside a limit of 500, a push of 800 is stored as
// 500. That is why looking at the innermost limit alone is enough.
void MP4File::PushReadLimit(uint64_t end) {
    uint64_t outer;
    if (InnermostReadLimit(outer) && outer < end) end = outer;
    m_readLimits.push_back({end, m_memoryBuffer != nullptr});
}

// Removes the newest limit whatever its mode, so pushes and pops must pair up across a switch to
// memory and back.
void MP4File::PopReadLimit() {
    ASSERT(!m_readLimits.empty());
    m_readLimits.pop_back();
}

bool MP4File::HasReadLimit() const {
    uint64_t end;
    return InnermostReadLimit(end);
}

// Counts to the nearer of the data's end and the read limit, and gives 0 past it. With size 1000,
// limit 600 and position 550, 50 bytes are left.
uint64_t MP4File::GetReadBytesLeft() {
    uint64_t end = GetSize();
    uint64_t limit;
    if (InnermostReadLimit(limit) && limit < end) end = limit;
    const uint64_t pos = GetPosition();
    return end > pos ? end - pos : 0;
}

// Ends in a throw and does not return. The caller passes its own name, so that the exception
// points to the method that ran short.
void MP4File::ThrowNotEnoughBytes(uint64_t needed, uint64_t left, const char* function) {
    log.verbose1f("\"%s\": %s: %llu bytes needed, %llu left", GetFilename(), function,
                  static_cast<unsigned long long>(needed), static_cast<unsigned long long>(left));
    const char* message = HasReadLimit()   ? "not enough bytes, reached read limit"
                          : m_memoryBuffer ? "not enough bytes, reached end-of-memory"
                                           : "not enough bytes, reached end-of-file";
    throw new Exception(message, __FILE__, __LINE__, function);
}

}  // namespace impl
}  // namespace mp4lib
