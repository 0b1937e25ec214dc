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
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "mp4array.h"
#include "mp4lib/mp4lib.h"
#include "platform/io/File.h"

namespace mp4lib {
namespace impl {

class MP4Atom;
class MP4DescriptorProperty;
class MP4IntegerProperty;
class MP4Property;
class MP4RootAtom;
class MP4RtpHintTrack;
class MP4Track;
class MP4ChunkPiece;

class MP4File {
public:
    // ---- Lifecycle (mp4file.cpp) -------------------------------------------
    // One object serves one file: construct it, call exactly one opener (Read,
    // Create, Modify), use it, Close it, destroy it. Close finishes a file
    // opened for writing and closes it; the tree and the tracks stay in memory
    // until the object is destroyed. A second opener on the same object fails
    // ("assert failure: (!m_file)" while a file is open, "assert failure:
    // (m_pRootAtom == __null)" after it was closed).

    MP4File();
    // Releases the tracks, the tree, the buffers and a main file still open.
    ~MP4File();

    MP4File(const MP4File&) = delete;
    MP4File& operator=(const MP4File&) = delete;

    // Opens the file for reading (through the caller's callbacks when a
    // provider is given), reads the whole tree, makes one track per usable
    // 'trak' and caches the movie header's fields. A file without
    // 'moov.mvhd' fails with "no such property - moov.mvhd.modificationTime".
    void Read(const char* fileName, const MP4FileProvider_s* provider = nullptr);

    // Creates (or empties) the file and begins writing it: 'ftyp' (when
    // addFtyp) with the reserved 'free' box after it, then the header of a
    // growing 'mdat'. The tree holds 'moov' with a generated 'mvhd' (and
    // 'iods' when addIods). A null major brand keeps the generated brands.
    void Create(const char* fileName, uint32_t createFlags, int addFtyp = 1, int addIods = 0,
                const char* majorBrand = nullptr, uint32_t minorVersion = 0,
                const char* const* compatibleBrands = nullptr, uint32_t compatibleBrandsCount = 0);
    // The same through a caller's file callbacks (null: plain file access).
    void Create(const char* fileName, uint32_t createFlags, const MP4FileProvider_s* provider, int addFtyp = 1,
                int addIods = 0, const char* majorBrand = nullptr, uint32_t minorVersion = 0,
                const char* const* compatibleBrands = nullptr, uint32_t compatibleBrandsCount = 0);

    // Opens an existing file for appending: reads it and begins a new 'mdat'
    // after the old content (over trailing free space at most), so that
    // nothing the old movie header or its media data needs is overwritten. The old 'moov' stays valid on
    // disk until Close has written the new one completely; only then is it
    // retired as a 'free' box of exactly its size. Whenever the process
    // stops or a write fails between Modify and the end of Close, the file
    // reads as its old or as its new state. Trailing 'free'/'skip' boxes and
    // empty 'mdat' boxes after the last box that matters are reused. Layouts
    // after Close:
    //   'ftyp' 'mdat' 'moov' ['free'...]  ->  'ftyp' 'mdat' 'free' 'mdat' 'moov' ['free']
    //   'ftyp' 'moov' 'mdat'              ->  'ftyp' 'free' 'mdat' 'mdat' 'moov'
    // When the new 'moov' fits into free space before the new 'mdat' (not
    // the old 'moov''s own), Close writes it there instead, the first such
    // place in the file, and what is left of that space stays 'free'; free
    // space, retired 'moov' and empty 'mdat' boxes that then end the file are
    // cut off when the file layer can shorten files:
    //   'ftyp' 'free' 'mdat' 'mdat' 'moov' ->  'ftyp' 'moov' 'mdat'
    // A fragmented file (a top-level 'moof') keeps its 'moov' before the
    // first 'moof': into free space there as above, else Close writes a copy
    // of the whole file with the new 'moov' in place of the old one to a
    // temporary file beside it, moves the fragments' file offsets by the
    // change, and renames the copy over the file. A file served through a
    // provider cannot be renamed: its Close fails then ("the new 'moov' of a
    // fragmented file must come before its first 'moof' and has no room
    // there; such a file is copied anew, which can't be done through a file
    // provider") and the file keeps its old state, unless `namedFile` says
    // that the provider serves the named file on the disk: then the copy is
    // made as without a provider, reading the file through it.
    // Returns false, after a warning and without writing anything, when the
    // file has no 'moov'. Two top-level 'moov' boxes fail with "Badly formed
    // mp4 file, multiple moov atoms". A provider, when given, serves the
    // file's bytes instead of plain file access.
    bool Modify(const char* fileName, const MP4FileProvider_s* provider = nullptr, bool namedFile = false);

    // Finishes a file opened for writing (stamps the movie header's
    // modification time, drops empty user data, completes the tracks and
    // writes the movie header), then closes the main file. A file opened for
    // reading is only closed. Close flags: bit 0 MP4_CLOSE_KEEP_BITRATES.
    void Close(uint32_t closeFlags = 0);

    // Gives up a modification: what it wrote after the old end of the file is
    // cut off again, a size field it settled gets its old bytes back, and the
    // file is closed without a new movie header. Until media data is written
    // nothing is, so the file is then byte for byte what it was. Also done by
    // the destructor for a modification that was never closed, and by Close
    // for one that changed nothing (ModifyChangesNothing).
    void DiscardModify();
    // Whether a modified file would be written back as it is: no media data,
    // the same brands, and a movie header whose bytes are those on disk.
    bool ModifyChangesNothing();
    // Called before media data is written into a modified file: writes the
    // new 'mdat' header (and settles the size of the box before it) the
    // first time.
    void BeginMediaData();

    // The main file's name, "" when no main file is set.
    const char* GetFilename();

    // Installs an (opened or not) platform file as the main file; the object
    // owns it from then on and deletes the one it held before. Meant for code
    // that needs byte I/O without the rest of the file object, such as tests.
    void AttachFile(platform::io::File* file);
    // Hands the main file back to the caller, who then owns it; null when none.
    platform::io::File* DetachFile();

    // The steps of the openers, for the openers of other modules (optimising).
    // Opens the main file ("open(<name>) failed"); a provider record is
    // wrapped in a CustomFileProvider that the file owns.
    void Open(const char* fileName, platform::io::FileProvider::Mode mode, const MP4FileProvider_s* provider);
    // Reads the whole tree of the main file and makes the tracks.
    void ReadFromFile();
    // Fills the trak-id list and the track list from "moov.trak[n]".
    void GenerateTracks();
    // Looks up "moov.mvhd.modificationTime", "moov.mvhd.timeScale" and
    // "moov.mvhd.duration" and keeps them for the movie-time operations.
    void CacheProperties();
    // Finds or inserts 'ftyp' (at index 0 of the root) and, unless the major
    // brand is null, sets its brands.
    void MakeFtypAtom(const char* majorBrand, uint32_t minorVersion, const char* const* compatibleBrands,
                      uint32_t compatibleBrandsCount);
    // Completes the tree and writes what comes after the media data.
    void FinishWrite(uint32_t closeFlags);
    // Begins the streaming order through the root.
    void BeginWrite();

    // ---- Optimisation (mp4file_optimize.cpp) ----------------------------------
    // Called once, on an object with no file and no tree, instead of an opener.

