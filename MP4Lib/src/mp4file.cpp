// The file object's life: opening in one of three modes, creating, preparing
// an existing file for appending, finishing and closing; movie time scale and
// duration; brands and the dump.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>

#include "impl.h"
#include "mp4track.h"
#include "platform/io/FileSystem.h"
#include "platform/io/RangeCopier.h"

namespace mp4lib {
namespace impl {

using platform::io::File;
using platform::io::FileProvider;

namespace {

constexpr uint64_t kMax32BitSize = 0xFFFFFFFFu;

const char* textOr(const char* text, const char* fallback) { return text ? text : fallback; }

bool isFreeSpace(MP4Atom* atom) {
    const uint32_t type = ATOMID(atom->GetType());
    return type == ATOMID("free") || type == ATOMID("skip");
}

// Free space, or an 'mdat' without media data.
bool holdsNothing(MP4Atom* atom) {
    return isFreeSpace(atom) || (ATOMID(atom->GetType()) == ATOMID("mdat") && atom->GetSize() == 0);
}

// Whether a box of the subtree keeps its payload in the file it was read from.
bool holdsRawReference(MP4Atom& atom) {
    if (atom.HasRawPayloadReference()) return true;
    for (uint32_t i = 0; i < atom.GetNumberOfChildAtoms(); i++) {
        if (holdsRawReference(*atom.GetChildAtom(i))) return true;
    }
    return false;
}

}  // namespace

// ---- Construction and destruction -------------------------------------------------

MP4File::MP4File() {}

MP4File::~MP4File() {
    // A modification never closed (a failure on the way) leaves the file as
    // it was; one whose close had begun to write its movie header is left to
    // the order of those writes, which keeps it readable.
    if (m_appending && m_file && !m_finishing) DiscardModify();
    // The tracks only point into the tree and never touch it when destroyed.
    m_pRootAtom.reset();
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) delete m_pTracks[i];
    if (m_memoryBufferOwned) MP4Free(m_memoryBuffer);
    MP4Free(m_editName);
    delete m_file;
    for (const auto& [name, fd] : m_sampleSources) ::close(fd);
}

const char* MP4File::GetFilename() { return m_file ? m_file->name.c_str() : ""; }

void MP4File::AttachFile(platform::io::File* file) {
    if (file == m_file) return;
    delete m_file;
    m_file = file;
}

platform::io::File* MP4File::DetachFile() {
    platform::io::File* file = m_file;
    m_file = nullptr;
    return file;
}

// ---- Opening -----------------------------------------------------------------------

void MP4File::Open(const char* fileName, FileProvider::Mode mode, const MP4FileProvider_s* provider) {
    ASSERT(!m_file);
    FileProvider* custom = provider ? new platform::io::CustomFileProvider(*provider) : nullptr;
    m_provided = custom != nullptr;
    m_file = new File(textOr(fileName, ""), mode, custom);
    if (m_file->open()) THROW_EXCEPTION(std::string("open(") + textOr(fileName, "") + ") failed");
}

void MP4File::Read(const char* fileName, const MP4FileProvider_s* provider) {
    Open(fileName, FileProvider::MODE_READ, provider);
    ReadFromFile();
    CacheProperties();
}

void MP4File::ReadFromFile() {
    ReadAtomTree();
    GenerateTracks();
}

void MP4File::GenerateTracks() {
    // The n-th child that "moov.trak[n]" names, found in one pass over 'moov'
    // (a path look-up per 'trak' would cost quadratic time on a file with
    // very many of them).
    MP4Atom* moov = FindAtom("moov");
    if (!moov) return;
    for (uint32_t i = 0; i < moov->GetNumberOfChildAtoms(); i++) {
        MP4Atom* trak = moov->GetChildAtom(i);
        if (trak->IsRootAtom() || !MP4NameFirstMatches(trak->GetType(), "trak")) continue;

        MP4Property* idProperty = nullptr;
        MP4Property* typeProperty = nullptr;
        trak->FindProperty("trak.tkhd.trackId", &idProperty);
        trak->FindProperty("trak.mdia.hdlr.handlerType", &typeProperty);
        if (!idProperty || idProperty->GetType() > Integer64Property || !typeProperty ||
            typeProperty->GetType() != StringProperty) {
            m_trakIds.Add(0);
            continue;
        }

        const uint32_t trackId = static_cast<uint32_t>(static_cast<MP4IntegerProperty*>(idProperty)->GetValue());
        m_trakIds.Add(trackId);

        MP4Track* track = MakeTrack(*trak);
        try {
            m_pTracks.Add(track);
        } catch (Exception*) {
            delete track;
            throw;
        }

        const char* type = track->GetType();
        if (type && std::strcmp(type, "odsm") == 0) {
            if (m_odTrackId == 0)
                m_odTrackId = track->GetId();
            else
                log.warningf("%s: \"%s\": multiple OD tracks present", "GenerateTracks", GetFilename());
        }
    }
}

void MP4File::CacheProperties() {
    MP4Property* property = nullptr;
    FindIntegerProperty("moov.mvhd.modificationTime", &property);
    m_pModificationProperty = static_cast<MP4IntegerProperty*>(property);
    FindIntegerProperty("moov.mvhd.timeScale", &property);
    m_pTimeScaleProperty = static_cast<MP4IntegerProperty*>(property);
    FindIntegerProperty("moov.mvhd.duration", &property);
    m_pDurationProperty = static_cast<MP4IntegerProperty*>(property);
}

// ---- Creating ----------------------------------------------------------------------

void MP4File::Create(const char* fileName, uint32_t createFlags, int addFtyp, int addIods, const char* majorBrand,
                     uint32_t minorVersion, const char* const* compatibleBrands, uint32_t compatibleBrandsCount) {
    Create(fileName, createFlags, nullptr, addFtyp, addIods, majorBrand, minorVersion, compatibleBrands,
           compatibleBrandsCount);
}

void MP4File::Create(const char* fileName, uint32_t createFlags, const MP4FileProvider_s* provider, int addFtyp,
                     int addIods, const char* majorBrand, uint32_t minorVersion, const char* const* compatibleBrands,
                     uint32_t compatibleBrandsCount) {
    ASSERT(!m_pRootAtom);
    m_createFlags = createFlags;
    Open(fileName, FileProvider::MODE_CREATE, provider);

    // Generating the root makes 'moov' and its 'mvhd'.
    m_pRootAtom.reset(static_cast<MP4RootAtom*>(MP4Atom::CreateAtom(*this, nullptr, nullptr)));
    m_pRootAtom->Generate();

    if (addFtyp) MakeFtypAtom(majorBrand, minorVersion, compatibleBrands, compatibleBrandsCount);

    CacheProperties();

    // 'ftyp', 'mdat', 'moov' (or 'mdat', 'moov').
    InsertChildAtom(m_pRootAtom.get(), "mdat", addFtyp ? 1 : 0);

    BeginWrite();

    if (addIods) AddChildAtom("moov", "iods");
}

void MP4File::MakeFtypAtom(const char* majorBrand, uint32_t minorVersion, const char* const* compatibleBrands,
                           uint32_t compatibleBrandsCount) {
    ASSERT(m_pRootAtom);
    MP4Atom* ftyp = m_pRootAtom->FindChildAtom("ftyp");
    if (!ftyp) ftyp = InsertChildAtom(m_pRootAtom.get(), "ftyp", 0);

    if (!majorBrand) return;

    MP4Property* major = nullptr;
    MP4Property* minor = nullptr;
    MP4Property* brands = nullptr;
    ftyp->FindProperty("ftyp.majorBrand", &major);
    ftyp->FindProperty("ftyp.minorVersion", &minor);
    ftyp->FindProperty("ftyp.compatibleBrands", &brands);
    MP4StringProperty* pMajorBrand =
        major && major->GetType() == StringProperty ? static_cast<MP4StringProperty*>(major) : nullptr;
    MP4IntegerProperty* pMinorVersion = integerOrNull(minor);
    MP4StringProperty* pCompatibleBrands =
        brands && brands->GetType() == StringProperty ? static_cast<MP4StringProperty*>(brands) : nullptr;
    ASSERT(pMajorBrand);
    ASSERT(pMinorVersion);
    ASSERT(pCompatibleBrands);
    if (compatibleBrandsCount > 0) ASSERT(compatibleBrands);

    pMajorBrand->SetValue(majorBrand);
    pMinorVersion->SetValue(minorVersion);
    pCompatibleBrands->SetCount(compatibleBrandsCount);
    for (uint32_t i = 0; i < compatibleBrandsCount; i++) pCompatibleBrands->SetValue(compatibleBrands[i], i);
}

void MP4File::BeginWrite() {
    ASSERT(m_pRootAtom);
    m_pRootAtom->BeginWrite();
}

// ---- Modifying ---------------------------------------------------------------------
//
// Appending to a finished file must never leave it unreadable. The new media
// data and the new movie header go only where nothing of the old state lives:
// after the last box that matters, over trailing free space at most. The old
// 'moov' keeps its bytes until the new one is complete on disk. The order of
// the writes at close (FinishAppend) keeps the file readable at every step:
//
//   Modify itself writes nothing; the new 'mdat' header comes with the first
//   media data, and while media is written it states size 0 ("to the end
//   of the file"), so everything after its header is inside it;
//   1. the new 'moov' is written after the media data, still inside it;
//   2. what is left of reused free space after the new end is covered;
//   3. the new 'mdat' gets its size, which brings the new 'moov' to light
//      after the old one, which readers still take first (old state);
//   4. the old 'moov' becomes 'free' by its type alone, which keeps its size
//      field and header form, so the box covers exactly the old bytes (new
//      state); its content is zeroed afterwards.
//
// When free space before the new 'mdat' (retired movie headers of earlier
// modifications, padding) can hold the new 'moov', step 1 is left out and the
// 'moov' goes there after step 3, written so that the space reads as free
// space until its last 4-byte write (PlaceMoov); steps 3 and 4 stay. Whatever
// then ends the file and holds nothing (the retired 'moov', free space, empty
// 'mdat' boxes) is cut off. So a file retagged again and again alternates
// between two places for its 'moov' instead of growing each time.
//
// A fast start (no media data before the 'moov', as an optimised file has
// it) keeps its 'moov' first instead (FinishFastStart): in the old place and
// the padding after it when it fits, else in a copy of the file.
//
// Without media data no 'mdat' is written at all: the new 'moov' goes into
// free space as above, or after the old content as a 'free' box to the end of
// the file that gets its size and then its type (AppendMoov). A modification
// that changed nothing writes nothing, and one that is never closed is
// discarded (DiscardModify): either leaves the file byte for byte as it was.

bool MP4File::Modify(const char* fileName, const MP4FileProvider_s* provider, bool namedFile) {
    Open(fileName, FileProvider::MODE_MODIFY, provider);
    if (namedFile) m_provided = false;
    ReadFromFile();

    MP4RootAtom* root = m_pRootAtom.get();
    MP4Atom* moov = FindAtom("moov");
    if (!moov) {
        log.warningf("%s: \"%s\": no moov atom, can't modify", "Modify", GetFilename());
        return false;
    }

    // From the last top-level box back to the 'moov': what ends the file and
    // holds nothing (free space, empty 'mdat' boxes) is dropped from the tree
    // (the new data may take its place), the last other box is remembered.
    MP4Atom* lastAtom = nullptr;
    int64_t i;
    for (i = int64_t(root->GetNumberOfChildAtoms()) - 1; i >= 0; i--) {
        MP4Atom* child = root->GetChildAtom(static_cast<uint32_t>(i));
        if (child == moov) break;
        if (!lastAtom && holdsNothing(child)) {
            DeleteAtom(child);
            continue;
        }
        if (ATOMID(child->GetType()) == ATOMID("moov")) THROW_EXCEPTION("Badly formed mp4 file, multiple moov atoms");
        if (!lastAtom) lastAtom = child;
    }
    ASSERT(i != -1);

    // Before anything is written: a file without a movie header is refused.
    CacheProperties();

    m_originalSize = GetSize();
    for (uint32_t c = 0; c < root->GetNumberOfChildAtoms(); c++) {
        MP4Atom* child = root->GetChildAtom(c);
        if (ATOMID(child->GetType()) == ATOMID("moof")) {
            m_firstMoof = child->GetStart();
            break;
        }
    }

    // A fast start: no media data comes before the old 'moov'. The free
    // space right after it is room for the new one in its place.
    m_fastStart = m_firstMoof == kNoFragment;
    for (uint32_t c = 0; c < static_cast<uint32_t>(i) && m_fastStart; c++) {
        MP4Atom* child = root->GetChildAtom(c);
        if (ATOMID(child->GetType()) == ATOMID("mdat") && !holdsNothing(child)) m_fastStart = false;
    }
    m_fastStartEnd = moov->GetEnd();
    for (uint32_t c = static_cast<uint32_t>(i) + 1; c < root->GetNumberOfChildAtoms(); c++) {
        MP4Atom* child = root->GetChildAtom(c);
        if (!isFreeSpace(child) || child->GetStart() != m_fastStartEnd) break;
        m_fastStartEnd = child->GetEnd();
    }

    // New data begins right after the box that ends the old content; that box
    // must say where it ends before anything follows it (BeginMediaData and
    // FinishAppend see to that when they write there).
    MP4Atom* precedingAtom = lastAtom ? lastAtom : moov;
    const uint64_t appendAt = precedingAtom->GetEnd();

    // In the tree a 'free' atom takes the old 'moov''s place; the 'moov' moves
    // to the end, where Close writes it.
    MP4Atom* retired = MP4Atom::CreateAtom(*this, nullptr, "free");
    retired->SetStart(moov->GetStart());
    retired->SetEnd(moov->GetEnd());
    retired->SetSize(moov->GetSize());
    retired->SetLargesizeMode(moov->GetLargesizeMode());
    try {
        root->InsertChildAtom(retired, static_cast<uint32_t>(i));
    } catch (Exception*) {
        delete retired;
        throw;
    }
    root->DeleteChildAtom(moov);
    root->AddChildAtom(moov);
    m_pRetiredMoov = retired;

    // The new 'mdat' stands in the tree; its header is written with the first
    // media data (BeginMediaData), so a modification that adds none writes
    // nothing but its new movie header, and one that fails or changes nothing
    // leaves the file as it was.
    MP4Atom* mdat = InsertChildAtom(root, "mdat", root->GetNumberOfChildAtoms() - 1);
    mdat->SetStart(appendAt);
    m_pAppendAfter = precedingAtom;
    m_appendAt = appendAt;
    m_mdatPending = true;
    m_settled.clear();
    m_finishing = false;
    SetPosition(appendAt + (Use64Bits("mdat") ? 16 : 8));
    m_appending = true;
    return true;
}

void MP4File::BeginMediaData() {
    if (!m_appending || !m_mdatPending) return;
    MP4RootAtom* root = m_pRootAtom.get();
    MP4Atom* mdat = root->GetChildAtom(root->GetLastMdatIndex());
    m_mdatPending = false;  // before the writes below, which come here too
    SettleAtomSize(m_pAppendAfter);
    SetPosition(m_appendAt);
    mdat->BeginWrite(Use64Bits("mdat"));
}

bool MP4File::ModifyChangesNothing() {
    if (!m_appending || !m_mdatPending || m_ftypChanged || !m_pRetiredMoov) return false;
    MP4Atom* moov = FindAtom("moov");
    if (!moov) return false;
    const uint64_t start = m_pRetiredMoov->GetStart();
    const uint64_t size = m_pRetiredMoov->GetEnd() - start;
    const std::vector<uint8_t> image = MoovImage(*moov);
    if (image.size() != size) return false;
    std::vector<uint8_t> old(image.size());
    const uint64_t position = GetPosition();
    SetPosition(start);
    ReadBytes(old.data(), static_cast<uint32_t>(old.size()));
    SetPosition(position);
    return old == image;
}

void MP4File::DiscardModify() {
    if (!m_appending || !m_file) return;
    m_appending = false;
    m_pRetiredMoov = nullptr;
    File* file = m_file;
    m_file = nullptr;
    // What was written after the old end goes again, and a size field that
    // was settled gets its old bytes back: the file is as it was.
    if (!m_mdatPending && file->canTruncate()) (void)file->truncate(static_cast<File::Size>(m_originalSize));
    for (const auto& [offset, bytes] : m_settled) {
        if (!file->seek(static_cast<File::Size>(offset))) {
            File::Size written = 0;
            (void)file->write(bytes.data(), bytes.size(), written);
        }
    }
    m_settled.clear();
    file->close();
    delete file;
}

void MP4File::SettleAtomSize(MP4Atom* atom) {
    const uint64_t start = atom->GetStart();
    const uint64_t extent = atom->GetEnd() - start;

    SetPosition(start);
    const uint32_t size32 = ReadUInt32();
    if (size32 == 1) {
        SetPosition(start + 8);
        const uint64_t size64 = ReadUInt64();
        if (size64 != extent) {
            std::vector<uint8_t> was(8);
            for (int k = 0; k < 8; k++) was[k] = static_cast<uint8_t>(size64 >> (56 - 8 * k));
            m_settled.emplace_back(start + 8, std::move(was));
            SetPosition(start + 8);
            WriteUInt64(extent);
        }
        return;
    }
    if (size32 == extent) return;
    if (extent > kMax32BitSize) {
        THROW_EXCEPTION(std::string("atom '") + atom->GetType() + "' at " + std::to_string(start) + " of " +
                        std::to_string(extent) +
                        " bytes has no size of its own and too many bytes for its 32-bit size field; "
                        "nothing can be appended after it");
    }
    m_settled.emplace_back(start,
                           std::vector<uint8_t>{static_cast<uint8_t>(size32 >> 24), static_cast<uint8_t>(size32 >> 16),
                                                static_cast<uint8_t>(size32 >> 8), static_cast<uint8_t>(size32)});
    SetPosition(start);
    WriteUInt32(static_cast<uint32_t>(extent));
}

// ---- Finishing and closing ---------------------------------------------------------

void MP4File::Close(uint32_t closeFlags) {
    const bool writing = IsWriteMode();
    if (writing) {
        // A modification that changed nothing writes nothing: the file stays
        // byte for byte as it was, its modification time included. What the
        // tracks recompute at close (bit rates, buffer sizes) from samples
        // that did not change is no change: the movie header is compared
        // before, and no media data may come of the close either.
        const bool unchanged = m_appending && ModifyChangesNothing();
        PrepareFinish(closeFlags);
        if (unchanged && m_mdatPending) {
            File* file = m_file;
            m_file = nullptr;
            m_appending = false;
            m_pRetiredMoov = nullptr;
            file->close();
            delete file;
            return;
        }
        SetIntegerProperty("moov.mvhd.modificationTime", MP4GetAbsTimestamp());
        WriteFinished();
    }

    File* file = m_file;
    m_file = nullptr;
    m_appending = false;
    if (!file) return;

    // Closing flushes what the file layer still buffers: a failure there
    // means data written before did not reach the file.
    const bool failed = file->close();
    const int err = errno;
    const std::string name = file->name;
    delete file;
    if (failed && writing) THROW_PLATFORM_EXCEPTION("close(" + name + ") failed", err);
}

void MP4File::PrepareFinish(uint32_t closeFlags) {
    // Empty user data is not written.
    if (MP4Atom* ilst = FindAtom("moov.udta.meta.ilst"); ilst && ilst->GetNumberOfChildAtoms() == 0) DeleteAtom(ilst);
    if (MP4Atom* meta = FindAtom("moov.udta.meta")) {
        const uint32_t n = meta->GetNumberOfChildAtoms();
        if (n == 0 || (n == 1 && ATOMID(meta->GetChildAtom(0)->GetType()) == ATOMID("hdlr"))) DeleteAtom(meta);
    }
    if (MP4Atom* name = FindAtom("moov.udta.name")) {
        // A name box that cannot tell its length is left alone.
        MP4Property* value = nullptr;
        uint32_t index = 0;
        if (name->FindProperty("name.value", &value, &index) && value->GetType() == BytesProperty &&
            static_cast<MP4BytesProperty*>(value)->GetValueSize(index) == 0)
            DeleteAtom(name);
    }
    if (MP4Atom* udta = FindAtom("moov.udta"); udta && udta->GetNumberOfChildAtoms() == 0) DeleteAtom(udta);

    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        ASSERT(m_pTracks[i]);
        m_pTracks[i]->FinishWrite(closeFlags);
    }
}

