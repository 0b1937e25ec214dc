// The track object: one 'trak' box of the box tree.
//
// A track binds, by dotted path below its 'trak' atom, the properties that
// hold its track header, media header and sample tables (sizes, sample-to-
// chunk, chunk offsets, decoding times, composition offsets, sync samples),
// and answers every question about its samples from them: how many there are,
// where each one lies and in which file, how big it is, when it starts and how
// long it lasts, its composition (rendering) offset, whether it is a sync
// sample, and its dependency flags. It reads sample bytes, parts of samples
// and whole chunks.
//
// Sample ids and chunk ids count from 1; 0 is never a valid id. Entry
// positions inside the stsc, stts, ctts and stss tables count from 0. Times and
// durations are in the media time scale ('mdhd' timeScale).
//
// Ownership: the file object's track list owns the track. The track refers to
// (and does not own) its file object, its 'trak' atom and every bound
// property; the box tree may be destroyed before the track, so the destructor
// touches none of them. The track owns its fragment cache, its sample
// dependency log and an external sample file that it opened.
//
// Tables read from a file are outside input. A sample-to-chunk table whose
// entries do not agree with each other, with the chunk-offset table or with
// the sample count fails with "invalid stsc entry" when a sample or chunk that
// depends on the broken entry is asked for (the track itself is still made, so
// the rest of the file stays usable). Sample and chunk reads check that their
// bytes lie inside the file before anything is allocated.
//
// Source files: mp4track.cpp (construction and sample-table queries),
// mp4track_read.cpp (sample, fragment and chunk reading, external sample
// files).
#pragma once

#include <cstdint>
#include <vector>

// Track ids, sample ids, times and durations are the public interface's types.
#include "mp4lib/general.h"

namespace mp4lib {
namespace platform {
namespace io {
class File;
}
}  // namespace platform

namespace impl {

class MP4Atom;
class MP4File;
class MP4IntegerProperty;
class MP4StringProperty;

class MP4Track {
public:
    // Binds the properties below the 'trak' atom. A required property that is
    // missing fails with "invalid track" (after every look-up was made).
    MP4Track(MP4File& file, MP4Atom& trakAtom);
    // Frees the fragment cache and closes an external sample file the track
    // opened. Touches no atom or property.
    virtual ~MP4Track();

    MP4Track(const MP4Track&) = delete;
    MP4Track& operator=(const MP4Track&) = delete;

    // Completes the track's tables when a file being written is closed. The
    // writing side of tracks is not part of this library build yet, so there is
    // nothing to complete; the file object calls it for every track at close.
    virtual void FinishWrite(uint32_t closeFlags = 0);

    // ---- Identity ----------------------------------------------------------

    MP4File& GetFile() { return m_mp4File; }
    MP4Atom& GetTrakAtom() { return m_trakAtom; }
    MP4TrackNumber GetId() const { return m_trackId; }

    // The handler type ("vide", "soun", "hint", ...).
    const char* GetType();
    // Normalises an alias ("video", "audio", ...) and stores it as handler type.
    void SetType(const char* type);

    // The 'mdhd' time scale and duration (media time scale).
    uint32_t GetTimeScale();
    MP4DurationValue GetDuration();

    // ---- Sample-table queries (mp4track.cpp) ---------------------------------

    MP4SampleNumber GetNumberOfSamples();
    // Bytes of the sample: the stored size times the bytes-per-sample unit.
    // A size that does not fit in 32 bits fails with "invalid sample size".
    uint32_t GetSampleSize(MP4SampleNumber sampleId);
    uint32_t GetMaxSampleSize();
    uint64_t GetTotalOfSampleSizes();
    // The duration every sample has: the delta of a one-entry stts; for an
    // empty stts the duration set for writing; otherwise MP4_NO_DURATION.
    MP4DurationValue GetFixedSampleDuration();

    // The number of values in the chunk-offset table.
    uint32_t GetNumberOfChunks();
    // Bytes of the chunk's samples.
    uint32_t GetChunkSize(uint32_t chunkId);
    // Start time of the chunk's first sample.
    MP4TimeValue GetChunkTime(uint32_t chunkId);