    // Rewrites a finished file as 'ftyp', 'moov', the top-level 'udta' boxes
    // and one 'mdat' holding every chunk, interleaved by start time. The copy
    // goes to a temporary file created exclusively in the destination's folder
    // (without a destination, or with one that names the source itself, the
    // source is the destination), which then takes the destination's name,
    // and the permissions and owner of a file it replaces; the destination
    // changes only when the whole rewrite succeeded, and a failed rewrite
    // removes the temporary file. Files whose media data lies in other files
    // (data references) and fragmented files are refused before anything is
    // created.
    // A file optimised in place whose free space before its media data can
    // take its 'moov' (room reserved at its creation, ReserveMovieBoxRoom)
    // is not copied: only the 'moov' moves there, as a modification puts it
    // (see Modify), and the rest of that room stays as padding after it.
    void Optimize(const char* srcFileName, const char* dstFileName = nullptr);
    // What a copy of the whole file asks before each of its steps (every
    // few megabytes of the copy): Optimize, and the close of a modification
    // that rewrites the file (RewriteWithNewMoov). Once it answers true the
    // copy throws a StopException, its temporary file goes and the file is
    // left as it was.
    void SetStop(std::function<bool()> stop) { m_stop = std::move(stop); }
    // Throws a StopException when the stop set says so.
    void StopIfAsked();
    // The 'free' box after the 'ftyp' of a file being created grows to
    // `bytes` (header included; at most 4 GiB - 1): room for the 'moov' before
    // the media data. Only before the first media data is written, in a file
    // with an 'ftyp'; a smaller size than the box has changes nothing.
    void ReserveMovieBoxRoom(uint64_t bytes);
    // Copies every chunk of every track from the source to the target's
    // current position, in the order of the chunks' start times in the movie
    // time scale (ties: a hint track's chunk first, else the earlier track's),
    // and records the new offsets. The bytes go from file to file without
    // passing through the tracks: chunks that lie back to back are copied as
    // one range through one buffer of fixed size, so memory stays the same
    // whatever the file's size.
    void RewriteMdat(platform::io::File& src, platform::io::File& dst);
    // Renames a file, replacing a file of the new name; a PlatformException
    // with the system's text and number when that fails.
    void Rename(const char* oldFileName, const char* newFileName);
    // Optimize in place by moving only the 'moov' into free space before the
    // media data; false, with the file as it was, when there is no such room
    // (or the file is fragmented or already has its 'moov' first).
    static bool MoveMoovForward(const char* fileName);

    // ---- Mode ----------------------------------------------------------------

    // A main file is open and its mode is not read.
    bool IsWriteMode();
    // Returns in write mode; otherwise throws "operation not permitted in read
    // mode" with the caller's source position and function name. Every
    // operation that changes the file calls it first (PROTECT_WRITE_OPERATION).
    void ProtectWriteOperation(const char* file, int line, const char* function);

    // ---- Brands and dump -----------------------------------------------------

    // Whether 'ftyp' names "mp42" or "isom" (any case) as its major or a
    // compatible brand; false without 'ftyp'.
    bool ShallHaveIods();
    // Whether the caller chose the brands after the file was opened or
    // created (Make3GPCompliant): the library then adds none of its own.
    bool BrandsSetByCaller() const { return m_brandsSetByCaller; }
    // Writes the whole tree to the log at verbose level 1.
    void Dump(bool dumpImplicits = false);

    // ---- Movie time ------------------------------------------------------------
    // These use the cached 'mvhd' fields, so the file must have been read,
    // created or modified.

    uint32_t GetTimeScale();
    // 0 is refused ("invalid value").
    void SetTimeScale(uint32_t value);
    uint64_t GetDuration();
    // A duration past 32 bits widens 'mvhd' (FitTimeField).
    void SetDuration(uint64_t value);
    // Sets the duration only when it grows.
    void UpdateDuration(uint64_t duration);
    // A duration in the movie time scale, converted to timeScale.
    uint64_t ConvertFromMovieDuration(uint64_t duration, uint32_t timeScale);
    // Changes the movie time scale and rescales the movie's and every track's
    // 'tkhd' duration to it (a duration that grows past 32 bits widens its box).
    void ChangeMovieTimeScale(uint32_t timeScale);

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
    // Writes the numBytes bytes that the open file `source` holds at `at`, as
    // WriteBytes would write them (inside the kernel where the file layer can).
    // A source that ends before them raises "the source file ends before the
    // sample's bytes".
    void CopyBytesFrom(int source, uint64_t at, uint64_t numBytes);
    // WriteBytes of the parts one after the other, handed to the file layer
    // together (a chunk written from its samples' own buffers).
    void WriteGather(const std::vector<iovec>& parts);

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

    // Memory-buffer mode for its lifetime, so that a failure raised while the
    // buffer is on never leaves the file object writing into it: the
    // destructor drops pending bits and the buffer (an owned one is freed)
    // unless Take has handed it out already.
    class MemoryBufferScope {
    public:
        explicit MemoryBufferScope(MP4File& file, uint8_t* pBytes = nullptr, uint64_t numBytes = 0) : m_file(file) {
            m_file.EnableMemoryBuffer(pBytes, numBytes);
        }
        ~MemoryBufferScope();
        MemoryBufferScope(const MemoryBufferScope&) = delete;
        MemoryBufferScope& operator=(const MemoryBufferScope&) = delete;
        // DisableMemoryBuffer: the buffer and the bytes written.
        void Take(uint8_t** ppBytes, uint64_t* pNumBytes);

    private:
        MP4File& m_file;
        bool m_on = true;
    };

    // Leaves memory-buffer mode for its lifetime, so that reads and writes go
    // to the file again (a hint being built in memory copies a sample of
    // another track), and takes the buffer up again where it was.
    class MemoryBufferPause {
    public:
        explicit MemoryBufferPause(MP4File& file)
            : m_file(file), m_buffer(file.m_memoryBuffer), m_position(file.m_memoryBufferPosition),
              m_size(file.m_memoryBufferSize), m_owned(file.m_memoryBufferOwned) {
            file.m_memoryBuffer = nullptr;
        }
        ~MemoryBufferPause() {
            m_file.m_memoryBuffer = m_buffer;
            m_file.m_memoryBufferPosition = m_position;
            m_file.m_memoryBufferSize = m_size;
            m_file.m_memoryBufferOwned = m_owned;
        }
        MemoryBufferPause(const MemoryBufferPause&) = delete;
        MemoryBufferPause& operator=(const MemoryBufferPause&) = delete;

    private:
        MP4File& m_file;
        uint8_t* m_buffer;
        uint64_t m_position;
        uint64_t m_size;
        bool m_owned;
    };

    // Memory-buffer mode: rewrites the 4-byte expandable length written at
    // lengthPosition as the fewest bytes that hold the length of what follows
    // it up to the current position; those bytes move back and the position
    // with them. Descriptors written while CompactingMpegLengths() is true
    // call it for their own length.
    void CompactMpegLength(uint64_t lengthPosition);
    bool CompactingMpegLengths() const { return m_compactMpegLengths; }
    // Sets that mode for its lifetime.
    class CompactMpegLengthsScope {
    public:
        CompactMpegLengthsScope(MP4File& file, bool on) : m_file(file), m_old(file.m_compactMpegLengths) {
            file.m_compactMpegLengths = on;
        }
        ~CompactMpegLengthsScope() { m_file.m_compactMpegLengths = m_old; }
        CompactMpegLengthsScope(const CompactMpegLengthsScope&) = delete;
        CompactMpegLengthsScope& operator=(const CompactMpegLengthsScope&) = delete;

