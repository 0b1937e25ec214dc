// The track object: construction and the sample-table queries.
#include "mp4track.h"

#include <algorithm>
#include <cinttypes>
#include <set>

#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Looks a required integer property up; a missing one clears the flag.
MP4IntegerProperty* RequireIntegerProperty(MP4Atom& atom, const char* path, bool& success) {
    MP4IntegerProperty* pProperty = integerPropertyAt(&atom, path);
    if (!pProperty) success = false;
    return pProperty;
}

[[noreturn]] void ThrowInvalidStsc(const char* function, int line) {
    throw new Exception("invalid stsc entry", __FILE__, line, function);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------

MP4Track::MP4Track(MP4File& file, MP4Atom& trakAtom)
    : m_mp4File(file), m_trakAtom(trakAtom), m_trackId(0), m_sampleFileStsdIndex(0), m_sampleFile(nullptr),
      m_fragmentSampleId(0), m_fragmentBuffer(nullptr), m_fragmentSize(0), m_unreadableSamples(0),
      m_fixedSampleDuration(0), m_durationPerChunk(0), m_bytesPerSample(1), m_sampleSizeBits(32), m_sttsCacheIndex(0),
      m_sttsCacheSampleId(0), m_sttsCacheElapsed(0), m_cttsCacheIndex(0), m_cttsCacheSampleId(0), m_stscCacheIndex(0),
      m_offsetCacheSampleId(0), m_offsetCacheChunkId(0), m_offsetCacheDelta(0), m_nextWriteSampleId(1),
      m_chunkBuffer(nullptr), m_chunkBufferCapacity(0), m_chunkBufferLength(0), m_chunkSampleCount(0),
      m_chunkDuration(0), m_amrCheck(-1), m_amrFrameType(0), m_pMdhdTimeScaleProperty(nullptr),
      m_pTkhdDurationProperty(nullptr), m_pMdhdDurationProperty(nullptr), m_pTkhdModificationTimeProperty(nullptr),
      m_pMdhdModificationTimeProperty(nullptr), m_pHdlrTypeProperty(nullptr), m_pFixedSampleSizeProperty(nullptr),
      m_pSampleCountProperty(nullptr), m_pSampleSizeProperty(nullptr), m_pStscCountProperty(nullptr),
      m_pStscFirstChunkProperty(nullptr), m_pStscSamplesPerChunkProperty(nullptr),
      m_pStscDescriptionIndexProperty(nullptr), m_pStscFirstSampleProperty(nullptr), m_pChunkCountProperty(nullptr),
      m_pChunkOffsetProperty(nullptr), m_pSttsCountProperty(nullptr), m_pSttsSampleCountProperty(nullptr),
      m_pSttsSampleDeltaProperty(nullptr), m_pCttsCountProperty(nullptr), m_pCttsSampleCountProperty(nullptr),
      m_pCttsSampleOffsetProperty(nullptr), m_pStssCountProperty(nullptr), m_pStssSampleProperty(nullptr),
      m_pElstCountProperty(nullptr), m_pElstMediaTimeProperty(nullptr), m_pElstSegmentDurationProperty(nullptr),
      m_pElstMediaRateProperty(nullptr), m_pElstReservedProperty(nullptr) {
    bool success = true;

    MP4IntegerProperty* pTrackIdProperty = RequireIntegerProperty(trakAtom, "trak.tkhd.trackId", success);
    if (pTrackIdProperty) m_trackId = static_cast<MP4TrackNumber>(pTrackIdProperty->GetValue());

    m_pMdhdTimeScaleProperty = RequireIntegerProperty(trakAtom, "trak.mdia.mdhd.timeScale", success);
    if (m_pMdhdTimeScaleProperty) m_durationPerChunk = m_pMdhdTimeScaleProperty->GetValue();

    m_pTkhdDurationProperty = RequireIntegerProperty(trakAtom, "trak.tkhd.duration", success);
    if (m_pTkhdDurationProperty) m_libraryTkhdDuration = m_pTkhdDurationProperty->GetValue();
    m_pMdhdDurationProperty = RequireIntegerProperty(trakAtom, "trak.mdia.mdhd.duration", success);
    m_pTkhdModificationTimeProperty = RequireIntegerProperty(trakAtom, "trak.tkhd.modificationTime", success);
    m_pMdhdModificationTimeProperty = RequireIntegerProperty(trakAtom, "trak.mdia.mdhd.modificationTime", success);

    MP4Property* pTypeProperty = nullptr;
    if (trakAtom.FindProperty("trak.mdia.hdlr.handlerType", &pTypeProperty) && pTypeProperty &&
        pTypeProperty->GetType() == StringProperty)
        m_pHdlrTypeProperty = static_cast<MP4StringProperty*>(pTypeProperty);
    else
        success = false;

    // Sample sizes: 'stsz', else the compact 'stz2'.
    m_pFixedSampleSizeProperty = integerPropertyAt(&trakAtom, "trak.mdia.minf.stbl.stsz.sampleSize");
    if (m_pFixedSampleSizeProperty) {
        m_pSampleCountProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsz.sampleCount", success);
        m_pSampleSizeProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsz.entries.entrySize", success);
        m_sampleSizeBits = 32;
    } else {
        m_pSampleCountProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stz2.sampleCount", success);
        m_pSampleSizeProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stz2.entries.entrySize", success);
        MP4IntegerProperty* pFieldSizeProperty =
            RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stz2.fieldSize", success);
        if (pFieldSizeProperty) {
            const uint64_t fieldSize = pFieldSizeProperty->GetValue();
            // Only these widths have a size table.
            if (fieldSize == 4 || fieldSize == 8 || fieldSize == 16)
                m_sampleSizeBits = static_cast<uint8_t>(fieldSize);
            else
                success = false;
        }
    }

    m_pStscCountProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsc.entryCount", success);
    m_pStscFirstChunkProperty =
        RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsc.entries.firstChunk", success);
    m_pStscSamplesPerChunkProperty =
        RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsc.entries.samplesPerChunk", success);
    m_pStscDescriptionIndexProperty =
        RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsc.entries.sampleDescriptionIndex", success);
    m_pStscFirstSampleProperty =
        RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stsc.entries.firstSample", success);

    // Chunk offsets: 'stco', else 'co64'.
    m_pChunkCountProperty = integerPropertyAt(&trakAtom, "trak.mdia.minf.stbl.stco.entryCount");
    if (m_pChunkCountProperty) {
        m_pChunkOffsetProperty =
            RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stco.entries.chunkOffset", success);
    } else {
        m_pChunkCountProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.co64.entryCount", success);
        m_pChunkOffsetProperty =
            RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.co64.entries.chunkOffset", success);
    }

    m_pSttsCountProperty = RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stts.entryCount", success);
    m_pSttsSampleCountProperty =
        RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stts.entries.sampleCount", success);
    m_pSttsSampleDeltaProperty =
        RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stts.entries.sampleDelta", success);

    m_pCttsCountProperty = integerPropertyAt(&trakAtom, "trak.mdia.minf.stbl.ctts.entryCount");
    if (m_pCttsCountProperty) {
        m_pCttsSampleCountProperty =
            RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.ctts.entries.sampleCount", success);
        m_pCttsSampleOffsetProperty =
            RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.ctts.entries.sampleOffset", success);
        m_pCttsVersionProperty = integerPropertyAt(&trakAtom, "trak.mdia.minf.stbl.ctts.version");
    }

    m_pStssCountProperty = integerPropertyAt(&trakAtom, "trak.mdia.minf.stbl.stss.entryCount");
    if (m_pStssCountProperty)
        m_pStssSampleProperty =
            RequireIntegerProperty(trakAtom, "trak.mdia.minf.stbl.stss.entries.sampleNumber", success);

    // The edit list is optional: its absence never makes a track invalid.
    InitEditListProperties();

    if (!success) THROW_EXCEPTION("invalid track");

    CalculateBytesPerSample();
    CheckSampleCount();

    // Samples written to a track read from a file follow the ones it has.
    m_nextWriteSampleId = GetNumberOfSamples() + 1;

    MP4Atom* pSdtpAtom = trakAtom.FindAtom("trak.mdia.minf.stbl.sdtp");
    if (pSdtpAtom) {
        MP4Property* pDataProperty = nullptr;
        if (pSdtpAtom->FindProperty("sdtp.data", &pDataProperty) && pDataProperty &&
            pDataProperty->GetType() == BytesProperty && pDataProperty->GetCount() > 0) {
            MP4BytesProperty* pBytes = static_cast<MP4BytesProperty*>(pDataProperty);
            m_sdtpLog.resize(pBytes->GetValueSize());
            if (!m_sdtpLog.empty()) pBytes->CopyValue(m_sdtpLog.data());
        }
    }
}

MP4Track::~MP4Track() {
    // Bytes lent for a chunk that was never written go back to their owner.
    m_chunkPieces.clear();
    MP4Free(m_fragmentBuffer);
    MP4Free(m_chunkBuffer);
    if (m_sampleFile && m_sampleFile != InaccessibleFile()) {
        m_sampleFile->close();
        delete m_sampleFile;
    }
}

// ---- Identity -----------------------------------------------------------------------

const char* MP4Track::GetType() { return m_pHdlrTypeProperty->GetValue(); }

void MP4Track::SetType(const char* type) { m_pHdlrTypeProperty->SetValue(MP4NormalizeTrackType(type)); }

uint32_t MP4Track::GetTimeScale() { return static_cast<uint32_t>(m_pMdhdTimeScaleProperty->GetValue()); }

void MP4Track::BindHeaderProperties() {
    const auto rebind = [this](MP4IntegerProperty*& member, const char* path) {
        if (MP4IntegerProperty* pProperty = integerPropertyAt(&m_trakAtom, path)) member = pProperty;
    };
    rebind(m_pTkhdDurationProperty, "trak.tkhd.duration");
    rebind(m_pMdhdDurationProperty, "trak.mdia.mdhd.duration");
    rebind(m_pTkhdModificationTimeProperty, "trak.tkhd.modificationTime");
    rebind(m_pMdhdModificationTimeProperty, "trak.mdia.mdhd.modificationTime");
}

MP4DurationValue MP4Track::GetDuration() { return m_pMdhdDurationProperty->GetValue(); }

void MP4Track::CalculateBytesPerSample() {
    MP4Atom* pStsdAtom = m_trakAtom.FindAtom("trak.mdia.minf.stbl.stsd");
    if (!pStsdAtom || pStsdAtom->GetNumberOfChildAtoms() != 1) return;
    MP4Atom* pEntry = pStsdAtom->GetChildAtom(0);
    const uint32_t type = ATOMID(pEntry->GetType());
    if (type != ATOMID("twos") && type != ATOMID("sowt")) return;
    MP4IntegerProperty* pVersion = integerPropertyAt(pEntry, "*.soundVersion");
    MP4IntegerProperty* pChannels = integerPropertyAt(pEntry, "*.channels");
    MP4IntegerProperty* pSampleSize = integerPropertyAt(pEntry, "*.sampleSize");
    if (!pVersion || !pChannels || !pSampleSize) return;
    // A version 2 entry holds fixed placeholders (3 channels, 16 bits) where
    // earlier versions hold the format, and its sizes count bytes.
    if ((pVersion->GetValue() & 0xFF) == 2) return;
    uint64_t bytes = pChannels->GetValue() * (pSampleSize->GetValue() / 8);
    // Version 1 says the bytes of a frame itself; its sample size may be a
    // nominal 16 whatever the samples hold.
    if (MP4IntegerProperty* pFrame = integerPropertyAt(pEntry, "*.bytesPerFrame"); pFrame && pFrame->GetValue() != 0)
        bytes = pFrame->GetValue();
    // A zero (a sample size below 8 bits, no channels) would make every
    // sample empty: the stored sizes then stay in bytes.
    if (bytes == 0 || bytes > UINT32_MAX) return;
    // QuickTime stores one size of 1 for all and counts frames; ffmpeg stores
    // the bytes of one frame. A stored size of a whole frame is thus in bytes
    // already (counted in frames, every sample would hold that many frames of
    // that many bytes, and the last ones would lie past the track's data).
    if (bytes > 1 && m_pFixedSampleSizeProperty && m_pFixedSampleSizeProperty->GetValue() == bytes) return;
    m_bytesPerSample = static_cast<uint32_t>(bytes);
}

// ---- Sample count --------------------------------------------------------------------------

uint64_t MP4Track::CountChunkedSamples() {
    const uint64_t numChunks = GetNumberOfChunks();
    const uint32_t numStscs = static_cast<uint32_t>(
        std::min<uint64_t>(m_pStscCountProperty->GetValue(), m_pStscFirstChunkProperty->GetCount()));
    uint64_t total = 0;
    for (uint32_t i = 0; i < numStscs && total <= UINT32_MAX; i++) {
        const uint64_t firstChunk = m_pStscFirstChunkProperty->GetValue(i);
        const uint64_t samplesPerChunk = m_pStscSamplesPerChunkProperty->GetValue(i);
        if (firstChunk == 0 || firstChunk > numChunks || samplesPerChunk == 0)
            break;                          // the entry is broken: no sample from here on can be placed
        uint64_t endChunk = numChunks + 1;  // the run's end, exclusive
        if (i + 1 < numStscs) {
            const uint64_t next = m_pStscFirstChunkProperty->GetValue(i + 1);
            if (next <= firstChunk) break;  // no sample after this run can be placed
            endChunk = std::min(endChunk, next);
        }
        // At most 2^32 chunks of at most 2^32 - 1 samples: no overflow.
        total += (endChunk - firstChunk) * samplesPerChunk;
    }
    return std::min<uint64_t>(total, uint64_t(UINT32_MAX) + 1);
}

void MP4Track::CheckSampleCount() {
    const uint64_t stated = m_pSampleCountProperty->GetValue();
    if (stated == 0) return;  // a new track, or one without samples in its tables

    uint64_t sttsTotal = 0;
    const uint32_t numStts = static_cast<uint32_t>(
        std::min<uint64_t>(m_pSttsCountProperty->GetValue(), m_pSttsSampleCountProperty->GetCount()));
    for (uint32_t i = 0; i < numStts; i++) sttsTotal += m_pSttsSampleCountProperty->GetValue(i);

    const char* fileName = m_mp4File.GetFilename();
    uint64_t count = stated;
    const auto limit = [&](uint64_t most, const std::string& why) {
        if (most >= count) return;
        log.warningf("%s: \"%s\": track %u: 'stsz' counts %" PRIu64 " samples, but %s; %" PRIu64 " samples are read",
                     "CheckSampleCount", fileName, m_trackId, stated, why.c_str(), most);
        count = most;
    };

    const uint64_t chunked = CountChunkedSamples();
    limit(chunked, "the chunk tables place " + std::to_string(chunked));
    limit(sttsTotal, "'stts' times " + std::to_string(sttsTotal));
    // Bytes can be held against the file only with one size for all samples
    // (a table of sizes lies in the file already) and only for data in this
    // file; a size of 0 is that of the samples in the table. The stored size
    // is the least a sample takes (uncompressed sound may count it in frames).
    const uint64_t fixedSize = m_pFixedSampleSizeProperty ? m_pFixedSampleSizeProperty->GetValue() : 0;
    if (fixedSize != 0 && count > 0 && m_mp4File.GetMainFile() && !KeepsDataElsewhere()) {
        const uint64_t fileSize = m_mp4File.GetSize();
        const uint64_t most = fileSize / fixedSize;
        limit(most, "the file's " + std::to_string(fileSize) + " bytes hold " + std::to_string(most) + " of " +
                        std::to_string(fixedSize) + " bytes");
    }

    if (sttsTotal > stated) {
        log.warningf("%s: \"%s\": track %u: 'stts' times %" PRIu64 " samples, 'stsz' counts %" PRIu64
                     "; the times past the last sample are not used",
                     "CheckSampleCount", fileName, m_trackId, sttsTotal, stated);
    }
    m_unreadableSamples = static_cast<uint32_t>(stated - count);
}

bool MP4Track::KeepsDataElsewhere() {
    MP4Atom* stsd = m_trakAtom.FindAtom("trak.mdia.minf.stbl.stsd");
    MP4Atom* dref = m_trakAtom.FindAtom("trak.mdia.minf.dinf.dref");
    if (!stsd || !dref) return false;
    std::set<uint64_t> used;
    for (uint32_t i = 0; i < m_pStscDescriptionIndexProperty->GetCount(); i++)
        used.insert(m_pStscDescriptionIndexProperty->GetValue(i));
    for (uint64_t stsdIndex : used) {
        if (stsdIndex == 0 || stsdIndex > stsd->GetNumberOfChildAtoms()) continue;
        uint16_t drefIndex = 0;
        if (!FindDataReferenceIndex(*stsd->GetChildAtom(static_cast<uint32_t>(stsdIndex) - 1), drefIndex)) continue;
        if (drefIndex == 0 || drefIndex > dref->GetNumberOfChildAtoms()) continue;
        if (!(dref->GetChildAtom(static_cast<uint32_t>(drefIndex) - 1)->GetFlags() & 1)) return true;
    }
    return false;
}

MP4SampleNumber MP4Track::GetNumberOfSamples() {
    return static_cast<MP4SampleNumber>(m_pSampleCountProperty->GetValue() - m_unreadableSamples);
}

// ---- Sample sizes -----------------------------------------------------------------------

uint64_t MP4Track::GetStoredSampleSize(MP4SampleNumber sampleId) {
    if (m_pFixedSampleSizeProperty) {
        const uint64_t fixedSize = m_pFixedSampleSizeProperty->GetValue();
        if (fixedSize != 0) return fixedSize;
    }
    if (m_sampleSizeBits == 4) {
        const uint64_t pair = m_pSampleSizeProperty->GetValue((sampleId - 1) / 2);
        return (sampleId & 1) ? (pair >> 4) & 0x0F : pair & 0x0F;
    }
    return m_pSampleSizeProperty->GetValue(sampleId - 1);
}

uint32_t MP4Track::GetSampleSize(MP4SampleNumber sampleId) {
    const uint64_t size = GetStoredSampleSize(sampleId) * m_bytesPerSample;
    if (size > UINT32_MAX) THROW_EXCEPTION("invalid sample size");
    return static_cast<uint32_t>(size);
}

uint32_t MP4Track::GetMaxSampleSize() {
    if (m_pFixedSampleSizeProperty && m_pFixedSampleSizeProperty->GetValue() != 0) return GetSampleSize(1);
    uint32_t maxSize = 0;
    const MP4SampleNumber numSamples = GetNumberOfSamples();
    for (MP4SampleNumber sid = 1; sid <= numSamples && sid != 0; sid++) {
        const uint32_t size = GetSampleSize(sid);
        if (size > maxSize) maxSize = size;
    }
    return maxSize;
}

uint64_t MP4Track::GetTotalOfSampleSizes() {
    if (m_pFixedSampleSizeProperty) {
        const uint64_t fixedSize = m_pFixedSampleSizeProperty->GetValue();
        if (fixedSize != 0) return uint64_t(m_bytesPerSample) * fixedSize * GetNumberOfSamples();
    }
    uint64_t total = 0;
    const MP4SampleNumber numSamples = GetNumberOfSamples();
    for (MP4SampleNumber sid = 1; sid <= numSamples && sid != 0; sid++) total += GetSampleSize(sid);
    return total;
}

MP4DurationValue MP4Track::GetFixedSampleDuration() {
    const uint64_t numStts = m_pSttsCountProperty->GetValue();
    if (numStts == 0) return m_fixedSampleDuration;
    if (numStts != 1) return MP4_NO_DURATION;
    return m_pSttsSampleDeltaProperty->GetValue(0);
}

// ---- Sample to chunk ----------------------------------------------------------------------

uint32_t MP4Track::GetNumberOfChunks() { return m_pChunkOffsetProperty->GetCount(); }

uint64_t MP4Track::GetChunkOffset(uint32_t chunkId) { return m_pChunkOffsetProperty->GetValue(chunkId - 1); }

uint32_t MP4Track::GetSampleStscIndex(MP4SampleNumber sampleId) {
    if (m_pStscCountProperty->GetValue() == 0) THROW_EXCEPTION("No data chunks exist");
    return FindStscIndex(*m_pStscFirstSampleProperty, sampleId);
}

uint32_t MP4Track::GetChunkStscIndex(uint32_t chunkId) {
    ASSERT(chunkId);
    const uint64_t numStscs = m_pStscCountProperty->GetValue();
    ASSERT(numStscs > 0);
    return FindStscIndex(*m_pStscFirstChunkProperty, chunkId);
}

uint32_t MP4Track::FindStscIndex(MP4IntegerProperty& firstIds, uint64_t id) {
    const uint32_t numStscs = static_cast<uint32_t>(m_pStscCountProperty->GetValue());

    // Sequential reading stays in the entry found last or moves to the next.
    for (uint32_t step = 0; step < 2 && m_stscCacheIndex + uint64_t(step) < numStscs; step++) {
        const uint32_t i = m_stscCacheIndex + step;
        if (firstIds.GetValue(i) <= id && (i + 1 == numStscs || firstIds.GetValue(i + 1) > id)) {
            m_stscCacheIndex = i;
            return i;
        }
    }

    // Otherwise the entry before the first one that starts after the id, by
    // bisection over the ascending first ids.
    uint32_t low = 0, high = numStscs;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (firstIds.GetValue(middle) > id)
            high = middle;
        else
            low = middle + 1;
    }
    ASSERT(low != 0);
    m_stscCacheIndex = low - 1;
    return low - 1;
}

