// Optimisation: rewriting a finished file with its movie box first, padding
// after it (so that retags fit in place), and all its chunks, interleaved by
// start time, in one 'mdat' after that.
//
// The source is only read. The copy is written to a temporary file next to
// its destination (the named one, else the source itself), created
// exclusively (an existing file of the chosen name is never opened, let alone
// emptied), and only a complete copy is renamed over the destination; a
// failure removes the temporary file again and leaves the destination as it
// was.
// This file keeps that policy; the file-system steps (the temporary file, the
// same-file test, the copy of byte ranges) are the platform layer's.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "impl.h"
#include "mp4track.h"
#include "platform/io/FileSystem.h"
#include "platform/io/RangeCopier.h"
#include "platform/sys/error.h"

namespace mp4lib {
namespace impl {

using platform::io::File;
using platform::io::FileProvider;
using platform::io::FileSystem;
using platform::io::RangeCopier;

// A new empty file next to the destination, to take its place (see
// FileSystem::createTempFile); its name.
std::string createTempFile(const std::string& destination) {
    std::string name;
    if (FileSystem::createTempFile(name, destination, ".mp4")) {
        const int err = platform::sys::getLastError();
        const std::string folder = FileSystem::folderOf(destination);
        if (err == EEXIST)
            THROW_PLATFORM_EXCEPTION("can't create a temporary file in " + folder + ": every name tried exists",
                                     EEXIST);
        THROW_PLATFORM_EXCEPTION("can't create a temporary file in " + folder + ": " + platform::sys::getErrorStr(err),
                                 err);
    }
    return name;
}

namespace {

// Refuses a track whose chunks lie in another file: the copy reads every
// chunk from the source itself and would fill the new file with wrong bytes.
// A data reference is in this file when its flag 1 (self-contained) is set.
void CheckDataInFile(MP4Track& track) {
    if (track.GetNumberOfChunks() != 0 && track.KeepsDataElsewhere()) {
        THROW_EXCEPTION("track " + std::to_string(track.GetId()) +
                        " keeps its media data in another file; such files are not optimized");
    }
}

// Throws the failure of the copier of the media data.
[[noreturn]] void throwCopyFailure(const RangeCopier& copier, const std::string& src, const std::string& dst) {
    switch (copier.failure()) {
    case RangeCopier::FAILURE_OPEN_SOURCE: THROW_PLATFORM_EXCEPTION("open(" + src + ") failed", copier.error());
    case RangeCopier::FAILURE_OPEN_DESTINATION: THROW_PLATFORM_EXCEPTION("open(" + dst + ") failed", copier.error());
    case RangeCopier::FAILURE_READ: THROW_PLATFORM_EXCEPTION("read of media data failed", copier.error());
    case RangeCopier::FAILURE_WRITE: THROW_PLATFORM_EXCEPTION("write of media data failed", copier.error());
    case RangeCopier::FAILURE_STOPPED: THROW_STOP();
    case RangeCopier::FAILURE_SOURCE_TOO_SHORT:
    case RangeCopier::FAILURE_NONE: break;
    }
    THROW_EXCEPTION("chunk lies outside the file");
}

}  // namespace

uint64_t movieBoxPadding(uint64_t moovSize) { return 4096 + moovSize / 16; }

void MP4File::StopIfAsked() {
    if (m_stop && m_stop()) THROW_STOP();
}

// The chunk-offset column of a track: 'stco', else 'co64'.
MP4IntegerProperty* ChunkOffsetColumn(MP4Track& track) {
    MP4Atom& trak = track.GetTrakAtom();
    MP4Property* column = nullptr;
    if (!trak.FindProperty("trak.mdia.minf.stbl.stco.entries.chunkOffset", &column))
        trak.FindProperty("trak.mdia.minf.stbl.co64.entries.chunkOffset", &column);
    MP4IntegerProperty* offsets = integerOrNull(column);
    ASSERT(offsets);
    return offsets;
}

void MP4File::Optimize(const char* srcFileName, const char* dstFileName) {
    ASSERT(srcFileName);
    ASSERT(!m_file);

    // In place with room before the media data: no copy at all.
    StopIfAsked();
    if ((!dstFileName || FileSystem::isSameFile(srcFileName, dstFileName)) && MoveMoovForward(srcFileName)) return;
    StopIfAsked();

    File* src = nullptr;
    File* dst = nullptr;
    std::string tempName;
    try {
        // The whole source in memory first: a file that can't be read, or that
        // the copy can't handle, is refused before any file is created.
        Open(srcFileName, FileProvider::MODE_READ, nullptr);
        ReadFromFile();
        CacheProperties();
        if (m_pRootAtom->FindChildAtom("moof")) THROW_EXCEPTION("fragmented files are not optimized");
        for (uint32_t i = 0; i < m_pTracks.Size(); i++) CheckDataInFile(*m_pTracks[i]);
        src = m_file;
        m_file = nullptr;

        // A destination that is the source under another name takes the
        // source's own name, which is the one the caller reads back.
        if (!dstFileName || FileSystem::isSameFile(srcFileName, dstFileName)) dstFileName = srcFileName;
        StopIfAsked();
        tempName = createTempFile(dstFileName);
        Open(tempName.c_str(), FileProvider::MODE_CREATE, nullptr);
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
        // On disk before it takes the destination's name.
        StopIfAsked();
        if (FileSystem::syncFile(tempName)) {
            const int err = platform::sys::getLastError();
            THROW_PLATFORM_EXCEPTION("fsync(" + tempName + ") failed", err);
        }
    } catch (...) {
        // m_file is the source, the destination, a file whose open failed, or
        // nothing.
        File* main = m_file;
        m_file = nullptr;
        if (main != src && main != dst) delete main;
        delete dst;
        delete src;
        if (!tempName.empty()) ::unlink(tempName.c_str());
        throw;
    }
    delete dst;
    delete src;

    try {
        StopIfAsked();
        Rename(tempName.c_str(), dstFileName);
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }
    (void)FileSystem::syncFile(FileSystem::folderOf(dstFileName));
}

bool MP4File::MoveMoovForward(const char* fileName) {
    // Whatever keeps the file from being modified (no 'moov', no write
    // permission) is left to the copy that follows, which reports it or
    // manages without.
    MP4File file;
    try {
        if (!file.Modify(fileName, nullptr)) return false;
    } catch (Exception* e) {
        delete e;
        return false;
    }
    if (file.m_fastStart || file.m_firstMoof != kNoFragment) return false;
    MP4RootAtom* root = file.m_pRootAtom.get();
    const uint64_t moovSize = file.m_pRetiredMoov->GetEnd() - file.m_pRetiredMoov->GetStart();

    // The first run of free boxes before the first media data that can take
    // the 'moov' with a 'free' box after it (the close takes the first run
    // that fits, which is then this one or an earlier one).
    bool room = false;
    for (uint32_t i = 0; i < root->GetNumberOfChildAtoms() && !room; i++) {
        MP4Atom* child = root->GetChildAtom(i);
        const uint32_t type = ATOMID(child->GetType());
        if (type == ATOMID("mdat") && child->GetSize() > 0) break;
        if (!(type == ATOMID("free") || type == ATOMID("skip")) || child == file.m_pRetiredMoov) continue;
        uint64_t end = child->GetEnd();
        while (i + 1 < root->GetNumberOfChildAtoms()) {
            MP4Atom* next = root->GetChildAtom(i + 1);
            const uint32_t nextType = ATOMID(next->GetType());
            if (!(nextType == ATOMID("free") || nextType == ATOMID("skip")) || next == file.m_pRetiredMoov ||
                next->GetStart() != end)
                break;
            end = next->GetEnd();
            i++;
        }
        room = end - child->GetStart() >= moovSize + 8 && end - child->GetStart() <= 0xFFFFFFFFu;
    }
    if (!room) return false;  // nothing written: the file object discards the modification

    // A new modification time; within the second of the last one, a second
    // later, so that the close does not take the file for unchanged.
    const uint64_t was = file.GetIntegerProperty("moov.mvhd.modificationTime");
    file.SetIntegerProperty("moov.mvhd.modificationTime", std::max<uint64_t>(MP4GetAbsTimestamp(), was + 1));
    file.Close();
    // The 'moov' went where it was meant to, unless it grew at the close: then
    // it stands after the media data and the copy follows.
    const uint64_t moovStart = file.FindAtom("moov")->GetStart();
    for (uint32_t i = 0; i < root->GetNumberOfChildAtoms(); i++) {
        MP4Atom* child = root->GetChildAtom(i);
        if (ATOMID(child->GetType()) == ATOMID("mdat") && child->GetSize() > 0 && child->GetStart() < moovStart)
            return false;
    }
    return true;
}

void MP4File::ReserveMovieBoxRoom(uint64_t bytes) {
    PROTECT_WRITE_OPERATION(*this);
    if (m_appending) THROW_EXCEPTION("room for the 'moov' is reserved only in a file being created");
    if (bytes > 0xFFFFFFFFu)
        THROW_EXCEPTION("room of " + std::to_string(bytes) + " bytes for the 'moov' is more than a 'free' box holds");
    m_pRootAtom->ReserveMovieBoxRoom(bytes);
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
    // The copier writes the chunks from the destination's current position on,
    // through descriptors of its own: the platform files stay open meanwhile,
    // its bytes lie after everything they have written and before anything they
    // write later, and the destination's file is positioned at the end
    // afterwards.
    RangeCopier copier;
    if (copier.open(src.name, dst.name, dstPos)) throwCopyFailure(copier, src.name, dst.name);
    copier.setStop(m_stop);

    for (;;) {
        // The track whose next chunk starts first; among chunks that start
        // together a hint track's goes first, otherwise the earlier track's.
        uint32_t chosen = numTracks;
        MP4TimeValue bestTime = MP4_NO_DURATION;
        for (uint32_t i = 0; i < numTracks; i++) {
            Cursor& c = cursors[i];
            if (c.nextChunk > c.lastChunk) continue;
            MP4Track* track = m_pTracks[i];
            if (c.nextTime == MP4_NO_DURATION) {
                c.nextTime = MP4ConvertTime(track->GetChunkTime(c.nextChunk), track->GetTimeScale(), movieTimeScale);
            }
            if (c.nextTime < bestTime || chosen == numTracks ||
                (c.nextTime == bestTime && track->GetType() && std::strcmp(track->GetType(), "hint") == 0)) {
                chosen = i;
                bestTime = c.nextTime;
            }
        }
        if (chosen == numTracks) break;

        Cursor& c = cursors[chosen];
        MP4Track* track = m_pTracks[chosen];
        const uint64_t chunkOffset = c.offsets->GetValue(c.nextChunk - 1);
        const uint64_t chunkSize = track->GetChunkSize(c.nextChunk);
        if (chunkOffset > srcSize || chunkSize > srcSize - chunkOffset) THROW_EXCEPTION("chunk lies outside the file");
        if (c.offsets->GetType() != Integer64Property && dstPos > UINT32_MAX) {
            THROW_EXCEPTION("chunk offset " + std::to_string(dstPos) + " does not fit the 32-bit offsets of 'stco'");
        }

        if (copier.append(chunkOffset, chunkSize)) throwCopyFailure(copier, src.name, dst.name);
        c.offsets->SetValue(dstPos, c.nextChunk - 1);
        dstPos += chunkSize;

        c.nextChunk++;
        c.nextTime = MP4_NO_DURATION;
    }
    uint64_t end = 0;
    if (copier.finish(end)) throwCopyFailure(copier, src.name, dst.name);
    ASSERT(end == dstPos);

    m_file = &dst;
    SetPosition(dstPos);
}

void MP4File::Rename(const char* oldFileName, const char* newFileName) {
    if (FileSystem::rename(oldFileName, newFileName)) {
        throw new PlatformException(platform::sys::getLastErrorStr(), platform::sys::getLastError(), __FILE__, __LINE__,
                                    "Rename");
    }
}

}  // namespace impl
}  // namespace mp4lib