    private:
        MP4File& m_file;
        bool m_old;
    };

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

    // Times past 32 bits. A time or duration field of 'mvhd', 'tkhd' or
    // 'mdhd' in the 32-bit layout (version 0) that is to hold a larger value
    // has its box widened to version 1 in place (every time of that box
    // becomes 64-bit, its value kept) instead of the value being cut; so has
    // a version-0 'elst' for a segment duration past 32 bits or a media time
    // past 31 (MP4ElstAtom::NeedsWideTimes). The other boxes, and every box of
    // a file whose times fit, keep their version. Whether a header field can
    // take the value, as it is or widened.
    bool TimeFieldFits(MP4IntegerProperty* pProperty, uint64_t value);
    // Widens the field's box when the value needs it, and then binds anew the
    // fields that the file (CacheProperties) and its tracks
    // (MP4Track::BindHeaderProperties, InitEditListProperties) keep. Returns
    // the property that stands for the field from then on: the same one when
    // nothing was widened (also for a property that is no such field).
    MP4IntegerProperty* FitTimeField(MP4IntegerProperty* pProperty, uint64_t value);

private:
    // ---- Box tree: state ----------------------------------------------------

    struct RootAtomDeleter {
        void operator()(MP4RootAtom* root) const;
    };
    std::unique_ptr<MP4RootAtom, RootAtomDeleter> m_pRootAtom;
    uint32_t m_createFlags = 0;

public:
    // ---- Property access by path (mp4file_property.cpp) ---------------------
    // Fields of the tree by dotted path from the root ("moov.mvhd.timeScale",
    // "moov.trak[1].mdia.mdhd.language", "moov.trak[0].mdia.minf.stbl.stts.
    // entries[2].sampleDelta"). A table index in the path becomes the value
    // index of the result; otherwise it is 0. The typed look-ups fail with "no
    // such property - <path>" ("no such property <path>" for bytes) or "type
    // mismatch - property <path> type <code>" (" - type " for bytes). Setters
    // first pass the write check, so a file opened for reading refuses them
    // even for a path that does not exist. Track forms take a path below the
    // track's 'trak' and fail first for an unknown track id.

    // True when found; raises nothing for a missing property.
    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    // Integer widths 8 to 64 and bit fields.
    void FindIntegerProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    void FindFloatProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    void FindStringProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    void FindBytesProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);

    uint64_t GetIntegerProperty(const char* name);
    float GetFloatProperty(const char* name);
    // The property's own text (null when unset); valid until the value changes.
    const char* GetStringProperty(const char* name);
    // A new copy of the bytes (MP4Free; null for 0 bytes) and their count.
    void GetBytesProperty(const char* name, uint8_t** ppValue, uint32_t* pValueSize);

    // The value is cut to the property's width.
    void SetIntegerProperty(const char* name, uint64_t value);
    void SetFloatProperty(const char* name, float value);
    void SetStringProperty(const char* name, const char* value);
    void SetBytesProperty(const char* name, const uint8_t* pValue, uint32_t valueSize);

    uint64_t GetTrackIntegerProperty(uint32_t trackId, const char* name);
    float GetTrackFloatProperty(uint32_t trackId, const char* name);
    const char* GetTrackStringProperty(uint32_t trackId, const char* name);
    void GetTrackBytesProperty(uint32_t trackId, const char* name, uint8_t** ppValue, uint32_t* pValueSize);
    // The bits of the signed value are stored as they are.
    void SetTrackIntegerProperty(uint32_t trackId, const char* name, int64_t value);
    void SetTrackFloatProperty(uint32_t trackId, const char* name, float value);
    void SetTrackStringProperty(uint32_t trackId, const char* name, const char* value);
    void SetTrackBytesProperty(uint32_t trackId, const char* name, const uint8_t* pValue, uint32_t valueSize);

    // The profile levels of the initial object descriptor ("moov.iods.*").
    uint8_t GetODProfileLevel();
    void SetODProfileLevel(uint8_t value);
    uint8_t GetSceneProfileLevel();
    void SetSceneProfileLevel(uint8_t value);
    uint8_t GetVideoProfileLevel();
    void SetVideoProfileLevel(uint8_t value);
    uint8_t GetAudioProfileLevel();
    void SetAudioProfileLevel(uint8_t value);
    uint8_t GetGraphicsProfileLevel();
    void SetGraphicsProfileLevel(uint8_t value);

    // "moov.udta.hnti.rtp .sdpText" and a hint track's "udta.hnti.sdp .sdpText".
    const char* GetSessionSdp();
    const char* GetHintTrackSdp(uint32_t hintTrackId);

    // The track's "udta.name" as a new NUL-terminated text (MP4Free); false,
    // with *name untouched, when the track has no name or an empty one.
    bool GetTrackName(uint32_t trackId, char** name);
    // The "metadata" bytes of the first sample entry's first child.
    void GetTrackVideoMetadata(uint32_t trackId, uint8_t** ppConfig, uint32_t* pConfigSize);
    // The decoder-specific information of the first sample entry's 'esds',
    // directly in the entry or one box deeper.
    void GetTrackESConfiguration(uint32_t trackId, uint8_t** ppConfig, uint32_t* pConfigSize);
    // The object type of the first sample entry's 'esds' (or one box deeper).
    uint8_t GetTrackEsdsObjectTypeId(uint32_t trackId);

    // ---- Track management (mp4file_track.cpp) --------------------------------
    // The track list holds the track objects in the order they were read or
    // added; the trak-id list has one entry per 'trak' child of 'moov' (0 for a
    // 'trak' without a usable 'tkhd' trackId or handler type, which has no
    // track object). Unknown ids fail with "Track id <id> doesn't exist".

    // Position of the track in the track list.
    uint16_t FindTrackIndex(uint32_t trackId);
    // Position n of the track's 'trak' among the 'trak' children of 'moov'.
    uint16_t FindTrakAtomIndex(uint32_t trackId);
    MP4Track* GetTrack(uint32_t trackId);
    const char* GetTrackType(uint32_t trackId);
    // The id of the index-th track (from 0) of a type, all tracks when the
    // type is null; a subtype other than 0 filters audio and video tracks by
    // their 'esds' object type. "Track index doesn't exist - track <index>
    // type <type>" past the last one.
    uint32_t FindTrackId(uint16_t trackIndex, const char* type = nullptr, uint8_t subType = 0);
    uint32_t GetNumberOfTracks(const char* type = nullptr, uint8_t subType = 0);
    // The n-th track (from 0) of the type and, for audio and video, of the
    // ES object type when one is given; null when there are fewer, with their
    // number in *pCount.
    MP4Track* FindTrackOfType(const char* type, uint8_t subType, uint32_t n, uint32_t* pCount = nullptr);

