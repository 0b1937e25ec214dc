// The file object: one per open MP4 file.
//
// This header grows by sections. Each section names the source file that
// defines it; keep members and their state together in their section.
//
// ---- Byte and bit input/output (mp4file_io.cpp) ----------------------------
// Every atom header, property, descriptor, sample and hint reaches the file's
// bytes through these members. They read and write big-endian integers, 8.8
// and 16.16 fixed point, IEEE floats, NUL-terminated, counted and fixed-length
// strings, MPEG-4 expandable lengths and bit fields (most significant bit
// first), either on a platform file or, in memory-buffer mode, on a byte
// buffer in memory. Failures raise the library's exceptions (exception.h).
//
// The operations that reach the medium take an optional platform file; null
// means the main file. In memory-buffer mode they work on the buffer and
// ignore the file argument.
//
// A failed platform read, write or seek leaves the platform file usable: the
// byte layer asks it to recover (File::recover, which clears a provider's
// failed state and returns the provider to the position the File keeps), then
// raises the failure. So after "not enough bytes, reached end-of-file" a seek
// and further reads work as usual.
//
// ---- Read limits ------------------------------------------------------------
// Counts and lengths read from a file are outside input: before one of them
// sizes an allocation it must be checked against the bytes that are left in
// the enclosing box or descriptor. The file object keeps a stack of read
// limits for that purpose:
//
//   * The atom reader pushes the end offset of every box around the box's own
//     Read (after the box has been cut to its parent):
//         MP4File::ReadLimitScope limit(file, atom->GetEnd());
//         atom->Read();
//   * The descriptor reader checks the payload length it read against
//     GetReadBytesLeft() and pushes (payload start + length) around the reading
//     of its properties.
//   * Readers that size a buffer or a table from the file call
//     GetReadBytesLeft() first (the property family does this for tables,
//     byte values and fixed-length strings; the counted-string reader checks
//     its count itself).
//
// A limit applies to the medium it was pushed for: limits pushed while the
// memory buffer is on apply to the buffer, the others to the main file. A limit
// never reaches beyond the limit it is nested in. GetReadBytesLeft() is the
// distance from the current position to the nearest of the innermost limit and
// the end of the medium (file size or buffer size); with no limit pushed it is
// the distance to the end of the medium. Limits only bound what readers may
// allocate and where a NUL-terminated string read stops; ReadBytes itself does
// not refuse to cross them, so the atom reader's own overrun check still
// reports a property that ran past its box.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/io/File.h"

namespace mp4lib {
namespace impl {

class MP4Atom;
class MP4RootAtom;

class MP4File {
public:
    // ---- Lifecycle (mp4file.cpp) -------------------------------------------

    MP4File();
    // Releases the main file and a memory buffer that the object allocated.
    ~MP4File();

    MP4File(const MP4File&) = delete;
    MP4File& operator=(const MP4File&) = delete;

    // The main file's name, "" when no main file is set.
    const char* GetFilename();

    // Installs an (opened or not) platform file as the main file; the object
    // owns it from then on and deletes the one it held before. Meant for code
    // that needs byte I/O without the rest of the file object, such as tests.
    void AttachFile(platform::io::File* file);
    // Hands the main file back to the caller, who then owns it; null when none.
    platform::io::File* DetachFile();

    // ---- Byte and bit input/output (mp4file_io.cpp) ------------------------

    // Position and size of the memory buffer or of a platform file.
    uint64_t GetPosition(platform::io::File* file = nullptr);
    // Memory mode: the offset may not lie beyond the buffer's end ("position
    // out of range"). Otherwise a platform seek ("seek failed").
    void SetPosition(uint64_t pos, platform::io::File* file = nullptr);
    // Memory mode: the buffer's capacity (not the bytes written).
    uint64_t GetSize(platform::io::File* file = nullptr);

    // Reads exactly numBytes or fails; numBytes 0 does nothing.
    void ReadBytes(uint8_t* buf, uint32_t numBytes, platform::io::File* file = nullptr);
    // ReadBytes, then back to where it started.
    void PeekBytes(uint8_t* buf, uint32_t numBytes, platform::io::File* file = nullptr);
    // Writes exactly numBytes or fails; a null buffer or a count of 0 does
    // nothing. Refused while 1 to 7 bits of a bit field are pending.
    void WriteBytes(const uint8_t* buf, uint32_t numBytes, platform::io::File* file = nullptr);

