// Samples, edits and times of a track by its track id, and the copying of one
// sample between tracks or files (plain or through an encryption callback).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

// Called as the last step of the sample writes, after the track has accepted the data, so a track
// call that throws leaves the old time in place. With no modification property bound, it does
// nothing.
void MP4File::StampModificationTime() {
    if (m_pModificationProperty) m_pModificationProperty->SetValue(MP4GetAbsTimestamp());
}

// ---- Samples -------------------------------------------------------------------------------

void MP4File::WriteSample(uint32_t trackId, const uint8_t* pBytes, uint32_t numBytes, uint64_t duration,
                          uint64_t renderingOffset, bool isSyncSample) {
    // The same three steps make up each plain write here: the write guard, the track call, then
    // the time stamp. GetTrack throws for an unknown id, so in that case neither the sample tables
    // nor the modification time change.
    PROTECT_WRITE_OPERATION(*this);
    GetTrack(trackId)->WriteSample(pBytes, numBytes, duration, renderingOffset, isSyncSample);
    StampModificationTime();
}

// Keeps one descriptor per source path in m_sampleSources, so a thousand samples cut from the same
// file cost a single open. The descriptor stays in the map when the call returns. If another file
// takes over the same path meanwhile, later calls still read the file that was opened first.
void MP4File::WriteSampleFromFile(uint32_t trackId, const char* sourcePath, uint64_t offset, uint32_t numBytes,
                                  uint64_t duration, uint64_t renderingOffset, bool isSyncSample) {
    PROTECT_WRITE_OPERATION(*this);
    if (!sourcePath) THROW_EXCEPTION("no sample source");
    // The track is resolved before the source is opened, so a wrong track id throws without adding
    // a descriptor to the map.
    MP4Track* track = GetTrack(trackId);
    auto source = m_sampleSources.find(sourcePath);
    if (source == m_sampleSources.end()) {
        // O_CLOEXEC keeps this long-lived descriptor from being inherited by a program that the
        // process starts with exec.
        const int fd = ::open(sourcePath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) THROW_PLATFORM_EXCEPTION(std::string("cannot open the sample source ") + sourcePath, errno);
        // Entered only after a successful open: a path that failed leaves no entry, and the next
        // call with it tries again.
        source = m_sampleSources.emplace(sourcePath, fd).first;
    }
    track->WriteSampleFromFile(source->second, offset, numBytes, duration, renderingOffset, isSyncSample);
    StampModificationTime();
}

// The piece goes to the track by non-const reference, so the track is free to change it. Callers
// should not count on finding it as they passed it.
void MP4File::WriteSampleLent(uint32_t trackId, MP4ChunkPiece& lent, uint64_t duration, uint64_t renderingOffset,
                              bool isSyncSample) {
    PROTECT_WRITE_OPERATION(*this);
    GetTrack(trackId)->WriteSampleLent(lent, duration, renderingOffset, isSyncSample);
    StampModificationTime();
}

// A pure query: it takes no write guard and leaves the modification time alone, unlike the sample
// writes around it.
void MP4File::GetSampleFileRange(uint32_t trackId, uint32_t sampleId, uint64_t* pOffset, uint32_t* pNumBytes,
                                 uint64_t* pStartTime, uint64_t* pDuration, uint64_t* pRenderingOffset,
                                 bool* pIsSyncSample) {
    GetTrack(trackId)->GetSampleFileRange(sampleId, pOffset, pNumBytes, pStartTime, pDuration, pRenderingOffset,
                                          pIsSyncSample);
}

// WriteSample with dependency flags added. Copies come here when the source sample carried such
// flags; see writeCopy.
void MP4File::WriteSampleDependency(uint32_t trackId, const uint8_t* pBytes, uint32_t numBytes, uint64_t duration,
                                    uint64_t renderingOffset, bool isSyncSample, uint32_t dependencyFlags) {
    PROTECT_WRITE_OPERATION(*this);
    GetTrack(trackId)->WriteSampleDependency(pBytes, numBytes, duration, renderingOffset, isSyncSample,
                                             dependencyFlags);
    StampModificationTime();
}

