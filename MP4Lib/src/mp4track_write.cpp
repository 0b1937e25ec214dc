// The track object: writing samples into chunks and tables, finishing a track
// at close, rewriting chunks, and the bit rates.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {

// Bit 0 of the close flags: leave the decoder configuration's bit rates alone.
constexpr uint32_t kCloseKeepBitrates = 0x01;

// The largest value an integer property of this width can hold.
uint64_t MaxValueOf(MP4IntegerProperty* pProperty) {
    switch (pProperty->GetType()) {
    case Integer8Property: return UINT8_MAX;
    case Integer16Property: return UINT16_MAX;
    case Integer24Property: return 0xFFFFFF;
    case Integer32Property: return UINT32_MAX;
    default: return UINT64_MAX;
    }
}

// Binds a property of a table the track has just created. The message is the
// condition's own text, as a failed assertion gives it.
void BindCreated(MP4Atom* pAtom, const char* path, MP4IntegerProperty*& member, const char* condition) {
    member = integerPropertyAt(pAtom, path);
    if (!member) throw new Exception(std::string("assert failure: (") + condition + ")", __FILE__, __LINE__, "Bind");
}

// The width of the property in bits, as text.
std::string FieldWidthText(MP4IntegerProperty* pProperty) {
    const uint64_t max = MaxValueOf(pProperty);
    return std::to_string(max == UINT64_MAX ? 64 : 64 - __builtin_clzll(max));
}

}  // namespace

// ---- Writing samples ----------------------------------------------------------------

void MP4Track::WriteSample(const uint8_t* pBytes, uint32_t numBytes, MP4DurationValue duration,
                           MP4DurationValue renderingOffset, bool isSyncSample) {
    WriteSampleWithFlags(pBytes, numBytes, duration, renderingOffset, isSyncSample, false, 0);
}

void MP4Track::WriteSampleDependency(const uint8_t* pBytes, uint32_t numBytes, MP4DurationValue duration,
                                     MP4DurationValue renderingOffset, bool isSyncSample, uint32_t dependencyFlags) {
    WriteSampleWithFlags(pBytes, numBytes, duration, renderingOffset, isSyncSample, true,
                         static_cast<uint8_t>(dependencyFlags & 0xFF));
}

void MP4Track::WriteSampleFromFile(int source, uint64_t offset, uint32_t numBytes, MP4DurationValue duration,
                                   MP4DurationValue renderingOffset, bool isSyncSample) {
    if (!IsAmr()) {
        MP4ChunkPiece piece = MP4ChunkPiece::file(source, offset, numBytes);
        WriteSampleWithFlags(nullptr, numBytes, duration, renderingOffset, isSyncSample, false, 0, &piece);
        return;
    }
    std::vector<uint8_t> bytes(numBytes);
    for (uint32_t done = 0; done < numBytes;) {
        const ssize_t n = ::pread(source, bytes.data() + done, numBytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) THROW_PLATFORM_EXCEPTION("read failed", errno);
        if (n == 0) THROW_EXCEPTION("the source file ends before the sample's bytes");
        done += static_cast<uint32_t>(n);
    }
    WriteSampleWithFlags(bytes.data(), numBytes, duration, renderingOffset, isSyncSample, false, 0);
}

void MP4Track::WriteSampleLent(MP4ChunkPiece& lent, MP4DurationValue duration, MP4DurationValue renderingOffset,
                               bool isSyncSample) {
    WriteSampleWithFlags(lent.bytes(), static_cast<uint32_t>(lent.size()), duration, renderingOffset, isSyncSample,
                         false, 0, &lent);
}

bool MP4Track::IsAmr() {
    if (m_amrCheck != -1) return m_amrCheck == 0;
    return m_trakAtom.FindAtom("trak.mdia.minf.stbl.stsd.samr") || m_trakAtom.FindAtom("trak.mdia.minf.stbl.stsd.sawb");
}

