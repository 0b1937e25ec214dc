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

constexpr uint8_t kDecSpecificDescrTag = 0x05;
constexpr uint8_t kMpeg4AudioObjectType = 0x40;

MP4IntegerProperty* integerOrNull(MP4Property* property) {
    return property && property->GetType() <= Integer64Property ? static_cast<MP4IntegerProperty*>(property)
                                                                : nullptr;
}

MP4BytesProperty* bytesOrNull(MP4Property* property) {
    return property && property->GetType() == BytesProperty ? static_cast<MP4BytesProperty*>(property)
                                                            : nullptr;
}

bool sameTypeIgnoringCase(const char* a, const char* b) {
    if (!a || !b)
        return false;
    for (; *a && *b; a++, b++) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// Sets a read-only count one higher.
void incrementCount(MP4IntegerProperty* count) {
    const bool readOnly = count->IsReadOnly();
    count->SetReadOnly(false);
    try {
        count->SetValue(count->GetValue() + 1);
    } catch (Exception*) {
        count->SetReadOnly(readOnly);
        throw;
    }
    count->SetReadOnly(readOnly);
}

// The three properties of one parameter-set table of an 'avcC'.
struct ParameterSets {
    MP4IntegerProperty* count = nullptr;
    MP4IntegerProperty* lengths = nullptr;
    MP4BytesProperty* units = nullptr;

    // Looks the table up below the atom; false when a part is missing.
    bool find(MP4Atom* avcC, const char* countName, const char* lengthName, const char* unitName) {
        if (!avcC)
            return false;
        MP4Property* property = nullptr;
        avcC->FindProperty(countName, &property);
        count = integerOrNull(property);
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
        const uint64_t counted = count->GetValue() & countMask;
        return static_cast<uint32_t>(std::min<uint64_t>({counted, lengths->GetCount(), units->GetCount()}));
    }

    // The row that holds exactly these bytes, or -1.
    int64_t indexOf(const uint8_t* bytes, uint16_t length, uint64_t countMask) {
        const uint32_t n = rows(countMask);
        for (uint32_t i = 0; i < n; i++) {
            if (lengths->GetValue(i) != length || units->GetValueSize(i) != length)
                continue;
            uint8_t* stored = nullptr;
            uint32_t storedSize = 0;
            units->GetValue(&stored, &storedSize, i);
            const bool same =
                storedSize == length && (length == 0 || std::memcmp(stored, bytes, length) == 0);
            MP4Free(stored);
            if (same)
                return i;
        }
        return -1;
    }

    // Appends a row and counts it.
    void append(const uint8_t* bytes, uint16_t length) {
        lengths->InsertValue(length, lengths->GetCount());
        units->AddValue(bytes, length);
        incrementCount(count);
    }

    // Arrays of malloc'ed copies and sizes, ended by null and 0. False when an
    // allocation failed (nothing is then handed out).
    bool copyOut(uint8_t*** pppBuffers, uint32_t** ppSizes, uint64_t countMask) {
        const uint32_t n = rows(countMask);
        uint8_t** buffers = static_cast<uint8_t**>(std::malloc((size_t(n) + 1) * sizeof(uint8_t*)));
        if (!buffers)
            return false;
        uint32_t* sizes = static_cast<uint32_t*>(std::malloc((size_t(n) + 1) * sizeof(uint32_t)));
        if (!sizes) {
            std::free(buffers);
            return false;
        }
        for (uint32_t i = 0; i <= n; i++) {
            buffers[i] = nullptr;
            sizes[i] = 0;
        }
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t size = units->GetValueSize(i);
            uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
            if (!copy) {
                for (uint32_t j = 0; j < i; j++) std::free(buffers[j]);
                std::free(buffers);
                std::free(sizes);
                return false;
            }
            units->CopyValue(copy, i);
            buffers[i] = copy;
            sizes[i] = size;
        }
        *pppBuffers = buffers;
        *ppSizes = sizes;
        return true;
    }
};

}  // namespace

// ---- Decoder configuration ----------------------------------------------------------

void MP4File::SetTrackESConfiguration(uint32_t trackId, const uint8_t* pConfig, uint32_t configSize) {
    MP4Property* property = nullptr;
    if (!FindProperty(MakeTrackName(trackId, "mdia.minf.stbl.stsd.*[0].esds.decConfigDescr.decSpecificInfo"),
                      &property) ||
        property->GetType() != DescriptorProperty)
        THROW_EXCEPTION("no such property");
    MP4DescriptorProperty* pConfigDescrProperty = static_cast<MP4DescriptorProperty*>(property);

    MP4Property* infoProperty = nullptr;
    if (!pConfigDescrProperty->FindProperty("decSpecificInfo[0].info", &infoProperty)) {
        MP4Descriptor* pConfigDescr = pConfigDescrProperty->AddDescriptor(kDecSpecificDescrTag);
        ASSERT(pConfigDescr);
        pConfigDescr->Generate();
        infoProperty = nullptr;
        pConfigDescrProperty->FindProperty("decSpecificInfo[0].info", &infoProperty);
    }
    MP4BytesProperty* pInfoProperty = bytesOrNull(infoProperty);
    ASSERT(pInfoProperty);

    pInfoProperty->SetValue(pConfig, configSize);
}

