// The box-tree members of the file object.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {
constexpr uint32_t kCreateLargeData = 0x01;   // MP4_CREATE_LARGE_DATA
constexpr uint32_t kCreateLargeTimes = 0x02;  // MP4_CREATE_LARGE_TIMES
}  // namespace

void MP4File::RootAtomDeleter::operator()(MP4RootAtom* root) const { delete root; }

void MP4File::ReadAtomTree() {
    ASSERT(m_pRootAtom == NULL);
    SetPosition(0);

    MP4Atom* root = MP4Atom::CreateAtom(*this, nullptr, nullptr);
    m_pRootAtom.reset(static_cast<MP4RootAtom*>(root));

    const uint64_t size = GetSize();
    root->SetStart(0);
    root->SetSize(size);
    root->SetEnd(size);

    ReadLimitScope limit(*this, size);
    root->Read();
}

MP4Atom* MP4File::FindAtom(const char* name) {
    if (!name || *name == '\0') return m_pRootAtom.get();
    if (!m_pRootAtom) return nullptr;
    return m_pRootAtom->FindAtom(name);
}

MP4Atom* MP4File::InsertChildAtom(MP4Atom* pParentAtom, const char* childName, uint32_t index) {
    MP4Atom* pChildAtom = MP4Atom::CreateAtom(*this, pParentAtom, childName);
    if (!pParentAtom) {
        delete pChildAtom;
        ASSERT(pParentAtom);
    }
    try {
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
    for (const char* rest = descendants; rest && *rest; rest = MP4NameAfterFirst(rest)) {
        char* childName = MP4NameFirst(rest);
        if (!childName) break;
        try {
            pChildAtom = pParentAtom->FindChildAtom(childName);
            if (!pChildAtom) pChildAtom = AddChildAtom(pParentAtom, childName);
        } catch (Exception*) {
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

}  // namespace impl
}  // namespace mp4lib