    // Position of the stsc entry that holds the sample / the chunk.
    uint32_t GetSampleStscIndex(MP4SampleNumber sampleId);
    uint32_t GetChunkStscIndex(uint32_t chunkId);
    // Position of the ctts entry that holds the sample, and the id of that
    // entry's first sample when asked for.
    uint32_t GetSampleCttsIndex(MP4SampleNumber sampleId, MP4SampleNumber* pFirstSampleId = nullptr);

    // Decoding start time and duration of the sample (either may be null).
    // "sample id out of range" when the stts table does not reach the sample.
    void GetSampleTimes(MP4SampleNumber sampleId, MP4TimeValue* pStartTime, MP4DurationValue* pDuration);
    // The ctts offset as an unsigned value; 0 without ctts.
    MP4DurationValue GetSampleRenderingOffset(MP4SampleNumber sampleId);
    // True without stss.
    bool IsSyncSample(MP4SampleNumber sampleId);
    // The first sync sample at or after the id; the id itself without stss; 0
    // when there is none.
    MP4SampleNumber GetNextSyncSample(MP4SampleNumber sampleId);

    // Offset of the sample's first byte in its file.
    uint64_t GetSampleFileOffset(MP4SampleNumber sampleId);

    // ---- Sample reading (mp4track_read.cpp) --------------------------------

    // Reads one sample. With *ppBytes null the buffer is allocated with
    // MP4Malloc (the caller frees it with MP4Free; size 0 gives null);
    // otherwise it must hold the sample and *pNumBytes gives its capacity on
    // entry. On return *pNumBytes is the sample's size. The optional outputs
    // give the decoding time, duration, rendering offset, sync flag, whether
    // the track has dependency flags ('sdtp') and the sample's flags byte.
    void ReadSample(MP4SampleNumber sampleId, uint8_t** ppBytes, uint32_t* pNumBytes,
                    MP4TimeValue* pStartTime = nullptr, MP4DurationValue* pDuration = nullptr,
                    MP4DurationValue* pRenderingOffset = nullptr, bool* pIsSyncSample = nullptr,
                    bool* hasDependencyFlags = nullptr, uint32_t* dependencyFlags = nullptr);

    // Copies length bytes from the offset of a sample, through a cache of one
    // whole sample.
    void ReadSampleFragment(MP4SampleNumber sampleId, uint32_t sampleOffset, uint16_t sampleLength,
                            uint8_t* pDest);

    // Reads one whole chunk from the file object's own file into a new buffer
    // (MP4Free).
    void ReadChunk(uint32_t chunkId, uint8_t** ppChunk, uint32_t* pChunkSize);

    // Where the sample's bytes lie: null for the file object's own file, an
    // external file the track opened, or InaccessibleFile().
    platform::io::File* GetSampleFile(MP4SampleNumber sampleId);

    // The marker GetSampleFile answers when a data reference names a file that
    // cannot be reached. Never dereference it.
    static platform::io::File* InaccessibleFile();

protected:
    // Sets m_bytesPerSample for uncompressed sound ('twos', 'sowt').
    void CalculateBytesPerSample();

    // Raises "invalid stsc entry" unless entry stscIndex is consistent with
    // the entry before it. Returns its first chunk, first sample and samples per
    // chunk (all non-zero).
    void CheckStscEntry(uint32_t stscIndex, uint32_t& firstChunk, uint32_t& firstSample,
                        uint32_t& samplesPerChunk);
    // The chunk that holds the sample and the id of the chunk's first sample;
    // "invalid stsc entry" when the chunk lies past the chunk-offset table.
    void GetSampleChunk(MP4SampleNumber sampleId, uint32_t& chunkId, MP4SampleNumber& chunkFirstSampleId);
    uint64_t GetChunkOffset(uint32_t chunkId);
    // The stored size of one sample, in 64 bits, before the bytes-per-sample unit.
    uint64_t GetStoredSampleSize(MP4SampleNumber sampleId);

