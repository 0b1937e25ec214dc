// Codec-level settings of a track: the decoder configuration in 'esds', the
// H.264 parameter sets in 'avcC', channels and frame rate, the media time
// scale, the H.263 and AMR boxes, the encryption markers, the sample entry's
// type, the language and the track name.
#include <algorithm>
#include <memory>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {

// Tag byte of the decoder-specific descriptor inside a decoder configuration descriptor;
// SetTrackESConfiguration passes it on when it has to add one.
constexpr uint8_t kDecSpecificDescrTag = 0x05;
constexpr uint8_t kMpeg4AudioObjectType = 0x40;

// Checks the type tag before the static_cast, which would not notice a property of another class.
// Null is accepted, so the result of a failed lookup can be passed straight in.
MP4BytesProperty* bytesOrNull(MP4Property* property) {
    return property && property->GetType() == BytesProperty ? static_cast<MP4BytesProperty*>(property) : nullptr;
}

// Null matches nothing, not even another null. The unsigned char casts matter because std::tolower
// is undefined for negative char values.
bool sameTypeIgnoringCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; a++, b++) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    // The loop stops at the first terminator, so the strings are equal only if both end here:
    // "avc" against "avc1" compares 0 with '1' and fails.
    return *a == *b;
}

// The three properties of one parameter-set table of an 'avcC'.
struct ParameterSets {
    // Borrowed from the atom tree and never freed here. They are usable only after find() has
    // returned true, since the other methods dereference them unchecked.
    MP4IntegerProperty* count = nullptr;
    MP4IntegerProperty* lengths = nullptr;
    MP4BytesProperty* units = nullptr;

    // Looks the table up below the atom; false when a part is missing.
    bool find(MP4Atom* avcC, const char* countName, const char* lengthName, const char* unitName) {
        // Callers pass the result of FindTrackAtom unchecked, so an absent 'avcC' ends up here as
        // null.
        if (!avcC) return false;
        MP4Property* property = nullptr;
        avcC->FindProperty(countName, &property);
        count = integerOrNull(property);
        // FindProperty's result is ignored, so the pointer is cleared before each lookup.
        // Otherwise a missing length column could leave the count property in place and be taken
        // for the lengths.
        property = nullptr;
        avcC->FindProperty(lengthName, &property);
        lengths = integerOrNull(property);
        property = nullptr;
        avcC->FindProperty(unitName, &property);
        units = bytesOrNull(property);
        return count && lengths && units;
    }

    // Rows that can be compared: the count, never more than the columns hold.
    uint32_t rows(uint64_t countMask) {
        // The mask keeps the bits that carry the count: with 0x1F a stored 0xE1 counts as 1. The
        // minimum then guards against a count that disagrees with the columns, so a count of 5
        // over 3 lengths and 4 units gives 3 rows.
        const uint64_t counted = count->GetValue() & countMask;
        return static_cast<uint32_t>(std::min<uint64_t>({counted, lengths->GetCount(), units->GetCount()}));
    }

    // The row that holds exactly these bytes, or -1.
    int64_t indexOf(const uint8_t* bytes, uint16_t length, uint64_t countMask) {
        // The result is signed and 64 bits wide, so that -1 cannot collide with a row number.
        const uint32_t n = rows(countMask);
        for (uint32_t i = 0; i < n; i++) {
            // Compares sizes first, which spares fetching the bytes of rows that cannot match.
            // Both the length column and the real unit size have to agree, so a row whose two
            // columns contradict each other is never a match.
            if (lengths->GetValue(i) != length || units->GetValueSize(i) != length) continue;
            uint8_t* stored = nullptr;
            uint32_t storedSize = 0;
            units->GetValue(&stored, &storedSize, i);
            // An empty unit equals an empty argument without calling memcmp, whose pointers must
            // be valid even for zero bytes.
            const bool same = storedSize == length && (length == 0 || std::memcmp(stored, bytes, length) == 0);
            // GetValue(i) handed out a buffer that this method must free. It goes before the
            // return, so a match and a mismatch both release it.
            MP4Free(stored);
            if (same) return i;
        }
        return -1;
    }

