// The track registry of the file object: look-ups by id, type and index,
// track paths, id allocation, new and deleted tracks, the initial object
// descriptor and the track reference lists.
#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {

// Upper end of the ids that AllocTrackId hands out, 65535. It also bounds the searches below,
// whose index is returned as a uint16_t.
constexpr uint32_t kMaxTrackId = 0xFFFF;
// The tag must lie within the tag range of the 'iods' descriptor list, or the assertion in
// AddDescriptor fails.
constexpr uint8_t kESIDIncDescrTag = 0x0E;

// A null on either side is no match, not even against another null, so a track without a type is
// not counted under any type.
bool sameType(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

// ---- Look-ups ---------------------------------------------------------------------------

uint16_t MP4File::FindTrackIndex(uint32_t trackId) {
    // Id 0 skips the loop and ends in the exception, so it can serve elsewhere as "no track". The
    // bound on i keeps the cast to uint16_t from cutting the index. If an id occurs twice, the
    // earlier track is taken.
    for (uint32_t i = 0; trackId != 0 && i < m_pTracks.Size() && i <= kMaxTrackId; i++) {
        if (m_pTracks[i]->GetId() == trackId) return static_cast<uint16_t>(i);
    }
    THROW_EXCEPTION("Track id " + std::to_string(trackId) + " doesn't exist");
}

// Position of the 'trak' box, which is the number used in "moov.trak[n]" paths. It comes from a
// list of its own and must not be exchanged with the index into m_pTracks. If the box ids were 1,
// 2, 3 and the track objects 1, 3, then track 3 would be trak[2] but m_pTracks[1].
uint16_t MP4File::FindTrakAtomIndex(uint32_t trackId) {
    for (uint32_t i = 0; trackId != 0 && i < m_trakIds.Size() && i <= kMaxTrackId; i++) {
        if (m_trakIds[i] == trackId) return static_cast<uint16_t>(i);
    }
    THROW_EXCEPTION("Track id " + std::to_string(trackId) + " doesn't exist");
}

// An unknown id throws instead of giving null, which is why callers use the result without a test.
MP4Track* MP4File::GetTrack(uint32_t trackId) { return m_pTracks[FindTrackIndex(trackId)]; }

const char* MP4File::GetTrackType(uint32_t trackId) { return GetTrack(trackId)->GetType(); }

// Without a type, the index counts all tracks. With one, it counts from 0 among the matching
// tracks: in a file with sound, video, sound, index 1 for sound gives the third track.
uint32_t MP4File::FindTrackId(uint16_t trackIndex, const char* type, uint8_t subType) {
    if (!type) return m_pTracks[trackIndex]->GetId();
    if (MP4Track* track = FindTrackOfType(type, subType, trackIndex)) return track->GetId();
    THROW_EXCEPTION("Track index doesn't exist - track " + std::to_string(trackIndex) + " type " + type);
}

uint32_t MP4File::GetNumberOfTracks(const char* type, uint8_t subType) {
    if (!type) return m_pTracks.Size();
    uint32_t count = 0;
    // No track can be number UINT32_MAX, so the search runs to the end of the list and reports how
    // many matched.
    FindTrackOfType(type, subType, UINT32_MAX, &count);
    return count;
}

// Serves both the search for the n-th match and the count. The count is stored only when the
// search fails, so a caller that gets a track back must not read it.
MP4Track* MP4File::FindTrackOfType(const char* type, uint8_t subType, uint32_t n, uint32_t* pCount) {
    const char* normType = MP4NormalizeTrackType(type);
    // Sub-type 0 accepts any. For types other than sound and video the sub-type is ignored, since
    // the object type id is compared for those two alone.
    const bool bySubType = subType != 0 && (sameType(normType, "soun") || sameType(normType, "vide"));
    uint32_t typeSeen = 0;
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        MP4Track* track = m_pTracks[i];
        if (!sameType(normType, track->GetType())) continue;
        if (bySubType && GetTrackEsdsObjectTypeId(track->GetId()) != subType) continue;
        // Compared before counting, so n is 0 for the first match.
        if (typeSeen == n) return track;
        typeSeen++;
    }
    if (pCount) *pCount = typeSeen;
    return nullptr;
}

// ---- Paths ----------------------------------------------------------------------------------