void MP4Track::CheckStscEntry(uint32_t stscIndex, uint32_t& firstChunk, uint32_t& firstSample,
                              uint32_t& samplesPerChunk) {
    firstChunk = static_cast<uint32_t>(m_pStscFirstChunkProperty->GetValue(stscIndex));
    firstSample = static_cast<uint32_t>(m_pStscFirstSampleProperty->GetValue(stscIndex));
    samplesPerChunk = static_cast<uint32_t>(m_pStscSamplesPerChunkProperty->GetValue(stscIndex));
    if (firstChunk == 0 || samplesPerChunk == 0) ThrowInvalidStsc(__FUNCTION__, __LINE__);
    if (stscIndex == 0) {
        if (firstSample != 1) ThrowInvalidStsc(__FUNCTION__, __LINE__);
        return;
    }
    // The entry must start after the one before it, and its first sample must
    // follow from that entry's run (which a table read from a file computes in
    // 32 bits, so a run too long for the sample ids shows up here).
    const uint64_t prevFirstChunk = m_pStscFirstChunkProperty->GetValue(stscIndex - 1);
    const uint64_t prevFirstSample = m_pStscFirstSampleProperty->GetValue(stscIndex - 1);
    const uint64_t prevSamplesPerChunk = m_pStscSamplesPerChunkProperty->GetValue(stscIndex - 1);
    if (prevFirstChunk >= firstChunk) ThrowInvalidStsc(__FUNCTION__, __LINE__);
    if (prevFirstSample + (firstChunk - prevFirstChunk) * prevSamplesPerChunk != firstSample)
        ThrowInvalidStsc(__FUNCTION__, __LINE__);
}