// Changes a sample that is already written, and counts as a modification of the file just like
// adding one.
void MP4File::SetSampleRenderingOffset(uint32_t trackId, uint32_t sampleId, uint64_t renderingOffset) {
    PROTECT_WRITE_OPERATION(*this);
    GetTrack(trackId)->SetSampleRenderingOffset(sampleId, renderingOffset);
    StampModificationTime();
}

// The buffer handed back through ppBytes belongs to the caller and is released with MP4Free, as
// ReadSampleCopy does below.
void MP4File::ReadSample(uint32_t trackId, uint32_t sampleId, uint8_t** ppBytes, uint32_t* pNumBytes,
                         uint64_t* pStartTime, uint64_t* pDuration, uint64_t* pRenderingOffset, bool* pIsSyncSample,
                         bool* hasDependencyFlags, uint32_t* dependencyFlags) {
    GetTrack(trackId)->ReadSample(sampleId, ppBytes, pNumBytes, pStartTime, pDuration, pRenderingOffset, pIsSyncSample,
                                  hasDependencyFlags, dependencyFlags);
}

uint32_t MP4File::GetSampleSize(uint32_t trackId, uint32_t sampleId) {
    return GetTrack(trackId)->GetSampleSize(sampleId);
}

uint32_t MP4File::GetTrackMaxSampleSize(uint32_t trackId) { return GetTrack(trackId)->GetMaxSampleSize(); }

uint32_t MP4File::GetTrackNumberOfSamples(uint32_t trackId) { return GetTrack(trackId)->GetNumberOfSamples(); }

// Start time and duration come from the same track call, GetSampleTimes. Here and in
// GetSampleDuration, the half that is not wanted is passed as nullptr.
uint64_t MP4File::GetSampleTime(uint32_t trackId, uint32_t sampleId) {
    MP4TimeValue timestamp = 0;
    GetTrack(trackId)->GetSampleTimes(sampleId, &timestamp, nullptr);
    return timestamp;
}

uint64_t MP4File::GetSampleDuration(uint32_t trackId, uint32_t sampleId) {
    MP4DurationValue duration = 0;
    GetTrack(trackId)->GetSampleTimes(sampleId, nullptr, &duration);
    return duration;
}

uint64_t MP4File::GetSampleRenderingOffset(uint32_t trackId, uint32_t sampleId) {
    return GetTrack(trackId)->GetSampleRenderingOffset(sampleId);
}

bool MP4File::GetSampleSync(uint32_t trackId, uint32_t sampleId) { return GetTrack(trackId)->IsSyncSample(sampleId); }

uint32_t MP4File::GetSampleIdFromTime(uint32_t trackId, uint64_t when, bool wantSyncSample) {
    return GetTrack(trackId)->GetSampleIdFromTime(when, wantSyncSample);
}

// ---- Edits ----------------------------------------------------------------------------------

uint32_t MP4File::AddTrackEdit(uint32_t trackId, uint32_t editId) {
    PROTECT_WRITE_OPERATION(*this);
    return GetTrack(trackId)->AddEdit(editId);
}

void MP4File::DeleteTrackEdit(uint32_t trackId, uint32_t editId) {
    PROTECT_WRITE_OPERATION(*this);
    GetTrack(trackId)->DeleteEdit(editId);
}

// The number is read from the 'elst' box by its property path and not asked of the track object,
// so it is the stored entry count.
uint32_t MP4File::GetTrackNumberOfEdits(uint32_t trackId) {
    return static_cast<uint32_t>(GetTrackIntegerProperty(trackId, "edts.elst.entryCount"));
}

uint64_t MP4File::GetTrackEditStart(uint32_t trackId, uint32_t editId) {
    return GetTrack(trackId)->GetEditStart(editId);
}

uint64_t MP4File::GetTrackEditTotalDuration(uint32_t trackId, uint32_t editId) {
    return GetTrack(trackId)->GetEditTotalDuration(editId);
}

uint32_t MP4File::GetSampleIdFromEditTime(uint32_t trackId, uint64_t when, uint64_t* pStartTime, uint64_t* pDuration) {
    return GetTrack(trackId)->GetSampleIdFromEditTime(when, pStartTime, pDuration);
}

