// The flat interface's track information: counting and finding tracks, and
// what each one carries (type, sample entry, times, sizes, codec settings).
//
// The codec questions are answered here from the track's boxes by path (the
// routines in the unnamed namespace below); they throw the library's failures
// under their own names, which the frame logs.
#include <algorithm>
#include <string>

#include "flat_frame.h"

using mp4lib::impl::Exception;
using mp4lib::impl::MP4Atom;
using mp4lib::impl::MP4BytesProperty;
using mp4lib::impl::MP4DescriptorProperty;
using mp4lib::impl::MP4File;
using mp4lib::impl::MP4IntegerProperty;
using mp4lib::impl::MP4Property;
using mp4lib::impl::MP4Track;
using mp4lib::impl::flat::call;

namespace {

using namespace mp4lib::impl;

constexpr uint8_t kMpeg4AudioObjectType = 0x40;

// The type of the track's only sample entry; null, after an error line, when
// the sample description is missing or holds other than one entry.
const char* GetTrackMediaDataName(MP4File& file, uint32_t trackId) {
    MP4Atom* stsd = file.FindTrackAtom(trackId, "mdia.minf.stbl.stsd");
    if (!stsd || stsd->GetNumberOfChildAtoms() != 1) {
        log.errorf("%s: \"%s\": track %d has more than 1 child atoms in stsd", "GetTrackMediaDataName",
                   file.GetFilename(), static_cast<int>(trackId));
        return nullptr;
    }
    return stsd->GetChildAtom(0)->GetType();
}

bool GetTrackMediaDataOriginalFormat(MP4File& file, uint32_t trackId, char* originalFormat, uint32_t buflen) {
    if (buflen <= 4)
        return false;
    const uint32_t format = static_cast<uint32_t>(
        file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.sinf.frma.data-format"));
    originalFormat[0] = static_cast<char>(format >> 24);
    originalFormat[1] = static_cast<char>(format >> 16);
    originalFormat[2] = static_cast<char>(format >> 8);
    originalFormat[3] = static_cast<char>(format);
    originalFormat[4] = '\0';
    return true;
}

void SetTrackTimeScale(MP4File& file, uint32_t trackId, uint32_t value) {
    if (value == 0)
        THROW_EXCEPTION("invalid value");
    file.SetTrackIntegerProperty(trackId, "mdia.mdhd.timeScale", value);
}

// The audio object type from the first bytes of an AudioSpecificConfig: five
// bits, or 32 plus the next six when those five are the escape value 31.
uint8_t GetTrackAudioMpeg4Type(MP4File& file, uint32_t trackId) {
    if (file.GetTrackEsdsObjectTypeId(trackId) != kMpeg4AudioObjectType)
        return 0;
    uint8_t* config = nullptr;
    uint32_t size = 0;
    file.GetTrackESConfiguration(trackId, &config, &size);
    uint8_t type = 0;
    if (config && size > 0) {
        type = config[0] >> 3;
        if (type == 31)
            type = size >= 2 ? static_cast<uint8_t>(32 + (((config[0] & 7) << 3) | (config[1] >> 5))) : 0;
    }
    MP4Free(config);
    return type;
}

void SetTrackESConfiguration(MP4File& file, uint32_t trackId, const uint8_t* pConfig, uint32_t configSize) {
    const std::string listName =
        file.MakeTrackName(trackId, "mdia.minf.stbl.stsd.*[0].esds.decConfigDescr.decSpecificInfo");
    MP4Property* property = nullptr;
    if (!file.FindProperty(listName.c_str(), &property) || property->GetType() != DescriptorProperty)
        THROW_EXCEPTION("no such property");
    MP4DescriptorProperty* list = static_cast<MP4DescriptorProperty*>(property);

    MP4Property* info = nullptr;
    if (!list->FindProperty("decSpecificInfo[0].info", &info)) {
        MP4Descriptor* descriptor = list->AddDescriptor(0x05);
        ASSERT(descriptor);
        descriptor->Generate();
        if (!list->FindProperty("decSpecificInfo[0].info", &info))
            THROW_EXCEPTION("no such property");
    }
    if (info->GetType() != BytesProperty)
        THROW_EXCEPTION("no such property");
    static_cast<MP4BytesProperty*>(info)->SetValue(pConfig, configSize);
}

double GetTrackVideoFrameRate(MP4File& file, uint32_t trackId) {
    MP4Track* track = file.GetTrack(trackId);
    const uint64_t milliseconds = MP4ConvertTime(track->GetDuration(), track->GetTimeScale(), 1000);
    if (milliseconds == 0)
        return 0.0;
    return static_cast<double>(track->GetNumberOfSamples()) / static_cast<double>(milliseconds) * 1000.0;
}

bool IsIsmaCrypMediaTrack(MP4File& file, uint32_t trackId) {
    // Its absence throws.
    file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.sinf.frma.data-format");
    return true;
}

// ---- H.264 parameter sets --------------------------------------------------------------

// One table of parameter sets as the interface hands it out: an array of
// buffers and one of sizes, each ending in null and 0. Owns what it holds
// until release().
class ParameterSets {
public:
    ~ParameterSets() {
        if (m_units) {
            for (uint32_t i = 0; m_units[i]; i++) MP4Free(m_units[i]);
        }
        MP4Free(m_units);
        MP4Free(m_sizes);
    }

    // Copies the rows of the count, length and unit properties of 'avcC'.
    // False, after the error line, when the box lacks one of them.
    bool read(MP4File& file, MP4Atom& avcC, const char* countName, const char* unitName,
              const char* errorLine) {
        MP4Property* count = nullptr;
        MP4Property* units = nullptr;
        if (!avcC.FindProperty(countName, &count) || count->GetType() > Integer64Property ||
            !avcC.FindProperty(unitName, &units) || units->GetType() != BytesProperty) {
            log.errorf(errorLine, "GetTrackH264SeqPictHeaders", file.GetFilename());
            return false;
        }
        MP4BytesProperty* column = static_cast<MP4BytesProperty*>(units);
        // The stored count and the rows read agree in a sound box; never go
        // past the rows there are.
        const uint64_t stated = static_cast<MP4IntegerProperty*>(count)->GetValue();
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(stated, column->GetCount()));

        m_units = static_cast<uint8_t**>(MP4Calloc((size_t(n) + 1) * sizeof(uint8_t*)));
        m_sizes = static_cast<uint32_t*>(MP4Calloc((size_t(n) + 1) * sizeof(uint32_t)));
        // A size of 0 ends the table for its readers, so an empty unit (which
        // carries nothing) is left out rather than cutting the table short.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t* unit = nullptr;
            uint32_t size = 0;
            column->GetValue(&unit, &size, i);
            if (!unit || size == 0) {
                MP4Free(unit);
                continue;
            }
            m_units[kept] = unit;
            m_sizes[kept] = size;
            kept++;
        }
        return true;
    }