    // "moov.trak[n].<name>" ("moov.trak[n]" for a null or empty name) in a
    // buffer of the object that the next call overwrites.
    const char* MakeTrackName(uint32_t trackId, const char* name);
    // "<track path>.edts.elst.entries[<editId - 1>].<name>" in a second buffer.
    char* MakeTrackEditName(uint32_t trackId, uint32_t editId, const char* name);
    MP4Atom* FindTrackAtom(uint32_t trackId, const char* name);

    // A free id in 1..65535: "moov.mvhd.nextTrackId" when it is free (and the
    // field then moves on), else the lowest free one; "too many existing
    // tracks" when none is left.
    uint32_t AllocTrackId();
    // Appends a new, empty 'trak' of the type (aliases are normalised) and
    // media time scale (1000 for 0) and returns its id.
    uint32_t AddTrack(const char* type, uint32_t timeScale = 1000);
    // Appends a data reference to the track's 'dref': media in this file for
    // a null or empty url, else in the file the url names.
    void AddDataReference(uint32_t trackId, const char* url);
    // Removes the track, its 'trak' and its entries in 'iods' and in every
    // other track's reference lists (a list that this empties goes, and its
    // 'tref' when nothing is left in it); its media data stays where it is.
    void DeleteTrack(uint32_t trackId);

    void AddTrackToIod(uint32_t trackId);
    void RemoveTrackFromIod(uint32_t trackId);
    void AddTrackToOd(uint32_t trackId);
    void RemoveTrackFromOd(uint32_t trackId);

    // Track reference lists, named by a full path ("moov.trak[2].tref.chap").
    // Outputs stay null when the list has no such property.
    void GetTrackReferenceProperties(const char* trefName, MP4Property** ppCountProperty,
                                     MP4Property** ppTrackIdProperty);
    // 1-based position of the id in the list; 0 when absent or without list.
    uint32_t FindTrackReference(const char* trefName, uint32_t refTrackId);
    // Appends (no duplicate check); nothing when the list does not exist.
    void AddTrackReference(const char* trefName, uint32_t refTrackId);
    // Removes every entry equal to the id.
    void RemoveTrackReference(const char* trefName, uint32_t refTrackId);
    // The same, by a name below the track ("tref.chap"), creating the list.
    void AddTrackReference2(const char* trefName, uint32_t refTrackId, uint32_t trackId);
    // Removes the track's list of that name ("tref.fall"); its parent goes too
    // when that leaves it empty, so the other kinds of references stay.
    void RemoveAllTrackReferences(const char* trefName, uint32_t trackId);

    // ---- Samples, edits and times (mp4file_sample.cpp) -----------------------
    // The track's operations by track id (the look-up fails for an unknown id
    // with "Track id <id> doesn't exist"). The write operations refuse in read
    // mode before they look the track up, and stamp the movie's modification
    // time when they succeed. Times and durations are in the track's media time
    // scale, edit durations in the movie time scale; sample and edit ids count
    // from 1.

    void WriteSample(uint32_t trackId, const uint8_t* pBytes, uint32_t numBytes, uint64_t duration = ~uint64_t(0),
                     uint64_t renderingOffset = 0, bool isSyncSample = true);
    void WriteSampleDependency(uint32_t trackId, const uint8_t* pBytes, uint32_t numBytes, uint64_t duration,
                               uint64_t renderingOffset, bool isSyncSample, uint32_t dependencyFlags);
    // WriteSample of a sample whose numBytes bytes stand unchanged at offset
    // of the file at sourcePath, which this object opens once (a descriptor
    // of its own, kept until it is destroyed) and copies them from when their
    // chunk is written. Fails when the source cannot be opened.
    void WriteSampleFromFile(uint32_t trackId, const char* sourcePath, uint64_t offset, uint32_t numBytes,
                             uint64_t duration, uint64_t renderingOffset, bool isSyncSample);
    // WriteSample of bytes lent until their chunk is written (see
    // MP4Track::WriteSampleLent): the track takes the lent piece once it has
    // the sample; a piece left with the caller releases the bytes when it goes.
    void WriteSampleLent(uint32_t trackId, MP4ChunkPiece& lent, uint64_t duration, uint64_t renderingOffset,
                         bool isSyncSample);
    // See MP4Track::GetSampleFileRange.
    void GetSampleFileRange(uint32_t trackId, uint32_t sampleId, uint64_t* pOffset, uint32_t* pNumBytes,
                            uint64_t* pStartTime, uint64_t* pDuration, uint64_t* pRenderingOffset, bool* pIsSyncSample);
    void SetSampleRenderingOffset(uint32_t trackId, uint32_t sampleId, uint64_t renderingOffset);
    // The buffer rules of MP4Track::ReadSample.
    void ReadSample(uint32_t trackId, uint32_t sampleId, uint8_t** ppBytes, uint32_t* pNumBytes,
                    uint64_t* pStartTime = nullptr, uint64_t* pDuration = nullptr, uint64_t* pRenderingOffset = nullptr,
                    bool* pIsSyncSample = nullptr, bool* hasDependencyFlags = nullptr,
                    uint32_t* dependencyFlags = nullptr);
    uint32_t GetSampleSize(uint32_t trackId, uint32_t sampleId);
    uint32_t GetTrackMaxSampleSize(uint32_t trackId);
    uint32_t GetTrackNumberOfSamples(uint32_t trackId);
    uint64_t GetSampleTime(uint32_t trackId, uint32_t sampleId);
    uint64_t GetSampleDuration(uint32_t trackId, uint32_t sampleId);
    uint64_t GetSampleRenderingOffset(uint32_t trackId, uint32_t sampleId);
    bool GetSampleSync(uint32_t trackId, uint32_t sampleId);
    uint32_t GetSampleIdFromTime(uint32_t trackId, uint64_t when, bool wantSyncSample = false);

    // Edits. The field operations go through the property paths of
    // MakeTrackEditName ("no such property - <path>" for an unknown edit).
    uint32_t AddTrackEdit(uint32_t trackId, uint32_t editId = 0);
    void DeleteTrackEdit(uint32_t trackId, uint32_t editId);
    uint32_t GetTrackNumberOfEdits(uint32_t trackId);
    uint64_t GetTrackEditStart(uint32_t trackId, uint32_t editId);
    uint64_t GetTrackEditTotalDuration(uint32_t trackId, uint32_t editId);
    uint32_t GetSampleIdFromEditTime(uint32_t trackId, uint64_t when, uint64_t* pStartTime = nullptr,
                                     uint64_t* pDuration = nullptr);
    uint64_t GetTrackEditMediaStart(uint32_t trackId, uint32_t editId);
    void SetTrackEditMediaStart(uint32_t trackId, uint32_t editId, uint64_t startTime);
    uint64_t GetTrackEditDuration(uint32_t trackId, uint32_t editId);
    void SetTrackEditDuration(uint32_t trackId, uint32_t editId, uint64_t duration);
    // A dwell is a media rate of 0 (the edit shows one frame); normal play is 1.
    bool GetTrackEditDwell(uint32_t trackId, uint32_t editId);
    void SetTrackEditDwell(uint32_t trackId, uint32_t editId, bool dwell);