// Edit ids count from 1, table entries from 0. For the first 'trak' and edit 2, MakeTrackEditName
// gives "moov.trak[0].edts.elst.entries[1].mediaTime". Its buffer is shared, so the name must be
// used before the next such call.
uint64_t MP4File::GetTrackEditMediaStart(uint32_t trackId, uint32_t editId) {
    return GetIntegerProperty(MakeTrackEditName(trackId, editId, "mediaTime"));
}

void MP4File::SetTrackEditMediaStart(uint32_t trackId, uint32_t editId, uint64_t startTime) {
    SetIntegerProperty(MakeTrackEditName(trackId, editId, "mediaTime"), startTime);
}

uint64_t MP4File::GetTrackEditDuration(uint32_t trackId, uint32_t editId) {
    return GetIntegerProperty(MakeTrackEditName(trackId, editId, "segmentDuration"));
}

void MP4File::SetTrackEditDuration(uint32_t trackId, uint32_t editId, uint64_t duration) {
    SetIntegerProperty(MakeTrackEditName(trackId, editId, "segmentDuration"), duration);
}

// A dwell is an edit whose media rate is 0. Any other stored rate reads as false.
bool MP4File::GetTrackEditDwell(uint32_t trackId, uint32_t editId) {
    return GetIntegerProperty(MakeTrackEditName(trackId, editId, "mediaRate")) == 0;
}

// Clearing the dwell stores rate 1, whatever rate the entry had before.
void MP4File::SetTrackEditDwell(uint32_t trackId, uint32_t editId, bool dwell) {
    SetIntegerProperty(MakeTrackEditName(trackId, editId, "mediaRate"), dwell ? 0 : 1);
}

// ---- Times -----------------------------------------------------------------------------------

uint32_t MP4File::GetTrackTimeScale(uint32_t trackId) { return GetTrack(trackId)->GetTimeScale(); }

uint64_t MP4File::GetTrackDuration(uint32_t trackId) { return GetTrackIntegerProperty(trackId, "mdia.mdhd.duration"); }

// The argument order gives the direction: first the scale the value is in, then the scale it is
// wanted in. With a timeScale of 1000 and a track scale of 90000, 500 becomes 45000.
uint64_t MP4File::ConvertToTrackDuration(uint32_t trackId, uint64_t duration, uint32_t timeScale) {
    return MP4ConvertTime(duration, timeScale, GetTrackTimeScale(trackId));
}

uint64_t MP4File::ConvertToTrackTimestamp(uint32_t trackId, uint64_t timeStamp, uint32_t timeScale) {
    return MP4ConvertTime(timeStamp, timeScale, GetTrackTimeScale(trackId));
}

// The two scales change places against ConvertToTrackDuration: 45000 in a track of scale 90000 is
// 500 at timeScale 1000.
uint64_t MP4File::ConvertFromTrackDuration(uint32_t trackId, uint64_t duration, uint32_t timeScale) {
    return MP4ConvertTime(duration, GetTrackTimeScale(trackId), timeScale);
}

uint64_t MP4File::ConvertFromTrackTimestamp(uint32_t trackId, uint64_t timeStamp, uint32_t timeScale) {
    return MP4ConvertTime(timeStamp, GetTrackTimeScale(trackId), timeScale);
}

uint64_t MP4File::GetTrackFixedSampleDuration(uint32_t trackId) { return GetTrack(trackId)->GetFixedSampleDuration(); }

uint64_t MP4File::GetTrackDurationPerChunk(uint32_t trackId) { return GetTrack(trackId)->GetDurationPerChunk(); }

void MP4File::SetTrackDurationPerChunk(uint32_t trackId, uint64_t duration) {
    GetTrack(trackId)->SetDurationPerChunk(duration);
}

// ---- Copies ------------------------------------------------------------------------------------

namespace {

// One sample read from its track, with everything the copy writes along.
struct ReadSampleCopy {
    // Owned by this object. It is null until read() fills it, and the destructor gives it back
    // through MP4Free.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    MP4DurationValue duration = 0;
    MP4DurationValue renderingOffset = 0;
    bool isSync = false;
    bool hasDependencyFlags = false;
    uint32_t dependencyFlags = 0;

    ReadSampleCopy() = default;
    // Copying is forbidden because two objects would hold the same buffer and free it twice.
    ReadSampleCopy(const ReadSampleCopy&) = delete;
    ReadSampleCopy& operator=(const ReadSampleCopy&) = delete;
    ~ReadSampleCopy() { MP4Free(bytes); }