    void release(uint8_t*** units, uint32_t** sizes) {
        *units = m_units;
        *sizes = m_sizes;
        m_units = nullptr;
        m_sizes = nullptr;
    }

private:
    uint8_t** m_units = nullptr;
    uint32_t* m_sizes = nullptr;
};

void GetTrackH264SeqPictHeaders(MP4File& file, uint32_t trackId, uint8_t*** pSeqHeaders,
                                uint32_t** pSeqHeaderSize, uint8_t*** pPictHeaders,
                                uint32_t** pPictHeaderSize) {
    const char* format = GetTrackMediaDataName(file, trackId);
    const char* boxPath = nullptr;
    if (format && strcasecmp(format, "avc1") == 0)
        boxPath = "mdia.minf.stbl.stsd.avc1.avcC";
    else if (format && strcasecmp(format, "encv") == 0)
        boxPath = "mdia.minf.stbl.stsd.encv.avcC";
    if (!boxPath)
        return;
    MP4Atom* avcC = file.FindTrackAtom(trackId, boxPath);
    if (!avcC) {
        log.errorf("%s: \"%s\": Could not find avcC properties", "GetTrackH264SeqPictHeaders",
                   file.GetFilename());
        return;
    }

    // Both tables are built before either is handed out, so that a failure
    // (memory) leaves nothing behind.
    ParameterSets sequence;
    if (!sequence.read(file, *avcC, "avcC.numOfSequenceParameterSets",
                       "avcC.sequenceEntries.sequenceParameterSetNALUnit",
                       "%s: \"%s\": Could not find avcC properties"))
        return;
    ParameterSets picture;
    const bool havePicture = picture.read(file, *avcC, "avcC.numOfPictureParameterSets",
                                          "avcC.pictureEntries.pictureParameterSetNALUnit",
                                          "%s: \"%s\": Could not find avcC picture table properties");
    sequence.release(pSeqHeaders, pSeqHeaderSize);
    if (havePicture)
        picture.release(pPictHeaders, pPictHeaderSize);
}

}  // namespace