void MP4File::FinishWrite(uint32_t closeFlags) {
    PrepareFinish(closeFlags);
    WriteFinished();
}

void MP4File::WriteFinished() {
    if (m_appending) {
        m_finishing = true;
        FinishAppend();
        return;
    }

    m_pRootAtom->FinishWrite();
    CoverTrailingBytes();
}

void MP4File::FinishAppend() {
    MP4RootAtom* root = m_pRootAtom.get();
    const uint32_t lastMdat = root->GetLastMdatIndex();
    MP4Atom* mdat = root->GetChildAtom(lastMdat);
    MP4Atom* moov = FindAtom("moov");
    ASSERT(moov);
    // Without media data nothing was written yet: the new 'mdat' is left out.
    const bool noMedia = m_mdatPending;
    const uint64_t dataEnd = noMedia ? m_appendAt : GetPosition();
    const bool fragmented = m_firstMoof != kNoFragment;
    // A fast start stays one. (New brands take the free space after the
    // 'ftyp', which may be the old 'moov''s place: such a close goes the
    // plain way.)
    if (m_fastStart && !m_ftypChanged && !holdsRawReference(*moov) && FinishFastStart(*moov, mdat, noMedia, dataEnd))
        return;
    // New brands may need the free space that follows the 'ftyp'.
    uint32_t ftypRunLast = 0;
    if (m_ftypChanged) (void)FtypRoom(&ftypRunLast);

    // Free space before the new media data that can take the new 'moov': the
    // first run of free boxes, back to back, that it fills exactly or leaves
    // room for a 'free' header in; never the old 'moov', and in a fragmented
    // file only before the first fragment. (A payload held by reference would
    // be read into memory for the image: such a 'moov' goes the plain way.)
    std::vector<uint8_t> image;
    uint32_t first = 0, last = 0;
    bool found = false;
    if (fragmented || !holdsRawReference(*moov)) {
        for (uint32_t i = 0; i < lastMdat && !found; i++) {
            MP4Atom* child = root->GetChildAtom(i);
            if (!isFreeSpace(child) || child == m_pRetiredMoov || (m_ftypChanged && i <= ftypRunLast)) continue;
            uint32_t j = i;
            uint64_t end = child->GetEnd();
            while (j + 1 < lastMdat && isFreeSpace(root->GetChildAtom(j + 1)) &&
                   root->GetChildAtom(j + 1) != m_pRetiredMoov && root->GetChildAtom(j + 1)->GetStart() == end)
                end = root->GetChildAtom(++j)->GetEnd();
            const uint64_t room = end - child->GetStart();
            if (end <= m_firstMoof && room <= kMax32BitSize) {
                if (image.empty()) image = MoovImage(*moov);
                if (room == image.size() || room >= image.size() + 8) {
                    first = i;
                    last = j;
                    found = true;
                }
            }
            i = j;
        }
    }

    // The fragments must follow the 'moov': without room before them the
    // file is rewritten as a whole.
    if (fragmented && !found) {
        RewriteWithNewMoov(*moov, dataEnd, m_pRetiredMoov->GetEnd(), false, std::string(), std::move(image));
        m_pRetiredMoov = nullptr;
        return;
    }

    uint64_t end = 0;
    if (noMedia) {
        // No 'mdat' is written: the new movie header alone follows the old
        // content (steps 1 to 3 in one, AppendMoov), or goes into free space.
        DeleteAtom(mdat);
        mdat = nullptr;
        if (!found) {
            if (image.empty()) image = MoovImage(*moov);
            SettleAtomSize(m_pAppendAfter);
            end = AppendMoov(*moov, image, m_appendAt);
        }
    } else {
        // 1. The new movie header, still inside the 'mdat' that runs to the
        //    end (unless it goes into free space, step 4).
        if (!found) {
            for (uint32_t i = lastMdat + 1; i < root->GetNumberOfChildAtoms(); i++) root->GetChildAtom(i)->Write();
        }

        // 2. Reused free space that the new content did not fill.
        CoverTrailingBytes();
        end = GetPosition();

        // 3. The new 'mdat' ends where its media data ends.
        SetPosition(dataEnd);
        mdat->FinishWrite(Use64Bits("mdat"));
    }

    // 4. The new movie header into free space: it reads as free space until
    //    its last write; the old one still comes first or is still the only one.
    if (found) PlaceMoov(*moov, image, first, last);

    // 5. The old 'moov' is retired; what then ends the file and holds nothing
    //    is cut off.
    RetireOldMoov();
    if (found) {
        CutTail();
    } else {
        ZeroRetiredMoov();
        SetPosition(end);
    }
    m_pRetiredMoov = nullptr;

    // 6. New brands, last: until then the file reads with the old ones.
    WriteChangedFtyp();
}