const char* MP4File::MakeTrackName(uint32_t trackId, const char* name) {
    // The text lands in the shared buffer m_trakName and is valid until the next call, for
    // whatever track. An unknown id throws before the buffer is changed. For the second 'trak' and
    // "tkhd.flags" the result is "moov.trak[1].tkhd.flags"; a null or empty name gives the box
    // itself.
    const unsigned trakIndex = FindTrakAtomIndex(trackId);
    if (!name || *name == '\0')
        std::snprintf(m_trakName, sizeof(m_trakName), "moov.trak[%u]", trakIndex);
    else
        std::snprintf(m_trakName, sizeof(m_trakName), "moov.trak[%u].%s", trakIndex, name);
    return m_trakName;
}

char* MP4File::MakeTrackEditName(uint32_t trackId, uint32_t editId, const char* name) {
    constexpr size_t kSize = 1024;
    // The buffer is allocated on first use and kept for later calls. It has to be separate from
    // m_trakName, which supplies the front part of the text being built.
    if (!m_editName) {
        m_editName = static_cast<char*>(std::malloc(kSize));
        if (!m_editName) return nullptr;
    }
    const char* trakName = MakeTrackName(trackId, nullptr);
    // From 1-based edit id to 0-based entry. Edit id 0 wraps to 4294967295, an index that the
    // table look-up rejects as beyond its count.
    std::snprintf(m_editName, kSize, "%s.edts.elst.entries[%u].%s", trakName, editId - 1, name ? name : "");
    return m_editName;
}

MP4Atom* MP4File::FindTrackAtom(uint32_t trackId, const char* name) { return FindAtom(MakeTrackName(trackId, name)); }

// ---- Creation and deletion --------------------------------------------------------------------

uint32_t MP4File::AllocTrackId() {
    // Asks the track objects themselves and not m_trakIds. AddTrack gets its id before it adds the
    // new track, so the unfinished one plays no part.
    auto inUse = [this](uint32_t trackId) {
        for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
            if (m_pTracks[i]->GetId() == trackId) return true;
        }
        return false;
    };

    const uint64_t nextTrackId = GetIntegerProperty("moov.mvhd.nextTrackId");
    // The usual way: with nextTrackId 7 and no track 7, the result is 7 and 8 is stored. After
    // 65535 the stored value is 65536, which fails this test and sends later calls to the search
    // below.
    if (nextTrackId >= 1 && nextTrackId <= kMaxTrackId && !inUse(static_cast<uint32_t>(nextTrackId))) {
        SetIntegerProperty("moov.mvhd.nextTrackId", nextTrackId + 1);
        return static_cast<uint32_t>(nextTrackId);
    }

    // Takes the lowest free id: with tracks 1, 2 and 4, that is 3. The stored nextTrackId is left
    // as it is.
    for (uint32_t trackId = 1; trackId <= kMaxTrackId; trackId++) {
        if (!inUse(trackId)) return trackId;
    }
    THROW_EXCEPTION("too many existing tracks");
}

// Builds the box first, fills in id, handler type and time scale, and only then makes the track
// object from it. The caller gets the new id; when a step throws an Exception, the handler at the
// end removes box, list entry and object again.
uint32_t MP4File::AddTrack(const char* type, uint32_t timeScale) {
    PROTECT_WRITE_OPERATION(*this);
    ASSERT(type);

    MP4Atom* pTrakAtom = AddChildAtom("moov", "trak");
    ASSERT(pTrakAtom);

    // A failure leaves the file as it was: a 'trak' without its entry in the
    // trak-id list would shift the paths of every later track.
    const uint32_t trakIdsBefore = m_trakIds.Size();
    // The two sizes mark how far the handler at the end has to shrink the lists. They hold for a
    // failure at whatever step, before or after the respective entry was added.
    const uint32_t tracksBefore = m_pTracks.Size();
    try {
        const uint32_t trackId = AllocTrackId();
        // Must come before the first path for this track is built: SetTrackIntegerProperty and
        // AddDataReference below find the box through this list.
        m_trakIds.Add(trackId);

        MP4Property* property = nullptr;
        pTrakAtom->FindProperty("trak.tkhd.trackId", &property);
        MP4IntegerProperty* pInteger32Property = integerOrNull(property);
        ASSERT(pInteger32Property);
        pInteger32Property->SetValue(trackId);

        const char* normType = MP4NormalizeTrackType(type);
        if (std::strlen(normType) > 4)
            log.warningf("%s: \"%s\": type truncated to four characters", "AddTrack", GetFilename());
        // Reset before each look-up, because a failed FindProperty leaves the pointer alone.
        // Otherwise the track id property found above could be taken for the handler type.
        property = nullptr;
        pTrakAtom->FindProperty("trak.mdia.hdlr.handlerType", &property);
        MP4StringProperty* pStringProperty =
            property && property->GetType() == StringProperty ? static_cast<MP4StringProperty*>(property) : nullptr;
        ASSERT(pStringProperty);
        pStringProperty->SetValue(normType);

        property = nullptr;
        pTrakAtom->FindProperty("trak.mdia.mdhd.timeScale", &property);
        pInteger32Property = integerOrNull(property);
        ASSERT(pInteger32Property);
        // A time scale of 0 becomes 1000, that is, milliseconds.
        pInteger32Property->SetValue(timeScale ? timeScale : 1000);

        MP4Track* track = MakeTrack(*pTrakAtom);
        // Until Add has succeeded, the list does not own the track and the outer handler would not
        // find it, so it is deleted here.
        try {
            m_pTracks.Add(track);
        } catch (Exception*) {
            delete track;
            throw;
        }

        // Enabled; a hint track keeps the flags it was generated with.
        if (!sameType(normType, "hint")) SetTrackIntegerProperty(trackId, "tkhd.flags", 1);

        AddDataReference(trackId, nullptr);
        return trackId;
    } catch (Exception*) {
        // The track objects go before the box, because they refer to it.
        while (m_pTracks.Size() > tracksBefore) {
            delete m_pTracks[m_pTracks.Size() - 1];
            m_pTracks.Delete(m_pTracks.Size() - 1);
        }
        while (m_trakIds.Size() > trakIdsBefore) m_trakIds.Delete(m_trakIds.Size() - 1);
        DeleteAtom(pTrakAtom);
        throw;
    }
}

