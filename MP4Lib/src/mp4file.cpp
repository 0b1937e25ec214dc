// The file object's life: opening in one of three modes, creating, preparing
// an existing file for appending, finishing and closing; movie time scale and
// duration; brands and the dump.
#include <cerrno>
#include <cinttypes>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

using platform::io::File;
using platform::io::FileProvider;

namespace {

constexpr uint64_t kMax32BitSize = 0xFFFFFFFFu;

const char* textOr(const char* text, const char* fallback) {
    return text ? text : fallback;
}

bool isFreeSpace(MP4Atom* atom) {
    const uint32_t type = ATOMID(atom->GetType());
    return type == ATOMID("free") || type == ATOMID("skip");
}

}  // namespace

// ---- Construction and destruction -------------------------------------------------

MP4File::MP4File() {}

MP4File::~MP4File() {
    // The tracks only point into the tree and never touch it when destroyed.
    m_pRootAtom.reset();
    for (uint32_t i = 0; i < m_pTracks.Size(); i++) delete m_pTracks[i];
    if (m_memoryBufferOwned)
        MP4Free(m_memoryBuffer);
    MP4Free(m_editName);
    delete m_file;
}

const char* MP4File::GetFilename() {
    return m_file ? m_file->name.c_str() : "";
}

void MP4File::AttachFile(platform::io::File* file) {
    if (file == m_file)
        return;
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
    m_file = new File(textOr(fileName, ""), mode, custom);
    if (m_file->open())
        THROW_EXCEPTION(std::string("open(") + textOr(fileName, "") + ") failed");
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
    if (!moov)
        return;
    for (uint32_t i = 0; i < moov->GetNumberOfChildAtoms(); i++) {
        MP4Atom* trak = moov->GetChildAtom(i);
        if (trak->IsRootAtom() || !MP4NameFirstMatches(trak->GetType(), "trak"))
            continue;

        MP4Property* idProperty = nullptr;
        MP4Property* typeProperty = nullptr;
        trak->FindProperty("trak.tkhd.trackId", &idProperty);
        trak->FindProperty("trak.mdia.hdlr.handlerType", &typeProperty);
        if (!idProperty || idProperty->GetType() > Integer64Property || !typeProperty ||
            typeProperty->GetType() != StringProperty) {
            m_trakIds.Add(0);
            continue;
        }

        const uint32_t trackId =
            static_cast<uint32_t>(static_cast<MP4IntegerProperty*>(idProperty)->GetValue());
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

void MP4File::Create(const char* fileName, uint32_t createFlags, int addFtyp, int addIods,
                     const char* majorBrand, uint32_t minorVersion, const char* const* compatibleBrands,
                     uint32_t compatibleBrandsCount) {
    Create(fileName, createFlags, nullptr, addFtyp, addIods, majorBrand, minorVersion, compatibleBrands,
           compatibleBrandsCount);
}

void MP4File::Create(const char* fileName, uint32_t createFlags, const MP4FileProvider_s* provider,
                     int addFtyp, int addIods, const char* majorBrand, uint32_t minorVersion,
                     const char* const* compatibleBrands, uint32_t compatibleBrandsCount) {
    ASSERT(!m_pRootAtom);
    m_createFlags = createFlags;
    Open(fileName, FileProvider::MODE_CREATE, provider);

    // Generating the root makes 'moov' and its 'mvhd'.
    m_pRootAtom.reset(static_cast<MP4RootAtom*>(MP4Atom::CreateAtom(*this, nullptr, nullptr)));
    m_pRootAtom->Generate();

    if (addFtyp)
        MakeFtypAtom(majorBrand, minorVersion, compatibleBrands, compatibleBrandsCount);

    CacheProperties();

    // 'ftyp', 'mdat', 'moov' (or 'mdat', 'moov').
    InsertChildAtom(m_pRootAtom.get(), "mdat", addFtyp ? 1 : 0);

    BeginWrite();

    if (addIods)
        AddChildAtom("moov", "iods");
}

void MP4File::MakeFtypAtom(const char* majorBrand, uint32_t minorVersion, const char* const* compatibleBrands,
                           uint32_t compatibleBrandsCount) {
    ASSERT(m_pRootAtom);
    MP4Atom* ftyp = m_pRootAtom->FindChildAtom("ftyp");
    if (!ftyp)
        ftyp = InsertChildAtom(m_pRootAtom.get(), "ftyp", 0);

    if (!majorBrand)
        return;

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
    if (compatibleBrandsCount > 0)
        ASSERT(compatibleBrands);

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
//   during Modify and while media is written: the new 'mdat' states size 0
//     ("to the end of the file"), so everything after its header is inside it;
//   1. the new 'moov' is written after the media data, still inside it;
//   2. what is left of reused free space after the new end is covered;
//   3. the new 'mdat' gets its size, which brings the new 'moov' to light
//      after the old one, which readers still take first (old state);
//   4. the old 'moov' becomes 'free' by its type alone, which keeps its size
//      field and header form, so the box covers exactly the old bytes (new
//      state); its content is zeroed afterwards.

bool MP4File::Modify(const char* fileName, const MP4FileProvider_s* provider) {
    Open(fileName, FileProvider::MODE_MODIFY, provider);
    ReadFromFile();

    MP4RootAtom* root = m_pRootAtom.get();
    MP4Atom* moov = FindAtom("moov");
    if (!moov) {
        log.warningf("%s: \"%s\": no moov atom, can't modify", "Modify", GetFilename());
        return false;
    }

    // From the last top-level box back to the 'moov': free space there is
    // dropped from the tree (the new data may take its place), the last other
    // box is remembered.
    MP4Atom* lastAtom = nullptr;
    int64_t i;
    for (i = int64_t(root->GetNumberOfChildAtoms()) - 1; i >= 0; i--) {
        MP4Atom* child = root->GetChildAtom(static_cast<uint32_t>(i));
        if (child == moov)
            break;
        if (isFreeSpace(child)) {
            DeleteAtom(child);
            continue;
        }
        if (ATOMID(child->GetType()) == ATOMID("moov"))
            THROW_EXCEPTION("Badly formed mp4 file, multiple moov atoms");
        if (!lastAtom)
            lastAtom = child;
    }
    ASSERT(i != -1);

    // Before anything is written: a file without a movie header is refused.
    CacheProperties();

    // New data begins right after the box that ends the old content; that box
    // must say where it ends before anything follows it.
    MP4Atom* precedingAtom = lastAtom ? lastAtom : moov;
    SettleAtomSize(precedingAtom);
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

    MP4Atom* mdat = InsertChildAtom(root, "mdat", root->GetNumberOfChildAtoms() - 1);
    SetPosition(appendAt);
    mdat->BeginWrite(Use64Bits("mdat"));
    m_appending = true;
    return true;
}

void MP4File::SettleAtomSize(MP4Atom* atom) {
    const uint64_t start = atom->GetStart();
    const uint64_t extent = atom->GetEnd() - start;

    SetPosition(start);
    const uint32_t size32 = ReadUInt32();
    if (size32 == 1) {
        SetPosition(start + 8);
        if (ReadUInt64() != extent) {
            SetPosition(start + 8);
            WriteUInt64(extent);
        }
        return;
    }
    if (size32 == extent)
        return;
    if (extent > kMax32BitSize) {
        THROW_EXCEPTION(std::string("atom '") + atom->GetType() + "' at " + std::to_string(start) + " of " +
                        std::to_string(extent) +
                        " bytes has no size of its own and too many bytes for its 32-bit size field; "
                        "nothing can be appended after it");
    }
    SetPosition(start);
    WriteUInt32(static_cast<uint32_t>(extent));
}

// ---- Finishing and closing ---------------------------------------------------------

void MP4File::Close(uint32_t closeFlags) {
    const bool writing = IsWriteMode();
    if (writing) {
        SetIntegerProperty("moov.mvhd.modificationTime", MP4GetAbsTimestamp());
        FinishWrite(closeFlags);
    }

    File* file = m_file;
    m_file = nullptr;
    m_appending = false;
    if (!file)
        return;

    // Closing flushes what the file layer still buffers: a failure there
    // means data written before did not reach the file.
    const bool failed = file->close();
    const int err = errno;
    const std::string name = file->name;
    delete file;
    if (failed && writing)
        THROW_PLATFORM_EXCEPTION("close(" + name + ") failed", err);
}

void MP4File::FinishWrite(uint32_t closeFlags) {
    // Empty user data is not written.
    if (MP4Atom* ilst = FindAtom("moov.udta.meta.ilst"); ilst && ilst->GetNumberOfChildAtoms() == 0)
        DeleteAtom(ilst);
    if (MP4Atom* meta = FindAtom("moov.udta.meta")) {
        const uint32_t n = meta->GetNumberOfChildAtoms();
        if (n == 0 || (n == 1 && ATOMID(meta->GetChildAtom(0)->GetType()) == ATOMID("hdlr")))
            DeleteAtom(meta);
    }
    if (MP4Atom* name = FindAtom("moov.udta.name")) {
        // A name box that cannot tell its length is left alone.
        MP4Property* value = nullptr;
        uint32_t index = 0;
        if (name->FindProperty("name.value", &value, &index) && value->GetType() == BytesProperty &&
            static_cast<MP4BytesProperty*>(value)->GetValueSize(index) == 0)
            DeleteAtom(name);
    }
    if (MP4Atom* udta = FindAtom("moov.udta"); udta && udta->GetNumberOfChildAtoms() == 0)
        DeleteAtom(udta);

    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        ASSERT(m_pTracks[i]);
        m_pTracks[i]->FinishWrite(closeFlags);
    }

    if (m_appending) {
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
    const uint64_t dataEnd = GetPosition();

    // 1. The new movie header, still inside the 'mdat' that runs to the end.
    for (uint32_t i = lastMdat + 1; i < root->GetNumberOfChildAtoms(); i++) root->GetChildAtom(i)->Write();

    // 2. Reused free space that the new content did not fill.
    CoverTrailingBytes();
    const uint64_t end = GetPosition();

    // 3. The new 'mdat' ends where its media data ends.
    SetPosition(dataEnd);
    mdat->FinishWrite(Use64Bits("mdat"));

    // 4. The old 'moov' is retired.
    if (m_pRetiredMoov) {
        const uint64_t start = m_pRetiredMoov->GetStart();
        const uint64_t payloadStart = m_pRetiredMoov->GetEnd() - m_pRetiredMoov->GetSize();
        SetPosition(start + 4);
        WriteBytes(reinterpret_cast<const uint8_t*>("free"), 4);

        static const uint8_t zeros[4096] = {};
        SetPosition(payloadStart);
        for (uint64_t left = m_pRetiredMoov->GetSize(); left > 0;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizeof(zeros), left));
            WriteBytes(zeros, n);
            left -= n;
        }
        m_pRetiredMoov = nullptr;
    }
    SetPosition(end);
}

void MP4File::CoverTrailingBytes() {
    const uint64_t position = GetPosition();
    const uint64_t size = GetSize();
    if (position >= size)
        return;

    MP4Atom* root = FindAtom("");
    ASSERT(root);
    uint64_t gap = size - position;

    // A gap of 1 to 7 bytes gets the smallest box there is, which ends past
    // the old end. A gap whose box would need the 64-bit header but has
    // fewer than 16 bytes more than a 32-bit box holds gets an 8-byte box first.
    while (gap > 0) {
        uint64_t boxSize = gap < 8 ? 8 : gap;
        if (boxSize > kMax32BitSize && boxSize - 16 <= kMax32BitSize - 8)
            boxSize = 8;
        MP4Atom* freeAtom = MP4Atom::CreateAtom(*this, nullptr, "free");
        ASSERT(freeAtom);
        freeAtom->SetSize(boxSize > kMax32BitSize ? boxSize - 16 : boxSize - 8);
        root->AddChildAtom(freeAtom);
        freeAtom->Write();
        gap = gap > boxSize ? gap - boxSize : 0;
    }
}

void MP4File::DeleteAtom(MP4Atom* atom) {
    if (MP4Atom* parent = atom->GetParentAtom())
        parent->DeleteChildAtom(atom);
    delete atom;
}

// ---- Mode ----------------------------------------------------------------------------

bool MP4File::IsWriteMode() {
    return m_file && m_file->mode != FileProvider::MODE_READ;
}

void MP4File::ProtectWriteOperation(const char* file, int line, const char* function) {
    if (!IsWriteMode())
        throw new Exception("operation not permitted in read mode", file, line, function);
}

// ---- Brands and dump -------------------------------------------------------------------

bool MP4File::ShallHaveIods() {
    MP4Atom* ftyp = m_pRootAtom ? m_pRootAtom->FindChildAtom("ftyp") : nullptr;
    if (!ftyp)
        return false;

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
            if (names(brands->GetValue(i)))
                return true;
        }
    }
    return false;
}