void MP4Track::GetSampleChunk(MP4SampleNumber sampleId, uint32_t& chunkId, MP4SampleNumber& chunkFirstSampleId) {
    const uint32_t stscIndex = GetSampleStscIndex(sampleId);
    uint32_t firstChunk, firstSample, samplesPerChunk;
    CheckStscEntry(stscIndex, firstChunk, firstSample, samplesPerChunk);
    if (sampleId < firstSample) ThrowInvalidStsc(__FUNCTION__, __LINE__);

    const uint32_t k = sampleId - firstSample;
    const uint64_t chunk = uint64_t(firstChunk) + k / samplesPerChunk;
    // The chunk must belong to this entry's run and exist.
    const uint32_t numStscs = static_cast<uint32_t>(m_pStscCountProperty->GetValue());
    if (stscIndex + 1 < numStscs && chunk >= m_pStscFirstChunkProperty->GetValue(stscIndex + 1))
        ThrowInvalidStsc(__FUNCTION__, __LINE__);
    if (chunk > GetNumberOfChunks()) ThrowInvalidStsc(__FUNCTION__, __LINE__);

    chunkId = static_cast<uint32_t>(chunk);
    chunkFirstSampleId = sampleId - (k % samplesPerChunk);
}

uint64_t MP4Track::GetSampleFileOffset(MP4SampleNumber sampleId) {
    uint32_t chunkId;
    MP4SampleNumber chunkFirstSampleId;
    GetSampleChunk(sampleId, chunkId, chunkFirstSampleId);

    const uint64_t delta = GetChunkPrefixBytes(chunkId, chunkFirstSampleId, sampleId);
    m_offsetCacheSampleId = sampleId;
    m_offsetCacheChunkId = chunkId;
    m_offsetCacheDelta = delta;
    return GetChunkOffset(chunkId) + delta;
}