    uint32_t GetTrackTimeScale(uint32_t trackId);
    // "mdia.mdhd.duration".
    uint64_t GetTrackDuration(uint32_t trackId);
    // A value of the given time scale in the track's media time scale, and
    // back; a time scale of 0 fails with "division by zero".
    uint64_t ConvertToTrackDuration(uint32_t trackId, uint64_t duration, uint32_t timeScale);
    uint64_t ConvertToTrackTimestamp(uint32_t trackId, uint64_t timeStamp, uint32_t timeScale);
    uint64_t ConvertFromTrackDuration(uint32_t trackId, uint64_t duration, uint32_t timeScale);
    uint64_t ConvertFromTrackTimestamp(uint32_t trackId, uint64_t timeStamp, uint32_t timeScale);
    uint64_t GetTrackFixedSampleDuration(uint32_t trackId);
    uint64_t GetTrackDurationPerChunk(uint32_t trackId);
    void SetTrackDurationPerChunk(uint32_t trackId, uint64_t duration);

    // Copies one sample to the end of a track: a null destination file means
    // the source file, a destination track id of 0 the source track id, and a
    // duration of all ones the sample's own. The rendering offset, the sync
    // flag and the dependency flags (when the source track has them) go along.
    static void CopySample(MP4File* srcFile, uint32_t srcTrackId, uint32_t srcSampleId, MP4File* dstFile,
                           uint32_t dstTrackId, uint64_t duration);
    // The same through the caller's encryption callback, whose output is
    // written. A callback that fails (non-zero status) fails the copy before
    // anything is written ("... Can't encrypt the sample and add its header").
    static void EncAndCopySample(MP4File* srcFile, uint32_t srcTrackId, uint32_t srcSampleId,
                                 MP4EncryptFunc encryptFunc, uint32_t encryptParam, MP4File* dstFile,
                                 uint32_t dstTrackId, uint64_t duration);

    // ---- Track codec settings (mp4file_codec.cpp) -------------------------------
    // Paths below the track's 'trak'. The setters of plain fields refuse in
    // read mode (SetIntegerProperty); the decoder-configuration setter and the
    // parameter-set adders change the tree in any mode.

    // The decoder-specific information of the first entry's 'esds' (a tag 0x05
    // descriptor is added when there is none); "no such property" without
    // "mdia.minf.stbl.stsd.*[0].esds.decConfigDescr.decSpecificInfo".
    void SetTrackESConfiguration(uint32_t trackId, const uint8_t* pConfig, uint32_t configSize);
    // The MPEG-4 audio object type of an 'esds' of object type 0x40 (escaped
    // types included); 0 when it cannot be told.
    uint8_t GetTrackAudioMpeg4Type(uint32_t trackId);
    // "mdia.minf.stbl.stsd.*[0].channels".
    uint32_t GetTrackAudioChannels(uint32_t trackId);
    // Samples per second of the media duration (samples x time scale over
    // duration, unrounded); 0.0 for a track without duration.
    double GetTrackVideoFrameRate(uint32_t trackId);

    // H.264 parameter sets of the 'avcC' of an 'avc1' (sequence sets also of
    // an 'encv') entry. A set equal to one stored is not added again; a set
    // that its count field cannot hold any more (the 32nd sequence set, the
    // 256th picture set) is refused with an error in the log. Missing tables
    // are logged, not thrown.
    void AddH264SequenceParameterSet(uint32_t trackId, const uint8_t* pSequence, uint16_t sequenceLen);
    void AddH264PictureParameterSet(uint32_t trackId, const uint8_t* pPict, uint16_t pictLen);
    // The sets as arrays of malloc'ed copies and sizes, each ended by a null
    // pointer and 0; the caller frees every buffer and the arrays (free).
    // Outputs stay null for entries without 'avcC'.
    void GetTrackH264SeqPictHeaders(uint32_t trackId, uint8_t*** pppSeqHeader, uint32_t** ppSeqHeaderSize,
                                    uint8_t*** pppPictHeader, uint32_t** ppPictHeaderSize);

    // "mdia.mdhd.timeScale"; 0 is "invalid value". Times already stored are
    // not rescaled.
    void SetTrackTimeScale(uint32_t trackId, uint32_t value);

    void SetH263Bitrates(uint32_t trackId, uint32_t avgBitrate, uint32_t maxBitrate);
    void SetH263DecoderVersion(uint32_t trackId, uint8_t decoderVersion);
    void SetH263Vendor(uint32_t trackId, uint32_t vendor);
    void SetAmrModeSet(uint32_t trackId, uint16_t modeSet);
    uint16_t GetAmrModeSet(uint32_t trackId);
    void SetAmrDecoderVersion(uint32_t trackId, uint8_t decoderVersion);
    void SetAmrVendor(uint32_t trackId, uint32_t vendor);

    // Whether the entry carries "sinf.frma.data-format" (a missing one fails
    // with the property error).
    bool IsIsmaCrypMediaTrack(uint32_t trackId);
    // The type of the track's only sample entry; null, with an error in the
    // log, when 'stsd' holds none or several.
    const char* GetTrackMediaDataName(uint32_t trackId);
    // "sinf.frma.data-format" as four characters and a zero byte; false for a
    // buffer of 4 bytes or fewer.
    bool GetTrackMediaDataOriginalFormat(uint32_t trackId, char* originalFormat, uint32_t buflen);
    // The ISO 639-2 code of 'mdhd' ("und" is the undefined code); false
    // without a language property. The getter needs 4 bytes of buffer.
    bool SetTrackLanguage(uint32_t trackId, const char* code);
    bool GetTrackLanguage(uint32_t trackId, char* code);
    // "udta.name" (created when missing), the name without its terminating zero.
    bool SetTrackName(uint32_t trackId, const char* name);

    // ---- Track kinds (mp4file_kinds.cpp) ------------------------------------------
    // Each adds a track with its media header, one sample entry with its
    // configuration, and what the kind needs besides; each returns the new
    // track's id and refuses in read mode. A failure after the track was added
    // leaves it in the file with part of its configuration.