// ---- Counting and finding --------------------------------------------------------------------

uint32_t MP4GetNumberOfTracks(MP4FileRef hFile, const char* type, uint8_t subType) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetNumberOfTracks(type, subType); });
}

MP4TrackNumber MP4FindTrackId(MP4FileRef hFile, uint16_t index, const char* type, uint8_t subType) {
    return call(hFile, __func__, MP4_NO_TRACK,
                [&](MP4File& file) -> MP4TrackNumber { return file.FindTrackId(index, type, subType); });
}

uint16_t MP4FindTrackIndex(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0xFFFF, [&](MP4File& file) { return file.FindTrackIndex(trackId); });
}

// ---- Type and sample entry -----------------------------------------------------------------

const char* MP4GetTrackType(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, static_cast<const char*>(nullptr),
                [&](MP4File& file) { return file.GetTrackType(trackId); });
}

const char* MP4GetTrackMediaDataName(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, static_cast<const char*>(nullptr),
                [&](MP4File& file) { return GetTrackMediaDataName(file, trackId); });
}

bool MP4GetTrackMediaDataOriginalFormat(MP4FileRef hFile, MP4TrackNumber trackId, char* originalFormat,
                                        uint32_t buflen) {
    if (!originalFormat)
        return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        return GetTrackMediaDataOriginalFormat(file, trackId, originalFormat, buflen);
    });
}

// ---- Times, counts and sizes -----------------------------------------------------------------

uint32_t MP4GetTrackBitRate(MP4FileRef hFile, MP4TrackNumber trackId) {
    if (!hFile)
        return 0;
    MP4File& file = *mp4lib::impl::flat::fileOf(hFile);

    // The average the decoder configuration states, when it states one. A
    // track without 'esds' (H.264, AC-3, text) is no failure here.
    uint32_t stated = 0;
    mp4lib::impl::flat::guardVoidWith(
        [&] {
            try {
                stated = static_cast<uint32_t>(file.GetTrackIntegerProperty(
                    trackId, "mdia.minf.stbl.stsd.*.esds.decConfigDescr.avgBitrate"));
            } catch (Exception* x) {
                delete x;
            }
        },
        [] { mp4lib::impl::log.errorf("%s: failed", "MP4GetTrackBitRate"); });
    if (stated != 0)
        return stated;

    // Otherwise the sample bytes over the media duration.
    return call(hFile, __func__, 0, [&](MP4File& f) -> uint32_t {
        MP4Track* track = f.GetTrack(trackId);
        const uint64_t milliseconds = MP4ConvertTime(track->GetDuration(), track->GetTimeScale(), 1000);
        if (milliseconds == 0)
            return 0;
        const unsigned __int128 bits = static_cast<unsigned __int128>(track->GetTotalOfSampleSizes()) * 8000;
        return static_cast<uint32_t>(static_cast<uint64_t>(bits / milliseconds));
    });
}

MP4DurationValue MP4GetTrackDuration(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, MP4_NO_DURATION,
                [&](MP4File& file) -> MP4DurationValue { return file.GetTrack(trackId)->GetDuration(); });
}

uint32_t MP4GetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTrack(trackId)->GetTimeScale(); });
}

bool MP4SetTrackTimeScale(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t value) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        SetTrackTimeScale(file, trackId, value);
        return true;
    });
}

MP4DurationValue MP4GetTrackFixedSampleDuration(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, MP4_NO_DURATION, [&](MP4File& file) -> MP4DurationValue {
        return file.GetTrack(trackId)->GetFixedSampleDuration();
    });
}

uint32_t MP4GetTrackNumberOfSamples(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0,
                [&](MP4File& file) -> uint32_t { return file.GetTrack(trackId)->GetNumberOfSamples(); });
}

double MP4GetTrackVideoFrameRate(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0.0, [&](MP4File& file) { return GetTrackVideoFrameRate(file, trackId); });
}

uint16_t MP4GetTrackVideoWidth(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) {
        return static_cast<uint16_t>(file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.width"));
    });
}

uint16_t MP4GetTrackVideoHeight(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) {
        return static_cast<uint16_t>(file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.height"));
    });
}

int MP4GetTrackAudioChannels(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, -1, [&](MP4File& file) {
        return static_cast<int>(static_cast<uint32_t>(
            file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].channels")));
    });
}

