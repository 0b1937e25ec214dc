// Optimisation: rewriting a finished file with its movie box first and all
// its chunks, interleaved by start time, in one 'mdat' after it.
//
// The source is only read. Without a named destination the copy is written to
// a temporary file next to the source, created exclusively (an existing file of
// the chosen name is never opened, let alone emptied), and only a complete copy
// is renamed over the source; a failure removes the temporary file again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "impl.h"
#include "mp4track.h"
#include "platform/io/FileSystem.h"
#include "platform/sys/error.h"

namespace mp4lib {
namespace impl {

using platform::io::File;
using platform::io::FileProvider;
using platform::io::FileSystem;

namespace {

// How many random names are tried before the folder is given up on.
constexpr int kTempNameAttempts = 64;

// The folder of a path: the part before its last separator ("/" or a
// backslash); "." for a bare name, "/" for a name right below the root.
std::string folderOf(const std::string& path) {
    const std::string::size_type at = path.find_last_of("/\\");
    if (at == std::string::npos)
        return ".";
    if (at == 0)
        return path.substr(0, 1);
    return path.substr(0, at);
}

}  // namespace

// Creates a new, empty file "tmp<digits>.mp4" in the folder of `source`, with
// O_CREAT|O_EXCL so that no existing file is ever taken over, and gives it the
// source's permission bits (and, where allowed, its owner), since it is to
// take the source's place. Returns its name.
std::string createTempFile(const std::string& source) {
    struct stat sourceStat;
    const bool haveSourceStat = ::stat(source.c_str(), &sourceStat) == 0;
    const std::string folder = folderOf(source);

    for (int attempt = 0; attempt < kTempNameAttempts; attempt++) {
        std::string name;
        FileSystem::pathnameTemp(name, folder, "tmp", ".mp4");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int err = errno;
            THROW_PLATFORM_EXCEPTION(
                "can't create a temporary file in " + folder + ": " + platform::sys::getErrorStr(err), err);
        }
        if (haveSourceStat) {
            // Best effort: a user may not give a file away to another group.
            (void)!::fchown(fd, sourceStat.st_uid, sourceStat.st_gid);
            (void)!::fchmod(fd, sourceStat.st_mode & 07777);
        }
        ::close(fd);
        return name;
    }
    THROW_PLATFORM_EXCEPTION("can't create a temporary file in " + folder + ": every name tried exists",
                             EEXIST);
}

namespace {

// Whether two names lead to one existing file.
bool sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Refuses a track whose chunks lie in another file: the copy reads every
// chunk from the source itself and would fill the new file with wrong bytes.
// A data reference is in this file when its flag 1 (self-contained) is set.
void CheckDataInFile(MP4Track& track) {
    if (track.GetNumberOfChunks() == 0)
        return;
    MP4Atom& trak = track.GetTrakAtom();
    MP4Atom* stsd = trak.FindAtom("trak.mdia.minf.stbl.stsd");
    MP4Atom* dref = trak.FindAtom("trak.mdia.minf.dinf.dref");
    MP4Property* indexes = nullptr;
    if (!stsd || !dref ||
        !trak.FindProperty("trak.mdia.minf.stbl.stsc.entries.sampleDescriptionIndex", &indexes) ||
        indexes->GetType() > Integer64Property)
        return;

    std::set<uint64_t> used;
    MP4IntegerProperty* column = static_cast<MP4IntegerProperty*>(indexes);
    for (uint32_t i = 0; i < column->GetCount(); i++) used.insert(column->GetValue(i));

    for (uint64_t stsdIndex : used) {
        if (stsdIndex == 0 || stsdIndex > stsd->GetNumberOfChildAtoms())
            continue;
        MP4Atom* entry = stsd->GetChildAtom(static_cast<uint32_t>(stsdIndex - 1));
        MP4Property* drefIndex = nullptr;
        if (!entry->FindProperty("*.dataReferenceIndex", &drefIndex) ||
            drefIndex->GetType() > Integer64Property)
            continue;
        const uint64_t d = static_cast<MP4IntegerProperty*>(drefIndex)->GetValue();
        if (d == 0 || d > dref->GetNumberOfChildAtoms())
            continue;
        if (!(dref->GetChildAtom(static_cast<uint32_t>(d - 1))->GetFlags() & 1)) {
            THROW_EXCEPTION("track " + std::to_string(track.GetId()) +
                            " keeps its media data in another file; such files are not optimized");
        }
    }
}

// Writes the new media data: the caller appends the source ranges of the
// chunks in their new order, and the copier writes them one after the other
// from a starting position of the destination. It works on file descriptors
// of its own; the platform files of the copy stay open meanwhile (the bytes
// written here lie after everything they have written and before anything
// they write later, and the destination's file is positioned at the end
// afterwards). Ranges that lie back to back in the source are joined and
// go through one buffer of fixed size, so memory does not grow with the file.
// (A copy inside the kernel, copy_file_range, was measured slower here: the
// new 'moov' and 'mdat' header shift the chunks within the pages, and even
// unshifted it did not beat the buffer.)
class ChunkCopier {
public:
    ChunkCopier(const std::string& src, const std::string& dst, uint64_t dstStart)
        : m_bufferStart(dstStart), m_next(dstStart) {
        m_src = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_src < 0) {
            const int err = errno;
            THROW_PLATFORM_EXCEPTION("open(" + src + ") failed", err);
        }
        m_dst = ::open(dst.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_dst < 0) {
            const int err = errno;
            ::close(m_src);
            THROW_PLATFORM_EXCEPTION("open(" + dst + ") failed", err);
        }
    }
    ~ChunkCopier() {
        ::close(m_src);
        ::close(m_dst);
    }
    ChunkCopier(const ChunkCopier&) = delete;
    ChunkCopier& operator=(const ChunkCopier&) = delete;