    // Appends a row and counts it.
    void append(const uint8_t* bytes, uint16_t length) {
        // Inserting at GetCount() puts the length at the end, in line with the unit added next.
        // The count is raised last: if adding the unit throws, rows() still reports the old
        // number. Neither duplicates nor a full table are checked here; callers do both first.
        lengths->InsertValue(length, lengths->GetCount());
        units->AddValue(bytes, length);
        adjustCount(*count, 1);
    }
};

// One table of parameter sets as it is handed out: an array of malloc'ed
// copies and one of sizes, each ended by null and 0. Owns what it holds until
// release(), so that a failure (memory) leaves nothing behind.
class HeaderTable {
public:
    HeaderTable() = default;
    // Copying is ruled out because two objects holding the same raw pointers would free them
    // twice.
    HeaderTable(const HeaderTable&) = delete;
    HeaderTable& operator=(const HeaderTable&) = delete;
    ~HeaderTable() {
        if (m_units) {
            // Walks to the null terminator, not to a stored count, so it also works for a table
            // that was only partly filled.
            for (uint32_t i = 0; m_units[i]; i++) MP4Free(m_units[i]);
        }
        MP4Free(m_units);
        MP4Free(m_sizes);
    }

    // Copies the rows of the table. A size of 0 ends the table for its
    // readers, so an empty unit (which carries nothing) is left out rather
    // than cutting the table short.
    void fill(ParameterSets& sets, uint64_t countMask) {
        // Meant to run once per object: it overwrites both pointers without freeing earlier
        // arrays.
        const uint32_t n = sets.rows(countMask);
        // One element more than there are rows leaves room for the terminator, and the zeroed
        // memory supplies it. The 64-bit sum keeps n + 1 from wrapping. Because unused slots are
        // null, the destructor can stop correctly if a later allocation throws.
        m_units = static_cast<uint8_t**>(MP4Calloc((uint64_t(n) + 1) * sizeof(uint8_t*)));
        m_sizes = static_cast<uint32_t*>(MP4Calloc((uint64_t(n) + 1) * sizeof(uint32_t)));
        // Counts the units copied, apart from i, so that skipped rows leave no gap. Units of 9, 0
        // and 4 bytes give the sizes 9, 4, 0 with two copies and a null beside them.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t size = sets.units->GetValueSize(i);
            if (size == 0) continue;
            uint8_t* copy = static_cast<uint8_t*>(MP4Malloc(size));
            sets.units->CopyValue(copy, i);
            m_units[kept] = copy;
            m_sizes[kept] = size;
            kept++;
        }
    }

    // Passes ownership to the caller, who then has to free each copy as well as both arrays.
    void release(uint8_t*** units, uint32_t** sizes) {
        *units = m_units;
        *sizes = m_sizes;
        // With the members cleared, the destructor finds nothing to free and the caller's arrays
        // survive this object.
        m_units = nullptr;
        m_sizes = nullptr;
    }

private:
    uint8_t** m_units = nullptr;
    uint32_t* m_sizes = nullptr;
};

}  // namespace

// ---- Decoder configuration ----------------------------------------------------------