// A fast start keeps its 'moov' first. When the new one fits the old one's
// place and the free space after it (the padding an optimised file gets), it
// goes there, in steps that keep the file readable at each one, with the disk
// brought up to date between them:
//   1. a copy of the new 'moov' goes after the old content (or the new media
//      data), as when it has nowhere else to go; readers still take the old
//      one, which comes first;
//   2. the old 'moov' becomes 'free': the file reads with the copy;
//   3. the new 'moov' goes into the old place, reading as free space until
//      its last write (PlaceMoov); from then on readers take it, the first;
//   4. the copy becomes 'free' and is cut off with whatever else ends the
//      file and holds nothing.
// A retag in place thus writes the 'moov' twice and leaves the file its size.
// When it does not fit, the file is copied once, sequentially, with the new
// 'moov' first and new padding after it (RewriteWithNewMoov), so that later
// retags fit again.
bool MP4File::FinishFastStart(MP4Atom& moov, MP4Atom* mdat, bool noMedia, uint64_t dataEnd) {
    MP4RootAtom* root = m_pRootAtom.get();
    const uint32_t n = root->GetNumberOfChildAtoms();
    uint32_t first = 0;
    while (first < n && root->GetChildAtom(first) != m_pRetiredMoov) first++;
    ASSERT(first < n);
    uint32_t last = first;
    while (last + 1 < n && isFreeSpace(root->GetChildAtom(last + 1)) &&
           root->GetChildAtom(last + 1)->GetStart() < m_fastStartEnd)
        last++;
    const uint64_t start = m_pRetiredMoov->GetStart();
    const uint64_t oldEnd = m_pRetiredMoov->GetEnd();
    const uint64_t room = root->GetChildAtom(last)->GetEnd() - start;
    std::vector<uint8_t> image = MoovImage(moov);
    const uint64_t size = image.size();

    if (room > kMax32BitSize || !(size == room || size + 8 <= room)) {
        if (m_provided) return false;
        std::string tempName;
        try {
            tempName = createTempFile(GetFilename());
        } catch (Exception* e) {
            log.warningf(
                "%s: \"%s\": the new movie box does not fit before the media data and the file can't be "
                "copied with it there (%s); it goes after the media data",
                "Close", GetFilename(), e->msg().c_str());
            delete e;
            return false;
        }
        RewriteWithNewMoov(moov, dataEnd, root->GetChildAtom(last)->GetEnd(), true, tempName, std::move(image));
        m_pRetiredMoov = nullptr;
        return true;
    }

    // 1. The copy after the old content or the new media data.
    uint64_t copyAt = 0;
    if (noMedia) {
        DeleteAtom(mdat);
        SettleAtomSize(m_pAppendAfter);
        copyAt = m_appendAt;
        (void)AppendMoov(moov, image, copyAt);
    } else {
        // Still inside the 'mdat' that runs to the end, until it gets its size.
        copyAt = dataEnd;
        SetPosition(copyAt);
        WriteBytes(image.data(), static_cast<uint32_t>(size));
        CoverTrailingBytes();
        SetPosition(dataEnd);
        mdat->FinishWrite(Use64Bits("mdat"));
    }
    Sync();

    // 2. The old 'moov' retired.
    RetireOldMoov();
    Sync();

    // 3. The new 'moov' in the old place; what the rest of the room kept of
    //    the old one is zeroed.
    PlaceMoov(moov, image, first, last, true);
    m_pRetiredMoov = nullptr;
    if (oldEnd > start + size + 8) {
        static const uint8_t zeros[4096] = {};
        SetPosition(start + size + 8);
        for (uint64_t left = oldEnd - (start + size + 8); left > 0;) {
            const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(sizeof(zeros), left));
            WriteBytes(zeros, k);
            left -= k;
        }
    }
    Sync();

    // 4. The copy goes.
    SetPosition(copyAt + 4);
    WriteBytes(reinterpret_cast<const uint8_t*>("free"), 4);
    MP4Atom* copy = MP4Atom::CreateAtom(*this, nullptr, "free");
    copy->SetStart(copyAt);
    copy->SetEnd(copyAt + size);
    copy->SetSize(size - 8);
    try {
        root->AddChildAtom(copy);
    } catch (Exception*) {
        delete copy;
        throw;
    }
    m_pRetiredMoov = copy;
    CutTail();
    m_pRetiredMoov = nullptr;
    return true;
}