    // Big-endian unsigned integers of 1, 2, 3, 4 and 8 bytes.
    uint8_t ReadUInt8();
    uint16_t ReadUInt16();
    uint32_t ReadUInt24();
    uint32_t ReadUInt32();
    uint64_t ReadUInt64();
    // Dispatches on a width of 1, 2, 3, 4 or 8 bytes; any other is
    // "assert failure: (false)".
    uint64_t ReadUInt(uint8_t size);
    void WriteUInt8(uint8_t value);
    void WriteUInt16(uint16_t value);
    void WriteUInt24(uint32_t value);  // the low 24 bits
    void WriteUInt32(uint32_t value);
    void WriteUInt64(uint64_t value);

    // 8.8 and 16.16 fixed point; the writers refuse 256 and 65536 or more
    // (PlatformException ERANGE "<value> out of range").
    float ReadFixed16();
    float ReadFixed32();
    void WriteFixed16(float value);
    void WriteFixed32(float value);
    // The IEEE 754 single-precision bit pattern, big-endian.
    float ReadFloat();
    void WriteFloat(float value);

    // A NUL-terminated string in a new block (MP4Free). The read stops at the
    // innermost read limit when no zero byte comes before it; the text read so
    // far is returned, terminated.
    char* ReadString();
    // The bytes and the terminating zero; null writes one zero byte.
    void WriteString(const char* string);

    // Counted strings: a count byte (with the expanded count, bytes of 255 add
    // up, at most 25 of them), count × charSize bytes, and with a fixed field
    // length a zero fill to exactly fixedLength bytes. The reader returns a new
    // block (MP4Free) of the bytes read and one zero byte, stores the number of
    // bytes read in *pByteLength when asked, and refuses a count larger than
    // the bytes left.
    char* ReadCountedString(uint8_t charSize = 1, bool allowExpandedCount = false, uint8_t fixedLength = 0,
                            uint32_t* pByteLength = nullptr);
    // The text's bytes up to its zero byte (none for null).
    void WriteCountedString(const char* string, uint8_t charSize = 1, bool allowExpandedCount = false,
                            uint32_t fixedLength = 0);
    // The same for exactly byteLength bytes, which may hold zero bytes (text of
    // two-byte characters).
    void WriteCountedBytes(const uint8_t* bytes, uint64_t byteLength, uint8_t charSize = 1,
                           bool allowExpandedCount = false, uint32_t fixedLength = 0);

    // Bit fields, most significant bit first.
    uint64_t ReadBits(uint8_t numBits);
    // Drops the unread rest of a partly read byte.
    void FlushReadBits();
    void WriteBits(uint64_t bits, uint8_t numBits);
    // Completes a partly written byte with 1-bits (pad non-zero) or 0-bits.
    void PadWriteBits(uint8_t pad = 0);
    void FlushWriteBits();

    // The MPEG-4 expandable length: 1 to 4 bytes read; 4 bytes written, or as
    // few as the value needs when compact. Values above 0x0FFFFFFF are refused
    // (PlatformException ERANGE "out of range: <value>").
    uint32_t ReadMpegLength();
    void WriteMpegLength(uint32_t value, bool compact = false);

    // Memory-buffer mode (no nesting). With bytes, the buffer is that memory
    // (not copied) of numBytes; without, a new zero-filled buffer of numBytes
    // (4096 for 0). Writing past the end grows the buffer to twice (size + n).
    void EnableMemoryBuffer(uint8_t* pBytes = nullptr, uint64_t numBytes = 0);
    // Hands out the buffer and the current position (for a buffer written from
    // the start, the bytes written) and leaves memory-buffer mode. When the
    // caller does not take the buffer (null ppBytes) and the object allocated
    // it, it is released here.
    void DisableMemoryBuffer(uint8_t** ppBytes = nullptr, uint64_t* pNumBytes = nullptr);
    bool IsMemoryBufferEnabled() const { return m_memoryBuffer != nullptr; }

    // ---- Read limits (mp4file_io.cpp) --------------------------------------

    // Pushes an end offset for the current medium (see the top of this file).
    void PushReadLimit(uint64_t end);
    // Pops the innermost limit; popping an empty stack is
    // "assert failure: (!m_readLimits.empty())".
    void PopReadLimit();
    // Whether a limit applies to the current medium.
    bool HasReadLimit() const;
    // Bytes from the position to the nearest of the innermost limit and the
    // end of the medium; 0 when the position is at or past it.
    uint64_t GetReadBytesLeft();