void MP4Track::WriteSampleWithFlags(const uint8_t* pBytes, uint32_t numBytes, MP4DurationValue duration,
                                    MP4DurationValue renderingOffset, bool isSyncSample, bool hasFlags,
                                    uint8_t dependencyFlags, MP4ChunkPiece* piece) {
    log.verbose3f("\"%s\": WriteSample: track %u id %u size %u (0x%x) ", m_mp4File.GetFilename(), m_trackId,
                  m_nextWriteSampleId, numBytes, numBytes);

    const bool fromFile = piece && piece->kind() == MP4ChunkPiece::Kind::File;
    if (pBytes == nullptr && numBytes != 0 && !fromFile) THROW_EXCEPTION("no sample data");

    if (m_amrCheck == -1) {
        m_amrCheck = IsAmr() ? 0 : 1;
        if (m_amrCheck == 0) m_amrFrameType = numBytes ? static_cast<uint8_t>((pBytes[0] >> 3) & 0x0F) : 0;
    }

    // The AMR frame type of the storage format; an empty sample has no frame
    // header and goes with the frames around it.
    uint8_t frameType = 0;
    if (m_amrCheck == 0) frameType = numBytes ? static_cast<uint8_t>((pBytes[0] >> 3) & 0x0F) : m_amrFrameType;

    if (duration == MP4_NO_DURATION) duration = GetFixedSampleDuration();
    log.verbose3f("\"%s\": duration %" PRIu64, m_mp4File.GetFilename(), duration);

    // Everything that could be refused is refused here, before any change.
    CheckSampleFits(numBytes, duration);
    CheckRenderingOffset(renderingOffset);

    // A sample that fills a chunk by itself is not copied into the chunk
    // buffer: it is written as a chunk of its own from the caller's bytes
    // before this call returns. Its piece never outlives the call: whatever
    // throws before its chunk is written takes it out of the chunk again.
    MP4ChunkPiece alone;
    if (!piece && numBytes >= kMostChunkBytes) {
        alone = MP4ChunkPiece::borrowed(pBytes, numBytes);
        piece = &alone;
    }
    struct ForgetBorrowed {
        std::vector<MP4ChunkPiece>& pieces;
        bool borrowed;
        ~ForgetBorrowed() {
            if (borrowed)
                std::erase_if(pieces, [](const MP4ChunkPiece& p) { return p.kind() == MP4ChunkPiece::Kind::Borrowed; });
        }
    } forgetBorrowed{m_chunkPieces, piece == &alone};

    // A chunk starts anew where this sample would take it past what its
    // 32-bit length counts, past kMostChunkBytes, or (AMR) to another frame
    // type; a sample of its own follows the chunk before it.
    const uint64_t gathered = uint64_t(m_chunkBufferLength) + m_chunkReferencedLength;
    if (m_chunkSampleCount > 0 && (gathered + numBytes > UINT32_MAX || gathered + numBytes > kMostChunkBytes ||
                                   (m_amrCheck == 0 && frameType != m_amrFrameType)))
        WriteChunkBuffer();
    if (m_amrCheck == 0) m_amrFrameType = frameType;

    if (!piece && uint64_t(m_chunkBufferLength) + numBytes > m_chunkBufferCapacity) {
        // Grown by at least half, so that a chunk of many small samples
        // costs a few reallocations, not one per sample.
        uint64_t capacity = std::max<uint64_t>(uint64_t(m_chunkBufferLength) + numBytes,
                                               uint64_t(m_chunkBufferCapacity) + m_chunkBufferCapacity / 2);
        capacity = std::min<uint64_t>(capacity, UINT32_MAX);
        m_chunkBuffer = static_cast<uint8_t*>(MP4Realloc(m_chunkBuffer, capacity));
        m_chunkBufferCapacity = static_cast<uint32_t>(capacity);
    }

    // The dependency flags line up with the samples: a sample without flags
    // on a track that has them gets 0 (nothing known).
    if (hasFlags || !m_sdtpLog.empty()) {
        m_sdtpLog.resize(GetNumberOfSamples(), 0);
        m_sdtpLog.push_back(hasFlags ? dependencyFlags : 0);
    }

    if (piece) {
        // The bytes gathered so far become the chunk's first piece; the
        // sample's piece (bytes of a file, lent or borrowed) follows, where
        // it does not continue the one before in the same file.
        if (numBytes) {
            if (m_chunkPieces.empty() && m_chunkBufferLength > 0)
                m_chunkPieces.push_back(MP4ChunkPiece::buffer(0, m_chunkBufferLength));
            if (!m_chunkPieces.empty() && m_chunkPieces.back().continuedBy(*piece))
                m_chunkPieces.back().grow(numBytes);
            else
                m_chunkPieces.push_back(std::move(*piece));
        }
        m_chunkReferencedLength += numBytes;
    } else if (numBytes) {
        memcpy(m_chunkBuffer + m_chunkBufferLength, pBytes, numBytes);
        if (!m_chunkPieces.empty()) {
            if (m_chunkPieces.back().kind() == MP4ChunkPiece::Kind::Buffer)
                m_chunkPieces.back().grow(numBytes);
            else
                m_chunkPieces.push_back(MP4ChunkPiece::buffer(m_chunkBufferLength, numBytes));
        }
        m_chunkBufferLength += numBytes;
    }
    m_chunkSampleCount++;
    m_chunkDuration += duration;

    UpdateSampleSizes(m_nextWriteSampleId, numBytes);
    UpdateSampleTimes(duration);
    UpdateRenderingOffsets(m_nextWriteSampleId, renderingOffset);
    UpdateSyncSamples(m_nextWriteSampleId, isSyncSample);

    if (piece == &alone || IsChunkFull(m_nextWriteSampleId)) WriteChunkBuffer();

    UpdateDurations(duration);
    UpdateModificationTimes();

    m_nextWriteSampleId++;
}