void MP4File::AddDataReference(uint32_t trackId, const char* url) {
    MP4Atom* pDrefAtom = FindAtom(MakeTrackName(trackId, "mdia.minf.dinf.dref"));
    ASSERT(pDrefAtom);

    MP4Property* property = nullptr;
    pDrefAtom->FindProperty("dref.entryCount", &property);
    MP4IntegerProperty* pCountProperty = integerOrNull(property);
    ASSERT(pCountProperty);
    // The count is raised through adjustCount, which also works on a count property that is
    // read-only for ordinary callers.
    adjustCount(*pCountProperty, 1);

    MP4Atom* pUrlAtom = AddChildAtom(pDrefAtom, "url ");
    // Bit 0 of the flags tells a reader whether the data is in the same file. With no location
    // given it is set, and no location text is stored.
    if (!url || *url == '\0') {
        // The media data is in this file.
        pUrlAtom->SetFlags(pUrlAtom->GetFlags() | 1);
        return;
    }

    // Clears bit 0 and keeps the other 23 flag bits, since the data now lies at the location
    // stored below.
    pUrlAtom->SetFlags(pUrlAtom->GetFlags() & 0xFFFFFE);
    property = nullptr;
    pUrlAtom->FindProperty("url .location", &property);
    MP4StringProperty* pUrlProperty =
        property && property->GetType() == StringProperty ? static_cast<MP4StringProperty*>(property) : nullptr;
    ASSERT(pUrlProperty);
    pUrlProperty->SetValue(url);
}

// Both indexes are looked up before anything changes, so an unknown id throws and leaves the file
// as it was. The box reference is also taken now, because it is still needed once the track object
// is gone.
void MP4File::DeleteTrack(uint32_t trackId) {
    PROTECT_WRITE_OPERATION(*this);

    const uint16_t trakIndex = FindTrakAtomIndex(trackId);
    const uint16_t trackIndex = FindTrackIndex(trackId);
    MP4Track* pTrack = m_pTracks[trackIndex];
    MP4Atom& trakAtom = pTrack->GetTrakAtom();

    MP4Atom* pMoovAtom = FindAtom("moov");
    ASSERT(pMoovAtom);

    // The descriptor entries go while the track is still registered. If it is itself the
    // object-descriptor track, RemoveTrackFromOd needs its path, and the look-up would throw after
    // the id had left m_trakIds.
    RemoveTrackFromIod(trackId);
    RemoveTrackFromOd(trackId);
    // From here on, 0 makes AddTrackToOd and RemoveTrackFromOd do nothing.
    if (trackId == m_odTrackId) m_odTrackId = 0;

    m_trakIds.Delete(trakIndex);
    m_pTracks.Delete(trackIndex);
    // The track is already out of the list, so the walk sees just the others. It must still be
    // alive, because its id is read and hint tracks are handed the object itself.
    RemoveReferencesTo(*pTrack);
    delete pTrack;
    DeleteAtom(&trakAtom);
}