void MP4File::Dump(bool dumpImplicits) {
    log.dump(0, MP4_LOG_VERBOSE1, "\"%s\": Dumping meta-information...", GetFilename());
    if (m_pRootAtom)
        m_pRootAtom->Dump(0, dumpImplicits);
}

// ---- Movie time ---------------------------------------------------------------------------

uint32_t MP4File::GetTimeScale() {
    ASSERT(m_pTimeScaleProperty);
    return static_cast<uint32_t>(m_pTimeScaleProperty->GetValue());
}

void MP4File::SetTimeScale(uint32_t value) {
    ASSERT(m_pTimeScaleProperty);
    if (value == 0)
        THROW_EXCEPTION("invalid value");
    m_pTimeScaleProperty->SetValue(value);
}

uint64_t MP4File::GetDuration() {
    ASSERT(m_pDurationProperty);
    return m_pDurationProperty->GetValue();
}

void MP4File::SetDuration(uint64_t value) {
    ASSERT(m_pDurationProperty);
    m_pDurationProperty->SetValue(value);
}

void MP4File::UpdateDuration(uint64_t duration) {
    if (GetDuration() < duration)
        SetDuration(duration);
}

uint64_t MP4File::ConvertFromMovieDuration(uint64_t duration, uint32_t timeScale) {
    return MP4ConvertTime(duration, GetTimeScale(), timeScale);
}

void MP4File::ChangeMovieTimeScale(uint32_t timeScale) {
    const uint32_t oldTimeScale = GetTimeScale();
    if (oldTimeScale == timeScale)
        return;

    const uint64_t oldDuration = GetDuration();
    SetTimeScale(timeScale);
    SetDuration(MP4ConvertTime(oldDuration, oldTimeScale, timeScale));

    for (uint32_t i = 0; i < m_pTracks.Size(); i++) {
        MP4Atom& trak = m_pTracks[i]->GetTrakAtom();
        if (MP4IntegerProperty* duration = integerPropertyAt(&trak, "trak.tkhd.duration")) {
            duration->SetValue(MP4ConvertTime(duration->GetValue(), oldTimeScale, timeScale));
        }
    }
}

}  // namespace impl
}  // namespace mp4lib
