// The track object: the edit list, the mapping of media and edit times to
// samples, and the conversion of durations to the movie time scale.
#include <algorithm>
#include <cinttypes>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {

// The all-ones value of the property's width: the media time of an empty edit.
bool IsEmptyEditTime(MP4IntegerProperty* pProperty, uint64_t mediaTime) {
    switch (pProperty->GetType()) {
    case Integer32Property: return mediaTime == UINT32_MAX;
    case Integer64Property: return mediaTime == UINT64_MAX;
    default: return false;
    }
}

}  // namespace

// ---- The edit list ---------------------------------------------------------------------

bool MP4Track::InitEditListProperties() {
    m_pElstCountProperty = nullptr;
    m_pElstMediaTimeProperty = nullptr;
    m_pElstSegmentDurationProperty = nullptr;
    m_pElstMediaRateProperty = nullptr;
    m_pElstReservedProperty = nullptr;

    MP4Atom* pElstAtom = m_trakAtom.FindAtom("trak.edts.elst");
    if (!pElstAtom) return false;

    MP4IntegerProperty* pCount = integerPropertyAt(pElstAtom, "elst.entryCount");
    MP4IntegerProperty* pMediaTime = integerPropertyAt(pElstAtom, "elst.entries.mediaTime");
    MP4IntegerProperty* pSegmentDuration = integerPropertyAt(pElstAtom, "elst.entries.segmentDuration");
    MP4IntegerProperty* pMediaRate = integerPropertyAt(pElstAtom, "elst.entries.mediaRate");
    MP4IntegerProperty* pReserved = integerPropertyAt(pElstAtom, "elst.entries.reserved");
    // Bound all together or not at all: the edit operations use every column.
    if (!pCount || !pMediaTime || !pSegmentDuration || !pMediaRate || !pReserved) return false;

    m_pElstCountProperty = pCount;
    m_pElstMediaTimeProperty = pMediaTime;
    m_pElstSegmentDurationProperty = pSegmentDuration;
    m_pElstMediaRateProperty = pMediaRate;
    m_pElstReservedProperty = pReserved;
    return true;
}

MP4EditNumber MP4Track::AddEdit(MP4EditNumber editId) {
    if (!m_pElstCountProperty) {
        // 'edts' goes where readers expect it, right after the track header.
        MP4Atom* pEdtsAtom = m_trakAtom.FindChildAtom("edts");
        if (!pEdtsAtom) {
            uint32_t index = 0;
            for (uint32_t i = 0; i < m_trakAtom.GetNumberOfChildAtoms(); i++) {
                if (ATOMID(m_trakAtom.GetChildAtom(i)->GetType()) == ATOMID("tkhd")) {
                    index = i + 1;
                    break;
                }
            }
            pEdtsAtom = m_mp4File.InsertChildAtom(&m_trakAtom, "edts", index);
        }
        if (!pEdtsAtom->FindChildAtom("elst")) m_mp4File.AddChildAtom(pEdtsAtom, "elst");
        if (!InitEditListProperties()) return 0;
    }

    if (editId == 0) editId = static_cast<MP4EditNumber>(m_pElstCountProperty->GetValue() + 1);

    // An id past the end fails at the first column, before anything changes.
    m_pElstMediaTimeProperty->InsertValue(0, editId - 1);
    m_pElstSegmentDurationProperty->InsertValue(0, editId - 1);
    m_pElstMediaRateProperty->InsertValue(1, editId - 1);
    m_pElstReservedProperty->InsertValue(0, editId - 1);
    adjustCount(*m_pElstCountProperty, 1);
    return editId;
}