// Visits the remaining tracks, tells hint tracks to forget the deleted one, and takes its id out
// of their reference lists. Lists and 'tref' containers that become empty by this are removed too.
void MP4File::RemoveReferencesTo(MP4Track& track) {
    const uint32_t trackId = track.GetId();
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        MP4Track* pOther = m_pTracks[i];
        if (auto* pHintTrack = dynamic_cast<MP4RtpHintTrack*>(pOther)) pHintTrack->ForgetTrack(track);

        MP4Atom& trakAtom = pOther->GetTrakAtom();
        MP4Atom* pTrefAtom = trakAtom.FindChildAtom("tref");
        if (!pTrefAtom) continue;
        bool emptied = false;
        // Runs from the last child down, because deleting one shifts those behind it. With three
        // children the order is 2, 1, 0, and the test before the decrement ends the loop without
        // going below zero.
        for (uint32_t k = pTrefAtom->GetNumberOfChildAtoms(); k-- > 0;) {
            auto* pList = dynamic_cast<MP4TrefTypeAtom*>(pTrefAtom->GetChildAtom(k));
            // A list that did not name the track is left alone even if it is empty, since nothing
            // was removed from it.
            if (!pList || pList->RemoveTrackId(trackId) == 0 || pList->GetEntryCount() != 0) continue;
            // The object-descriptor track keeps its 'mpod' list: the tracks
            // added later are listed there.
            if (pOther->GetId() == m_odTrackId && ATOMID(pList->GetType()) == ATOMID("mpod")) continue;
            DeleteAtom(pList);
            emptied = true;
        }
        if (emptied && pTrefAtom->GetNumberOfChildAtoms() == 0) DeleteAtom(pTrefAtom);
    }
}

// ---- Object descriptors --------------------------------------------------------------------

void MP4File::AddTrackToIod(uint32_t trackId) {
    // Unlike the removal, this requires the 'iods' box: without its descriptor list the assertion
    // fails. The new descriptor belongs to the list and receives the track id as its "id".
    MP4Property* property = nullptr;
    FindProperty("moov.iods.esIds", &property);
    MP4DescriptorProperty* pDescriptorProperty =
        property && property->GetType() == DescriptorProperty ? static_cast<MP4DescriptorProperty*>(property) : nullptr;
    ASSERT(pDescriptorProperty);

    MP4Descriptor* pDescriptor = pDescriptorProperty->AddDescriptor(kESIDIncDescrTag);
    ASSERT(pDescriptor);

    property = nullptr;
    pDescriptor->FindProperty("id", &property, nullptr);
    MP4IntegerProperty* pIdProperty = integerOrNull(property);
    ASSERT(pIdProperty);
    pIdProperty->SetValue(trackId);
}

void MP4File::RemoveTrackFromIod(uint32_t trackId) {
    MP4Property* property = nullptr;
    // A file without an initial object descriptor is a normal case here, so there is simply
    // nothing to remove.
    if (!FindProperty("moov.iods.esIds", &property) || property->GetType() != DescriptorProperty) return;
    MP4DescriptorProperty* pDescriptorProperty = static_cast<MP4DescriptorProperty*>(property);

    // Asks for "esIds[0].id", "esIds[1].id" and so on. The first match is deleted and ends the
    // search, so the shift of the later descriptors does not matter.
    for (uint32_t i = 0; i < pDescriptorProperty->GetCount(); i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "esIds[%u].id", i);
        MP4Property* idProperty = nullptr;
        uint32_t index = 0;
        if (!pDescriptorProperty->FindProperty(name, &idProperty, &index)) continue;
        MP4IntegerProperty* pIdProperty = integerOrNull(idProperty);
        if (pIdProperty && pIdProperty->GetValue(index) == trackId) {
            pDescriptorProperty->DeleteDescriptor(i);
            return;
        }
    }
}

void MP4File::AddTrackToOd(uint32_t trackId) {
    // 0 stands for "no object-descriptor track". If there is one but it has no 'mpod' list,
    // AddTrackReference returns without adding anything.
    if (!m_odTrackId) return;
    AddTrackReference(MakeTrackName(m_odTrackId, "tref.mpod"), trackId);
}

void MP4File::RemoveTrackFromOd(uint32_t trackId) {
    if (!m_odTrackId) return;
    RemoveTrackReference(MakeTrackName(m_odTrackId, "tref.mpod"), trackId);
}