void MP4File::Sync() {
    if (m_file && m_file->sync()) {
        const int err = errno;
        THROW_PLATFORM_EXCEPTION("fsync(" + m_file->name + ") failed", err);
    }
}

std::vector<uint8_t> MP4File::MoovImage(MP4Atom& moov) {
    const uint64_t start = moov.GetStart();
    const uint64_t end = moov.GetEnd();
    const uint64_t size = moov.GetSize();
    uint8_t* bytes = nullptr;
    uint64_t length = 0;
    {
        // Any failure while writing ends buffer mode again.
        MemoryBufferScope buffer(*this);
        moov.Write();
        buffer.Take(&bytes, &length);
    }
    std::vector<uint8_t> image;
    try {
        image.assign(bytes, bytes + length);
    } catch (...) {
        MP4Free(bytes);
        throw;
    }
    MP4Free(bytes);
    moov.SetStart(start);
    moov.SetEnd(end);
    moov.SetSize(size);
    return image;
}

void MP4File::PlaceMoov(MP4Atom& moov, const std::vector<uint8_t>& image, uint32_t first, uint32_t last, bool barrier) {
    MP4RootAtom* root = m_pRootAtom.get();
    const uint64_t start = root->GetChildAtom(first)->GetStart();
    const uint64_t end = root->GetChildAtom(last)->GetEnd();
    const uint64_t room = end - start;
    const uint64_t size = image.size();
    ASSERT(size >= 8 && (room == size || room >= size + 8) && room <= kMax32BitSize);

    // a. One 'free' box over the whole run, with a 32-bit size: the boxes
    //    inside it (and a 64-bit size field) become its payload.
    SetPosition(start);
    if (ReadUInt32() != room) {
        SetPosition(start);
        WriteUInt32(static_cast<uint32_t>(room));
    }
    // b. Inside it, the 'free' box that will follow the 'moov'.
    if (room > size) {
        SetPosition(start + size);
        WriteUInt32(static_cast<uint32_t>(room - size));
        WriteBytes(reinterpret_cast<const uint8_t*>("free"), 4);
    }
    // c. The body of the 'moov', still inside the free box.
    SetPosition(start + 8);
    WriteBytes(image.data() + 8, static_cast<uint32_t>(size - 8));
    // d. The free box shrinks to the 'moov''s size, the rest is the second one.
    if (room != size) {
        SetPosition(start);
        WriteUInt32(static_cast<uint32_t>(size));
    }
    // e. It becomes the 'moov'.
    if (barrier) Sync();
    SetPosition(start + 4);
    WriteBytes(image.data() + 4, 4);

    root->DeleteChildAtom(&moov);
    for (uint32_t k = last + 1; k-- > first;) DeleteAtom(root->GetChildAtom(k));
    root->InsertChildAtom(&moov, first);
    moov.SetStart(start);
    moov.SetEnd(start + size);
    moov.SetSize(size - 8);
    if (room > size) {
        MP4Atom* rest = MP4Atom::CreateAtom(*this, nullptr, "free");
        rest->SetStart(start + size);
        rest->SetEnd(end);
        rest->SetSize(room - size - 8);
        try {
            root->InsertChildAtom(rest, first + 1);
        } catch (Exception*) {
            delete rest;
            throw;
        }
    }
}