uint64_t MP4Track::GetChunkPrefixBytes(uint32_t chunkId, MP4SampleNumber chunkFirstSampleId, MP4SampleNumber sampleId) {
    if (sampleId == chunkFirstSampleId) return 0;
    // Samples of one size: a product (the size is read once, so an oversized
    // one fails as it would in a walk).
    if (m_pFixedSampleSizeProperty && m_pFixedSampleSizeProperty->GetValue() != 0)
        return uint64_t(sampleId - chunkFirstSampleId) * GetSampleSize(chunkFirstSampleId);

    // A walk over the sizes between a known point and the sample: from the
    // sample asked for last when it lies in the same chunk (forwards or
    // backwards), else from the chunk's first sample.
    MP4SampleNumber from = chunkFirstSampleId;
    uint64_t delta = 0;
    const bool cached =
        m_offsetCacheSampleId != 0 && m_offsetCacheChunkId == chunkId && m_offsetCacheSampleId >= chunkFirstSampleId;
    if (cached && m_offsetCacheSampleId - chunkFirstSampleId <= sampleId - chunkFirstSampleId) {
        from = m_offsetCacheSampleId;
        delta = m_offsetCacheDelta;
    }
    const uint32_t forward = sampleId - from;
    const uint32_t backward =
        cached && m_offsetCacheSampleId > sampleId ? m_offsetCacheSampleId - sampleId : UINT32_MAX;

    if (backward <= forward && backward <= 2 * kSizeSumStride) {
        // The sizes stepped over were read when the cached offset was made.
        delta = m_offsetCacheDelta;
        for (MP4SampleNumber sid = sampleId; sid < m_offsetCacheSampleId; sid++) delta -= GetSampleSize(sid);
        return delta;
    }
    if (forward <= 2 * kSizeSumStride) {
        for (MP4SampleNumber sid = from; sid < sampleId; sid++) delta += GetSampleSize(sid);
        return delta;
    }

    // Far from any known point of a large chunk: the difference of two
    // running totals of the sizes. A size that does not fit in 32 bits fails
    // as it would in a walk: those of the whole strides in between from the
    // list, those after the last stride when they are read.
    const uint64_t start = GetSizeSumBefore(chunkFirstSampleId, false);
    const uint64_t before = GetSizeSumBefore(sampleId, true);
    const auto oversized =
        std::lower_bound(m_oversizedSampleIds.begin(), m_oversizedSampleIds.end(), chunkFirstSampleId);
    if (oversized != m_oversizedSampleIds.end() && *oversized < sampleId) (void)GetSampleSize(*oversized);
    return before - start;
}

