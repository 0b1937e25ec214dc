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
// Writing: a track of a file being created or modified appends samples one
// at a time. Their bytes gather in the chunk buffer until the buffered samples
// last the duration per chunk (one second of media time unless set otherwise);
// the buffer is then written at the file's current position (the end of the
// growing 'mdat') as one chunk. Sizes, durations, composition offsets and sync
// flags go into their tables at once, in run-length form; 'ctts' and 'stss' are
// created only when the first sample needs them. FinishWrite stores the last
// chunk, the dependency flags ('sdtp') and the bit rates of an MPEG-4 decoder
// configuration. Samples appended to a track read from a file continue its
// numbering.
//
// A value that does not fit the field it belongs in (a duration above 32 bits
// for 'stts', a size too wide for an 'stz2' field, a chunk offset above 32 bits
// for 'stco', a track or movie duration past 64 bits) is refused with an
// exception before the sample changes anything; it is never cut. A track or
// movie duration past the 32 bits of a version-0 'mdhd', 'tkhd' or 'mvhd'
// widens that box to version 1 instead (MP4File::FitTimeField).
//
// Edits: the edit list ('edts.elst') lays segments of the media on the movie
// timeline. Edit ids count from 1; segment durations and edit times are in the
// movie time scale, media times in the media time scale.
//
// Sample ids and chunk ids count from 1; 0 is never a valid id. Entry
// positions inside the stsc, stts, ctts and stss tables count from 0. Times and
// durations are in the media time scale ('mdhd' timeScale).
//
// Ownership: the file object's track list owns the track. The track refers to
// (and does not own) its file object, its 'trak' atom and every bound
// property; the box tree may be destroyed before the track, so the destructor
// touches none of them. The track owns its chunk buffer, its fragment cache,
// its sample dependency log and an external sample file that it opened.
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
// files), mp4track_write.cpp (sample writing, chunking, finishing, bit rates),
// mp4track_edit.cpp (edit list and time mapping).
#pragma once

#include <cstdint>
#include <vector>

#include "mp4chunkpiece.h"