uint64_t MP4File::AppendMoov(MP4Atom& moov, const std::vector<uint8_t>& image, uint64_t at) {
    const uint64_t size = image.size();
    ASSERT(size >= 8);
    // a. A 'free' box to the end of the file (size 0) with the body of the
    //    'moov': the old content stays the file's whatever is written so far.
    SetPosition(at);
    WriteUInt32(0);
    WriteBytes(reinterpret_cast<const uint8_t*>("free"), 4);
    WriteBytes(image.data() + 8, static_cast<uint32_t>(size - 8));
    // b. What followed the old content is covered, still inside that box.
    CoverTrailingBytes();
    const uint64_t end = GetPosition();
    // c. The box gets its size, then d. becomes the 'moov'.
    SetPosition(at);
    WriteBytes(image.data(), 4);
    WriteBytes(image.data() + 4, 4);
    moov.SetStart(at);
    moov.SetEnd(at + size);
    moov.SetSize(size - (image[0] == 0 && image[1] == 0 && image[2] == 0 && image[3] == 1 ? 16 : 8));
    SetPosition(end);
    return end;
}

uint64_t MP4File::FtypRoom(uint32_t* pLastIndex) {
    MP4RootAtom* root = m_pRootAtom.get();
    const uint32_t n = root->GetNumberOfChildAtoms();
    uint32_t k = 0;
    while (k < n && ATOMID(root->GetChildAtom(k)->GetType()) != ATOMID("ftyp")) k++;
    if (k == n) {
        *pLastIndex = 0;
        return 0;
    }
    MP4Atom* ftyp = root->GetChildAtom(k);
    uint64_t end = ftyp->GetEnd();
    while (k + 1 < n) {
        MP4Atom* next = root->GetChildAtom(k + 1);
        if (!holdsNothing(next) || next->GetStart() != end || (m_appending && next->GetStart() >= m_appendAt)) break;
        end = next->GetEnd();
        k++;
    }
    *pLastIndex = k;
    return end - ftyp->GetStart();
}