void MP4Track::CheckSampleFits(uint32_t numBytes, MP4DurationValue duration) {
    if (GetNumberOfSamples() == UINT32_MAX)
        THROW_EXCEPTION("track " + std::to_string(m_trackId) + " cannot hold more samples");
    // New samples would follow ones whose place or time is not known.
    if (m_unreadableSamples != 0)
        THROW_EXCEPTION("track " + std::to_string(m_trackId) +
                        " has sample tables that disagree; no samples can be added to it");

    if (duration > UINT32_MAX) {
        THROW_EXCEPTION("sample duration " + std::to_string(duration) +
                        " does not fit the 32-bit sample delta of 'stts'");
    }

    if (!m_pFixedSampleSizeProperty) {
        const uint32_t stored = numBytes / m_bytesPerSample;
        const uint32_t limit = (uint32_t(1) << m_sampleSizeBits) - 1;
        if (stored > limit) {
            THROW_EXCEPTION("sample size " + std::to_string(numBytes) + " does not fit the " +
                            std::to_string(m_sampleSizeBits) + "-bit sample sizes of 'stz2'");
        }
    }

    // The chunk that takes this sample starts at the current end of the media
    // data at the earliest.
    if (m_pChunkOffsetProperty->GetType() != Integer64Property &&
        m_mp4File.GetPosition() + m_chunkBufferLength + m_chunkReferencedLength > UINT32_MAX) {
        THROW_EXCEPTION("chunk offset beyond 4 GiB does not fit the 32-bit offsets of 'stco'");
    }

    // A duration past the 32 bits of a version-0 header widens that header
    // when the sample is written (UpdateDurations).
    const uint64_t mediaDuration = GetDuration();
    uint64_t newMediaDuration;
    if (__builtin_add_overflow(mediaDuration, duration, &newMediaDuration) ||
        !m_mp4File.TimeFieldFits(m_pMdhdDurationProperty, newMediaDuration)) {
        THROW_EXCEPTION("track duration " + std::to_string(mediaDuration) + " + " + std::to_string(duration) +
                        " does not fit the " + FieldWidthText(m_pMdhdDurationProperty) + "-bit duration of 'mdhd'");
    }
    const uint64_t newMovieDuration = ToMovieDuration(newMediaDuration);
    if (!m_mp4File.TimeFieldFits(m_pTkhdDurationProperty, newMovieDuration)) {
        THROW_EXCEPTION("track duration " + std::to_string(newMovieDuration) + " does not fit the " +
                        FieldWidthText(m_pTkhdDurationProperty) + "-bit duration of 'tkhd'");
    }
    if (newMovieDuration > UINT32_MAX && newMovieDuration > m_mp4File.GetDuration()) {
        MP4Property* pProperty = nullptr;
        m_mp4File.FindProperty("moov.mvhd.duration", &pProperty);
        MP4IntegerProperty* pMovieDuration = integerOrNull(pProperty);
        if (pMovieDuration && !m_mp4File.TimeFieldFits(pMovieDuration, newMovieDuration)) {
            THROW_EXCEPTION("movie duration " + std::to_string(newMovieDuration) + " does not fit the " +
                            FieldWidthText(pMovieDuration) + "-bit duration of 'mvhd'");
        }
    }
}

// ---- Sample sizes ---------------------------------------------------------------------

void MP4Track::UpdateSampleSizes(MP4SampleNumber sampleId, uint32_t numBytes) {
    if (m_bytesPerSample > 1) {
        if (numBytes % m_bytesPerSample) {
            log.errorf("%s: \"%s\": numBytes %u not divisible by bytesPerSample %u sampleId %u", "UpdateSampleSizes",
                       m_mp4File.GetFilename(), numBytes, m_bytesPerSample, sampleId);
        }
        numBytes /= m_bytesPerSample;
    }

    const MP4SampleNumber numSamples = GetNumberOfSamples();
    if (numSamples == 0) {
        if (m_pFixedSampleSizeProperty && numBytes != 0) {
            m_pFixedSampleSizeProperty->SetValue(numBytes);
        } else {
            if (m_pFixedSampleSizeProperty) m_pFixedSampleSizeProperty->SetValue(0);
            SampleSizePropertyAddValue(numBytes);
        }
    } else {
        const uint32_t fixedSize =
            m_pFixedSampleSizeProperty ? static_cast<uint32_t>(m_pFixedSampleSizeProperty->GetValue()) : 0;
        if (fixedSize == 0 || numBytes != fixedSize) {
            if (fixedSize != 0) {
                // The samples so far stop sharing one size: each gets its entry.
                m_pFixedSampleSizeProperty->SetValue(0);
                for (MP4SampleNumber sid = 1; sid <= numSamples; sid++) SampleSizePropertyAddValue(fixedSize);
            }
            SampleSizePropertyAddValue(numBytes);
        }
    }

    adjustCount(*m_pSampleCountProperty, 1);
}