void MP4File::SetTrackESConfiguration(uint32_t trackId, const uint8_t* pConfig, uint32_t configSize) {
    // Replaces the decoder-specific bytes of the track's first sample entry, whatever its type. An
    // entry without the 'esds' path, such as one for a codec that has no such box, ends in an
    // exception.
    MP4Property* property = nullptr;
    if (!FindProperty(MakeTrackName(trackId, "mdia.minf.stbl.stsd.*[0].esds.decConfigDescr.decSpecificInfo"),
                      &property) ||
        property->GetType() != DescriptorProperty)
        THROW_EXCEPTION("no such property");
    // Valid because the descriptor type was tested just above; that test itself runs only after a
    // successful lookup.
    MP4DescriptorProperty* pConfigDescrProperty = static_cast<MP4DescriptorProperty*>(property);

    // The descriptor list can exist while being empty. In that case a descriptor is added,
    // Generate() gives it its properties, and the same lookup runs again to reach the new 'info'.
    MP4Property* infoProperty = nullptr;
    if (!pConfigDescrProperty->FindProperty("decSpecificInfo[0].info", &infoProperty)) {
        MP4Descriptor* pConfigDescr = pConfigDescrProperty->AddDescriptor(kDecSpecificDescrTag);
        ASSERT(pConfigDescr);
        pConfigDescr->Generate();
        infoProperty = nullptr;
        pConfigDescrProperty->FindProperty("decSpecificInfo[0].info", &infoProperty);
    }
    // Covers both a second lookup that found nothing and a property that does not hold bytes.
    MP4BytesProperty* pInfoProperty = bytesOrNull(infoProperty);
    if (!pInfoProperty) THROW_EXCEPTION("no such property");

    pInfoProperty->SetValue(pConfig, configSize);
}

// Yields the audio object type from the start of the decoder configuration. 0 means it is unknown:
// another kind of stream, no configuration, or one too short to decode.
uint8_t MP4File::GetTrackAudioMpeg4Type(uint32_t trackId) {
    if (GetTrackEsdsObjectTypeId(trackId) != kMpeg4AudioObjectType) return 0;

    // Without decoder-specific information the type cannot be told.
    uint8_t* config = nullptr;
    uint32_t configSize = 0;
    try {
        GetTrackESConfiguration(trackId, &config, &configSize);
    } catch (Exception* x) {
        // Exceptions are thrown as pointers in this library, so a handler that swallows one has to
        // delete it.
        delete x;
        return 0;
    }
    uint8_t type = 0;
    if (config && configSize > 0) {
        // The type is in the top five bits: 0x12 >> 3 gives 2. The value 31 is an escape to a
        // six-bit extension that straddles two bytes. For 0xF9 0x40 the low three bits give 1 << 3
        // = 8, the next byte adds 0x40 >> 5 = 2, and the type is 32 + 10 = 42. An escape with no
        // second byte leaves 0.
        const uint8_t b0 = config[0];
        if ((b0 >> 3) < 31)
            type = b0 >> 3;
        else if (configSize >= 2)  // escaped: 32 + the next 6 bits
            type = static_cast<uint8_t>(32 + (((b0 & 7) << 3) | (config[1] >> 5)));
    }
    // The configuration is a buffer this method owns after the call, so it is freed on the path
    // that returns a type too.
    MP4Free(config);
    return type;
}

uint32_t MP4File::GetTrackAudioChannels(uint32_t trackId) {
    // The wildcard with [0] reads the first sample entry of any type. The number is what that
    // entry states, which may differ from the channel setup in the decoder configuration.
    return static_cast<uint32_t>(GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].channels"));
}

// Samples times the time scale over the media duration, unrounded: a rate such
// as 30000/1001 comes out as the tools state it.
double MP4File::GetTrackVideoFrameRate(uint32_t trackId) {
    MP4Track* track = GetTrack(trackId);
    const uint64_t duration = track->GetDuration();
    // A track with no media duration has no rate; returning 0.0 avoids dividing by zero.
    if (duration == 0) return 0.0;
    // 300 samples at a time scale of 30000 over 300300 ticks give 9000000 / 300300, about 29.97.
    // Converting before multiplying keeps the product out of integer range limits.
    return static_cast<double>(track->GetNumberOfSamples()) * static_cast<double>(track->GetTimeScale()) /
           static_cast<double>(duration);
}

// ---- H.264 parameter sets -------------------------------------------------------------

namespace {

// The 'avcC' of an 'avc1' or 'encv' entry; null for any other entry.
const char* avcCPath(const char* entryType, bool withEncv) {
    // Null is a normal argument, since GetTrackMediaDataName returns it when there is no single
    // entry; both tests reject it. The result is a string literal, so nobody frees it.
    if (sameTypeIgnoringCase(entryType, "avc1")) return "mdia.minf.stbl.stsd.avc1.avcC";
    if (withEncv && entryType && std::strcmp(entryType, "encv") == 0) return "mdia.minf.stbl.stsd.encv.avcC";
    return nullptr;
}

}  // namespace