void MP4File::RetireOldMoov() {
    SetPosition(m_pRetiredMoov->GetStart() + 4);
    WriteBytes(reinterpret_cast<const uint8_t*>("free"), 4);
}

void MP4File::ZeroRetiredMoov() {
    static const uint8_t zeros[4096] = {};
    SetPosition(m_pRetiredMoov->GetEnd() - m_pRetiredMoov->GetSize());
    for (uint64_t left = m_pRetiredMoov->GetSize(); left > 0;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizeof(zeros), left));
        WriteBytes(zeros, n);
        left -= n;
    }
}

void MP4File::CutTail() {
    MP4RootAtom* root = m_pRootAtom.get();
    uint64_t keep = 0;
    for (uint32_t i = 0; i < root->GetNumberOfChildAtoms(); i++) {
        MP4Atom* child = root->GetChildAtom(i);
        if (!holdsNothing(child)) keep = std::max(keep, child->GetEnd());
    }

    const uint64_t size = GetSize();
    if (keep < size && m_file->canTruncate()) {
        if (m_file->truncate(static_cast<File::Size>(keep))) {
            log.warningf("%s: \"%s\": the last %" PRIu64
                         " bytes hold nothing but could not be cut off; they stay "
                         "as free space",
                         "Close", GetFilename(), size - keep);
        }
    }
    if (m_pRetiredMoov->GetStart() < GetSize()) ZeroRetiredMoov();

    for (uint32_t i = root->GetNumberOfChildAtoms(); i-- > 0;) {
        MP4Atom* child = root->GetChildAtom(i);
        if (child->GetStart() >= GetSize()) DeleteAtom(child);
    }
}

void MP4File::CoverTrailingBytes() {
    const uint64_t position = GetPosition();
    const uint64_t size = GetSize();
    if (position >= size) return;

    MP4Atom* root = FindAtom("");
    ASSERT(root);
    uint64_t gap = size - position;

    // A gap of 1 to 7 bytes gets the smallest box there is, which ends past
    // the old end. A gap whose box would need the 64-bit header but has
    // fewer than 16 bytes more than a 32-bit box holds gets an 8-byte box first.
    while (gap > 0) {
        uint64_t boxSize = gap < 8 ? 8 : gap;
        if (boxSize > kMax32BitSize && boxSize - 16 <= kMax32BitSize - 8) boxSize = 8;
        MP4Atom* freeAtom = MP4Atom::CreateAtom(*this, nullptr, "free");
        ASSERT(freeAtom);
        freeAtom->SetSize(boxSize > kMax32BitSize ? boxSize - 16 : boxSize - 8);
        root->AddChildAtom(freeAtom);
        freeAtom->Write();
        gap = gap > boxSize ? gap - boxSize : 0;
    }
}

void MP4File::DeleteAtom(MP4Atom* atom) {
    if (MP4Atom* parent = atom->GetParentAtom()) parent->DeleteChildAtom(atom);
    delete atom;
}

// ---- Rewriting a fragmented file or a fast start -------------------------------------
//
// A fast start whose new 'moov' outgrew its place and padding is copied the
// same way, with padding for later retags after the new 'moov' (and no
// fragments to move). The copy is flushed to the disk before it takes the
// file's name.
//
// The fragments of a fragmented file must follow its 'moov', and they hold
// absolute file offsets: the base data offsets of 'tfhd' and the 'moof'
// offsets of 'tfra'. Without room for the new 'moov' before the first
// fragment, the file is copied to a temporary file beside it: the boxes before
// the old 'moov' as they are, the new 'moov' and a 'free' box after it (room
// for the next modification to write its 'moov' in place), then everything
// after the old 'moov' moved by the change, with those offsets and the chunk
// offsets of the new 'moov' moved alike. Only the complete copy takes the
// file's name; until then the file is not written to, but for the media data
// the modification put after its end, which is cut off again when the rewrite
// fails.

namespace {

constexpr uint64_t kCopySlice = uint64_t(1) << 20;
// Room left after a 'moov' that outgrew its place: twice its size and this
// much, so that the next modifications find free space for their 'moov'
// before the fragments, alternately behind and in front of the live one.
constexpr uint64_t kGrowthRoom = 4096;
// The unit in which the kernel copies and caches a file's data.
constexpr uint64_t kPageSize = 4096;

void putBigEndian(uint8_t* out, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; i++) out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// The free space after a 'moov' of `newSize` bytes that replaces one of
// `oldSize`: what a smaller one leaves (at least a box header), or room to
// grow for a larger one.
uint64_t RewritePadding(uint64_t newSize, uint64_t oldSize) {
    if (newSize < oldSize) return oldSize - newSize >= 8 ? oldSize - newSize : oldSize - newSize + 8;
    if (newSize > oldSize) return 2 * newSize + kGrowthRoom;
    return 0;
}

// The padding of a 'moov' that grows, made larger by what moves the data
// after it by whole pages: each page of the copy is then filled from one page
// of the file, where a move by any other amount copies every page in two
// pieces (measured: about a quarter of the time of the kernel's copy of 100 MB).
uint64_t PageAlignedPadding(uint64_t pad, uint64_t newSize, uint64_t oldSize) {
    const uint64_t shift = newSize + pad - oldSize;
    return pad + (kPageSize - shift % kPageSize) % kPageSize;
}

// The steps of RewriteWithNewMoov, over the file's own reads and writes: the
// chunk offsets from `oldEnd` on moved by `delta`; `size` bytes from `from`
// appended to `to`; a big-endian value of `width` bytes written at `at` of the
// copy; the offsets inside the fragments (the 'tfhd' base offsets and the
// entries of each 'tfra' of the 'mfra') moved by `delta` in the copy.

void ShiftChunkOffsets(MP4TrackArray& tracks, uint64_t oldEnd, uint64_t delta) {
    for (uint32_t t = 0; t < tracks.Size(); t++) {
        MP4IntegerProperty* offsets = ChunkOffsetColumn(*tracks[t]);
        for (uint32_t k = 0; k < offsets->GetCount(); k++) {
            const uint64_t offset = offsets->GetValue(k);
            if (offset < oldEnd) continue;
            if (offsets->GetType() != Integer64Property && offset + delta > UINT32_MAX) {
                THROW_EXCEPTION("chunk offset " + std::to_string(offset + delta) +
                                " does not fit the 32-bit offsets of 'stco'");
            }
            offsets->SetValue(offset + delta, k);
        }
    }
}

void AppendCopy(MP4File& file, uint64_t from, uint64_t size, File& to) {
    std::vector<uint8_t> slice(static_cast<size_t>(std::min(size, kCopySlice)));
    file.SetPosition(from);
    for (uint64_t done = 0; done < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(slice.size(), size - done));
        file.ReadBytes(slice.data(), n);
        file.WriteBytes(slice.data(), n, &to);
        done += n;
    }
}