    // Raises "<what> lies outside the file" unless size bytes at offset lie
    // inside the file (null: the file object's own file).
    void CheckFileRange(platform::io::File* file, uint64_t offset, uint64_t size, const char* what);

    // ---- State -------------------------------------------------------------

    MP4File& m_mp4File;
    MP4Atom& m_trakAtom;
    MP4TrackNumber m_trackId;

    // Where the samples of one sample description lie (see GetSampleFile);
    // m_sampleFileStsdIndex 0 = nothing cached.
    uint32_t m_sampleFileStsdIndex;
    platform::io::File* m_sampleFile;

    // One whole sample for ReadSampleFragment; id 0 = none.
    MP4SampleNumber m_fragmentSampleId;
    uint8_t* m_fragmentBuffer;
    uint32_t m_fragmentSize;

    // Duration of samples written without one while stts is empty.
    MP4DurationValue m_fixedSampleDuration;
    // Media time after which a chunk being written is full.
    MP4DurationValue m_durationPerChunk;

    // Unit of the stored sample sizes in bytes.
    uint32_t m_bytesPerSample;
    // Width of one stored size: 32 for 'stsz', else the 'stz2' field size.
    uint8_t m_sampleSizeBits;

    // The stts entry last found, the id of its first sample (0 = empty) and the
    // media time at which it starts.
    uint32_t m_sttsCacheIndex;
    MP4SampleNumber m_sttsCacheSampleId;
    MP4TimeValue m_sttsCacheElapsed;
    // The ctts entry last found and the id of its first sample (0 = empty).
    uint32_t m_cttsCacheIndex;
    MP4SampleNumber m_cttsCacheSampleId;
    // The stsc entry last found (sequential look-ups start there).
    uint32_t m_stscCacheIndex;
    // The sample whose offset was computed last (0 = none), its chunk and its
    // distance from the chunk's start, so that sequential offsets cost one
    // step each.
    MP4SampleNumber m_offsetCacheSampleId;
    uint32_t m_offsetCacheChunkId;
    uint64_t m_offsetCacheDelta;

    // One sample-dependency byte per sample ('sdtp'), in sample order.
    std::vector<uint8_t> m_sdtpLog;

    // ---- Bound properties (owned by the box tree) ----------------------------

    MP4IntegerProperty* m_pMdhdTimeScaleProperty;
    MP4IntegerProperty* m_pTkhdDurationProperty;  // 'tkhd', movie time scale
    MP4IntegerProperty* m_pMdhdDurationProperty;  // 'mdhd', media time scale
    MP4IntegerProperty* m_pTkhdModificationTimeProperty;
    MP4IntegerProperty* m_pMdhdModificationTimeProperty;
    MP4StringProperty* m_pHdlrTypeProperty;

    MP4IntegerProperty* m_pFixedSampleSizeProperty;  // null for 'stz2'
    MP4IntegerProperty* m_pSampleCountProperty;
    MP4IntegerProperty* m_pSampleSizeProperty;

    MP4IntegerProperty* m_pStscCountProperty;
    MP4IntegerProperty* m_pStscFirstChunkProperty;
    MP4IntegerProperty* m_pStscSamplesPerChunkProperty;
    MP4IntegerProperty* m_pStscDescriptionIndexProperty;
    MP4IntegerProperty* m_pStscFirstSampleProperty;

    MP4IntegerProperty* m_pChunkCountProperty;
    MP4IntegerProperty* m_pChunkOffsetProperty;

    MP4IntegerProperty* m_pSttsCountProperty;
    MP4IntegerProperty* m_pSttsSampleCountProperty;
    MP4IntegerProperty* m_pSttsSampleDeltaProperty;

    // Null without 'ctts'.
    MP4IntegerProperty* m_pCttsCountProperty;
    MP4IntegerProperty* m_pCttsSampleCountProperty;
    MP4IntegerProperty* m_pCttsSampleOffsetProperty;

    // Null without 'stss'.
    MP4IntegerProperty* m_pStssCountProperty;
    MP4IntegerProperty* m_pStssSampleProperty;
};

}  // namespace impl
}  // namespace mp4lib