void MP4File::AddH264SequenceParameterSet(uint32_t trackId, const uint8_t* pSequence, uint16_t sequenceLen) {
    // A track that is not H.264 is left alone without an error, unlike an H.264 entry whose 'avcC'
    // lacks its tables, which is logged.
    const char* path = avcCPath(GetTrackMediaDataName(trackId), true);
    if (!path) return;

    ParameterSets sets;
    if (!sets.find(FindTrackAtom(trackId, path), "avcC.numOfSequenceParameterSets",
                   "avcC.sequenceEntries.sequenceParameterSetLength",
                   "avcC.sequenceEntries.sequenceParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC properties", "AddH264SequenceParameterSet", GetFilename());
        return;
    }
    // Looking for a duplicate comes before the limit test, so adding a known set again to a full
    // table is a silent success and not a logged drop.
    if (sets.indexOf(pSequence, sequenceLen, 0x1F) >= 0) return;
    // The count is a 5-bit field: a set beyond it could never be written.
    if (sets.count->GetValue() >= MP4AvcCAtom::kMaxSequenceParameterSets) {
        log.errorf(
            "%s: \"%s\": track %u already holds %u sequence parameter sets, the most its avcC can "
            "count; the new one is dropped",
            "AddH264SequenceParameterSet", GetFilename(), trackId, MP4AvcCAtom::kMaxSequenceParameterSets);
        return;
    }
    sets.append(pSequence, sequenceLen);
}

void MP4File::AddH264PictureParameterSet(uint32_t trackId, const uint8_t* pPict, uint16_t pictLen) {
    ParameterSets sets;
    // The path is fixed to an 'avc1' entry, and no entry type is asked for first: a track without
    // that path takes the logged error below.
    if (!sets.find(FindTrackAtom(trackId, "mdia.minf.stbl.stsd.avc1.avcC"), "avcC.numOfPictureParameterSets",
                   "avcC.pictureEntries.pictureParameterSetLength", "avcC.pictureEntries.pictureParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC picture table properties", "AddH264PictureParameterSet",
                   GetFilename());
        return;
    }
    // The picture count uses its whole byte, hence the mask 0xFF where sequence sets need 0x1F.
    const int64_t match = sets.indexOf(pPict, pictLen, 0xFF);
    if (match >= 0) {
        log.verbose1f("\"%s\": picture matches %d", GetFilename(), static_cast<int>(match));
        return;
    }
    // The count is an 8-bit field: a set beyond it could never be written.
    if (sets.count->GetValue() >= MP4AvcCAtom::kMaxPictureParameterSets) {
        log.errorf(
            "%s: \"%s\": track %u already holds %u picture parameter sets, the most its avcC can "
            "count; the new one is dropped",
            "AddH264PictureParameterSet", GetFilename(), trackId, MP4AvcCAtom::kMaxPictureParameterSets);
        return;
    }
    sets.append(pPict, pictLen);
    // Read after the append, so the number logged is the new total, not the row index.
    log.verbose1f("\"%s\": new picture added %d", GetFilename(), static_cast<int>(sets.count->GetValue()));
}