uint64_t MP4Track::GetSizeSumBefore(MP4SampleNumber sampleId, bool checked) {
    // m_sizeSums[k] holds the bytes of samples 1 to k * stride; they are added
    // up once, in order, as far as asked for. Sums are taken modulo 2^64 so
    // that sizes too large to be read (listed apart) cancel out of a difference.
    const size_t block = (sampleId - 1) / kSizeSumStride;
    if (m_sizeSums.empty()) m_sizeSums.push_back(0);
    while (m_sizeSums.size() <= block) {
        const uint64_t first = uint64_t(m_sizeSums.size() - 1) * kSizeSumStride + 1;
        uint64_t sum = m_sizeSums.back();
        for (uint64_t sid = first; sid < first + kSizeSumStride; sid++) {
            const uint64_t size = GetStoredSampleSize(static_cast<MP4SampleNumber>(sid)) * m_bytesPerSample;
            if (size > UINT32_MAX) m_oversizedSampleIds.push_back(static_cast<MP4SampleNumber>(sid));
            sum += size;
        }
        m_sizeSums.push_back(sum);
    }
    uint64_t sum = m_sizeSums[block];
    for (MP4SampleNumber sid = static_cast<MP4SampleNumber>(block * kSizeSumStride + 1); sid < sampleId; sid++)
        sum += checked ? GetSampleSize(sid) : GetStoredSampleSize(sid) * m_bytesPerSample;
    return sum;
}