void PatchCopy(MP4File& file, File& copy, uint64_t at, uint64_t value, uint32_t width) {
    uint8_t bytes[8];
    putBigEndian(bytes, value, width);
    file.SetPosition(at, &copy);
    file.WriteBytes(bytes, width, &copy);
}

void ShiftTfraOffsets(MP4File& file, File& copy, uint64_t at, uint64_t size, uint64_t oldEnd, uint64_t delta) {
    if (size < 24) THROW_EXCEPTION("'tfra' at " + std::to_string(at) + " is too short");
    const uint64_t payload = at + 8;
    file.SetPosition(payload);
    const uint32_t width = (file.ReadUInt32() >> 24) == 1 ? 8 : 4;
    file.SetPosition(payload + 8);
    const uint32_t lengths = file.ReadUInt32();
    const uint64_t count = file.ReadUInt32();
    const uint64_t entry = 2 * width + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
    if (count > (size - 24) / entry)
        THROW_EXCEPTION("'tfra' at " + std::to_string(at) + " lists more entries than it holds");
    for (uint64_t k = 0; k < count; k++) {
        const uint64_t field = payload + 16 + k * entry + width;
        file.SetPosition(field);
        const uint64_t offset = width == 8 ? file.ReadUInt64() : file.ReadUInt32();
        if (offset < oldEnd) continue;
        if (width == 4 && offset + delta > kMax32BitSize)
            THROW_EXCEPTION("'moof' offset " + std::to_string(offset + delta) + " does not fit 'tfra'");
        PatchCopy(file, copy, field + delta, offset + delta, width);
    }
}

void ShiftFragmentOffsets(MP4File& file, MP4Atom& root, File& copy, uint64_t oldEnd, uint64_t delta) {
    for (uint32_t i = 0; i < root.GetNumberOfChildAtoms(); i++) {
        MP4Atom* box = root.GetChildAtom(i);
        if (box->GetStart() < oldEnd) continue;
        const uint32_t type = ATOMID(box->GetType());
        for (uint32_t j = 0; type == ATOMID("moof") && j < box->GetNumberOfChildAtoms(); j++) {
            MP4Atom* traf = box->GetChildAtom(j);
            for (uint32_t k = 0; ATOMID(traf->GetType()) == ATOMID("traf") && k < traf->GetNumberOfChildAtoms(); k++) {
                MP4Atom* tfhd = traf->GetChildAtom(k);
                if (ATOMID(tfhd->GetType()) != ATOMID("tfhd") || tfhd->GetSize() < 16) continue;
                const uint64_t payload = tfhd->GetEnd() - tfhd->GetSize();
                file.SetPosition(payload);
                if (!(file.ReadUInt32() & 1))  // no base data offset
                    continue;
                file.SetPosition(payload + 8);
                const uint64_t base = file.ReadUInt64();
                if (base >= oldEnd) PatchCopy(file, copy, payload + 8 + delta, base + delta, 8);
            }
        }
        if (type != ATOMID("mfra")) continue;
        // The index is read as one box: its 'tfra' boxes are walked here.
        const uint64_t mfraEnd = box->GetEnd();
        for (uint64_t at = mfraEnd - box->GetSize(); at + 8 <= mfraEnd;) {
            file.SetPosition(at);
            const uint64_t size = file.ReadUInt32();
            uint8_t childType[4];
            file.ReadBytes(childType, 4);
            if (size < 8 || size > mfraEnd - at)
                THROW_EXCEPTION("box in 'mfra' at " + std::to_string(at) + " has a size that does not fit it");
            if (std::memcmp(childType, "tfra", 4) == 0) ShiftTfraOffsets(file, copy, at, size, oldEnd, delta);
            at += size;
        }
    }
}

}  // namespace