    // The next size bytes of the output are the source's bytes at srcPos.
    void append(uint64_t srcPos, uint64_t size) {
        if (m_runSize > 0 && srcPos != m_runSrc + m_runSize)
            copyRun();
        if (m_runSize == 0)
            m_runSrc = srcPos;
        m_runSize += size;
    }

    // Writes everything appended; returns the position after it.
    uint64_t finish() {
        copyRun();
        flushBuffer();
        return m_next;
    }

private:
    static constexpr size_t kBufferSize = size_t(1) << 20;

    void copyRun() {
        uint64_t src = m_runSrc, left = m_runSize;
        m_runSize = 0;
        while (left > 0) {
            if (m_buffer.empty())
                m_buffer.resize(kBufferSize);
            if (m_fill == m_buffer.size())
                flushBuffer();
            const size_t step = static_cast<size_t>(std::min<uint64_t>(left, m_buffer.size() - m_fill));
            const ssize_t n = ::pread(m_src, m_buffer.data() + m_fill, step, static_cast<off_t>(src));
            if (n == 0)
                THROW_EXCEPTION("chunk lies outside the file");
            if (n < 0) {
                const int err = errno;
                if (err == EINTR)
                    continue;
                THROW_PLATFORM_EXCEPTION("read of media data failed", err);
            }
            m_fill += static_cast<size_t>(n);
            m_next += static_cast<uint64_t>(n);
            src += static_cast<uint64_t>(n);
            left -= static_cast<uint64_t>(n);
        }
    }

    void flushBuffer() {
        for (size_t done = 0; done < m_fill;) {
            const ssize_t w = ::pwrite(m_dst, m_buffer.data() + done, m_fill - done,
                                       static_cast<off_t>(m_bufferStart + done));
            if (w < 0) {
                const int err = errno;
                if (err == EINTR)
                    continue;
                THROW_PLATFORM_EXCEPTION("write of media data failed", err);
            }
            done += static_cast<size_t>(w);
        }
        m_bufferStart += m_fill;
        m_fill = 0;
    }

    int m_src = -1;
    int m_dst = -1;
    uint64_t m_runSrc = 0;  // the range not yet copied
    uint64_t m_runSize = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_fill = 0;
    uint64_t m_bufferStart;  // where the buffer's bytes go
    uint64_t m_next;         // the output position after everything copied or buffered
};

}  // namespace

// The chunk-offset column of a track: 'stco', else 'co64'.
MP4IntegerProperty* ChunkOffsetColumn(MP4Track& track) {
    MP4Atom& trak = track.GetTrakAtom();
    MP4Property* column = nullptr;
    if (!trak.FindProperty("trak.mdia.minf.stbl.stco.entries.chunkOffset", &column))
        trak.FindProperty("trak.mdia.minf.stbl.co64.entries.chunkOffset", &column);
    ASSERT(column && column->GetType() <= Integer64Property);
    return static_cast<MP4IntegerProperty*>(column);
}