void MP4Track::SampleSizePropertyAddValue(uint32_t value) {
    if (m_sampleSizeBits == 4) {
        // Two sizes share a byte, the odd-numbered sample in the high half.
        // The byte is stored with the first of the pair, so that a sample can
        // be read back at once; its partner fills the low half later.
        const uint32_t numSamples = static_cast<uint32_t>(m_pSampleCountProperty->GetValue());
        if (numSamples % 2 == 0) {
            m_pSampleSizeProperty->InsertValue((value & 0x0F) << 4, m_pSampleSizeProperty->GetCount());
        } else {
            const uint32_t index = numSamples / 2;
            m_pSampleSizeProperty->SetValue((m_pSampleSizeProperty->GetValue(index) & 0xF0) | (value & 0x0F), index);
        }
        return;
    }
    m_pSampleSizeProperty->InsertValue(value, m_pSampleSizeProperty->GetCount());
}

// ---- Times, composition offsets, sync samples ----------------------------------------------

void MP4Track::UpdateSampleTimes(MP4DurationValue duration) {
    const uint32_t numStts = static_cast<uint32_t>(m_pSttsCountProperty->GetValue());
    if (numStts > 0 && m_pSttsSampleDeltaProperty->GetValue(numStts - 1) == duration) {
        m_pSttsSampleCountProperty->SetValue(m_pSttsSampleCountProperty->GetValue(numStts - 1) + 1, numStts - 1);
        return;
    }
    m_pSttsSampleCountProperty->InsertValue(1, numStts);
    m_pSttsSampleDeltaProperty->InsertValue(duration & 0xFFFFFFFF, numStts);
    adjustCount(*m_pSttsCountProperty, 1);
}

void MP4Track::UpdateRenderingOffsets(MP4SampleNumber sampleId, MP4DurationValue renderingOffset) {
    if (!m_pCttsCountProperty) {
        if (renderingOffset == 0) return;
        MP4Atom* pCttsAtom = AddAtom("trak.mdia.minf.stbl", "ctts");
        // clang-format off
        BindCreated(pCttsAtom, "ctts.entryCount", m_pCttsCountProperty,
                    "pCttsAtom->FindProperty( \"ctts.entryCount\", (MP4Property**)&m_pCttsCountProperty)");
        BindCreated(pCttsAtom, "ctts.entries.sampleCount", m_pCttsSampleCountProperty,
                    "pCttsAtom->FindProperty( \"ctts.entries.sampleCount\", (MP4Property**)&m_pCttsSampleCountProperty)");
        BindCreated(pCttsAtom, "ctts.entries.sampleOffset", m_pCttsSampleOffsetProperty,
                    "pCttsAtom->FindProperty( \"ctts.entries.sampleOffset\", (MP4Property**)&m_pCttsSampleOffsetProperty)");
        // clang-format on
        m_pCttsVersionProperty = integerPropertyAt(pCttsAtom, "ctts.version");
        m_cttsCacheSampleId = 0;
    }
    const uint64_t stored = RenderingOffsetToStored(renderingOffset);

    uint32_t numCtts = static_cast<uint32_t>(m_pCttsCountProperty->GetValue());
    if (numCtts == 0 && sampleId > 1) {
        // The samples before this one have offset 0.
        m_pCttsSampleCountProperty->InsertValue(sampleId - 1, 0);
        m_pCttsSampleOffsetProperty->InsertValue(0, 0);
        adjustCount(*m_pCttsCountProperty, 1);
        numCtts = 1;
    }

    if (numCtts > 0 && m_pCttsSampleOffsetProperty->GetValue(numCtts - 1) == stored) {
        m_pCttsSampleCountProperty->SetValue(m_pCttsSampleCountProperty->GetValue(numCtts - 1) + 1, numCtts - 1);
        return;
    }
    m_pCttsSampleCountProperty->InsertValue(1, numCtts);
    m_pCttsSampleOffsetProperty->InsertValue(stored, numCtts);
    adjustCount(*m_pCttsCountProperty, 1);
}

void MP4Track::CheckRenderingOffset(MP4DurationValue renderingOffset) {
    const int64_t value = static_cast<int64_t>(renderingOffset);
    if (value < 0) {
        if (value < INT32_MIN) {
            THROW_EXCEPTION("rendering offset " + std::to_string(value) +
                            " does not fit the signed 32-bit offsets of 'ctts'");
        }
        if (!m_pCttsCountProperty || CttsIsSigned()) return;
        // A negative offset needs a version-1 table, whose offsets are
        // signed: the offsets it holds must keep their meaning.
        if (!m_pCttsVersionProperty)
            THROW_EXCEPTION("'ctts' has no version field; it cannot hold a negative rendering offset");
        const uint32_t n = static_cast<uint32_t>(m_pCttsCountProperty->GetValue());
        for (uint32_t i = 0; i < n; i++) {
            const uint64_t old = m_pCttsSampleOffsetProperty->GetValue(i);
            if (old > uint64_t(INT32_MAX)) {
                THROW_EXCEPTION("rendering offset " + std::to_string(value) +
                                " needs signed 'ctts' offsets, but the table holds the unsigned offset " +
                                std::to_string(old));
            }
        }
        return;
    }
    const bool isSigned = m_pCttsCountProperty && CttsIsSigned();
    if (renderingOffset > (isSigned ? uint64_t(INT32_MAX) : uint64_t(UINT32_MAX))) {
        THROW_EXCEPTION("rendering offset " + std::to_string(renderingOffset) + " does not fit the " +
                        (isSigned ? "signed" : "unsigned") + " 32-bit offsets of 'ctts'");
    }
}