    // Pushes a limit for its lifetime.
    class ReadLimitScope {
    public:
        ReadLimitScope(MP4File& file, uint64_t end) : m_file(file) { m_file.PushReadLimit(end); }
        ~ReadLimitScope() { m_file.PopReadLimit(); }
        ReadLimitScope(const ReadLimitScope&) = delete;
        ReadLimitScope& operator=(const ReadLimitScope&) = delete;

    private:
        MP4File& m_file;
    };

    // ---- Box tree (mp4file_atoms.cpp) ---------------------------------------
    // What the atom layer needs of the file object: the root of the tree, the
    // width choices of 64-bit atoms, atom look-up and insertion by path, and a
    // plain read of a whole file's tree from the main file (AttachFile).

    // The root atom; null until a tree was read.
    MP4RootAtom* GetRootAtom() { return m_pRootAtom.get(); }
    // The main file; null when none is set.
    platform::io::File* GetMainFile() { return m_file; }

    // Reads the box tree of the main file from offset 0 into a new root that
    // spans the whole file. A tree already read is "assert failure:
    // (m_pRootAtom == __null)". On failure the atoms read so far stay in the
    // root until the object is destroyed.
    void ReadAtomTree();

    // A null or empty path gives the root; otherwise the root's FindAtom.
    MP4Atom* FindAtom(const char* name);

    // A new child made by the factory with the parent as context, inserted at
    // the index and generated; a null parent (or a path that finds none) is
    // "assert failure: (pParentAtom)".
    MP4Atom* InsertChildAtom(MP4Atom* pParentAtom, const char* childName, uint32_t index);
    MP4Atom* InsertChildAtom(const char* parentName, const char* childName, uint32_t index);
    // The same, appended after the parent's last child.
    MP4Atom* AddChildAtom(MP4Atom* pParentAtom, const char* childName);
    MP4Atom* AddChildAtom(const char* parentName, const char* childName);
    // Finds or appends every atom of a dotted path below the ancestor and
    // returns the deepest; a null ancestor is "assert failure: (pAncestorAtom)".
    MP4Atom* AddDescendantAtoms(MP4Atom* pAncestorAtom, const char* descendants);
    MP4Atom* AddDescendantAtoms(const char* ancestorName, const char* descendants);

    // Create flags: bit 0 MP4_CREATE_LARGE_DATA (64-bit 'mdat' size and 'co64'
    // chunk offsets), bit 1 MP4_CREATE_LARGE_TIMES (version-1 'mvhd', 'tkhd',
    // 'mdhd'). Reading a box with a 64-bit size sets the bit of its type.
    uint32_t GetCreateFlags() const { return m_createFlags; }
    void SetCreateFlags(uint32_t flags) { m_createFlags = flags; }
    void Check64BitStatus(const char* atomName);
    bool Use64Bits(const char* atomName);

private:
    // ---- Box tree: state ----------------------------------------------------

    struct RootAtomDeleter {
        void operator()(MP4RootAtom* root) const;
    };
    std::unique_ptr<MP4RootAtom, RootAtomDeleter> m_pRootAtom;
    uint32_t m_createFlags = 0;

public:

private:
    // ---- Byte and bit input/output: helpers (mp4file_io.cpp) ---------------

    platform::io::File* FileOrMain(platform::io::File* file);
    // The innermost limit of the current medium, if any.
    bool InnermostReadLimit(uint64_t& end) const;
    // Raised by readers whose count exceeds the bytes left.
    [[noreturn]] void ThrowNotEnoughBytes(uint64_t needed, uint64_t left, const char* function);

    // ---- Byte and bit input/output: state ----------------------------------

    platform::io::File* m_file = nullptr;  // the main file, owned; null when none

    uint8_t* m_memoryBuffer = nullptr;  // null while memory-buffer mode is off
    uint64_t m_memoryBufferPosition = 0;
    uint64_t m_memoryBufferSize = 0;   // capacity in bytes
    bool m_memoryBufferOwned = false;  // allocated (or grown) by this object

    uint8_t m_numReadBits = 0;  // bits of m_bufReadBits not yet consumed
    uint8_t m_bufReadBits = 0;
    uint8_t m_numWriteBits = 0;  // bits gathered in m_bufWriteBits
    uint8_t m_bufWriteBits = 0;

    struct ReadLimit {
        uint64_t end;
        bool memory;  // pushed while the memory buffer was on
    };
    std::vector<ReadLimit> m_readLimits;
};

}  // namespace impl
}  // namespace mp4lib