// ---- Decoder configuration -----------------------------------------------------------------------

uint8_t MP4GetTrackEsdsObjectTypeId(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return file.GetTrackEsdsObjectTypeId(trackId); });
}

uint8_t MP4GetTrackAudioMpeg4Type(MP4FileRef hFile, MP4TrackNumber trackId) {
    return call(hFile, __func__, 0, [&](MP4File& file) { return GetTrackAudioMpeg4Type(file, trackId); });
}

bool MP4GetTrackESConfiguration(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t** ppConfig,
                                uint32_t* pConfigSize) {
    if (!ppConfig || !pConfigSize)
        return false;
    *ppConfig = nullptr;
    *pConfigSize = 0;
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetTrackESConfiguration(trackId, ppConfig, pConfigSize);
        return true;
    });
}

bool MP4SetTrackESConfiguration(MP4FileRef hFile, MP4TrackNumber trackId, const uint8_t* pConfig,
                                uint32_t configSize) {
    return call(hFile, __func__, false, [&](MP4File& file) {
        SetTrackESConfiguration(file, trackId, pConfig, configSize);
        return true;
    });
}

bool MP4GetTrackVideoMetadata(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t** ppConfig,
                              uint32_t* pConfigSize) {
    if (!ppConfig || !pConfigSize)
        return false;
    *ppConfig = nullptr;
    *pConfigSize = 0;
    return call(hFile, __func__, false, [&](MP4File& file) {
        file.GetTrackVideoMetadata(trackId, ppConfig, pConfigSize);
        return true;
    });
}

// ---- H.264 -----------------------------------------------------------------------------------------

bool MP4GetTrackH264SeqPictHeaders(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t*** pSeqHeaders,
                                   uint32_t** pSeqHeaderSize, uint8_t*** pPictHeaders,
                                   uint32_t** pPictHeaderSize) {
    if (!pSeqHeaders || !pSeqHeaderSize || !pPictHeaders || !pPictHeaderSize)
        return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *pSeqHeaders = nullptr;
        *pSeqHeaderSize = nullptr;
        *pPictHeaders = nullptr;
        *pPictHeaderSize = nullptr;
        GetTrackH264SeqPictHeaders(file, trackId, pSeqHeaders, pSeqHeaderSize, pPictHeaders, pPictHeaderSize);
        return true;
    });
}

void MP4FreeH264Headers(uint8_t** seqHeaders, uint32_t* seqHeaderSize, uint8_t** pictHeaders,
                        uint32_t* pictHeaderSize) {
    // Each table ends at its first size of 0.
    auto release = [](uint8_t** units, uint32_t* sizes) {
        if (units && sizes) {
            for (uint32_t i = 0; sizes[i] != 0; i++) MP4Free(units[i]);
        }
        MP4Free(units);
        MP4Free(sizes);
    };
    release(seqHeaders, seqHeaderSize);
    release(pictHeaders, pictHeaderSize);
}

bool MP4GetTrackH264ProfileLevel(MP4FileRef hFile, MP4TrackNumber trackId, uint8_t* pProfile,
                                 uint8_t* pLevel) {
    if (!pProfile || !pLevel)
        return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *pProfile = static_cast<uint8_t>(
            file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].avcC.AVCProfileIndication"));
        *pLevel = static_cast<uint8_t>(
            file.GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*[0].avcC.AVCLevelIndication"));
        return true;
    });
}

bool MP4GetTrackH264LengthSize(MP4FileRef hFile, MP4TrackNumber trackId, uint32_t* pLength) {
    if (!pLength)
        return false;
    return call(hFile, __func__, false, [&](MP4File& file) {
        *pLength = 1 + static_cast<uint32_t>(file.GetTrackIntegerProperty(
                           trackId, "mdia.minf.stbl.stsd.*[0].avcC.lengthSizeMinusOne"));
        return true;
    });
}

// ---- Protection -------------------------------------------------------------------------------------

bool MP4IsIsmaCrypMediaTrack(MP4FileRef hFile, MP4TrackNumber trackId) {
    // The probe is expected to fail for every unprotected track: this thread
    // keeps quiet meanwhile, while other threads go on logging.
    mp4lib::impl::LogMute mute;
    return call(hFile, __func__, false, [&](MP4File& file) { return IsIsmaCrypMediaTrack(file, trackId); });
}