// Track ids, sample ids, edit ids, times and durations are the public
// interface's types.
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

    // Completes the track when a file being written is closed (the file
    // object calls it for every track, before the tree is written): stores the
    // dependency flags in 'sdtp' (a new 'sdtp' adds the "avc1" compatible
    // brand, unless the caller set the brands: MP4File::BrandsSetByCaller), the last
    // chunk, the decoder configuration's bufferSizeDB and, unless bit 0 of the
    // close flags (MP4_CLOSE_KEEP_BITRATES) is set, its maxBitrate and
    // avgBitrate; drops an empty 'udta.name'.
    virtual void FinishWrite(uint32_t closeFlags = 0);

    // Binds anew the 'tkhd' and 'mdhd' durations and modification times, once
    // their box was widened to 64-bit times (the old fields are gone).
    void BindHeaderProperties();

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
    // The 'stsc' entry whose first id (of the given column) is the last one
    // not above `id`; remembers it so sequential reads find it at once.
    uint32_t FindStscIndex(MP4IntegerProperty& firstIds, uint64_t id);
    // Position of the ctts entry that holds the sample, and the id of that
    // entry's first sample when asked for.
    uint32_t GetSampleCttsIndex(MP4SampleNumber sampleId, MP4SampleNumber* pFirstSampleId = nullptr);

    // Decoding start time and duration of the sample (either may be null).
    // "sample id out of range" when the stts table does not reach the sample.
    void GetSampleTimes(MP4SampleNumber sampleId, MP4TimeValue* pStartTime, MP4DurationValue* pDuration);
    // The ctts offset; 0 without ctts. A version-1 'ctts' holds signed
    // offsets: a negative one comes back in two's complement (as an int64_t
    // cast to the unsigned type), so that start time + offset is the
    // presentation time in 64-bit modular arithmetic.
    MP4DurationValue GetSampleRenderingOffset(MP4SampleNumber sampleId);
    // Whether the 'ctts' offsets are signed (a version-1 table).
    bool CttsIsSigned() const;
    // A stored 32-bit offset as the rendering offset it stands for.
    MP4DurationValue StoredToRenderingOffset(uint64_t stored) const;
    // True without stss.
    bool IsSyncSample(MP4SampleNumber sampleId);
    // The first sync sample at or after the id; the id itself without stss; 0
    // when there is none.
    MP4SampleNumber GetNextSyncSample(MP4SampleNumber sampleId);

    // Offset of the sample's first byte in its file.
    uint64_t GetSampleFileOffset(MP4SampleNumber sampleId);
    // The bytes of the chunk's samples before sampleId. Sequential steps,
    // forwards or backwards, cost one size each; a jump far into a large
    // chunk a few dozen, through running totals of the sizes.
    uint64_t GetChunkPrefixBytes(uint32_t chunkId, MP4SampleNumber chunkFirstSampleId, MP4SampleNumber sampleId);
    // The bytes of samples 1 to sampleId - 1 modulo 2^64; checked: the sizes
    // after the last whole stride fail when they do not fit in 32 bits.
    uint64_t GetSizeSumBefore(MP4SampleNumber sampleId, bool checked);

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
    void ReadSampleFragment(MP4SampleNumber sampleId, uint32_t sampleOffset, uint16_t sampleLength, uint8_t* pDest);

    // Where a sample's bytes stand in the file object's own file, without
    // reading them: their offset and count, and the optional outputs of
    // ReadSample. Raises for a sample whose bytes lie in another file or
    // outside this one.
    void GetSampleFileRange(MP4SampleNumber sampleId, uint64_t* pOffset, uint32_t* pNumBytes,
                            MP4TimeValue* pStartTime = nullptr, MP4DurationValue* pDuration = nullptr,
                            MP4DurationValue* pRenderingOffset = nullptr, bool* pIsSyncSample = nullptr);

    // Reads one whole chunk from the file object's own file into a new buffer
    // (MP4Free).
    void ReadChunk(uint32_t chunkId, uint8_t** ppChunk, uint32_t* pChunkSize);

    // Where the sample's bytes lie: null for the file object's own file, an
    // external file the track opened, or InaccessibleFile().
    platform::io::File* GetSampleFile(MP4SampleNumber sampleId);

    // The marker GetSampleFile answers when a data reference names a file that
    // cannot be reached. Never dereference it.
    static platform::io::File* InaccessibleFile();

    // True when a sample description the sample-to-chunk table uses has its
    // data in another file (a data reference without the self-contained flag).
    // Descriptions and references that do not exist are passed over.
    bool KeepsDataElsewhere();

    // The data-reference index of a sample entry ('stsd' child): its field
    // when the entry's class parsed it, else bytes 6-7 of the payload, which
    // every sample entry begins with (6 reserved bytes and the index), so that
    // entries without a class of their own (HEVC, Opus, FLAC, timecode, ...)
    // are served too. False when the entry has neither.
    static bool FindDataReferenceIndex(MP4Atom& sampleEntry, uint16_t& index);

    // ---- Sample writing (mp4track_write.cpp) ---------------------------------
    // Only for a file in write mode; the file object checks that first.

    // Appends one sample (in decoding order). A duration of MP4_NO_DURATION
    // takes GetFixedSampleDuration(). Null bytes with a size fail with "no
    // sample data".
    void WriteSample(const uint8_t* pBytes, uint32_t numBytes, MP4DurationValue duration = MP4_NO_DURATION,
                     MP4DurationValue renderingOffset = 0, bool isSyncSample = true);
    // The same, recording the low 8 bits of the dependency flags for 'sdtp'.
    // A sample written without flags on a track that has them gets 0 (nothing
    // known), so the flags always line up with the samples.
    void WriteSampleDependency(const uint8_t* pBytes, uint32_t numBytes, MP4DurationValue duration,
                               MP4DurationValue renderingOffset, bool isSyncSample, uint32_t dependencyFlags);
    // WriteSample of a sample whose numBytes bytes stand unchanged at offset
    // of the open file `source`: the chunk copies them from there when it is
    // written (MP4File::CopyBytesFrom), so the descriptor must stay open
    // until then. An AMR track reads them at once (its chunks follow the
    // frames' types).
    void WriteSampleFromFile(int source, uint64_t offset, uint32_t numBytes, MP4DurationValue duration,
                             MP4DurationValue renderingOffset, bool isSyncSample);
    // WriteSample of bytes lent by the caller (a lent piece) instead of
    // copied into the chunk buffer: the chunk takes the piece (moves it out
    // of `lent`) and writes the bytes from where they stand, the piece
    // releasing them once they are written or when the track goes; a sample
    // refused (or empty) leaves the piece with the caller, whose releases
    // them when it goes.
    void WriteSampleLent(MP4ChunkPiece& lent, MP4DurationValue duration, MP4DurationValue renderingOffset,
                         bool isSyncSample);
    // Changes the composition offset of a sample already written; "sample id
    // out of range" for 0 or past the last sample.
    void SetSampleRenderingOffset(MP4SampleNumber sampleId, MP4DurationValue renderingOffset);
    // The duration of samples written with MP4_NO_DURATION; ignored once the
    // stts table has entries.
    void SetFixedSampleDuration(MP4DurationValue duration);

    MP4DurationValue GetDurationPerChunk() { return m_durationPerChunk; }
    void SetDurationPerChunk(MP4DurationValue duration) { m_durationPerChunk = duration; }

    // Writes a chunk at the file's current position and makes that its offset
    // (the optimisation moves chunks with it).
    void RewriteChunk(uint32_t chunkId, const uint8_t* pChunk, uint32_t chunkSize);

    // Bits per second: over the whole track, and the most in any one-second
    // window (moved sample by sample). 0 for a track without duration or with
    // a media time scale of 0.
    uint32_t GetAvgBitrate();
    uint32_t GetMaxBitrate();

    // Adds a written sample's duration to 'mdhd', sets 'tkhd' from it and
    // raises the movie duration when it is smaller; a header whose duration
    // passes 32 bits is widened to version 1 (MP4File::FitTimeField).
    void UpdateDurations(MP4DurationValue duration);
    // Stamps 'mdhd' and 'tkhd' with the current time.
    void UpdateModificationTimes();

    // ---- Edits and time mapping (mp4track_edit.cpp) ---------------------------

    // Binds the five columns of "trak.edts.elst"; false (all null) without.
    bool InitEditListProperties();
    // Inserts an edit (mediaTime 0, segmentDuration 0, mediaRate 1) before
    // edit id, or appends one for 0, creating 'edts' and 'elst' when needed.
    // Returns its id; 0 when the edit list cannot be bound.
    MP4EditNumber AddEdit(MP4EditNumber editId = 0);
    // Removes an edit; the last one takes 'edts' with it. "edit id can't be
    // zero", "no edits exist".
    void DeleteEdit(MP4EditNumber editId);
    // Where the edit starts on the edit timeline (movie time scale);
    // MP4_NO_DURATION for edit 0.
    MP4TimeValue GetEditStart(MP4EditNumber editId);
    // The sum of the segment durations of edits 1 to editId (all for 0);
    // MP4_NO_DURATION without edits or past the last one.
    MP4DurationValue GetEditTotalDuration(MP4EditNumber editId);
    // The sample whose decoding span holds the media time (or, with wantSync,
    // the first sync sample at or after it; 0 when none follows). A time at
    // the very end gives the id after the last sample; later: "time out of
    // range".
    MP4SampleNumber GetSampleIdFromTime(MP4TimeValue when, bool wantSyncSample = false);
    // The sample shown at a time of the edit timeline (movie time scale), with
    // its start and duration there. Without edits the time is a media time and
    // the sample's own times are given.
    MP4SampleNumber GetSampleIdFromEditTime(MP4TimeValue editWhen, MP4TimeValue* pStartTime = nullptr,
                                            MP4DurationValue* pDuration = nullptr);
    // A duration of the media time scale in the movie time scale (truncated).
    // A media time scale of 0 fails with "division by zero".
    MP4DurationValue ToMovieDuration(MP4DurationValue trackDuration);