uint8_t MP4File::GetTrackAudioMpeg4Type(uint32_t trackId) {
    if (GetTrackEsdsObjectTypeId(trackId) != kMpeg4AudioObjectType)
        return 0;

    // Without decoder-specific information the type cannot be told.
    uint8_t* config = nullptr;
    uint32_t configSize = 0;
    try {
        GetTrackESConfiguration(trackId, &config, &configSize);
    } catch (Exception* x) {
        delete x;
        return 0;
    }
    uint8_t type = 0;
    if (config && configSize > 0) {
        const uint8_t b0 = config[0];
        if ((b0 >> 3) < 31)
            type = b0 >> 3;
        else if (configSize >= 2)  // escaped: 32 + the next 6 bits
            type = static_cast<uint8_t>(32 + (((b0 & 7) << 3) | (config[1] >> 5)));
    }
    MP4Free(config);
    return type;
}

uint32_t MP4File::GetTrackAudioChannels(uint32_t trackId) {
    return static_cast<uint32_t>(GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].channels"));
}

double MP4File::GetTrackVideoFrameRate(uint32_t trackId) {
    const uint64_t durationMs =
        ConvertFromTrackDuration(trackId, GetTrackIntegerProperty(trackId, "mdia.mdhd.duration"), 1000);
    if (durationMs == 0)
        return 0.0;
    return static_cast<double>(GetTrackNumberOfSamples(trackId)) / static_cast<double>(durationMs) * 1000.0;
}

// ---- H.264 parameter sets -------------------------------------------------------------

namespace {

// The 'avcC' of an 'avc1' or 'encv' entry; null for any other entry.
const char* avcCPath(const char* entryType, bool withEncv) {
    if (sameTypeIgnoringCase(entryType, "avc1"))
        return "mdia.minf.stbl.stsd.avc1.avcC";
    if (withEncv && entryType && std::strcmp(entryType, "encv") == 0)
        return "mdia.minf.stbl.stsd.encv.avcC";
    return nullptr;
}

}  // namespace

void MP4File::AddH264SequenceParameterSet(uint32_t trackId, const uint8_t* pSequence, uint16_t sequenceLen) {
    const char* path = avcCPath(GetTrackMediaDataName(trackId), true);
    if (!path)
        return;

    ParameterSets sets;
    if (!sets.find(FindTrackAtom(trackId, path), "avcC.numOfSequenceParameterSets",
                   "avcC.sequenceEntries.sequenceParameterSetLength",
                   "avcC.sequenceEntries.sequenceParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC properties", "AddH264SequenceParameterSet",
                   GetFilename());
        return;
    }
    if (sets.indexOf(pSequence, sequenceLen, 0x1F) >= 0)
        return;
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
    if (!sets.find(FindTrackAtom(trackId, "mdia.minf.stbl.stsd.avc1.avcC"), "avcC.numOfPictureParameterSets",
                   "avcC.pictureEntries.pictureParameterSetLength",
                   "avcC.pictureEntries.pictureParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC picture table properties", "AddH264PictureParameterSet",
                   GetFilename());
        return;
    }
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
    log.verbose1f("\"%s\": new picture added %d", GetFilename(), static_cast<int>(sets.count->GetValue()));
}

void MP4File::GetTrackH264SeqPictHeaders(uint32_t trackId, uint8_t*** pppSeqHeader,
                                         uint32_t** ppSeqHeaderSize, uint8_t*** pppPictHeader,
                                         uint32_t** ppPictHeaderSize) {
    *pppSeqHeader = nullptr;
    *ppSeqHeaderSize = nullptr;
    *pppPictHeader = nullptr;
    *ppPictHeaderSize = nullptr;

    const char* path = avcCPath(GetTrackMediaDataName(trackId), true);
    if (!path)
        return;
    MP4Atom* avcC = FindTrackAtom(trackId, path);

    ParameterSets sequences;
    if (!sequences.find(avcC, "avcC.numOfSequenceParameterSets",
                        "avcC.sequenceEntries.sequenceParameterSetLength",
                        "avcC.sequenceEntries.sequenceParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC properties", "GetTrackH264SeqPictHeaders", GetFilename());
        return;
    }
    if (!sequences.copyOut(pppSeqHeader, ppSeqHeaderSize, 0x1F))
        return;

    ParameterSets pictures;
    if (!pictures.find(avcC, "avcC.numOfPictureParameterSets",
                       "avcC.pictureEntries.pictureParameterSetLength",
                       "avcC.pictureEntries.pictureParameterSetNALUnit")) {
        log.errorf("%s: \"%s\": Could not find avcC picture table properties", "GetTrackH264SeqPictHeaders",
                   GetFilename());
        return;
    }
    pictures.copyOut(pppPictHeader, ppPictHeaderSize, 0xFF);
}