// ---- Track references --------------------------------------------------------------------

void MP4File::GetTrackReferenceProperties(const char* trefName, MP4Property** ppCountProperty,
                                          MP4Property** ppTrackIdProperty) {
    // Either result is null when its path does not exist or leads to something other than an
    // integer property. The callers test both before casting.
    char propName[1024];
    MP4Property* property = nullptr;

    std::snprintf(propName, sizeof(propName), "%s.%s", trefName ? trefName : "", "entryCount");
    *ppCountProperty = FindProperty(propName, &property) ? integerOrNull(property) : nullptr;

    property = nullptr;
    std::snprintf(propName, sizeof(propName), "%s.%s", trefName ? trefName : "", "entries.trackId");
    *ppTrackIdProperty = FindProperty(propName, &property) ? integerOrNull(property) : nullptr;
}

// Returns the position counted from 1, so that 0 can mean "not listed". In a list with ids 5 and
// 9, looking for 9 gives 2.
uint32_t MP4File::FindTrackReference(const char* trefName, uint32_t refTrackId) {
    MP4Property* countProperty = nullptr;
    MP4Property* trackIdProperty = nullptr;
    GetTrackReferenceProperties(trefName, &countProperty, &trackIdProperty);
    if (!countProperty || !trackIdProperty) return 0;

    MP4IntegerProperty* pCount = static_cast<MP4IntegerProperty*>(countProperty);
    MP4IntegerProperty* pTrackIds = static_cast<MP4IntegerProperty*>(trackIdProperty);
    // A count read from a file may promise more entries than there are.
    const uint64_t count = std::min<uint64_t>(pCount->GetValue(), pTrackIds->GetCount());
    for (uint32_t i = 0; i < count; i++) {
        if (pTrackIds->GetValue(i) == refTrackId) return i + 1;
    }
    return 0;
}

void MP4File::AddTrackReference(const char* trefName, uint32_t refTrackId) {
    MP4Property* countProperty = nullptr;
    MP4Property* trackIdProperty = nullptr;
    GetTrackReferenceProperties(trefName, &countProperty, &trackIdProperty);
    if (!countProperty || !trackIdProperty) return;

    MP4IntegerProperty* pTrackIds = static_cast<MP4IntegerProperty*>(trackIdProperty);
    // The id goes to the end, then the count follows, so column and count agree again. There is no
    // test for an id that is already listed: adding it twice lists it twice.
    pTrackIds->InsertValue(refTrackId, pTrackIds->GetCount());
    adjustCount(*static_cast<MP4IntegerProperty*>(countProperty), 1);
}

void MP4File::RemoveTrackReference(const char* trefName, uint32_t refTrackId) {
    // A missing box or one of another kind makes the cast give null, and the call does nothing.
    if (auto* pList = dynamic_cast<MP4TrefTypeAtom*>(FindAtom(trefName))) pList->RemoveTrackId(refTrackId);
}

void MP4File::AddTrackReference2(const char* trefName, uint32_t refTrackId, uint32_t trackId) {
    // Creates the parts of the path that are missing, since AddTrackReference silently does
    // nothing without them. The track path is built again for the second call because both share
    // one buffer.
    AddDescendantAtoms(MakeTrackName(trackId, nullptr), trefName);
    AddTrackReference(MakeTrackName(trackId, trefName), refTrackId);
}

void MP4File::RemoveAllTrackReferences(const char* trefName, uint32_t trackId) {
    if (trackId == 0) return;
    MP4Atom* pTrakAtom = FindTrackAtom(trackId, nullptr);
    MP4Atom* pRefAtom = FindTrackAtom(trackId, trefName);
    // An empty reference name leads to the 'trak' itself. This test keeps such a call from
    // deleting the whole track box.
    if (!pRefAtom || pRefAtom == pTrakAtom) return;

    // Only this kind of reference goes; the container ('tref') follows it only
    // when nothing else is left in it.
    MP4Atom* pParentAtom = pRefAtom->GetParentAtom();
    // The parent was fetched beforehand, because the reference box can no longer be asked for it.
    // If the name was just "tref", the parent is the 'trak', which the next test spares.
    DeleteAtom(pRefAtom);
    if (pParentAtom && pParentAtom != pTrakAtom && !pParentAtom->IsRootAtom() &&
        pParentAtom->GetNumberOfChildAtoms() == 0)
        DeleteAtom(pParentAtom);
}

}  // namespace impl
}  // namespace mp4lib