void MP4File::Optimize(const char* srcFileName, const char* dstFileName) {
    ASSERT(srcFileName);
    ASSERT(!m_file);

    File* src = nullptr;
    File* dst = nullptr;
    std::string tempName;
    try {
        // The whole source in memory first: a file that can't be read, or that
        // the copy can't handle, is refused before any file is created.
        Open(srcFileName, FileProvider::MODE_READ, nullptr);
        ReadFromFile();
        CacheProperties();
        if (m_pRootAtom->FindChildAtom("moof"))
            THROW_EXCEPTION("fragmented files are not optimized");
        for (uint32_t i = 0; i < m_pTracks.Size(); i++) CheckDataInFile(*m_pTracks[i]);
        src = m_file;
        m_file = nullptr;

        // Writing over the source while it is read would destroy it: a
        // destination that is the source itself goes the temporary way.
        if (dstFileName && sameFile(srcFileName, dstFileName))
            dstFileName = nullptr;
        if (!dstFileName)
            tempName = createTempFile(srcFileName);
        Open(dstFileName ? dstFileName : tempName.c_str(), FileProvider::MODE_CREATE, nullptr);
        dst = m_file;

        SetIntegerProperty("moov.mvhd.modificationTime", MP4GetAbsTimestamp());
        m_pRootAtom->BeginOptimalWrite();
        RewriteMdat(*src, *dst);
        m_pRootAtom->FinishOptimalWrite();

        // Closing flushes what the file layer still buffers.
        m_file = nullptr;
        if (dst->close()) {
            const int err = errno;
            THROW_PLATFORM_EXCEPTION("close(" + dst->name + ") failed", err);
        }
    } catch (...) {
        // m_file is the source, the destination, a file whose open failed, or
        // nothing.
        File* main = m_file;
        m_file = nullptr;
        if (main != src && main != dst)
            delete main;
        delete dst;
        delete src;
        if (!tempName.empty())
            ::unlink(tempName.c_str());
        throw;
    }
    delete dst;
    delete src;

    if (!tempName.empty()) {
        try {
            Rename(tempName.c_str(), srcFileName);
        } catch (...) {
            ::unlink(tempName.c_str());
            throw;
        }
    }
}

void MP4File::RewriteMdat(File& src, File& dst) {
    const uint32_t numTracks = m_pTracks.Size();
    const uint32_t movieTimeScale = GetTimeScale();

    struct Cursor {
        uint32_t nextChunk = 1;
        uint32_t lastChunk = 0;
        MP4TimeValue nextTime = MP4_NO_DURATION;  // not computed yet
        MP4IntegerProperty* offsets = nullptr;    // the chunk-offset column
    };
    std::vector<Cursor> cursors(numTracks);
    for (uint32_t i = 0; i < numTracks; i++) {
        cursors[i].lastChunk = m_pTracks[i]->GetNumberOfChunks();
        cursors[i].offsets = ChunkOffsetColumn(*m_pTracks[i]);
    }

    // The chunks' bytes go straight from file to file.
    const uint64_t srcSize = static_cast<uint64_t>(src.size);
    uint64_t dstPos = GetPosition(&dst);
    ChunkCopier copier(src.name, dst.name, dstPos);

    for (;;) {
        // The track whose next chunk starts first; among chunks that start
        // together a hint track's goes first, otherwise the earlier track's.
        uint32_t chosen = numTracks;
        MP4TimeValue bestTime = MP4_NO_DURATION;
        for (uint32_t i = 0; i < numTracks; i++) {
            Cursor& c = cursors[i];
            if (c.nextChunk > c.lastChunk)
                continue;
            MP4Track* track = m_pTracks[i];
            if (c.nextTime == MP4_NO_DURATION) {
                c.nextTime =
                    MP4ConvertTime(track->GetChunkTime(c.nextChunk), track->GetTimeScale(), movieTimeScale);
            }
            if (c.nextTime < bestTime || chosen == numTracks ||
                (c.nextTime == bestTime && track->GetType() && std::strcmp(track->GetType(), "hint") == 0)) {
                chosen = i;
                bestTime = c.nextTime;
            }
        }
        if (chosen == numTracks)
            break;

        Cursor& c = cursors[chosen];
        MP4Track* track = m_pTracks[chosen];
        const uint64_t chunkOffset = c.offsets->GetValue(c.nextChunk - 1);
        const uint64_t chunkSize = track->GetChunkSize(c.nextChunk);
        if (chunkOffset > srcSize || chunkSize > srcSize - chunkOffset)
            THROW_EXCEPTION("chunk lies outside the file");
        if (c.offsets->GetType() != Integer64Property && dstPos > UINT32_MAX) {
            THROW_EXCEPTION("chunk offset " + std::to_string(dstPos) +
                            " does not fit the 32-bit offsets of 'stco'");
        }

        copier.append(chunkOffset, chunkSize);
        c.offsets->SetValue(dstPos, c.nextChunk - 1);
        dstPos += chunkSize;

        c.nextChunk++;
        c.nextTime = MP4_NO_DURATION;
    }
    const uint64_t end = copier.finish();
    ASSERT(end == dstPos);

    m_file = &dst;
    SetPosition(dstPos);
}

void MP4File::Rename(const char* oldFileName, const char* newFileName) {
    if (FileSystem::rename(oldFileName, newFileName)) {
        throw new PlatformException(platform::sys::getLastErrorStr(), platform::sys::getLastError(), __FILE__,
                                    __LINE__, "Rename");
    }
}

}  // namespace impl
}  // namespace mp4lib