protected:
    // Sets m_bytesPerSample for uncompressed sound ('twos', 'sowt') whose
    // stored sizes count frames (QuickTime's size of 1 for all); sizes stored
    // in bytes (a size of one whole frame, as ffmpeg writes, or any size
    // under a version 2 entry) keep it 1.
    void CalculateBytesPerSample();

    // At open: the sample count of 'stsz'/'stz2' is held against what the
    // other tables and the file can give. Samples the chunk tables do not
    // place, whose decoding times 'stts' does not give, or (with one size for
    // all and the data in this file) whose bytes the file is too short to
    // hold cannot be read: the track then has the smallest consistent count,
    // and the tables themselves stay as they were. Logged as a warning, as is
    // an 'stts' that times more samples than the track has.
    void CheckSampleCount();
    // Samples placed by the sample-to-chunk table over the chunk-offset table
    // up to its first broken entry (at most UINT32_MAX + 1).
    uint64_t CountChunkedSamples();

    // Raises "invalid stsc entry" unless entry stscIndex is consistent with
    // the entry before it. Returns its first chunk, first sample and samples per
    // chunk (all non-zero).
    void CheckStscEntry(uint32_t stscIndex, uint32_t& firstChunk, uint32_t& firstSample, uint32_t& samplesPerChunk);
    // The chunk that holds the sample and the id of the chunk's first sample;
    // "invalid stsc entry" when the chunk lies past the chunk-offset table.
    void GetSampleChunk(MP4SampleNumber sampleId, uint32_t& chunkId, MP4SampleNumber& chunkFirstSampleId);
    uint64_t GetChunkOffset(uint32_t chunkId);
    // The stored size of one sample, in 64 bits, before the bytes-per-sample unit.
    uint64_t GetStoredSampleSize(MP4SampleNumber sampleId);

    // Raises "<what> lies outside the file" unless size bytes at offset lie
    // inside the file (null: the file object's own file).
    void CheckFileRange(platform::io::File* file, uint64_t offset, uint64_t size, const char* what);

    // ---- Writing steps (mp4track_write.cpp) ------------------------------------

    // The whole of WriteSample; hasFlags says whether dependency flags come.
    // With a piece (of a source file, or lent) the sample's bytes are the
    // piece's, and the chunk takes the piece (moves it out of `piece`) once
    // nothing can refuse the sample any more; pBytes is then the lent bytes,
    // or null. A sample of kMostChunkBytes or more in pBytes is a chunk of its
    // own, written from there before this returns (a borrowed piece, which
    // never outlives the call, also when it throws).
    void WriteSampleWithFlags(const uint8_t* pBytes, uint32_t numBytes, MP4DurationValue duration,
                              MP4DurationValue renderingOffset, bool isSyncSample, bool hasFlags,
                              uint8_t dependencyFlags, MP4ChunkPiece* piece = nullptr);
    // Whether the track is AMR ('samr'/'sawb'); m_amrCheck keeps the answer
    // from the first sample written on.
    bool IsAmr();
    // Raises, before anything changes, when the sample cannot be recorded
    // without cutting a value.
    void CheckSampleFits(uint32_t numBytes, MP4DurationValue duration);
    void UpdateSampleSizes(MP4SampleNumber sampleId, uint32_t numBytes);
    void SampleSizePropertyAddValue(uint32_t value);
    void UpdateSampleTimes(MP4DurationValue duration);
    void UpdateRenderingOffsets(MP4SampleNumber sampleId, MP4DurationValue renderingOffset);
    // Refuses an offset the 'ctts' table cannot hold: below -2^31, above the
    // 32 bits of its offsets (31 in a signed table), or negative where the
    // table holds unsigned offsets above 2^31 - 1. Changes nothing.
    void CheckRenderingOffset(MP4DurationValue renderingOffset);
    // The 32-bit field for an offset; a negative one makes the table signed
    // (version 1).
    uint64_t RenderingOffsetToStored(MP4DurationValue renderingOffset);
    void UpdateSyncSamples(MP4SampleNumber sampleId, bool isSyncSample);
    // Full once it lasts the track's duration per chunk, or holds
    // kMostChunkBytes: frames of megabytes are not gathered in memory by the
    // second. A sample that would take a chunk past that starts the next one.
    bool IsChunkFull(MP4SampleNumber sampleId);
    static constexpr uint32_t kMostChunkBytes = uint32_t(4) << 20;
    // Stores the chunk buffer as one chunk; nothing when it is empty.
    void WriteChunkBuffer();
    void UpdateSampleToChunk(MP4SampleNumber sampleId, uint32_t chunkId, uint32_t samplesPerChunk);
    void UpdateChunkOffsets(uint64_t chunkOffset);
    void FinishSdtp();
    // Creates a child of the atom at parentPath (below the 'trak') as its last
    // child and generates it.
    MP4Atom* AddAtom(const char* parentPath, const char* childName);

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

    // Samples 'stsz'/'stz2' counts that cannot be read (see
    // CheckSampleCount): the last ones, hidden from GetNumberOfSamples. Such a
    // track takes no new samples.
    uint32_t m_unreadableSamples;

    // Duration of samples written without one while stts is empty.
    MP4DurationValue m_fixedSampleDuration;
    // Media time after which a chunk being written is full.
    MP4DurationValue m_durationPerChunk;
    // The track header duration as the file stated it or the library last
    // wrote it. Another value at close was set by the caller and is kept;
    // otherwise a track with edits gets their summed duration.
    MP4DurationValue m_libraryTkhdDuration = 0;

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
    // Running totals of the sample sizes for look-ups far inside a large
    // chunk: entry k holds the bytes of samples 1 to k * kSizeSumStride, one
    // total per stride (a 32nd of the memory of the sizes themselves), filled
    // as far as asked for. Samples are only ever appended, so the totals stay
    // true. The ids of samples whose size does not fit in 32 bits met on the
    // way, ascending.
    static constexpr uint32_t kSizeSumStride = 64;
    std::vector<uint64_t> m_sizeSums;
    std::vector<MP4SampleNumber> m_oversizedSampleIds;

    // One sample-dependency byte per sample ('sdtp'), in sample order.
    std::vector<uint8_t> m_sdtpLog;

    // ---- Writing state ---------------------------------------------------------

    // The id the next written sample gets: the sample count plus 1.
    MP4SampleNumber m_nextWriteSampleId;
    // Bytes of the samples written since the last stored chunk (MP4Malloc).
    // The buffer only grows and is reused for every chunk.
    uint8_t* m_chunkBuffer;
    uint32_t m_chunkBufferCapacity;
    uint32_t m_chunkBufferLength;
    uint32_t m_chunkSampleCount;
    MP4DurationValue m_chunkDuration;
    // Once a sample of the chunk stands in a source file or is lent, the
    // chunk's parts in order; empty while the buffer holds all of it.
    std::vector<MP4ChunkPiece> m_chunkPieces;
    // Bytes of the chunk's samples that stand in source files or are lent.
    uint64_t m_chunkReferencedLength = 0;
    // -1 not yet known, 0 the track is AMR ('samr'/'sawb'), 1 it is not.
    int32_t m_amrCheck;
    // AMR frame type of the samples in the chunk buffer: a chunk never mixes
    // frame types.
    uint8_t m_amrFrameType;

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
    MP4IntegerProperty* m_pCttsVersionProperty = nullptr;

    // Null without 'stss'.
    MP4IntegerProperty* m_pStssCountProperty;
    MP4IntegerProperty* m_pStssSampleProperty;

    // The edit list; all null without 'elst'.
    MP4IntegerProperty* m_pElstCountProperty;
    MP4IntegerProperty* m_pElstMediaTimeProperty;
    MP4IntegerProperty* m_pElstSegmentDurationProperty;
    MP4IntegerProperty* m_pElstMediaRateProperty;
    MP4IntegerProperty* m_pElstReservedProperty;
};

}  // namespace impl
}  // namespace mp4lib
