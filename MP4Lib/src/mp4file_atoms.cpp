// The box-tree members of the file object.
#include <cinttypes>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {
constexpr uint32_t kCreateLargeData = 0x01;   // MP4_CREATE_LARGE_DATA
constexpr uint32_t kCreateLargeTimes = 0x02;  // MP4_CREATE_LARGE_TIMES
}  // namespace

void MP4File::RootAtomDeleter::operator()(MP4RootAtom* root) const { delete root; }

// Builds the tree by reading the whole file as the content of one root box. It may run once per
// object, since a root that is already set fails the assertion.
void MP4File::ReadAtomTree() {
    ASSERT(m_pRootAtom == NULL);
    SetPosition(0);

    MP4Atom* root = MP4Atom::CreateAtom(*this, nullptr, nullptr);
    // The member takes ownership before reading starts, so a root left half-read by an exception
    // is still released with its holder. The cast relies on CreateAtom giving a root atom when it
    // gets neither a parent nor a type.
    m_pRootAtom.reset(static_cast<MP4RootAtom*>(root));

    // The root has no header in the file to state its extent, so it is set by hand to run from 0
    // to the file size.
    const uint64_t size = GetSize();
    root->SetStart(0);
    root->SetSize(size);
    root->SetEnd(size);

    ReadLimitScope limit(*this, size);
    root->Read();
}

MP4Atom* MP4File::FindAtom(const char* name) {
    // A null or empty name means the root itself, which is how callers start a path at the top.
    // The result is null while no tree exists.
    if (!name || *name == '\0') return m_pRootAtom.get();
    if (!m_pRootAtom) return nullptr;
    return m_pRootAtom->FindAtom(name);
}

MP4Atom* MP4File::InsertChildAtom(MP4Atom* pParentAtom, const char* childName, uint32_t index) {
    MP4Atom* pChildAtom = MP4Atom::CreateAtom(*this, pParentAtom, childName);
    // A parent lookup that failed arrives here as null. The new child has no owner yet, so it is
    // deleted before the assertion throws.
    if (!pParentAtom) {
        delete pChildAtom;
        ASSERT(pParentAtom);
    }
    try {
        // Until this call succeeds the child belongs to this function, hence the delete in the
        // handler. Afterwards the parent owns it, so Generate stays outside the try block.
        pParentAtom->InsertChildAtom(pChildAtom, index);
    } catch (Exception*) {
        delete pChildAtom;
        throw;
    }
    pChildAtom->Generate();
    return pChildAtom;
}

MP4Atom* MP4File::InsertChildAtom(const char* parentName, const char* childName, uint32_t index) {
    return InsertChildAtom(FindAtom(parentName), childName, index);
}

MP4Atom* MP4File::AddChildAtom(MP4Atom* pParentAtom, const char* childName) {
    ASSERT(pParentAtom);
    return InsertChildAtom(pParentAtom, childName, pParentAtom->GetNumberOfChildAtoms());
}

MP4Atom* MP4File::AddChildAtom(const char* parentName, const char* childName) {
    return AddChildAtom(FindAtom(parentName), childName);
}

MP4Atom* MP4File::AddDescendantAtoms(MP4Atom* pAncestorAtom, const char* descendants) {
    ASSERT(pAncestorAtom);

    MP4Atom* pParentAtom = pAncestorAtom;
    MP4Atom* pChildAtom = nullptr;
    // Walks the dotted path one name at a time, reusing a child that exists and appending one that
    // does not. For "moov.udta.chpl" with only "moov" present, the first round descends and the
    // next two create boxes. An empty or null path gives null.
    for (const char* rest = descendants; rest && *rest; rest = MP4NameAfterFirst(rest)) {
        char* childName = MP4NameFirst(rest);
        if (!childName) break;
        try {
            pChildAtom = pParentAtom->FindChildAtom(childName);
            if (!pChildAtom) pChildAtom = AddChildAtom(pParentAtom, childName);
        } catch (Exception*) {
            // The name was allocated by MP4NameFirst, so it must be freed on the throwing path as
            // well as the normal one.
            MP4Free(childName);
            throw;
        }
        MP4Free(childName);
        pParentAtom = pChildAtom;
    }
    return pChildAtom;
}

MP4Atom* MP4File::AddDescendantAtoms(const char* ancestorName, const char* descendants) {
    return AddDescendantAtoms(FindAtom(ancestorName), descendants);
}

// Records, by box name, which kinds of box need 64-bit fields. "mdat" and "stbl" share one flag,
// and the three headers share the other, so one of them sets the choice for its whole group.
// Use64Bits must keep the same grouping.
void MP4File::Check64BitStatus(const char* atomName) {
    const uint32_t id = ATOMID(atomName);
    if (id == ATOMID("mdat") || id == ATOMID("stbl"))
        m_createFlags |= kCreateLargeData;
    else if (id == ATOMID("mvhd") || id == ATOMID("tkhd") || id == ATOMID("mdhd"))
        m_createFlags |= kCreateLargeTimes;
}