    uint32_t AddAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType);
    // With useIsmaCryp the 'sinf' gets the ISMACryp scheme ('schm', 'schi'
    // with 'iKMS' and 'iSFM') from the arguments.
    uint32_t AddEncAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType, uint32_t schemeType,
                              uint16_t schemeVersion, uint8_t keyIndicatorLength, uint8_t ivLength,
                              bool selectiveEncryption, const char* kmsUri, bool useIsmaCryp);
    uint32_t AddALACAudioTrack(uint32_t sampleRate);
    uint32_t AddAC3AudioTrack(uint32_t sampleRate, uint8_t fscod, uint8_t bsid, uint8_t bsmod, uint8_t acmod,
                              uint8_t lfeon, uint8_t bitRateCode);
    uint32_t AddALawAudioTrack(uint32_t timeScale);
    uint32_t AddULawAudioTrack(uint32_t timeScale);
    uint32_t AddAmrAudioTrack(uint32_t timeScale, uint16_t modeSet, uint8_t modeChangePeriod, uint8_t framesPerSample,
                              bool isAmrWB);

    // The base of the video kinds: a 'vide' track with a sample entry of the
    // given type and the track header's size.
    uint32_t AddVideoTrackDefault(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                  const char* videoType);
    uint32_t AddMP4VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                              uint8_t videoType);
    uint32_t AddEncVideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                              uint8_t videoType, const mp4lib_ismacryp_session_params* icPp,
                              const char* originalFormat);
    uint32_t AddH264VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                               uint8_t avcProfileIndication, uint8_t profileCompat, uint8_t avcLevelIndication,
                               uint8_t sampleLenFieldSizeMinusOne);
    // The 'avcC' of the source (normally the clear track's) copies itself
    // into the new 'encv'.
    uint32_t AddEncH264VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                  MP4Atom* srcAtom, const mp4lib_ismacryp_session_params* icPp);
    uint32_t AddH263VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                               uint8_t h263Level, uint8_t h263Profile, uint32_t avgBitrate, uint32_t maxBitrate);
    uint32_t AddMP4JpegVideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height);

    uint32_t AddSubtitleTrack(uint32_t timeScale, uint16_t width, uint16_t height);
    uint32_t AddCCTrack(uint32_t timeScale, uint16_t width, uint16_t height);
    uint32_t AddSubpicTrack(uint32_t timeScale, uint16_t width, uint16_t height);
    // A 'text' track in the media time scale of the reference track.
    uint32_t AddTextTrack(uint32_t refTrackId);
    // An RTP hint track for the reference track, in its media time scale.
    uint32_t AddHintTrack(uint32_t refTrackId);

    // The base of the control kinds: a 'cntl' track with a sample entry of the
    // given type.
    uint32_t AddCntlTrackDefault(uint32_t timeScale, uint64_t sampleDuration, const char* type);
    uint32_t AddHrefTrack(uint32_t timeScale, uint64_t sampleDuration, const char* base_url);

    // Systems tracks ('mp4s' entry); the stream type follows the type.
    uint32_t AddSystemsTrack(const char* type, uint32_t timeScale = 1000);
    uint32_t AddSceneTrack();
    // "object description track already exists" for a second one.
    uint32_t AddODTrack();
    // The elementary-stream type of a normalised systems track type.
    static uint8_t ConvertTrackTypeToStreamType(const char* trackType);

    // Appends a 'colr' or 'pasp' to the track's sample entry when it is the
    // only entry and is an 'avc1' or 'mp4v'; any other track is left alone.
    uint32_t AddColr(uint32_t trackId, uint16_t primariesIndex, uint16_t transferFunctionIndex, uint16_t matrixIndex);
    uint32_t AddPixelAspectRatio(uint32_t trackId, uint32_t hSpacing, uint32_t vSpacing);

    // ---- Chapters (mp4file_chapter.cpp) ---------------------------------------------
    // QuickTime chapters: a 'text' track whose samples are the titles (a 16-bit
    // length, the bytes, an 'encd' box) and whose durations are the chapter
    // lengths, referred to by a media track's "tref.chap". Nero chapters: the
    // 'chpl' box at "moov.udta.chpl" (start times in 100 ns units, titles of at
    // most 255 bytes). The operations answer the kinds they read, wrote or
    // deleted (MP4ChapterType).

    // The id of the first track whose "tref.chap" names the chapter track; 0
    // when none. The buffer (of bufferSize + 1 bytes) gets that list's path.
    uint32_t FindChapterReferenceTrack(uint32_t chapterTrackId, char* trackName = nullptr, int trackNameSize = 0);
    // The first 'text' track that some track refers to through "tref.chap"; 0
    // when none.
    uint32_t FindChapterTrack(char* trackName = nullptr, int trackNameSize = 0);
    // A chapter text track (time scale 0: the reference track's) named in the
    // reference track's "tref.chap".
    uint32_t AddChapterTextTrack(uint32_t refTrackId, uint32_t timeScale = 0);
    // One QuickTime chapter sample ("Chapter %03d" without a title); "No
    // chapter track given" for track 0.
    void AddChapter(uint32_t chapterTrackId, uint64_t chapterDuration, const char* chapterTitle = nullptr);
    // One Nero chapter, creating "moov.udta.chpl" when needed.
    void AddNeroChapter(uint64_t chapterStart, const char* chapterTitle = nullptr);
    // A new malloc'ed array of records (MP4Free) and its count; null and 0
    // with MP4ChapterNone.
    MP4ChapterType GetChapters(MP4Chapter_t** chapterList, uint32_t* chapterCount, MP4ChapterType fromChapterType);
    // Replaces the chapters of the kinds asked for.
    MP4ChapterType SetChapters(const MP4Chapter_t* chapterList, uint32_t chapterCount, MP4ChapterType toChapterType);
    // Writes the chapters of one form in the other; the source form stays.
    MP4ChapterType ConvertChapters(MP4ChapterType toChapterType);
    // Removes the Nero list and/or the chapter track (the one given, or the
    // one found) with its entry in the referring track's "tref.chap"; the
    // referring track's other references stay.
    MP4ChapterType DeleteChapters(MP4ChapterType chapterType = MP4ChapterBoth, uint32_t chapterTrackId = 0);

    // ---- RTP hint tracks and SDP (mp4file_hint.cpp) ---------------------------------------
    // The hint-track operations by track id: the id must name a track
    // ("Track id <id> doesn't exist") whose handler type is "hint" ("track is
    // not a hint track"); the six writing operations first refuse a file opened
    // for reading. The hint track's own failures pass through (rtphinttrack.h).

    // The track object of a 'trak': an MP4RtpHintTrack for handler "hint".
    MP4Track* MakeTrack(MP4Atom& trakAtom);
    // The hint track of the id, after the two checks above.
    MP4RtpHintTrack* GetHintTrack(uint32_t hintTrackId);

    void AddRtpHint(uint32_t hintTrackId, bool isBFrame, uint32_t timestampOffset);
    void AddRtpPacket(uint32_t hintTrackId, bool setMbit, int32_t transmitOffset);
    void AddRtpImmediateData(uint32_t hintTrackId, const uint8_t* pBytes, uint32_t numBytes);
    void AddRtpSampleData(uint32_t hintTrackId, uint32_t sampleId, uint32_t dataOffset, uint32_t dataLength);
    void AddRtpESConfigurationPacket(uint32_t hintTrackId);
    void WriteRtpHint(uint32_t hintTrackId, uint64_t duration, bool isSyncSample);
    void SetRtpTimestampStart(uint32_t hintTrackId, uint64_t rtpStart);
    uint64_t GetRtpTimestampStart(uint32_t hintTrackId);
    void ReadRtpHint(uint32_t hintTrackId, uint32_t hintSampleId, uint16_t* pNumPackets);
    uint16_t GetRtpHintNumberOfPackets(uint32_t hintTrackId);
    bool GetRtpPacketBFrame(uint32_t hintTrackId, uint16_t packetIndex);
    int32_t GetRtpPacketTransmitOffset(uint32_t hintTrackId, uint16_t packetIndex);
    // The buffer rules of MP4RtpHintTrack::ReadPacket.
    void ReadRtpPacket(uint32_t hintTrackId, uint16_t packetIndex, uint8_t** ppBytes, uint32_t* pNumBytes,
                       uint32_t ssrc, bool includeHeader, bool includePayload);
    // 0 when the hint track names no media track.
    uint32_t GetHintTrackReferenceTrackId(uint32_t hintTrackId);
    void GetHintTrackRtpPayload(uint32_t hintTrackId, char** ppPayloadName, uint8_t* pPayloadNumber,
                                uint16_t* pMaxPayloadSize, char** ppEncodingParams);
    // A null number, or one holding 0xFF, takes the lowest free dynamic number
    // (written back through the pointer when there is one).
    void SetHintTrackRtpPayload(uint32_t hintTrackId, const char* payloadName, uint8_t* pPayloadNumber,
                                uint16_t maxPayloadSize, const char* encodingParams, bool includeRtpMap,
                                bool includeMpeg4EsId);
    // The lowest of 96..127 that no track's "udta.hinf.payt.payloadNumber"
    // holds; "no more available rtp payload numbers" when all are taken.
    uint8_t AllocRtpPayloadNumber();
    // SDP texts: set replaces the whole text (creating the boxes), append adds
    // the fragment right after the current text (or sets it when there is
    // none yet). The SDP setters refuse a file opened for reading.
    void SetHintTrackSdp(uint32_t hintTrackId, const char* sdpString);
    void AppendHintTrackSdp(uint32_t hintTrackId, const char* sdpString);
    void SetSessionSdp(const char* sdpString);
    void AppendSessionSdp(const char* sdpString);

    // ---- ISMA and 3GPP compliance (mp4file_isma.cpp) --------------------------------------
    // The systems data an ISMA 1.0 stream announces: an initial object
    // descriptor whose two elementary streams, the object-descriptor stream
    // and the BIFS scene stream, travel inline as base64 data URLs. Every
    // buffer handed out is new (MP4Free). Descriptors are built on a
    // temporary box and serialised in memory-buffer mode, so a file object
    // without a file serves for the ones built from parameters. Failures are
    // the library's exceptions; properties lent by tracks always go back.

    // Makes an open file ISMA-compliant, once per object: new object-
    // descriptor and scene tracks with one sample each, the 'iods' profile
    // levels, and the session SDP ("a=isma-compliance:1,1.0,1" when asked,
    // then "a=mpeg4-iod: ..."). A first audio track that is not 'mp4a' or
    // 'enca', or a first video track that is not 'mp4v' or 'encv', is refused
    // with an error line and nothing changes; so does a file with neither.
    // Returns whether it changed the file.
    bool MakeIsmaCompliant(bool addIsmaComplianceSdp = true);
    // The initial object descriptor of the parameters (profile level 0xFF:
    // the stream is not in the scene), serialised.
    void CreateIsmaIodFromParams(uint8_t videoProfile, uint32_t videoBitrate, const uint8_t* videoConfig,
                                 uint32_t videoConfigLength, uint8_t audioProfile, uint32_t audioBitrate,
                                 const uint8_t* audioConfig, uint32_t audioConfigLength, uint8_t** ppIodBytes,
                                 uint64_t* pIodNumBytes);
    // The file's: its OD and scene tracks' streams with inline data.
    void CreateIsmaIodFromFile(uint32_t odTrackId, uint32_t sceneTrackId, uint32_t audioTrackId, uint32_t videoTrackId,
                               uint8_t** ppBytes, uint64_t* pNumBytes);
    // The OD update stored as the OD track's sample: object descriptors 10
    // (audio) and 20 (video) referring to the tracks by their place in the
    // OD track's 'mpod' list.
    void CreateIsmaODUpdateCommandFromFileForFile(uint32_t odTrackId, uint32_t audioTrackId, uint32_t videoTrackId,
                                                  uint8_t** ppBytes, uint64_t* pNumBytes);
    // The OD update carried inline: the tracks' own ES descriptors, given the
    // track ids as ES ids and a spelled-out sync layer for the time of the
    // serialisation.
    void CreateIsmaODUpdateCommandFromFileForStream(uint32_t audioTrackId, uint32_t videoTrackId, uint8_t** ppBytes,
                                                    uint64_t* pNumBytes);
    // The same from ES descriptor lists (either may be null), which stay the
    // caller's.
    void CreateIsmaODUpdateCommandForStream(MP4DescriptorProperty* pAudioEsdProperty,
                                            MP4DescriptorProperty* pVideoEsdProperty, uint8_t** ppBytes,
                                            uint64_t* pNumBytes);
    // The fixed BIFS command for the media present (none for neither: null, 0).
    void CreateIsmaSceneCommand(bool hasAudio, bool hasVideo, uint8_t** ppBytes, uint64_t* pNumBytes);
    // Appends an ES descriptor of these fields to the list.
    void CreateESD(MP4DescriptorProperty* pEsProperty, uint32_t esid, uint8_t objectType, uint8_t streamType,
                   uint32_t bufferSize, uint32_t bitrate, const uint8_t* pConfig, uint32_t configLength,
                   const char* url);

    // Gives the file 3GPP brands: without a major brand "3gp5", minor version
    // 1 and the one compatible brand "3gp5"; a major brand needs compatible
    // brands ("Invalid parameters"). deleteIodsAtom drops "moov.iods". In a
    // file being modified the new 'ftyp' is written in the place of the old
    // one at Close, so it must fit there (exactly, or with room for a 'free'
    // box); a brand list that does not fit, or a fragmented file, is refused
    // before anything changes. The list is written as given: the close adds
    // no brand of its own (BrandsSetByCaller).
    void Make3GPCompliant(const char* fileName, const char* majorBrand = nullptr, uint32_t minorVersion = 0,
                          const char* const* compatibleBrands = nullptr, uint32_t compatibleBrandsCount = 0,
                          bool deleteIodsAtom = true);