void MP4File::GetTrackH264SeqPictHeaders(uint32_t trackId, uint8_t*** pppSeqHeader, uint32_t** ppSeqHeaderSize,
                                         uint8_t*** pppPictHeader, uint32_t** ppPictHeaderSize) {
    *pppSeqHeader = nullptr;
    *ppSeqHeaderSize = nullptr;
    *pppPictHeader = nullptr;
    *ppPictHeaderSize = nullptr;

    // The outputs were cleared beforehand, so this and the later early return leave the caller
    // with null pointers, never with stale ones.
    const char* path = avcCPath(GetTrackMediaDataName(trackId), true);
    if (!path) return;
    MP4Atom* avcC = FindTrackAtom(trackId, path);

    ParameterSets sequences;
    if (!sequences.find(avcC, "avcC.numOfSequenceParameterSets", "avcC.sequenceEntries.sequenceParameterSetLength",
                        "avcC.sequenceEntries.sequenceParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC properties", "GetTrackH264SeqPictHeaders", GetFilename());
        return;
    }
    // Both tables are built before either is handed out.
    HeaderTable sequenceTable;
    // If filling the picture table throws later, this local object frees the sequence copies and
    // the caller's pointers stay null.
    sequenceTable.fill(sequences, 0x1F);

    ParameterSets pictures;
    // Picture sets are optional here: without their table the sequence sets are still handed out,
    // and the picture outputs remain null. A table that exists with zero rows gives non-null
    // arrays holding only their terminators.
    const bool havePictures =
        pictures.find(avcC, "avcC.numOfPictureParameterSets", "avcC.pictureEntries.pictureParameterSetLength",
                      "avcC.pictureEntries.pictureParameterSetNALUnit");
    HeaderTable pictureTable;
    if (havePictures)
        pictureTable.fill(pictures, 0xFF);
    else
        log.errorf("%s: \"%s\": Could not find avcC picture table properties", "GetTrackH264SeqPictHeaders",
                   GetFilename());
    // Nothing after this point allocates, so the caller gets complete tables.
    sequenceTable.release(pppSeqHeader, ppSeqHeaderSize);
    if (havePictures) pictureTable.release(pppPictHeader, ppPictHeaderSize);
}

// ---- Time scale, H.263 and AMR ------------------------------------------------------------

void MP4File::SetTrackTimeScale(uint32_t trackId, uint32_t value) {
    // Zero is refused because the time scale is a divisor when media ticks are turned into
    // seconds.
    if (value == 0) THROW_EXCEPTION("invalid value");
    // Only the header field is set; no sample times are converted here. 1000 ticks last one second
    // at a scale of 1000 but two at 500, so a change on a track with samples alters its playing
    // time.
    SetTrackIntegerProperty(trackId, "mdia.mdhd.timeScale", value);
}

void MP4File::SetH263Bitrates(uint32_t trackId, uint32_t avgBitrate, uint32_t maxBitrate) {
    // Two separate writes, average first: if the second one fails, the first stays in effect.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.bitr.avgBitrate", avgBitrate);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.bitr.maxBitrate", maxBitrate);
}

void MP4File::SetH263DecoderVersion(uint32_t trackId, uint8_t decoderVersion) {
    // The H.263 setters name the 's263' entry outright, so they address tracks of that type only
    // and do not create the boxes.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.decoderVersion", decoderVersion);
}

void MP4File::SetH263Vendor(uint32_t trackId, uint32_t vendor) {
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.vendor", vendor);
}

void MP4File::SetAmrModeSet(uint32_t trackId, uint16_t modeSet) {
    // The AMR methods use a wildcard for the entry because narrowband and wideband AMR have
    // different sample entry types, 'samr' and 'sawb', that both carry a 'damr' box.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.modeSet", modeSet);
}