bool MP4File::Use64Bits(const char* atomName) {
    const uint32_t id = ATOMID(atomName);
    if (id == ATOMID("mdat") || id == ATOMID("stbl")) return (m_createFlags & kCreateLargeData) != 0;
    if (id == ATOMID("mvhd") || id == ATOMID("tkhd") || id == ATOMID("mdhd"))
        return (m_createFlags & kCreateLargeTimes) != 0;
    return false;
}

namespace {

// The header box whose 32-bit time field the property is, or null.
MP4VersionedHeaderAtom* WidenableHeaderOf(MP4IntegerProperty* pProperty) {
    // A field that is already 64 bits wide has another type, so it gives null here and is not
    // widened twice.
    if (!pProperty || pProperty->GetType() != Integer32Property) return nullptr;
    auto* header = dynamic_cast<MP4VersionedHeaderAtom*>(&pProperty->GetParentAtom());
    return header && header->IsTimeField(pProperty) ? header : nullptr;
}

// The version-0 edit list that needs version 1 for the value in the
// property, one of its columns; or null.
MP4ElstAtom* ElstToWidenFor(MP4IntegerProperty* pProperty, uint64_t value) {
    if (!pProperty || pProperty->GetType() != Integer32Property) return nullptr;
    auto* elst = dynamic_cast<MP4ElstAtom*>(&pProperty->GetParentAtom());
    return elst && elst->NeedsWideTimes(pProperty, value) ? elst : nullptr;
}

}  // namespace

// Answers, without changing anything, whether the value can be stored, counting a header field
// that could still be widened.
bool MP4File::TimeFieldFits(MP4IntegerProperty* pProperty, uint64_t value) {
    if (value <= UINT32_MAX || pProperty->GetType() == Integer64Property) return true;
    return WidenableHeaderOf(pProperty) != nullptr;
}

MP4IntegerProperty* MP4File::FitTimeField(MP4IntegerProperty* pProperty, uint64_t value) {
    // What every field of every version takes (the written samples' own
    // durations come here, sample by sample): nothing to look up.
    if (value <= uint64_t(INT32_MAX)) return pProperty;
    // Values between INT32_MAX and UINT32_MAX get this far because the edit list decides for
    // itself what version 0 can hold. 3000000000 fits an unsigned header field, yet may still
    // widen an 'elst'.
    if (MP4ElstAtom* elst = ElstToWidenFor(pProperty, value)) {
        // The column's place in the table.
        MP4Property* pEntries = nullptr;
        elst->FindProperty("elst.entries", &pEntries);
        auto* pTable = static_cast<MP4TableProperty*>(pEntries);
        // The position is noted first because widening replaces the column objects, after which
        // pProperty must not be used. The log line reads its name for the same reason before
        // WidenTimes.
        uint32_t column = 0;
        while (pTable->GetProperty(column) != pProperty) column++;
        log.verbose1f("\"%s\": 'elst' takes 64-bit values: its %s %" PRIu64 " does not fit version 0", GetFilename(),
                      pProperty->GetName(), value);
        elst->WidenTimes();
        // The tracks keep pointers to edit list columns, so they have to look them up again after
        // the replacement.
        for (uint32_t i = 0; i < m_pTracks.Size(); i++) m_pTracks[i]->InitEditListProperties();
        return static_cast<MP4IntegerProperty*>(pTable->GetProperty(column));
    }

    if (value <= UINT32_MAX) return pProperty;
    MP4VersionedHeaderAtom* header = WidenableHeaderOf(pProperty);
    // No widening is possible here, so the property is handed back unchanged. TimeFieldFits tells
    // a caller beforehand whether this would happen.
    if (!header) return pProperty;

    uint32_t index = 0;
    while (header->GetProperty(index) != pProperty) index++;
    log.verbose1f("\"%s\": '%s' takes 64-bit times: its %s %" PRIu64 " does not fit 32 bits", GetFilename(),
                  header->GetType(), pProperty->GetName(), value);
    header->WidenTimes();

    // The replaced fields are gone: every pointer kept to one is bound anew.
    if (ATOMID(header->GetType()) == ATOMID("mvhd")) CacheProperties();
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) m_pTracks[i]->BindHeaderProperties();
    // Callers must go on with the returned property, which sits at the same index as the one it
    // replaces.
    return static_cast<MP4IntegerProperty*>(header->GetProperty(index));
}

}  // namespace impl
}  // namespace mp4lib