private:
    // ---- Samples: helpers (mp4file_sample.cpp) -----------------------------------------

    // Sets "moov.mvhd.modificationTime" to now.
    void StampModificationTime();

    // ---- Tracks: helpers (mp4file_track.cpp) -----------------------------------------------

    // Takes a track that is leaving the file out of every reference list of
    // the tracks that stay (the object-descriptor track keeps an emptied
    // 'mpod'), and out of the hint tracks that point at it.
    void RemoveReferencesTo(MP4Track& track);

    // ---- Track kinds: helpers (mp4file_kinds.cpp) ----------------------------------------

    // The ISMACryp scheme boxes of an 'enca' or 'encv' entry, filled.
    void AddIsmaCrypScheme(uint32_t trackId, const char* entryType, uint32_t schemeType, uint16_t schemeVersion,
                           uint8_t keyIndicatorLength, uint8_t ivLength, bool selectiveEncryption, const char* kmsUri);
    // The common steps of a sound track: the track, its OD listing when asked,
    // the volume, 'smhd' and the sample entry; returns the id.
    uint32_t AddSoundTrack(uint32_t timeScale, const char* entryType, bool addToOd);
    // Appends an entry to "mdia.minf.stbl.stsd" and counts it.
    MP4Atom* AddSampleEntry(uint32_t trackId, const char* entryType);
    // Appends a 'colr' or 'pasp' to a lone 'avc1' or 'mp4v' entry; null when
    // the track has none such.
    MP4Atom* AddVideoEntryExtra(uint32_t trackId, const char* boxType, const char** entryType);