uint16_t MP4File::GetAmrModeSet(uint32_t trackId) {
    return static_cast<uint16_t>(GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.modeSet"));
}

void MP4File::SetAmrDecoderVersion(uint32_t trackId, uint8_t decoderVersion) {
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.decoderVersion", decoderVersion);
}

void MP4File::SetAmrVendor(uint32_t trackId, uint32_t vendor) {
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.vendor", vendor);
}

// ---- Sample entry ---------------------------------------------------------------------------

bool MP4File::IsIsmaCrypMediaTrack(uint32_t trackId) {
    // Its absence fails with the property error.
    GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.sinf.frma.data-format");
    return true;
}

const char* MP4File::GetTrackMediaDataName(uint32_t trackId) {
    MP4Atom* pStsdAtom = FindTrackAtom(trackId, "mdia.minf.stbl.stsd");
    // Exactly one entry is required, since with several there would be no single type to report.
    // Callers in need of a type must handle null.
    if (!pStsdAtom || pStsdAtom->GetNumberOfChildAtoms() != 1) {
        log.errorf("%s: \"%s\": track %d has more than 1 child atoms in stsd", "GetTrackMediaDataName", GetFilename(),
                   static_cast<int>(trackId));
        return nullptr;
    }
    return pStsdAtom->GetChildAtom(0)->GetType();
}

bool MP4File::GetTrackMediaDataOriginalFormat(uint32_t trackId, char* originalFormat, uint32_t buflen) {
    // Four characters and a terminator need five bytes, so a buffer of 4 is refused before
    // anything is read or written.
    if (buflen <= 4) return false;
    const uint32_t format =
        static_cast<uint32_t>(GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.sinf.frma.data-format"));
    // Unpacks the 32-bit code into text: 0x6D703461 becomes "mp4a".
    IDATOM(format, originalFormat);
    return true;
}

// ---- Language and name ------------------------------------------------------------------------

namespace {

// The 'mdhd' language of the track, or null.
MP4LanguageCodeProperty* languageProperty(MP4File& file, uint32_t trakIndex) {
    // Takes the position of the 'trak' atom, not the track id. 64 bytes suffice: with a ten-digit
    // index the path has 40 characters plus the terminator.
    char path[64];
    std::snprintf(path, sizeof(path), "moov.trak[%u].mdia.mdhd.language", trakIndex);
    MP4Property* property = nullptr;
    // The type test makes the cast below valid; a missing or differently typed property becomes
    // null, which the two callers report as false.
    if (!file.FindProperty(path, &property) || property->GetType() != LanguageCodeProperty) return nullptr;
    return static_cast<MP4LanguageCodeProperty*>(property);
}

}  // namespace

bool MP4File::SetTrackLanguage(uint32_t trackId, const char* code) {
    PROTECT_WRITE_OPERATION(*this);
    MP4LanguageCodeProperty* language = languageProperty(*this, FindTrakAtomIndex(trackId));
    if (!language) return false;
    // A null code is replaced first, so the conversion gets a real string.
    language->SetValue(bmff::languageFromCode(code ? code : ""));
    return true;
}

bool MP4File::GetTrackLanguage(uint32_t trackId, char* code) {
    MP4LanguageCodeProperty* language = languageProperty(*this, FindTrakAtomIndex(trackId));
    if (!language) return false;
    // The buffer must hold four bytes. A three-letter text is copied together with its terminator;
    // for a text of another length all four bytes are zeroed, and the call still returns true
    // because the property exists.
    const std::string text = bmff::enumLanguageCode.toString(language->GetValue());
    if (text.size() == 3)
        std::memcpy(code, text.c_str(), 4);
    else
        std::memset(code, 0, 4);
    return true;
}

bool MP4File::SetTrackName(uint32_t trackId, const char* name) {
    PROTECT_WRITE_OPERATION(*this);

    // Reuses an existing name atom, so setting a name twice replaces the value and does not add a
    // second atom.
    MP4Atom* pMetaAtom = FindTrackAtom(trackId, "udta.name");
    if (!pMetaAtom) {
        // With a null second argument MakeTrackName gives the path of the track itself, below
        // which both missing levels are created.
        AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.name");
        pMetaAtom = FindTrackAtom(trackId, "udta.name");
        if (!pMetaAtom) return false;
    }

    MP4Property* pMetadataProperty = nullptr;
    // The lookup happens inside ASSERT, so the macro has to evaluate its argument in every build;
    // otherwise the pointer would stay null.
    ASSERT(pMetaAtom->FindProperty("name.value", (MP4Property**)&pMetadataProperty));
    ASSERT(pMetadataProperty);
    MP4BytesProperty* value = bytesOrNull(pMetadataProperty);
    ASSERT(value);

    // The stored bytes carry no terminator: a name of five letters is saved as five bytes. A null
    // name is saved with length 0.
    const size_t length = name ? std::strlen(name) : 0;
    // The length is narrowed to 32 bits below; without this test a longer name would be cut
    // silently.
    if (length > UINT32_MAX) THROW_EXCEPTION("track name too long");
    value->SetValue(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(length));
    return true;
}

}  // namespace impl
}  // namespace mp4lib