    // A separate step and not a constructor: the object already exists when ReadSample runs, so
    // its destructor still releases a buffer if the read throws after allocating. The start time
    // is not asked for, since the writes take a duration and no start time.
    void read(MP4File& file, uint32_t trackId, uint32_t sampleId) {
        file.ReadSample(trackId, sampleId, &bytes, &size, nullptr, &duration, &renderingOffset, &isSync,
                        &hasDependencyFlags, &dependencyFlags);
    }
};

// Bytes, size and duration are passed apart from the sample because a copy may replace them:
// encryption yields other bytes, and the caller may set another duration. Rendering offset and
// sync flag are taken from the source sample. A sample without dependency flags goes through the
// plain write, so none are invented for it.
void writeCopy(MP4File& file, uint32_t trackId, const uint8_t* bytes, uint32_t size, const ReadSampleCopy& sample,
               MP4DurationValue duration) {
    if (sample.hasDependencyFlags)
        file.WriteSampleDependency(trackId, bytes, size, duration, sample.renderingOffset, sample.isSync,
                                   sample.dependencyFlags);
    else
        file.WriteSample(trackId, bytes, size, duration, sample.renderingOffset, sample.isSync);
}

}  // namespace

// Three arguments have defaults: no destination file means the source file, track id 0 means the
// source track's id, and MP4_NO_DURATION means the sample's own duration. With all three left out,
// sample 5 of track 1 is written once more to track 1 of the same file. The duration is used as a
// plain number, with no conversion between time scales.
void MP4File::CopySample(MP4File* srcFile, uint32_t srcTrackId, uint32_t srcSampleId, MP4File* dstFile,
                         uint32_t dstTrackId, uint64_t duration) {
    ASSERT(srcFile);
    ReadSampleCopy sample;
    // The sample is held in memory in full before the destination is touched, so source and
    // destination may be the same file and even the same track.
    sample.read(*srcFile, srcTrackId, srcSampleId);

    if (!dstFile) dstFile = srcFile;
    if (dstTrackId == 0) dstTrackId = srcTrackId;
    if (duration == MP4_NO_DURATION) duration = sample.duration;

    writeCopy(*dstFile, dstTrackId, sample.bytes, sample.size, sample, duration);
}

// Same defaults as CopySample, with the callback between the read and the write. The callback
// receives the plain bytes and returns 0 for success, along with a buffer and size of its own.
void MP4File::EncAndCopySample(MP4File* srcFile, uint32_t srcTrackId, uint32_t srcSampleId, MP4EncryptFunc encryptFunc,
                               uint32_t encryptParam, MP4File* dstFile, uint32_t dstTrackId, uint64_t duration) {
    ASSERT(srcFile);
    ASSERT(encryptFunc);
    ReadSampleCopy sample;
    sample.read(*srcFile, srcTrackId, srcSampleId);

    if (!dstFile) dstFile = srcFile;
    if (dstTrackId == 0) dstTrackId = srcTrackId;
    if (duration == MP4_NO_DURATION) duration = sample.duration;

    // Both outputs start out empty, so a callback that fails without setting them leaves nothing
    // to release. The buffer must come from malloc, because it is released with std::free and not
    // with MP4Free.
    uint8_t* encrypted = nullptr;
    uint32_t encryptedSize = 0;
    const uint32_t status = encryptFunc(encryptParam, sample.size, sample.bytes, &encryptedSize, &encrypted);
    // The callback's buffer is released whatever happens next.
    std::unique_ptr<uint8_t, void (*)(void*)> encryptedOwner(encrypted, std::free);
    if (status != 0) {
        // An unencrypted or half-encrypted sample must never land in the
        // destination: nothing is written.
        THROW_EXCEPTION(std::string("EncAndCopySample(") + srcFile->GetFilename() + "," + dstFile->GetFilename() +
                        ") Can't encrypt the sample and add its header " + std::to_string(srcSampleId));
    }

    // The encrypted size may differ from the size read, so it is passed on with the new bytes.
    // Timing, sync flag and dependency flags remain those of the source sample.
    writeCopy(*dstFile, dstTrackId, encrypted, encryptedSize, sample, duration);
}

}  // namespace impl
}  // namespace mp4lib