void MP4Track::DeleteEdit(MP4EditNumber editId) {
    if (editId == 0) THROW_EXCEPTION("edit id can't be zero");
    if (!m_pElstCountProperty || m_pElstCountProperty->GetValue() == 0) THROW_EXCEPTION("no edits exist");

    m_pElstMediaTimeProperty->DeleteValue(editId - 1);
    m_pElstSegmentDurationProperty->DeleteValue(editId - 1);
    m_pElstMediaRateProperty->DeleteValue(editId - 1);
    m_pElstReservedProperty->DeleteValue(editId - 1);
    adjustCount(*m_pElstCountProperty, -1);

    if (m_pElstCountProperty->GetValue() == 0) {
        m_pElstCountProperty = nullptr;
        m_pElstMediaTimeProperty = nullptr;
        m_pElstSegmentDurationProperty = nullptr;
        m_pElstMediaRateProperty = nullptr;
        m_pElstReservedProperty = nullptr;

        MP4Atom* pEdtsAtom = m_trakAtom.FindAtom("trak.edts");
        if (pEdtsAtom) {
            MP4Atom* pParentAtom = pEdtsAtom->GetParentAtom();
            if (pParentAtom) pParentAtom->DeleteChildAtom(pEdtsAtom);
            delete pEdtsAtom;
        }
    }
}

MP4DurationValue MP4Track::GetEditTotalDuration(MP4EditNumber editId) {
    const uint32_t numEdits = m_pElstCountProperty ? static_cast<uint32_t>(m_pElstCountProperty->GetValue()) : 0;
    if (editId == 0) editId = numEdits;
    if (numEdits == 0 || editId > numEdits) return MP4_NO_DURATION;

    MP4DurationValue total = 0;
    for (MP4EditNumber i = 0; i < editId; i++) total += m_pElstSegmentDurationProperty->GetValue(i);
    return total;
}

MP4TimeValue MP4Track::GetEditStart(MP4EditNumber editId) {
    if (editId == 0) return MP4_NO_DURATION;
    if (editId == 1) return 0;
    return GetEditTotalDuration(editId - 1);
}

// ---- Time to sample ---------------------------------------------------------------------

MP4SampleNumber MP4Track::GetSampleIdFromTime(MP4TimeValue when, bool wantSyncSample) {
    const uint32_t numStts = static_cast<uint32_t>(m_pSttsCountProperty->GetValue());
    // The timeline ends with the track's last sample: runs of 'stts' that
    // time more samples than the track has end there too.
    const uint64_t numSamples = GetNumberOfSamples();
    uint64_t sid = 1;
    MP4TimeValue elapsed = 0;

    for (uint32_t i = 0; i < numStts && sid <= numSamples; i++) {
        const uint64_t sampleCount = std::min<uint64_t>(m_pSttsSampleCountProperty->GetValue(i), numSamples + 1 - sid);
        const uint64_t sampleDelta = m_pSttsSampleDeltaProperty->GetValue(i);
        if (sampleDelta == 0 && i < numStts - 1) {
            log.warningf("%s: \"%s\": Zero sample duration, stts entry %u", "GetSampleIdFromTime",
                         m_mp4File.GetFilename(), i);
        }
        const uint64_t span = sampleCount * sampleDelta;
        if (span >= when - elapsed) {
            const uint64_t sampleId = sampleDelta ? sid + (when - elapsed) / sampleDelta : sid;
            const MP4SampleNumber id = static_cast<MP4SampleNumber>(sampleId);
            return wantSyncSample ? GetNextSyncSample(id) : id;
        }
        sid += sampleCount;
        elapsed += span;
    }

    THROW_EXCEPTION("time out of range");
}

