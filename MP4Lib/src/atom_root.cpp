// The root of the box tree (the file itself, no box of its own): MP4RootAtom, declared in atom_root.h.
#include <cinttypes>

#include "impl.h"

namespace mp4lib {
namespace impl {

MP4RootAtom::MP4RootAtom(MP4File& file)
    : MP4Atom(file, nullptr), m_pendingFtyp(nullptr), m_ftypStart(0), m_reservedFree(nullptr), m_reservedFreeStart(0) {
    ExpectChildAtom("moov", true, true);
    ExpectChildAtom("ftyp", false, true);
    ExpectChildAtom("mdat", false, false);
    ExpectChildAtom("free", false, false);
    ExpectChildAtom("skip", false, false);
    ExpectChildAtom("udta", false, false);
    ExpectChildAtom("moof", false, false);
}

MP4RootAtom::~MP4RootAtom() {}

void MP4RootAtom::BeginWrite(bool /*use64*/) {
    m_pendingFtyp = nullptr;
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) {
        if (ATOMID(m_pChildAtoms[i]->GetType()) == ATOMID("ftyp")) {
            m_pendingFtyp = m_pChildAtoms[i];
            break;
        }
    }

    if (m_pendingFtyp) {
        // Room for the 'ftyp' to grow until the finish (a track may add a
        // compatible brand) without moving the media data.
        m_reservedFree = CreateAtom(m_File, nullptr, "free");
        m_reservedFree->SetSize(kReservedFreeSize);
        AddChildAtom(m_reservedFree);

        m_ftypStart = m_File.GetPosition();
        m_pendingFtyp->Write();

        m_reservedFreeStart = m_File.GetPosition();
        m_reservedFree->Write();
    }