void MP4File::RewriteWithNewMoov(MP4Atom& moov, uint64_t dataEnd, uint64_t regionEnd, bool fastStart,
                                 std::string tempName, std::vector<uint8_t> image) {
    MP4RootAtom* root = m_pRootAtom.get();
    MP4Atom* mdat = root->GetChildAtom(root->GetLastMdatIndex());
    const uint64_t oldStart = m_pRetiredMoov->GetStart();
    const uint64_t oldEnd = regionEnd;
    const uint32_t mdatHeader = Use64Bits("mdat") ? 16 : 8;
    const bool media = dataEnd > mdat->GetStart() + mdatHeader;
    const uint64_t copyEnd = media ? dataEnd : mdat->GetStart();

    File* temp = nullptr;
    try {
        if (m_provided) {
            THROW_EXCEPTION(
                "the new 'moov' of a fragmented file must come before its first 'moof' and has no "
                "room there; such a file is copied anew, which can't be done through a file provider");
        }
        for (uint32_t i = 0; i < root->GetNumberOfChildAtoms() && !fastStart; i++) {
            MP4Atom* child = root->GetChildAtom(i);
            if (child->GetStart() < oldStart && ATOMID(child->GetType()) == ATOMID("sidx"))
                THROW_EXCEPTION("fragments indexed by a 'sidx' before the 'moov' can't be moved");
        }
        if (!fastStart && oldStart > m_firstMoof)
            THROW_EXCEPTION("the 'moov' of this fragmented file comes after its first 'moof'");

        // The change of size; in a fragmented file a 'moov' that shrinks
        // leaves a 'free' box, one that grows gets room to grow next time.
        if (image.empty()) image = MoovImage(moov);
        const uint64_t oldSize = oldEnd - oldStart;
        uint64_t pad = fastStart ? movieBoxPadding(image.size()) : RewritePadding(image.size(), oldSize);
        if (image.size() > oldSize) pad = PageAlignedPadding(pad, image.size(), oldSize);
        const uint64_t delta = image.size() + pad - oldSize;
        if (delta != 0) {
            ShiftChunkOffsets(m_pTracks, oldEnd, delta);
            const size_t measured = image.size();
            image = MoovImage(moov);
            ASSERT(image.size() == measured);
        }

        if (tempName.empty()) tempName = createTempFile(GetFilename());
        temp = new File(tempName, FileProvider::MODE_MODIFY);
        if (temp->open()) {
            const int err = errno;
            THROW_PLATFORM_EXCEPTION("open(" + tempName + ") failed", err);
        }

        StopIfAsked();
        SetPosition(0, temp);
        AppendCopy(*this, 0, oldStart, *temp);
        WriteBytes(image.data(), static_cast<uint32_t>(image.size()), temp);
        if (pad > 0) {
            uint8_t header[8];
            putBigEndian(header, pad, 4);
            std::memcpy(header + 4, "free", 4);
            WriteBytes(header, 8, temp);
            const std::vector<uint8_t> zeros(static_cast<size_t>(pad - 8));
            WriteBytes(zeros.data(), static_cast<uint32_t>(zeros.size()), temp);
        }
        // The media data in one sequential copy, through the copier's own
        // descriptors: what this modification wrote must be in the file first.
        if (media) Sync();
        {
            platform::io::RangeCopier copier;
            copier.setStop(m_stop);
            uint64_t copied = 0;
            if (copier.open(GetFilename(), tempName, oldStart + image.size() + pad,
                            platform::io::RangeCopier::REPLACING_SOURCE) ||
                (copyEnd > oldEnd && copier.append(oldEnd, copyEnd - oldEnd)) || copier.finish(copied)) {
                if (copier.failure() == platform::io::RangeCopier::FAILURE_STOPPED) THROW_STOP();
                if (copier.failure() == platform::io::RangeCopier::FAILURE_SOURCE_TOO_SHORT)
                    THROW_EXCEPTION("the file ends before its media data");
                THROW_PLATFORM_EXCEPTION("copy of the media data into " + tempName + " failed", copier.error());
            }
        }
        if (media) {
            const uint64_t mdatSize = dataEnd - mdat->GetStart();
            if (mdatHeader == 16)
                PatchCopy(*this, *temp, mdat->GetStart() + 8 + delta, mdatSize, 8);
            else if (mdatSize <= kMax32BitSize)
                PatchCopy(*this, *temp, mdat->GetStart() + delta, mdatSize, 4);
            // (else the last 'mdat' keeps its size 0: "to the end of the file")
        }
        // The offsets inside the fragments and their index.
        if (delta != 0) ShiftFragmentOffsets(*this, *root, *temp, oldEnd, delta);

        // The copy is on disk before it takes the file's name, and the new
        // name is on disk after.
        StopIfAsked();
        if (temp->close() || platform::io::FileSystem::syncFile(tempName)) {
            const int err = errno;
            THROW_PLATFORM_EXCEPTION("close(" + tempName + ") failed", err);
        }
        delete temp;
        temp = nullptr;
        Rename(tempName.c_str(), GetFilename());
        (void)platform::io::FileSystem::syncFile(platform::io::FileSystem::folderOf(GetFilename()));
    } catch (...) {
        delete temp;
        if (!tempName.empty()) ::unlink(tempName.c_str());
        // Back to the old length: any media data the modification put after
        // the old end goes again.
        if (m_file && m_file->canTruncate()) (void)m_file->truncate(static_cast<File::Size>(m_originalSize));
        throw;
    }
}

// ---- Mode ----------------------------------------------------------------------------

bool MP4File::IsWriteMode() { return m_file && m_file->mode != FileProvider::MODE_READ; }

void MP4File::ProtectWriteOperation(const char* file, int line, const char* function) {
    if (!IsWriteMode()) throw new Exception("operation not permitted in read mode", file, line, function);
}

// ---- Brands and dump -------------------------------------------------------------------

bool MP4File::ShallHaveIods() {
    MP4Atom* ftyp = m_pRootAtom ? m_pRootAtom->FindChildAtom("ftyp") : nullptr;
    if (!ftyp) return false;

    auto names = [](const char* brand) {
        return brand && (strcasecmp(brand, "mp42") == 0 || strcasecmp(brand, "isom") == 0);
    };

    MP4Property* property = nullptr;
    if (ftyp->FindProperty("ftyp.majorBrand", &property) && property->GetType() == StringProperty &&
        names(static_cast<MP4StringProperty*>(property)->GetValue()))
        return true;

    property = nullptr;
    if (ftyp->FindProperty("ftyp.compatibleBrands", &property) && property->GetType() == StringProperty) {
        MP4StringProperty* brands = static_cast<MP4StringProperty*>(property);
        for (uint32_t i = 0; i < brands->GetCount(); i++) {
            if (names(brands->GetValue(i))) return true;
        }
    }
    return false;
}

void MP4File::Dump(bool dumpImplicits) {
    log.dump(0, MP4_LOG_VERBOSE1, "\"%s\": Dumping meta-information...", GetFilename());
    if (m_pRootAtom) m_pRootAtom->Dump(0, dumpImplicits);
}

// ---- Movie time ---------------------------------------------------------------------------

uint32_t MP4File::GetTimeScale() {
    ASSERT(m_pTimeScaleProperty);
    return static_cast<uint32_t>(m_pTimeScaleProperty->GetValue());
}

void MP4File::SetTimeScale(uint32_t value) {
    ASSERT(m_pTimeScaleProperty);
    if (value == 0) THROW_EXCEPTION("invalid value");
    m_pTimeScaleProperty->SetValue(value);
}

uint64_t MP4File::GetDuration() {
    ASSERT(m_pDurationProperty);
    return m_pDurationProperty->GetValue();
}

void MP4File::SetDuration(uint64_t value) {
    ASSERT(m_pDurationProperty);
    // Widening 'mvhd' binds m_pDurationProperty anew.
    FitTimeField(m_pDurationProperty, value);
    m_pDurationProperty->SetValue(value);
}

void MP4File::UpdateDuration(uint64_t duration) {
    if (GetDuration() < duration) SetDuration(duration);
}

uint64_t MP4File::ConvertFromMovieDuration(uint64_t duration, uint32_t timeScale) {
    return MP4ConvertTime(duration, GetTimeScale(), timeScale);
}

void MP4File::ChangeMovieTimeScale(uint32_t timeScale) {
    const uint32_t oldTimeScale = GetTimeScale();
    if (oldTimeScale == timeScale) return;

    const uint64_t oldDuration = GetDuration();
    SetTimeScale(timeScale);
    SetDuration(MP4ConvertTime(oldDuration, oldTimeScale, timeScale));

    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        MP4Atom& trak = m_pTracks[i]->GetTrakAtom();
        if (MP4IntegerProperty* duration = integerPropertyAt(&trak, "trak.tkhd.duration")) {
            const uint64_t converted = MP4ConvertTime(duration->GetValue(), oldTimeScale, timeScale);
            FitTimeField(duration, converted)->SetValue(converted);
        }
    }
}

}  // namespace impl
}  // namespace mp4lib