uint32_t MP4Track::GetChunkSize(uint32_t chunkId) {
    const uint32_t stscIndex = GetChunkStscIndex(chunkId);
    uint32_t firstChunk, firstSample, samplesPerChunk;
    CheckStscEntry(stscIndex, firstChunk, firstSample, samplesPerChunk);
    if (chunkId < firstChunk) ThrowInvalidStsc(__FUNCTION__, __LINE__);

    const uint64_t chunkFirstSample = firstSample + uint64_t(samplesPerChunk) * (chunkId - firstChunk);
    // Every sample of the chunk must have a size; one that cannot be read for
    // want of a decoding time still takes its bytes in the chunk.
    if (chunkFirstSample + samplesPerChunk - 1 > m_pSampleCountProperty->GetValue())
        ThrowInvalidStsc(__FUNCTION__, __LINE__);

    uint64_t chunkSize = 0;
    if (m_pFixedSampleSizeProperty && m_pFixedSampleSizeProperty->GetValue() != 0) {
        chunkSize = uint64_t(GetSampleSize(1)) * samplesPerChunk;
    } else {
        const MP4SampleNumber first = static_cast<MP4SampleNumber>(chunkFirstSample);
        for (uint32_t i = 0; i < samplesPerChunk; i++) chunkSize += GetSampleSize(first + i);
    }
    if (chunkSize > UINT32_MAX) THROW_EXCEPTION("chunk size does not fit in 32 bits");
    return static_cast<uint32_t>(chunkSize);
}