uint64_t MP4Track::RenderingOffsetToStored(MP4DurationValue renderingOffset) {
    CheckRenderingOffset(renderingOffset);
    const int64_t value = static_cast<int64_t>(renderingOffset);
    if (value >= 0) return renderingOffset;
    if (!CttsIsSigned()) m_pCttsVersionProperty->SetValue(1);
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

void MP4Track::SetSampleRenderingOffset(MP4SampleNumber sampleId, MP4DurationValue renderingOffset) {
    const MP4SampleNumber numSamples = GetNumberOfSamples();
    if (sampleId == 0 || sampleId > numSamples) THROW_EXCEPTION("sample id out of range");
    CheckRenderingOffset(renderingOffset);

    if (!m_pCttsCountProperty || m_pCttsCountProperty->GetValue() == 0) {
        UpdateRenderingOffsets(sampleId, renderingOffset);
        if (m_pCttsCountProperty && numSamples > sampleId) {
            // The samples after this one keep offset 0.
            const uint32_t numCtts = static_cast<uint32_t>(m_pCttsCountProperty->GetValue());
            m_pCttsSampleCountProperty->InsertValue(numSamples - sampleId, numCtts);
            m_pCttsSampleOffsetProperty->InsertValue(0, numCtts);
            adjustCount(*m_pCttsCountProperty, 1);
        }
        m_cttsCacheSampleId = 0;
        return;
    }

    MP4SampleNumber first = 0;
    const uint32_t i = GetSampleCttsIndex(sampleId, &first);
    const uint32_t count = static_cast<uint32_t>(m_pCttsSampleCountProperty->GetValue(i));
    const uint64_t oldOffset = m_pCttsSampleOffsetProperty->GetValue(i);
    const MP4SampleNumber last = first + count - 1;
    if (StoredToRenderingOffset(oldOffset) == renderingOffset) return;

    // The look-up cache holds entry i and its first sample (GetSampleCttsIndex
    // just set it). Every change below keeps entry i starting at that sample:
    // a split inserts at i only a run that begins there, and the rest goes
    // after it. So the cache stays valid, and a pass that gets and sets every
    // sample's offset in order walks the table once.
    const uint64_t newOffset = RenderingOffsetToStored(renderingOffset);
    if (count == 1) {
        m_pCttsSampleOffsetProperty->SetValue(newOffset, i);
    } else if (sampleId == first) {
        m_pCttsSampleCountProperty->InsertValue(1, i);
        m_pCttsSampleOffsetProperty->InsertValue(newOffset, i);
        m_pCttsSampleCountProperty->SetValue(count - 1, i + 1);
        adjustCount(*m_pCttsCountProperty, 1);
    } else if (sampleId == last) {
        m_pCttsSampleCountProperty->InsertValue(1, i + 1);
        m_pCttsSampleOffsetProperty->InsertValue(newOffset, i + 1);
        m_pCttsSampleCountProperty->SetValue(count - 1, i);
        adjustCount(*m_pCttsCountProperty, 1);
    } else {
        m_pCttsSampleCountProperty->InsertValue(1, i + 1);
        m_pCttsSampleOffsetProperty->InsertValue(newOffset, i + 1);
        m_pCttsSampleCountProperty->SetValue(sampleId - first, i);
        m_pCttsSampleCountProperty->InsertValue(last - sampleId, i + 2);
        m_pCttsSampleOffsetProperty->InsertValue(oldOffset, i + 2);
        adjustCount(*m_pCttsCountProperty, 2);
    }
}

void MP4Track::UpdateSyncSamples(MP4SampleNumber sampleId, bool isSyncSample) {
    if (isSyncSample) {
        // Without a table every sample so far is a sync sample.
        if (m_pStssCountProperty) {
            m_pStssSampleProperty->InsertValue(sampleId, static_cast<uint32_t>(m_pStssCountProperty->GetValue()));
            adjustCount(*m_pStssCountProperty, 1);
        }
        return;
    }
    if (m_pStssCountProperty) return;

    MP4Atom* pStssAtom = AddAtom("trak.mdia.minf.stbl", "stss");
    // clang-format off
    BindCreated(pStssAtom, "stss.entryCount", m_pStssCountProperty,
                "pStssAtom->FindProperty( \"stss.entryCount\", (MP4Property**)&m_pStssCountProperty)");
    BindCreated(pStssAtom, "stss.entries.sampleNumber", m_pStssSampleProperty,
                "pStssAtom->FindProperty( \"stss.entries.sampleNumber\", (MP4Property**)&m_pStssSampleProperty)");
    // clang-format on

    // Every earlier sample is a sync sample; this one (already counted) is not.
    const MP4SampleNumber numSamples = GetNumberOfSamples();
    for (MP4SampleNumber sid = 1; sid < numSamples; sid++) m_pStssSampleProperty->InsertValue(sid, sid - 1);
    if (numSamples > 1) adjustCount(*m_pStssCountProperty, numSamples - 1);
}

void MP4Track::SetFixedSampleDuration(MP4DurationValue duration) {
    if (m_pSttsCountProperty->GetValue() != 0) return;
    m_fixedSampleDuration = duration;
}

// ---- Chunks ---------------------------------------------------------------------------------

bool MP4Track::IsChunkFull(MP4SampleNumber /*sampleId*/) {
    ASSERT(m_durationPerChunk);
    return m_chunkDuration >= m_durationPerChunk ||
           uint64_t(m_chunkBufferLength) + m_chunkReferencedLength >= kMostChunkBytes;
}

void MP4Track::WriteChunkBuffer() {
    // Empty samples still need a chunk: without one the sample-to-chunk table
    // would not place them, and no reader would count them.
    if (m_chunkSampleCount == 0) return;

    // The first media data of a modification brings the new 'mdat' header.
    m_mp4File.BeginMediaData();
    const uint64_t chunkOffset = m_mp4File.GetPosition();
    if (m_pChunkOffsetProperty->GetType() != Integer64Property && chunkOffset > UINT32_MAX) {
        THROW_EXCEPTION("chunk offset " + std::to_string(chunkOffset) + " does not fit the 32-bit offsets of 'stco'");
    }

    if (m_chunkPieces.empty()) {
        m_mp4File.WriteBytes(m_chunkBuffer, m_chunkBufferLength);
    } else {
        // Pieces in memory (the buffer's and lent ones) go to the file
        // together from where they stand, those of source files by a copy.
        std::vector<iovec> parts;
        for (const MP4ChunkPiece& piece : m_chunkPieces) {
            if (piece.kind() != MP4ChunkPiece::Kind::File) {
                const uint8_t* bytes =
                    piece.kind() == MP4ChunkPiece::Kind::Buffer ? m_chunkBuffer + piece.at() : piece.bytes();
                parts.push_back({const_cast<uint8_t*>(bytes), static_cast<size_t>(piece.size())});
                continue;
            }
            m_mp4File.WriteGather(parts);
            parts.clear();
            m_mp4File.CopyBytesFrom(piece.source(), piece.at(), piece.size());
        }
        m_mp4File.WriteGather(parts);
    }
    const uint64_t chunkLength = m_chunkBufferLength + m_chunkReferencedLength;

    log.verbose3f("\"%s\": WriteChunk: track %u offset 0x%" PRIx64 " size %" PRIu64 " numSamples %u",
                  m_mp4File.GetFilename(), m_trackId, chunkOffset, chunkLength, m_chunkSampleCount);

    // Every buffered sample is counted already.
    const MP4SampleNumber firstSampleId = GetNumberOfSamples() + 1 - m_chunkSampleCount;
    UpdateSampleToChunk(firstSampleId, GetNumberOfChunks() + 1, m_chunkSampleCount);
    UpdateChunkOffsets(chunkOffset);

    m_chunkBufferLength = 0;
    m_chunkPieces.clear();  // lent bytes go back to their owners
    m_chunkReferencedLength = 0;
    m_chunkSampleCount = 0;
    m_chunkDuration = 0;
}

void MP4Track::UpdateSampleToChunk(MP4SampleNumber sampleId, uint32_t chunkId, uint32_t samplesPerChunk) {
    const uint32_t numStsc = static_cast<uint32_t>(m_pStscCountProperty->GetValue());
    // The chunk continues the last run when it has as many samples (and that
    // run is of the sample description the new chunks use).
    if (numStsc > 0 && m_pStscSamplesPerChunkProperty->GetValue(numStsc - 1) == samplesPerChunk &&
        m_pStscDescriptionIndexProperty->GetValue(numStsc - 1) == 1)
        return;

    m_pStscFirstChunkProperty->InsertValue(chunkId, numStsc);
    m_pStscSamplesPerChunkProperty->InsertValue(samplesPerChunk, numStsc);
    m_pStscDescriptionIndexProperty->InsertValue(1, numStsc);
    m_pStscFirstSampleProperty->InsertValue(sampleId, numStsc);
    adjustCount(*m_pStscCountProperty, 1);
}

void MP4Track::UpdateChunkOffsets(uint64_t chunkOffset) {
    m_pChunkOffsetProperty->InsertValue(chunkOffset, m_pChunkOffsetProperty->GetCount());
    adjustCount(*m_pChunkCountProperty, 1);
}

void MP4Track::RewriteChunk(uint32_t chunkId, const uint8_t* pChunk, uint32_t chunkSize) {
    // An id without a chunk fails in the table before anything is written.
    (void)m_pChunkOffsetProperty->GetValue(chunkId - 1);

    m_mp4File.BeginMediaData();
    const uint64_t chunkOffset = m_mp4File.GetPosition();
    if (m_pChunkOffsetProperty->GetType() != Integer64Property && chunkOffset > UINT32_MAX) {
        THROW_EXCEPTION("chunk offset " + std::to_string(chunkOffset) + " does not fit the 32-bit offsets of 'stco'");
    }
    m_mp4File.WriteBytes(pChunk, chunkSize);
    m_pChunkOffsetProperty->SetValue(chunkOffset, chunkId - 1);

    log.verbose3f("\"%s\": RewriteChunk: track %u id %u offset 0x%" PRIx64 " size %u (0x%x)", m_mp4File.GetFilename(),
                  m_trackId, chunkId, chunkOffset, chunkSize, chunkSize);
}

// ---- Durations and times ----------------------------------------------------------------------

void MP4Track::UpdateDurations(MP4DurationValue duration) {
    const MP4DurationValue mediaDuration = GetDuration() + duration;
    // Each call binds this track's fields anew when it widens their box.
    m_mp4File.FitTimeField(m_pMdhdDurationProperty, mediaDuration);
    m_pMdhdDurationProperty->SetValue(mediaDuration);
    const MP4DurationValue movieDuration = ToMovieDuration(mediaDuration);
    m_mp4File.FitTimeField(m_pTkhdDurationProperty, movieDuration);
    m_pTkhdDurationProperty->SetValue(movieDuration);
    m_libraryTkhdDuration = movieDuration;
    m_mp4File.UpdateDuration(movieDuration);
}

void MP4Track::UpdateModificationTimes() {
    const uint64_t now = MP4GetAbsTimestamp();
    m_pMdhdModificationTimeProperty->SetValue(now);
    m_pTkhdModificationTimeProperty->SetValue(now);
}

MP4Atom* MP4Track::AddAtom(const char* parentPath, const char* childName) {
    MP4Atom* pParentAtom = m_trakAtom.FindAtom(parentPath);
    ASSERT(pParentAtom);
    return m_mp4File.AddChildAtom(pParentAtom, childName);
}

// ---- Finishing ----------------------------------------------------------------------------------

void MP4Track::FinishWrite(uint32_t closeFlags) {
    FinishSdtp();

    WriteChunkBuffer();

    // On the movie timeline a track with edits lasts as long as its edits
    // together, not as long as its media: players take the track header's
    // duration as the track's length. The movie grows with it when the edits
    // reach further (an empty edit that delays the track). A duration the
    // caller stated itself stays.
    if (m_pElstCountProperty && m_pElstCountProperty->GetValue() > 0 &&
        m_pTkhdDurationProperty->GetValue() == m_libraryTkhdDuration) {
        const MP4DurationValue editDuration = GetEditTotalDuration(0);
        if (editDuration != MP4_NO_DURATION && m_mp4File.TimeFieldFits(m_pTkhdDurationProperty, editDuration)) {
            m_mp4File.FitTimeField(m_pTkhdDurationProperty, editDuration);
            m_pTkhdDurationProperty->SetValue(editDuration);
            m_mp4File.UpdateDuration(editDuration);
        }
    }

    if (MP4IntegerProperty* pBufferSize =
            integerPropertyAt(&m_trakAtom, "trak.mdia.minf.stbl.stsd.*.esds.decConfigDescr.bufferSizeDB")) {
        pBufferSize->SetValue(std::min<uint64_t>(GetMaxSampleSize(), MaxValueOf(pBufferSize)));
    }

    if (!(closeFlags & kCloseKeepBitrates)) {
        if (MP4IntegerProperty* pMax =
                integerPropertyAt(&m_trakAtom, "trak.mdia.minf.stbl.stsd.*.esds.decConfigDescr.maxBitrate"))
            pMax->SetValue(GetMaxBitrate());
        if (MP4IntegerProperty* pAvg =
                integerPropertyAt(&m_trakAtom, "trak.mdia.minf.stbl.stsd.*.esds.decConfigDescr.avgBitrate"))
            pAvg->SetValue(GetAvgBitrate());
    }

    // An empty track name is not written, nor a user-data box it leaves empty.
    MP4Property* pNameProperty = nullptr;
    if (m_trakAtom.FindProperty("trak.udta.name.value", &pNameProperty) && pNameProperty &&
        pNameProperty->GetType() == BytesProperty &&
        static_cast<MP4BytesProperty*>(pNameProperty)->GetValueSize() == 0) {
        MP4Atom* pNameAtom = m_trakAtom.FindAtom("trak.udta.name");
        MP4Atom* pUdtaAtom = pNameAtom ? pNameAtom->GetParentAtom() : nullptr;
        if (pNameAtom && pUdtaAtom) {
            pUdtaAtom->DeleteChildAtom(pNameAtom);
            delete pNameAtom;
            if (pUdtaAtom->GetNumberOfChildAtoms() == 0) {
                m_trakAtom.DeleteChildAtom(pUdtaAtom);
                delete pUdtaAtom;
            }
        }
    }
}

void MP4Track::FinishSdtp() {
    if (m_sdtpLog.empty()) return;

    MP4Atom* pSdtpAtom = m_trakAtom.FindAtom("trak.mdia.minf.stbl.sdtp");
    const bool added = !pSdtpAtom;
    if (added) pSdtpAtom = AddAtom("trak.mdia.minf.stbl", "sdtp");
    MP4Property* pDataProperty = nullptr;
    ASSERT(pSdtpAtom->FindProperty("sdtp.data", &pDataProperty) && pDataProperty &&
           pDataProperty->GetType() == BytesProperty);
    static_cast<MP4BytesProperty*>(pDataProperty)->SetValue(m_sdtpLog.data(), static_cast<uint32_t>(m_sdtpLog.size()));

    // Dependency flags are an extension that readers find by the brand: a
    // track that gains its 'sdtp' here gives the file the brand, unless the
    // caller chose the brands itself. An 'sdtp' the track had leaves the
    // brands as they are.
    if (!added || m_mp4File.BrandsSetByCaller()) return;
    MP4Atom* pFtypAtom = m_mp4File.FindAtom("ftyp");
    if (!pFtypAtom) return;
    MP4Property* pBrandsProperty = nullptr;
    if (!pFtypAtom->FindProperty("ftyp.compatibleBrands", &pBrandsProperty) || !pBrandsProperty ||
        pBrandsProperty->GetType() != StringProperty)
        return;
    MP4StringProperty* pBrands = static_cast<MP4StringProperty*>(pBrandsProperty);
    for (uint32_t i = 0; i < pBrands->GetCount(); i++) {
        const char* brand = pBrands->GetValue(i);
        if (brand && strcmp(brand, "avc1") == 0) return;
    }
    pBrands->AddValue("avc1");
}

// ---- Bit rates -----------------------------------------------------------------------------------

uint32_t MP4Track::GetAvgBitrate() {
    const MP4DurationValue duration = GetDuration();
    if (duration == 0) return 0;
    const double bitrate = double(GetTotalOfSampleSizes()) * 8.0 * double(GetTimeScale()) / double(duration);
    const double rounded = std::ceil(bitrate);
    return rounded >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(rounded);
}

uint32_t MP4Track::GetMaxBitrate() {
    const uint64_t timeScale = GetTimeScale();
    const MP4SampleNumber numSamples = GetNumberOfSamples();
    // Without a time scale there is no second to measure in.
    if (timeScale == 0) return 0;

    // Start times of two samples that only move forward (the newest sample and
    // the oldest in the window), each walking the stts runs once over the
    // whole track: linear however many runs there are.
    const uint32_t numStts = static_cast<uint32_t>(m_pSttsCountProperty->GetValue());
    struct Cursor {
        uint32_t index = 0;
        uint64_t first = 1;
        uint64_t elapsed = 0;
    };
    auto startTime = [&](Cursor& c, MP4SampleNumber sampleId) -> uint64_t {
        for (; c.index < numStts; c.index++) {
            const uint64_t count = m_pSttsSampleCountProperty->GetValue(c.index);
            const uint64_t delta = m_pSttsSampleDeltaProperty->GetValue(c.index);
            if (c.first + count > sampleId) return c.elapsed + (sampleId - c.first) * delta;
            c.first += count;
            c.elapsed += count * delta;
        }
        THROW_EXCEPTION("sample id out of range");
    };

    Cursor newest, oldest;
    uint64_t maxBytes = 0;
    uint64_t windowBytes = 0;
    uint64_t windowStart = 0;
    uint64_t lastTime = 0;
    uint64_t lastSize = 0;
    MP4SampleNumber windowFirst = 1;
    for (MP4SampleNumber sid = 1; sid <= numSamples && sid != 0; sid++) {
        const uint64_t size = GetSampleSize(sid);
        const uint64_t time = startTime(newest, sid);
        if (time < windowStart + timeScale) {
            windowBytes += size;
            lastSize = size;
            lastTime = time;
            continue;
        }
        // The part of the last sample that lies past the window's second is
        // not counted in it.
        const uint64_t windowEnd = windowStart + timeScale;
        const uint64_t span = time - lastTime;
        if (span != 0) {
            uint64_t overBytes = lastSize;
            if (lastTime < windowEnd) {
                const unsigned __int128 over = windowEnd - lastTime;  // at most span
                overBytes = static_cast<uint64_t>((lastSize * over + span - 1) / span);
            }
            if (windowBytes > overBytes && windowBytes - overBytes > maxBytes) maxBytes = windowBytes - overBytes;
        }
        lastTime = time;
        lastSize = size;
        windowBytes += size;
        windowBytes -= GetSampleSize(windowFirst);
        windowFirst++;
        windowStart = startTime(oldest, windowFirst);
    }

    const uint64_t bits = maxBytes * 8;
    return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
}

}  // namespace impl
}  // namespace mp4lib
