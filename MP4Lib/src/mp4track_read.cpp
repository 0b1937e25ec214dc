// The track object: reading samples, parts of samples and chunks, and finding
// the file that holds a sample description's samples.
#include <cinttypes>

#include "impl.h"
#include "mp4track.h"
#include "platform/io/FileSystem.h"

namespace mp4lib {
namespace impl {

using platform::io::File;
using platform::io::FileProvider;
using platform::io::FileSystem;

namespace {

// True while the file object may write: it has a main file not opened for
// reading only.
bool InWriteMode(MP4File& file) {
    // The answer decides whether ReadSample and ReadChunk put the old file position back. While
    // writing, that position matters: CheckSampleFits, WriteChunkBuffer and RewriteChunk all take
    // it as the place where the next media data goes.
    File* main = file.GetMainFile();
    return main && main->mode != FileProvider::MODE_READ;
}

}  // namespace

// A marker that must differ from a null pointer, since null stands for the file object's own file.
// Being a static object, it must not be closed or deleted like a file that GetSampleFile opened.
File* MP4Track::InaccessibleFile() {
    // Only its address is used.
    static File marker;
    return &marker;
}

// The size is compared with what is left after the offset, because offset + size could overflow 64
// bits. In a file of 1000 bytes, offset 900 with size 100 passes and size 101 throws; offset 1000
// passes only with size 0. A null file means the file object's own.
void MP4Track::CheckFileRange(File* file, uint64_t offset, uint64_t size, const char* what) {
    const uint64_t fileSize = m_mp4File.GetSize(file);
    if (offset > fileSize || size > fileSize - offset) THROW_EXCEPTION(std::string(what) + " lies outside the file");
}

// ---- External sample data ---------------------------------------------------------

bool MP4Track::FindDataReferenceIndex(MP4Atom& sampleEntry, uint16_t& index) {
    // A parsed entry has the index as a 16-bit property; for an entry without one, it is taken
    // from the raw payload below. When neither way works, the result is false and index is left
    // untouched.
    MP4Property* pProperty = nullptr;
    if (sampleEntry.FindProperty("*.dataReferenceIndex", &pProperty) && pProperty &&
        pProperty->GetType() == Integer16Property) {
        index = static_cast<MP4Integer16Property*>(pProperty)->GetValue();
        return true;
    }
    // A sample entry begins with six reserved bytes and then the index, high byte first: 0x00 0x02
    // in the last two bytes gives 2.
    uint8_t head[8];
    if (!sampleEntry.CopyRawPayloadHead(head, sizeof(head))) return false;
    index = static_cast<uint16_t>((head[6] << 8) | head[7]);
    return true;
}

// Follows the sample to its sample-to-chunk run, from there to the sample description, and on to
// the data reference that description names. The result is null for the file object's own file,
// the InaccessibleFile marker when the data can't be reached, or an open file. That file belongs
// to the track and lasts only until a sample with another description is looked up.
File* MP4Track::GetSampleFile(MP4SampleNumber sampleId) {
    const uint32_t stscIndex = GetSampleStscIndex(sampleId);
    const uint32_t stsdIndex = static_cast<uint32_t>(m_pStscDescriptionIndexProperty->GetValue(stscIndex));

    // Description indexes start at 1, so 0 means that nothing is cached yet. The file pointer
    // can't tell this, as null is a valid answer. An inaccessible result is cached too, so opening
    // is not tried again for each sample.
    if (m_sampleFileStsdIndex != 0 && m_sampleFileStsdIndex == stsdIndex) return m_sampleFile;

    MP4Atom* pStsdAtom = m_trakAtom.FindAtom("trak.mdia.minf.stbl.stsd");
    ASSERT(pStsdAtom);
    MP4Atom* pStsdEntryAtom = nullptr;
    if (stsdIndex != 0 && stsdIndex <= pStsdAtom->GetNumberOfChildAtoms())
        pStsdEntryAtom = pStsdAtom->GetChildAtom(stsdIndex - 1);
    ASSERT(pStsdEntryAtom);

    uint16_t drefIndex = 0;
    if (!FindDataReferenceIndex(*pStsdEntryAtom, drefIndex)) THROW_EXCEPTION("invalid stsd entry");

    MP4Atom* pDrefAtom = m_trakAtom.FindAtom("trak.mdia.minf.dinf.dref");
    ASSERT(pDrefAtom);
    MP4Atom* pUrlAtom = pDrefAtom->GetChildAtom(static_cast<uint32_t>(drefIndex) - 1);
    ASSERT(pUrlAtom);

    File* answer = nullptr;
    // Bit 0 of the flags says that the samples are in the same file as the tables, and the answer
    // then stays null.
    if (ATOMID(pUrlAtom->GetType()) == ATOMID("url ") && !(pUrlAtom->GetFlags() & 1)) {
        MP4Property* pLocationProperty = nullptr;
        // clang-format off
        ASSERT(pUrlAtom->FindProperty( "*.location", (MP4Property**)&pLocationProperty));
        // clang-format on
        ASSERT(pLocationProperty);
        ASSERT(pLocationProperty->GetType() == StringProperty);
        const char* location = static_cast<MP4StringProperty*>(pLocationProperty)->GetValue();
        if (!location) location = "";

        log.verbose3f("\"%s\": dref url = %s", m_mp4File.GetFilename(), location);

        answer = InaccessibleFile();
        // Only local files can be reached: "file:" and a path, or
        // "file://host/path" whose path starts at the slash after the host.
        const char* name = nullptr;
        if (strncmp(location, "file:", 5) == 0) {
            name = location + 5;
            if (strncmp(name, "//", 2) == 0) name = strchr(name + 2, '/');
        }
        // Nothing but a regular file is opened: a device or a pipe named by a
        // hostile file could block or never end.
        if (name && *name && FileSystem::isFile(name)) {
            File* external = new File(name, FileProvider::MODE_READ);
            // open() returns true on failure.
            if (external->open())
                delete external;
            else
                answer = external;
        }
    }

    // The old file is let go only once the new answer is known, so a throw further up leaves the
    // cached index and file matching each other.
    if (m_sampleFile && m_sampleFile != InaccessibleFile()) {
        m_sampleFile->close();
        delete m_sampleFile;
    }
    m_sampleFileStsdIndex = stsdIndex;
    m_sampleFile = answer;
    return answer;
}

// ---- Samples --------------------------------------------------------------------------------

void MP4Track::ReadSample(MP4SampleNumber sampleId, uint8_t** ppBytes, uint32_t* pNumBytes, MP4TimeValue* pStartTime,
                          MP4DurationValue* pDuration, MP4DurationValue* pRenderingOffset, bool* pIsSyncSample,
                          bool* hasDependencyFlags, uint32_t* dependencyFlags) {
    if (sampleId == 0) THROW_EXCEPTION("sample id can't be zero");
    ASSERT(ppBytes);
    ASSERT(pNumBytes);

    // The log has one byte of flags per sample, with sample 1 at index 0; an empty log means the
    // track has no flags.
    if (hasDependencyFlags) *hasDependencyFlags = !m_sdtpLog.empty();
    if (dependencyFlags) {
        if (m_sdtpLog.empty()) {
            *dependencyFlags = 0;
        } else {
            if (m_sdtpLog.size() < sampleId) THROW_EXCEPTION("sample id > sdtp logsize");
            *dependencyFlags = m_sdtpLog[sampleId - 1];
        }
    }

    // A sample still in the chunk buffer of a track being written has no
    // offset yet: the chunk is stored first, so that it can be read back.
    if (m_chunkSampleCount > 0 && sampleId >= m_nextWriteSampleId - m_chunkSampleCount) WriteChunkBuffer();

    if (sampleId > GetNumberOfSamples()) THROW_EXCEPTION("sample id out of range");

    // This look-up has to come after the flush above, since WriteChunkBuffer is what enters the
    // sample's chunk in the chunk tables.
    File* fin = GetSampleFile(sampleId);
    if (fin == InaccessibleFile()) THROW_EXCEPTION("sample is located in an inaccessible file");

    const uint64_t fileOffset = GetSampleFileOffset(sampleId);
    const uint32_t sampleSize = GetSampleSize(sampleId);
    // A caller that passes its own buffer gives its capacity in *pNumBytes; one that passes a null
    // pointer gets a new buffer, which it has to free.
    if (*ppBytes && *pNumBytes < sampleSize) THROW_EXCEPTION("sample buffer is too small");
    // Before anything is allocated: the sample's bytes must be there.
    CheckFileRange(fin, fileOffset, sampleSize, "sample");
    *pNumBytes = sampleSize;

    log.verbose3f("\"%s\": ReadSample: track %u id %u offset 0x%" PRIx64 " size %u (0x%x)", m_mp4File.GetFilename(),
                  m_trackId, sampleId, fileOffset, sampleSize, sampleSize);

    // Noted before the allocation, because afterwards *ppBytes no longer shows whose buffer it is.
    // On failure only a buffer made here may be freed.
    const bool bufferAllocated = (*ppBytes == nullptr);
    if (bufferAllocated) *ppBytes = static_cast<uint8_t*>(MP4Malloc(sampleSize));

    const bool writeMode = InWriteMode(m_mp4File);
    uint64_t oldPos = 0;
    bool positionTaken = false;
    try {
        // If this call throws, oldPos is still 0, and going back to it would move the writing
        // position to the start of the file. positionTaken prevents that.
        oldPos = m_mp4File.GetPosition(fin);
        positionTaken = true;
        // Samples read in order are mostly next to each other: a seek would
        // only throw the file's read buffer away.
        if (oldPos != fileOffset) m_mp4File.SetPosition(fileOffset, fin);
        m_mp4File.ReadBytes(*ppBytes, sampleSize, fin);

        // The table look-ups stay inside the try block, so that a failure here also frees the
        // buffer and restores the position.
        if (pStartTime || pDuration) {
            GetSampleTimes(sampleId, pStartTime, pDuration);
            log.verbose3f("\"%s\": ReadSample:  start %" PRIu64 " duration %" PRId64, m_mp4File.GetFilename(),
                          pStartTime ? *pStartTime : 0, pDuration ? int64_t(*pDuration) : 0);
        }
        if (pRenderingOffset) {
            *pRenderingOffset = GetSampleRenderingOffset(sampleId);
            // Logged as signed, since a negative offset travels in the unsigned type.
            log.verbose3f("\"%s\": ReadSample:  renderingOffset %" PRId64, m_mp4File.GetFilename(),
                          int64_t(*pRenderingOffset));
        }
        if (pIsSyncSample) {
            *pIsSyncSample = IsSyncSample(sampleId);
            log.verbose3f("\"%s\": ReadSample:  isSyncSample %u", m_mp4File.GetFilename(), unsigned(*pIsSyncSample));
        }
    } catch (Exception*) {
        if (bufferAllocated) {
            MP4Free(*ppBytes);
            *ppBytes = nullptr;
        }
        if (writeMode && positionTaken) {
            try {
                m_mp4File.SetPosition(oldPos, fin);
            } catch (Exception* x) {
                delete x;  // the first failure is the one to report
            }
        }
        // The inner handler has ended by now, so this passes on the first exception.
        throw;
    }

    // When only reading, the position stays behind the sample. After 200 bytes read at 1000 it is
    // 1200, and a next sample that starts there needs no seek.
    if (writeMode) m_mp4File.SetPosition(oldPos, fin);
}

// Tells where a sample's bytes are without reading them. The offset and size are set last, so a
// call that throws leaves those two as they were.
void MP4Track::GetSampleFileRange(MP4SampleNumber sampleId, uint64_t* pOffset, uint32_t* pNumBytes,
                                  MP4TimeValue* pStartTime, MP4DurationValue* pDuration,
                                  MP4DurationValue* pRenderingOffset, bool* pIsSyncSample) {
    if (sampleId == 0) THROW_EXCEPTION("sample id can't be zero");
    ASSERT(pOffset);
    ASSERT(pNumBytes);
    // A sample still in the chunk buffer has no place in the file yet.
    if (m_chunkSampleCount > 0 && sampleId >= m_nextWriteSampleId - m_chunkSampleCount) WriteChunkBuffer();
    if (sampleId > GetNumberOfSamples()) THROW_EXCEPTION("sample id out of range");
    // A null answer is the only one accepted, because the offset is meant for the file object's
    // own file; this turns away the marker as well.
    if (GetSampleFile(sampleId) != nullptr) THROW_EXCEPTION("sample is located in another file");

    const uint64_t fileOffset = GetSampleFileOffset(sampleId);
    const uint32_t sampleSize = GetSampleSize(sampleId);
    CheckFileRange(nullptr, fileOffset, sampleSize, "sample");
    if (pStartTime || pDuration) GetSampleTimes(sampleId, pStartTime, pDuration);
    if (pRenderingOffset) *pRenderingOffset = GetSampleRenderingOffset(sampleId);
    if (pIsSyncSample) *pIsSyncSample = IsSyncSample(sampleId);
    *pOffset = fileOffset;
    *pNumBytes = sampleSize;
}

// Keeps the last sample read in memory, so that taking it piece by piece costs one file read.
// pDest needs room for sampleLength bytes.
void MP4Track::ReadSampleFragment(MP4SampleNumber sampleId, uint32_t sampleOffset, uint16_t sampleLength,
                                  uint8_t* pDest) {
    if (sampleId == 0) THROW_EXCEPTION("invalid sample id");

    if (sampleId != m_fragmentSampleId) {
        // The cache is emptied before the read. If ReadSample throws, id 0 is left, which no valid
        // request matches, and the next call reads again.
        MP4Free(m_fragmentBuffer);
        m_fragmentBuffer = nullptr;
        m_fragmentSize = 0;
        m_fragmentSampleId = 0;

        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        ReadSample(sampleId, &buffer, &size);
        m_fragmentBuffer = buffer;
        m_fragmentSize = size;
        m_fragmentSampleId = sampleId;
    }

    // Added in 64 bits: offset 4294967290 plus length 10 would wrap to 4 in 32 bits and pass the
    // test.
    if (uint64_t(sampleOffset) + sampleLength > m_fragmentSize) THROW_EXCEPTION("offset and/or length are too large");
    if (sampleLength) memcpy(pDest, m_fragmentBuffer + sampleOffset, sampleLength);
}

// ---- Chunks -----------------------------------------------------------------------------------

void MP4Track::ReadChunk(uint32_t chunkId, uint8_t** ppChunk, uint32_t* pChunkSize) {
    ASSERT(chunkId);
    ASSERT(ppChunk);
    ASSERT(pChunkSize);

    // Unlike ReadSample, this method takes no buffer from the caller: *ppChunk is overwritten with
    // a new one, which the caller has to free.
    const uint64_t chunkOffset = GetChunkOffset(chunkId);
    const uint32_t chunkSize = GetChunkSize(chunkId);
    // Chunks are always read from the file object's own file.
    CheckFileRange(nullptr, chunkOffset, chunkSize, "chunk");

    *ppChunk = static_cast<uint8_t*>(MP4Malloc(chunkSize));
    *pChunkSize = chunkSize;

    log.verbose3f("\"%s\": ReadChunk: track %u id %u offset 0x%" PRIx64 " size %u (0x%x)", m_mp4File.GetFilename(),
                  m_trackId, chunkId, chunkOffset, chunkSize, chunkSize);

    const bool writeMode = InWriteMode(m_mp4File);
    uint64_t oldPos = 0;
    bool positionTaken = false;
    try {
        oldPos = m_mp4File.GetPosition();
        positionTaken = true;
        m_mp4File.SetPosition(chunkOffset);
        m_mp4File.ReadBytes(*ppChunk, chunkSize);
    } catch (Exception*) {
        // The buffer was allocated here in every case, so it is freed without a test, and the
        // pointer is cleared so that the caller can't free it again.
        MP4Free(*ppChunk);
        *ppChunk = nullptr;
        if (writeMode && positionTaken) {
            try {
                m_mp4File.SetPosition(oldPos);
            } catch (Exception* x) {
                // Exceptions are thrown as pointers, so this second one has to be deleted here;
                // the first still reaches the caller.
                delete x;
            }
        }
        throw;
    }

    // With writing at 90000 and a chunk read from 5000, the position returns to 90000, so new
    // media data doesn't land behind the chunk just read.
    if (writeMode) m_mp4File.SetPosition(oldPos);
}

}  // namespace impl
}  // namespace mp4lib