private:
    // ---- Lifecycle: helpers and state (mp4file.cpp) ---------------------------

    // The last box before the position where new data will be appended gets
    // a size field that states its real extent (a size of 0, "to the end of
    // the file", or a size cut back at the end of a truncated file).
    void SettleAtomSize(MP4Atom* atom);
    // The first steps of Close for a file opened for writing: empty user data
    // is dropped, the tracks write their last chunks and complete their boxes.
    void PrepareFinish(uint32_t closeFlags);
    // The rest: the movie header (and for a new file the whole tree) written.
    void WriteFinished();
    // Close of a modified file: writes the new movie header into free space
    // or after the new media data, or rewrites a fragmented file, and only
    // then retires the old one (see Modify).
    void FinishAppend();
    // The bytes of the 'moov' as Write would put them in the file; the atom
    // keeps its place.
    std::vector<uint8_t> MoovImage(MP4Atom& moov);
    // Writes a complete 'moov' image into the run of top-level free boxes
    // [first, last] of the root so that the bytes there read as free space
    // until the last 4-byte write turns them into the 'moov'; the rest of the
    // run becomes one 'free' box. The tree follows.
    // With a barrier, the disk is brought up to date (Sync) before that last write.
    void PlaceMoov(MP4Atom& moov, const std::vector<uint8_t>& image, uint32_t first, uint32_t last,
                   bool barrier = false);
    // Writes a complete 'moov' image at `at`, the end of the old content of a
    // modified file that got no media data, so that the file reads as before
    // until the last 4-byte write; covers what follows with free space.
    // Returns the end of what it wrote.
    uint64_t AppendMoov(MP4Atom& moov, const std::vector<uint8_t>& image, uint64_t at);
    // The bytes from the start of the 'ftyp' to the end of the free space
    // that follows it back to back (free boxes, empty 'mdat' boxes; never the
    // new data of a modification), and the index of the last of those boxes.
    uint64_t FtypRoom(uint32_t* pLastIndex);
    // Turns the old 'moov' into 'free' (its type alone), and zeroes its content.
    void RetireOldMoov();
    void ZeroRetiredMoov();
    // Cuts free space, the retired 'moov' and empty 'mdat' boxes off the end
    // of the file when the file layer can; the retired 'moov''s content is
    // zeroed where it stays.
    void CutTail();
    // Close of a modified file whose 'moov' comes before its media data (a
    // fast start, see Modify): the new 'moov' takes the old one's place and
    // the free space after it, else the file is copied with the new 'moov'
    // first. False when neither can be done (the new 'moov' does not fit and
    // the file comes through a provider, or no temporary file can be made
    // beside it): nothing was written, the plain way follows.
    bool FinishFastStart(MP4Atom& moov, MP4Atom* mdat, bool noMedia, uint64_t dataEnd);
    // The copy of the file with the new 'moov' in the place [old 'moov''s
    // start, regionEnd) and a 'free' box after it (see Modify); the media data
    // appended by this modification ends at dataEnd. A fragmented file's
    // 'moov' gets room to grow twice over, a fast start's the padding of
    // movieBoxPadding, either made up to a move of the data by whole pages
    // when the 'moov' grows. The copy goes to tempName, an empty file beside this
    // one (made here when empty), and takes the file's name when complete
    // and on disk. image is the 'moov' as the caller built it already, if it
    // did (else empty): it gives the size, and is the one written when the
    // media data stays where it is. It asks the stop (SetStop) before each
    // step of the copy; a stop or a failure removes the copy and cuts the file
    // back to its old length.
    void RewriteWithNewMoov(MP4Atom& moov, uint64_t dataEnd, uint64_t regionEnd, bool fastStart, std::string tempName,
                            std::vector<uint8_t> image);
    // Everything written so far reaches the disk before what comes next (see
    // platform::io::FileProvider::sync).
    void Sync();
    // Writes a 'free' box over [position, file size) when the position lies
    // before the end of the file.
    void CoverTrailingBytes();
    // Removes an atom from its parent and destroys it with its subtree.
    void DeleteAtom(MP4Atom* atom);
    // Close of a modified file whose brands changed: the new 'ftyp' over the
    // old one, the rest of the old place as a 'free' box. Written last, so a
    // failure leaves the new movie with the old brands.
    void WriteChangedFtyp();

    uint32_t m_odTrackId = 0;  // the 'odsm' track; 0 when there is none
    bool m_useIsma = false;    // set once the file was made ISMA-compliant
    // The brands of a modified file changed (WriteChangedFtyp).
    bool m_ftypChanged = false;
    // The caller chose the brands (BrandsSetByCaller).
    bool m_brandsSetByCaller = false;
    MP4IntegerProperty* m_pModificationProperty = nullptr;
    MP4IntegerProperty* m_pTimeScaleProperty = nullptr;
    MP4IntegerProperty* m_pDurationProperty = nullptr;
    // Set by a successful Modify: the 'free' atom that stands in the tree for
    // the old 'moov', whose bytes on disk stay a valid 'moov' until Close has
    // written the new one.
    MP4Atom* m_pRetiredMoov = nullptr;
    bool m_appending = false;
    // Set by Modify: the file's length before anything was written, and the
    // start of the first top-level 'moof' (kNoFragment when there is none).
    static constexpr uint64_t kNoFragment = UINT64_MAX;
    uint64_t m_originalSize = 0;
    uint64_t m_firstMoof = kNoFragment;
    // Where the new data of a modification goes, after which box; whether the
    // new 'mdat' header is still to be written (no media data yet); the size
    // fields SettleAtomSize changed, with their old bytes; whether Close has
    // begun writing the new movie header.
    MP4Atom* m_pAppendAfter = nullptr;
    uint64_t m_appendAt = 0;
    bool m_mdatPending = false;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> m_settled;
    bool m_finishing = false;
    // The main file is served by a caller's provider that does not say it
    // serves the named file on the disk (it cannot be renamed over).
    bool m_provided = false;
    // Set by Modify: the old 'moov' comes before all media data, and the
    // end of the free space that follows it back to back.
    bool m_fastStart = false;
    std::function<bool()> m_stop;  // see SetStop
    uint64_t m_fastStartEnd = 0;

    // ---- Track management: state (mp4file_track.cpp) --------------------------

    MP4Integer32Array m_trakIds;
    MP4TrackArray m_pTracks;
    char m_trakName[1024] = {};
    char* m_editName = nullptr;  // 1024 bytes, allocated on first use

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
    // The files samples are copied from (WriteSampleFromFile): descriptors by name.
    std::map<std::string, int> m_sampleSources;
    // Descriptors write their lengths compactly (CompactMpegLengthsScope).
    bool m_compactMpegLengths = false;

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

// ---- Rewriting helpers shared by optimisation and modification (mp4file_optimize.cpp)

// Creates a new, empty file "tmp<pid>-<n>-<hex>.mp4" in the folder of `source`,
// exclusively (an existing file is never taken over), with the source's
// permissions and, where allowed, its owner; returns its name.
std::string createTempFile(const std::string& source);
// The chunk-offset column of a track: 'stco', else 'co64'.
MP4IntegerProperty* ChunkOffsetColumn(MP4Track& track);
// The size of the 'free' box that follows the 'moov' of a file written with
// its 'moov' first (an optimised file, the copy of a modified one): a few KiB
// and a sixteenth of the 'moov', so that retags that change it a little
// (a new title, another cover of about the same size) write it in place.
uint64_t movieBoxPadding(uint64_t moovSize);

}  // namespace impl
}  // namespace mp4lib

// The write check with the calling operation's own source position and name:
// PROTECT_WRITE_OPERATION(*this) inside the file object, or with any file.
#define PROTECT_WRITE_OPERATION(mp4file) (mp4file).ProtectWriteOperation(__FILE__, __LINE__, __FUNCTION__)