// ---- Time scale, H.263 and AMR ------------------------------------------------------------

void MP4File::SetTrackTimeScale(uint32_t trackId, uint32_t value) {
    if (value == 0)
        THROW_EXCEPTION("invalid value");
    SetTrackIntegerProperty(trackId, "mdia.mdhd.timeScale", value);
}

void MP4File::SetH263Bitrates(uint32_t trackId, uint32_t avgBitrate, uint32_t maxBitrate) {
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.bitr.avgBitrate", avgBitrate);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.bitr.maxBitrate", maxBitrate);
}

void MP4File::SetH263DecoderVersion(uint32_t trackId, uint8_t decoderVersion) {
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.decoderVersion", decoderVersion);
}

void MP4File::SetH263Vendor(uint32_t trackId, uint32_t vendor) {
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.vendor", vendor);
}

void MP4File::SetAmrModeSet(uint32_t trackId, uint16_t modeSet) {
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
    return GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.sinf.frma.data-format") != UINT64_MAX;
}

const char* MP4File::GetTrackMediaDataName(uint32_t trackId) {
    MP4Atom* pStsdAtom = FindTrackAtom(trackId, "mdia.minf.stbl.stsd");
    if (!pStsdAtom || pStsdAtom->GetNumberOfChildAtoms() != 1) {
        log.errorf("%s: \"%s\": track %d has more than 1 child atoms in stsd", "GetTrackMediaDataName",
                   GetFilename(), static_cast<int>(trackId));
        return nullptr;
    }
    return pStsdAtom->GetChildAtom(0)->GetType();
}

bool MP4File::GetTrackMediaDataOriginalFormat(uint32_t trackId, char* originalFormat, uint32_t buflen) {
    if (buflen <= 4)
        return false;
    const uint32_t format = static_cast<uint32_t>(
        GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.sinf.frma.data-format"));
    IDATOM(format, originalFormat);
    return true;
}

// ---- Language and name ------------------------------------------------------------------------

namespace {

// The 'mdhd' language of the track, or null.
MP4LanguageCodeProperty* languageProperty(MP4File& file, uint32_t trakIndex) {
    char path[64];
    std::snprintf(path, sizeof(path), "moov.trak[%u].mdia.mdhd.language", trakIndex);
    MP4Property* property = nullptr;
    if (!file.FindProperty(path, &property) || property->GetType() != LanguageCodeProperty)
        return nullptr;
    return static_cast<MP4LanguageCodeProperty*>(property);
}

}  // namespace

bool MP4File::SetTrackLanguage(uint32_t trackId, const char* code) {
    PROTECT_WRITE_OPERATION(*this);
    MP4LanguageCodeProperty* language = languageProperty(*this, FindTrakAtomIndex(trackId));
    if (!language)
        return false;
    language->SetValue(bmff::enumLanguageCode.toType(code ? code : ""));
    return true;
}

bool MP4File::GetTrackLanguage(uint32_t trackId, char* code) {
    MP4LanguageCodeProperty* language = languageProperty(*this, FindTrakAtomIndex(trackId));
    if (!language)
        return false;
    const std::string text = bmff::enumLanguageCode.toString(language->GetValue());
    if (text.size() == 3)
        std::memcpy(code, text.c_str(), 4);
    else
        std::memset(code, 0, 4);
    return true;
}

bool MP4File::SetTrackName(uint32_t trackId, const char* name) {
    PROTECT_WRITE_OPERATION(*this);

    MP4Atom* pMetaAtom = FindTrackAtom(trackId, "udta.name");
    if (!pMetaAtom) {
        AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.name");
        pMetaAtom = FindTrackAtom(trackId, "udta.name");
        if (!pMetaAtom)
            return false;
    }

    MP4Property* pMetadataProperty = nullptr;
    ASSERT(pMetaAtom->FindProperty("name.value", (MP4Property**)&pMetadataProperty));
    ASSERT(pMetadataProperty);
    MP4BytesProperty* value = bytesOrNull(pMetadataProperty);
    ASSERT(value);

    const size_t length = name ? std::strlen(name) : 0;
    if (length > UINT32_MAX)
        THROW_EXCEPTION("track name too long");
    value->SetValue(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(length));
    return true;
}

}  // namespace impl
}  // namespace mp4lib