MP4TimeValue MP4Track::GetChunkTime(uint32_t chunkId) {
    const uint32_t stscIndex = GetChunkStscIndex(chunkId);
    uint32_t firstChunk, firstSample, samplesPerChunk;
    CheckStscEntry(stscIndex, firstChunk, firstSample, samplesPerChunk);
    if (chunkId < firstChunk) ThrowInvalidStsc(__FUNCTION__, __LINE__);
    const uint64_t chunkFirstSample = firstSample + uint64_t(samplesPerChunk) * (chunkId - firstChunk);
    if (chunkFirstSample > UINT32_MAX) ThrowInvalidStsc(__FUNCTION__, __LINE__);

    MP4TimeValue chunkTime = 0;
    GetSampleTimes(static_cast<MP4SampleNumber>(chunkFirstSample), &chunkTime, nullptr);
    return chunkTime;
}

// ---- Times ---------------------------------------------------------------------------------

void MP4Track::GetSampleTimes(MP4SampleNumber sampleId, MP4TimeValue* pStartTime, MP4DurationValue* pDuration) {
    if (sampleId == 0) THROW_EXCEPTION("sample id out of range");
    const uint32_t numStts = static_cast<uint32_t>(m_pSttsCountProperty->GetValue());

    uint32_t sttsIndex;
    uint64_t sid;
    MP4TimeValue elapsed;
    if (m_sttsCacheSampleId != 0 && sampleId >= m_sttsCacheSampleId && m_sttsCacheIndex < numStts) {
        sttsIndex = m_sttsCacheIndex;
        sid = m_sttsCacheSampleId;
        elapsed = m_sttsCacheElapsed;
    } else {
        m_sttsCacheIndex = 0;
        sttsIndex = 0;
        sid = 1;
        elapsed = 0;
    }

    for (; sttsIndex < numStts; sttsIndex++) {
        const uint32_t sampleCount = static_cast<uint32_t>(m_pSttsSampleCountProperty->GetValue(sttsIndex));
        const uint32_t sampleDelta = static_cast<uint32_t>(m_pSttsSampleDeltaProperty->GetValue(sttsIndex));

        if (sid + sampleCount > sampleId) {  // sid + count - 1 >= id, without going below 0
            if (pStartTime) *pStartTime = (sampleId - sid) * uint64_t(sampleDelta) + elapsed;
            if (pDuration) *pDuration = sampleDelta;
            m_sttsCacheIndex = sttsIndex;
            m_sttsCacheSampleId = static_cast<MP4SampleNumber>(sid);
            m_sttsCacheElapsed = elapsed;
            return;
        }
        sid += sampleCount;
        elapsed += uint64_t(sampleCount) * sampleDelta;
    }

    THROW_EXCEPTION("sample id out of range");
}