MP4SampleNumber MP4Track::GetSampleIdFromEditTime(MP4TimeValue editWhen, MP4TimeValue* pStartTime,
                                                  MP4DurationValue* pDuration) {
    if (!m_pElstCountProperty || m_pElstCountProperty->GetValue() == 0) {
        const MP4SampleNumber sampleId = GetSampleIdFromTime(editWhen, false);
        if (pStartTime || pDuration) GetSampleTimes(sampleId, pStartTime, pDuration);
        return sampleId;
    }

    // The edit shown at that time: the first whose end lies after it.
    const uint32_t numEdits = static_cast<uint32_t>(m_pElstCountProperty->GetValue());
    uint64_t editStart = 0;
    uint64_t editEnd = 0;
    uint32_t editIndex = 0;
    for (; editIndex < numEdits; editIndex++) {
        editStart = editEnd;
        editEnd += m_pElstSegmentDurationProperty->GetValue(editIndex);
        if (editWhen < editEnd) break;
    }
    if (editIndex == numEdits) THROW_EXCEPTION("time out of range");

    const uint64_t editMediaTime = m_pElstMediaTimeProperty->GetValue(editIndex);
    if (IsEmptyEditTime(m_pElstMediaTimeProperty, editMediaTime))
        THROW_EXCEPTION("no media at edit time " + std::to_string(editWhen) + ": the time lies in an empty edit");

    // The edit timeline counts in the movie time scale, the media in its own.
    const uint64_t movieTimeScale = m_mp4File.GetTimeScale();
    const uint64_t mediaTimeScale = GetTimeScale();
    if (movieTimeScale == 0 || mediaTimeScale == 0) THROW_EXCEPTION("division by zero");
    auto toMovie = [&](uint64_t mediaSpan) -> uint64_t {
        const unsigned __int128 v = (unsigned __int128)mediaSpan * movieTimeScale / mediaTimeScale;
        return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
    };

    const uint64_t offset = editWhen - editStart;
    MP4SampleNumber sampleId;
    uint64_t start;
    uint64_t duration;
    if (m_pElstMediaRateProperty->GetValue(editIndex) == 0) {
        // A dwell shows the sample at its media time for the whole segment.
        sampleId = GetSampleIdFromTime(editMediaTime, false);
        start = editStart;
        duration = editEnd - editStart;
    } else {
        // The latest media time that the movie time scale, truncating, still
        // places at or before the offset: sample boundaries then fall where
        // the converted sample times put them.
        const unsigned __int128 mediaOffset = ((unsigned __int128)(offset + 1) * mediaTimeScale - 1) / movieTimeScale;
        const unsigned __int128 mediaWhen = mediaOffset + editMediaTime;
        if (mediaWhen > UINT64_MAX) THROW_EXCEPTION("time out of range");
        sampleId = GetSampleIdFromTime(static_cast<uint64_t>(mediaWhen), false);

        MP4TimeValue sampleStart = 0;
        MP4DurationValue sampleDuration = 0;
        GetSampleTimes(sampleId, &sampleStart, &sampleDuration);

        // A sample that began before the edit starts with it; one that ends
        // after the edit is cut at its end.
        start = sampleStart >= editMediaTime ? editStart + toMovie(sampleStart - editMediaTime) : editStart;
        const uint64_t sampleEnd = sampleStart + sampleDuration;
        uint64_t end = sampleEnd > editMediaTime ? editStart + toMovie(sampleEnd - editMediaTime) : editStart;
        end = std::min(end, editEnd);
        duration = end > start ? end - start : 0;
    }

    if (pStartTime) *pStartTime = start;
    if (pDuration) *pDuration = duration;

    log.verbose2f("\"%s\": GetSampleIdFromEditTime: when %" PRIu64 " sampleId %u start %" PRIu64 " duration %" PRId64,
                  m_mp4File.GetFilename(), editWhen, sampleId, start, int64_t(duration));
    return sampleId;
}

MP4DurationValue MP4Track::ToMovieDuration(MP4DurationValue trackDuration) {
    const uint64_t mediaTimeScale = GetTimeScale();
    if (mediaTimeScale == 0) THROW_EXCEPTION("division by zero");
    const unsigned __int128 movieDuration =
        (unsigned __int128)trackDuration * m_mp4File.GetTimeScale() / mediaTimeScale;
    if (movieDuration > UINT64_MAX)
        THROW_EXCEPTION("duration " + std::to_string(trackDuration) + " out of range in the movie time scale");
    return static_cast<MP4DurationValue>(movieDuration);
}

}  // namespace impl
}  // namespace mp4lib