    m_pChildAtoms[GetLastMdatIndex()]->BeginWrite(m_File.Use64Bits("mdat"));
}

void MP4RootAtom::ReserveMovieBoxRoom(uint64_t bytes) {
    if (!m_pendingFtyp || !m_reservedFree) THROW_EXCEPTION("room for the 'moov' is reserved only after an 'ftyp'");
    MP4Atom* mdat = m_pChildAtoms[GetLastMdatIndex()];
    const bool use64 = m_File.Use64Bits("mdat");
    if (mdat->GetStart() != m_reservedFree->GetEnd() || m_File.GetPosition() != mdat->GetStart() + (use64 ? 16 : 8))
        THROW_EXCEPTION("room for the 'moov' is reserved only before the first media data");
    if (bytes <= m_reservedFree->GetEnd() - m_reservedFreeStart) return;
    m_File.SetPosition(m_reservedFreeStart);
    m_reservedFree->SetSize(bytes - 8);
    m_reservedFree->Write();
    mdat->BeginWrite(use64);
}

void MP4RootAtom::Write() {
    // The root is never written as one box.
}

void MP4RootAtom::FinishWrite(bool /*use64*/) {
    if (m_pendingFtyp) {
        const uint64_t dataEnd = m_File.GetPosition();

        // The 'ftyp' and the reserved box take exactly the bytes they took
        // before, so the media data does not move. A 'ftyp' grown past the
        // reserve would overwrite the 'mdat' header: it is measured first (in
        // memory, when the memory buffer is free). The 'ftyp' written at the
        // beginning is then left as it stands on disk: the file loses the
        // brands added since, never its media data.
        const uint64_t reserved = m_reservedFree->GetSize();
        const uint64_t oldFtypSize = m_reservedFreeStart - m_ftypStart;
        bool keepOldFtyp = false;
        if (!m_File.IsMemoryBufferEnabled()) {
            uint64_t newFtypSize = 0;
            // The measurement must not move the box: its place stays the one on disk.
            const uint64_t start = m_pendingFtyp->GetStart();
            const uint64_t end = m_pendingFtyp->GetEnd();
            const uint64_t size = m_pendingFtyp->GetSize();
            m_File.EnableMemoryBuffer();
            try {
                m_pendingFtyp->Write();
            } catch (Exception*) {
                m_File.DisableMemoryBuffer();
                throw;
            }
            m_File.DisableMemoryBuffer(nullptr, &newFtypSize);
            m_pendingFtyp->SetStart(start);
            m_pendingFtyp->SetEnd(end);
            m_pendingFtyp->SetSize(size);
            if (newFtypSize > oldFtypSize + reserved) {
                log.errorf("%s: \"%s\": ftyp atom grew by %" PRIu64 " bytes, more than the %" PRIu64
                           " bytes reserved for it; the ftyp written first is kept",
                           "FinishWrite", m_File.GetFilename(), newFtypSize - oldFtypSize, reserved);
                keepOldFtyp = true;
            }
        }

        if (!keepOldFtyp) {
            m_File.SetPosition(m_ftypStart);
            m_pendingFtyp->Write();
            const uint64_t ftypEnd = m_File.GetPosition();
            if (ftypEnd > m_reservedFreeStart) {
                const uint64_t growth = ftypEnd - m_reservedFreeStart;
                ASSERT(growth <= reserved);
                m_reservedFree->SetSize(reserved - growth);
            } else {
                m_reservedFree->SetSize(reserved + (m_reservedFreeStart - ftypEnd));
            }
            m_reservedFree->Write();
        }

        m_File.SetPosition(dataEnd);
    }

    const uint32_t lastMdat = GetLastMdatIndex();
    m_pChildAtoms[lastMdat]->FinishWrite(m_File.Use64Bits("mdat"));

    for (uint32_t i = lastMdat + 1; i < m_pChildAtoms.Size(); i++) m_pChildAtoms[i]->Write();
}

void MP4RootAtom::WriteAtomType(const char* type, bool onlyOne) {
    for (uint32_t i = 0; i < m_pChildAtoms.Size(); i++) {
        if (std::strcmp(type, m_pChildAtoms[i]->GetType()) == 0) {
            m_pChildAtoms[i]->Write();
            if (onlyOne) break;
        }
    }
}

uint32_t MP4RootAtom::GetLastMdatIndex() {
    for (uint32_t i = m_pChildAtoms.Size(); i > 0; i--) {
        if (ATOMID(m_pChildAtoms[i - 1]->GetType()) == ATOMID("mdat")) return i - 1;
    }
    ASSERT(false);
    return 0;
}

void MP4RootAtom::BeginOptimalWrite() {
    MP4Atom* mdat = m_pChildAtoms[GetLastMdatIndex()];
    WriteAtomType("ftyp", true);
    WriteAtomType("moov", true);

    // Padding after the 'moov': room for retags to write it in place.
    uint32_t moovIndex = 0;
    while (moovIndex < m_pChildAtoms.Size() && ATOMID(m_pChildAtoms[moovIndex]->GetType()) != ATOMID("moov"))
        moovIndex++;
    if (moovIndex == m_pChildAtoms.Size()) {
        // Nothing to pad; the finish refuses the tree.
        mdat->BeginWrite(m_File.Use64Bits("mdat"));
        return;
    }
    MP4Atom* moov = m_pChildAtoms[moovIndex];
    MP4Atom* padding = CreateAtom(m_File, nullptr, "free");
    padding->SetSize(movieBoxPadding(moov->GetEnd() - moov->GetStart()) - 8);
    try {
        InsertChildAtom(padding, moovIndex + 1);
    } catch (Exception*) {
        delete padding;
        throw;
    }
    padding->Write();

    WriteAtomType("udta", false);

    mdat->BeginWrite(m_File.Use64Bits("mdat"));
}

void MP4RootAtom::FinishOptimalWrite() {
    m_pChildAtoms[GetLastMdatIndex()]->FinishWrite(m_File.Use64Bits("mdat"));

    const uint32_t size = m_pChildAtoms.Size();
    uint32_t i;
    for (i = 0; i < size; i++) {
        if (ATOMID(m_pChildAtoms[i]->GetType()) == ATOMID("moov")) break;
    }
    ASSERT(i < size);

    MP4Atom* pMoovAtom = m_pChildAtoms[i];
    ASSERT(pMoovAtom != NULL);

    // Written again with the chunk offsets that now describe the new 'mdat'.
    m_File.SetPosition(pMoovAtom->GetStart());
    const uint64_t oldSize = pMoovAtom->GetSize();
    pMoovAtom->Write();
    const uint64_t newSize = pMoovAtom->GetSize();
    ASSERT(oldSize == newSize);
}

}  // namespace impl
}  // namespace mp4lib