uint32_t MP4Track::GetSampleCttsIndex(MP4SampleNumber sampleId, MP4SampleNumber* pFirstSampleId) {
    if (sampleId == 0) THROW_EXCEPTION("sample id out of range");
    const uint32_t numCtts = static_cast<uint32_t>(m_pCttsCountProperty->GetValue());

    uint32_t cttsIndex;
    uint64_t sid;
    if (m_cttsCacheSampleId != 0 && sampleId >= m_cttsCacheSampleId && m_cttsCacheIndex < numCtts) {
        cttsIndex = m_cttsCacheIndex;
        sid = m_cttsCacheSampleId;
    } else {
        m_cttsCacheIndex = 0;
        cttsIndex = 0;
        sid = 1;
    }

    for (; cttsIndex < numCtts; cttsIndex++) {
        const uint32_t sampleCount = static_cast<uint32_t>(m_pCttsSampleCountProperty->GetValue(cttsIndex));
        if (sid + sampleCount > sampleId) {
            if (pFirstSampleId) *pFirstSampleId = static_cast<MP4SampleNumber>(sid);
            m_cttsCacheIndex = cttsIndex;
            m_cttsCacheSampleId = static_cast<MP4SampleNumber>(sid);
            return cttsIndex;
        }
        sid += sampleCount;
    }

    THROW_EXCEPTION("sample id out of range");
}

MP4DurationValue MP4Track::GetSampleRenderingOffset(MP4SampleNumber sampleId) {
    if (!m_pCttsCountProperty || m_pCttsCountProperty->GetValue() == 0) return 0;
    const uint32_t cttsIndex = GetSampleCttsIndex(sampleId);
    return StoredToRenderingOffset(m_pCttsSampleOffsetProperty->GetValue(cttsIndex));
}

bool MP4Track::CttsIsSigned() const { return m_pCttsVersionProperty && m_pCttsVersionProperty->GetValue() == 1; }

MP4DurationValue MP4Track::StoredToRenderingOffset(uint64_t stored) const {
    const uint32_t field = static_cast<uint32_t>(stored);
    if (CttsIsSigned()) return static_cast<MP4DurationValue>(int64_t(int32_t(field)));
    return field;
}

// ---- Sync samples ----------------------------------------------------------------------------

bool MP4Track::IsSyncSample(MP4SampleNumber sampleId) {
    if (!m_pStssCountProperty) return true;
    const uint32_t numStss = static_cast<uint32_t>(m_pStssCountProperty->GetValue());
    int64_t low = 0, high = int64_t(numStss) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const uint64_t syncSampleId = m_pStssSampleProperty->GetValue(static_cast<uint32_t>(middle));
        if (syncSampleId == sampleId) return true;
        if (syncSampleId < sampleId)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

MP4SampleNumber MP4Track::GetNextSyncSample(MP4SampleNumber sampleId) {
    if (!m_pStssCountProperty) return sampleId;
    const uint32_t numStss = static_cast<uint32_t>(m_pStssCountProperty->GetValue());
    for (uint32_t i = 0; i < numStss; i++) {
        const uint64_t syncSampleId = m_pStssSampleProperty->GetValue(i);
        if (syncSampleId >= sampleId) return static_cast<MP4SampleNumber>(syncSampleId);
    }
    return 0;
}

}  // namespace impl
}  // namespace mp4lib
