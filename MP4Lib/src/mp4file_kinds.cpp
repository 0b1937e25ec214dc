// Tracks of one kind each: on top of the generic track, the media header, one
// sample entry with its configuration boxes and fields, the track header's
// size or volume, the listing in the object-descriptor track, an empty name
// and the fixed sample duration the kind needs. Also the colour and pixel
// aspect boxes of a video entry.
#include <algorithm>
#include <memory>

#include "impl.h"
#include "mp4track.h"

namespace mp4lib {
namespace impl {

namespace {

// These values end up in the decConfigDescr of an entry's esds box, as streamType or objectTypeId.
// Systems tracks use kSystemsObjectType here too, but take their stream type from
// ConvertTrackTypeToStreamType.
constexpr uint8_t kVisualStreamType = 0x04;
constexpr uint8_t kAudioStreamType = 0x05;
constexpr uint8_t kSubpictureObjectType = 0xE0;
constexpr uint8_t kSubpictureStreamType = 0x38;
constexpr uint8_t kSystemsObjectType = 0x01;
// The AC-3 track uses its sample rate as time scale, so this count serves directly as the fixed
// sample duration. At 48000 Hz a frame lasts 1536 / 48000 s, which is 32 ms.
constexpr uint32_t kAc3SamplesPerFrame = 1536;

// 20 milliseconds of samples in the time scale, in 32-bit arithmetic.
uint32_t twentyMilliseconds(uint32_t timeScale) { return static_cast<uint32_t>(timeScale * 20u) / 1000u; }

// "mdia.minf.stbl.stsd.<entry>.<field>".
std::string entryPath(const char* entryType, const char* field) {
    return std::string("mdia.minf.stbl.stsd.") + entryType + "." + field;
}

// Matches a four-character type without regard to case; wanted has to be lower case, because only
// type is folded. "AVC1" matches "avc1", while "avc1x" fails on the final test and a null type
// never matches.
bool isEntryType(const char* type, const char* wanted) {
    if (!type) return false;
    for (int i = 0; i < 4; i++) {
        // A type that ends early fails here, since its terminator differs from the wanted letter:
        // "av" stops at index 2. The check on the next line covers a wanted string that is itself
        // shorter than four characters, so the loop never reads beyond the end of type.
        if (std::tolower(static_cast<unsigned char>(type[i])) != wanted[i]) return false;
        if (type[i] == '\0') return false;
    }
    return type[4] == '\0';
}

}  // namespace

// ---- Common steps ------------------------------------------------------------------------

MP4Atom* MP4File::AddSampleEntry(uint32_t trackId, const char* entryType) {
    MP4Atom* pStsdAtom = FindTrackAtom(trackId, "mdia.minf.stbl.stsd");
    ASSERT(pStsdAtom);
    MP4Atom* pEntry = AddChildAtom(pStsdAtom, entryType);
    MP4IntegerProperty* pCount = integerPropertyAt(pStsdAtom, "stsd.entryCount");
    ASSERT(pCount);
    // The count is a separate property of stsd, so it is moved by one here to go with the child
    // added above.
    adjustCount(*pCount, 1);
    return pEntry;
}

// Shared start of the audio kinds: track, optional object-descriptor listing, full volume, sound
// media header and sample entry. The caller still has to fill in the entry's fields and, where the
// kind has one, set the fixed sample duration; neither is done here.
uint32_t MP4File::AddSoundTrack(uint32_t timeScale, const char* entryType, bool addToOd) {
    const uint32_t trackId = AddTrack("soun", timeScale);
    if (addToOd) AddTrackToOd(trackId);
    SetTrackFloatProperty(trackId, "tkhd.volume", 1.0f);
    // Position 0 puts the media header ahead of the other children of minf.
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "smhd", 0);
    AddSampleEntry(trackId, entryType);
    return trackId;
}

// Describes the encryption of a protected entry, for both enca and encv. Scheme type and version
// go to schm, the key server address to iKMS and the sample format to iSFM. The format of the
// media before encryption, sinf.frma, is left to the callers.
void MP4File::AddIsmaCrypScheme(uint32_t trackId, const char* entryType, uint32_t schemeType, uint16_t schemeVersion,
                                uint8_t keyIndicatorLength, uint8_t ivLength, bool selectiveEncryption,
                                const char* kmsUri) {
    // The sinf box is looked up, not created, so it must already be there once AddSampleEntry has
    // made the entry.
    MP4Atom* pSinfAtom = FindTrackAtom(trackId, entryPath(entryType, "sinf").c_str());
    ASSERT(pSinfAtom);
    // All four boxes go in before the first field is set, since each path below has to resolve to
    // a property of one of them.
    AddChildAtom(pSinfAtom, "schm");
    MP4Atom* pSchiAtom = AddChildAtom(pSinfAtom, "schi");
    AddChildAtom(pSchiAtom, "iKMS");
    AddChildAtom(pSchiAtom, "iSFM");

    // The string returned by entryPath is a temporary that lives until the end of the full
    // statement, so its c_str() is valid for the duration of the call but must not be kept in a
    // variable.
    SetTrackIntegerProperty(trackId, entryPath(entryType, "sinf.schm.scheme_type").c_str(), schemeType);
    SetTrackIntegerProperty(trackId, entryPath(entryType, "sinf.schm.scheme_version").c_str(), schemeVersion);
    SetTrackStringProperty(trackId, entryPath(entryType, "sinf.schi.iKMS.kms_URI").c_str(), kmsUri);
    SetTrackIntegerProperty(trackId, entryPath(entryType, "sinf.schi.iSFM.selective-encryption").c_str(),
                            selectiveEncryption ? 1 : 0);
    SetTrackIntegerProperty(trackId, entryPath(entryType, "sinf.schi.iSFM.key-indicator-length").c_str(),
                            keyIndicatorLength);
    SetTrackIntegerProperty(trackId, entryPath(entryType, "sinf.schi.iSFM.IV-length").c_str(), ivLength);
}

// ---- Audio ------------------------------------------------------------------------------------

uint32_t MP4File::AddAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType) {
    const uint32_t trackId = AddSoundTrack(timeScale, "mp4a", true);
    // The rate sits in the upper 16 bits, as a 16.16 fixed-point number. Widening to 64 bits comes
    // first because 44100 << 16 is 2890137600, more than a signed 32-bit integer can hold.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4a.timeScale", int64_t(timeScale) << 16);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4a.esds.ESID", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4a.esds.decConfigDescr.objectTypeId", audioType);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4a.esds.decConfigDescr.streamType", kAudioStreamType);
    AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.name");
    // The duration counts units of timeScale: 1024 at a time scale of 48000 makes each sample
    // about 21.3 ms long.
    GetTrack(trackId)->SetFixedSampleDuration(sampleDuration);
    return trackId;
}

uint32_t MP4File::AddEncAudioTrack(uint32_t timeScale, uint64_t sampleDuration, uint8_t audioType, uint32_t schemeType,
                                   uint16_t schemeVersion, uint8_t keyIndicatorLength, uint8_t ivLength,
                                   bool selectiveEncryption, const char* kmsUri, bool useIsmaCryp) {
    const uint32_t trackId = AddSoundTrack(timeScale, "enca", true);
    // Without ISMACryp neither the original format nor the scheme boxes are written, and the key
    // and IV arguments go unused. The esds fields below are set in both cases.
    if (useIsmaCryp) {
        SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.enca.sinf.frma.data-format", ATOMID("mp4a"));
        AddIsmaCrypScheme(trackId, "enca", schemeType, schemeVersion, keyIndicatorLength, ivLength, selectiveEncryption,
                          kmsUri);
    }
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.enca.timeScale", timeScale);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.enca.esds.ESID", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.enca.esds.decConfigDescr.objectTypeId", audioType);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.enca.esds.decConfigDescr.streamType", kAudioStreamType);
    GetTrack(trackId)->SetFixedSampleDuration(sampleDuration);
    return trackId;
}

// The one audio kind that is not listed in the object-descriptor track. It also sets no fixed
// sample duration and takes none as an argument.
uint32_t MP4File::AddALACAudioTrack(uint32_t sampleRate) {
    const uint32_t trackId = AddSoundTrack(sampleRate, "alac", false);
    // The decoder configuration: the inner 'alac' box of the entry.
    AddChildAtom(FindTrackAtom(trackId, "mdia.minf.stbl.stsd.alac"), "alac");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.alac.timeScale", int64_t(sampleRate) << 16);
    AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.name");
    return trackId;
}

uint32_t MP4File::AddAC3AudioTrack(uint32_t sampleRate, uint8_t fscod, uint8_t bsid, uint8_t bsmod, uint8_t acmod,
                                   uint8_t lfeon, uint8_t bitRateCode) {
    const uint32_t trackId = AddSoundTrack(sampleRate, "ac-3", true);
    // Field lookups below start at the entry itself and not at the track, which is why their paths
    // begin with "ac-3" and not with "mdia".
    MP4Atom* pEntry = FindTrackAtom(trackId, "mdia.minf.stbl.stsd.ac-3");

    MP4IntegerProperty* field = integerPropertyAt(pEntry, "ac-3.samplingRate");
    if (!field) THROW_EXCEPTION("no ac-3.samplingRate property");
    field->SetValue(sampleRate);

    // Pairs each dac3 field with its own error text, so that a missing property is reported by
    // name. A new field needs only another row, as long as its value fits in eight bits.
    const struct {
        const char* path;
        const char* missing;
        uint8_t value;
    } fields[] = {
        {"ac-3.dac3.fscod", "no dac3.fscod property", fscod},
        {"ac-3.dac3.bsid", "no dac3.bsid property", bsid},
        {"ac-3.dac3.bsmod", "no dac3.bsmod property", bsmod},
        {"ac-3.dac3.acmod", "no dac3.acmod property", acmod},
        {"ac-3.dac3.lfeon", "no dac3.lfeon property", lfeon},
        {"ac-3.dac3.bit_rate_code", "no dac3.bit_rate_code property", bitRateCode},
    };
    // The fields are written in table order and the first one missing throws, leaving the rows
    // after it unset.
    for (const auto& f : fields) {
        field = integerPropertyAt(pEntry, f.path);
        if (!field) THROW_EXCEPTION(f.missing);
        field->SetValue(f.value);
    }

    AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.name");
    GetTrack(trackId)->SetFixedSampleDuration(kAc3SamplesPerFrame);
    return trackId;
}

uint32_t MP4File::AddALawAudioTrack(uint32_t timeScale) {
    const uint32_t trackId = AddSoundTrack(timeScale, "alaw", true);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.alaw.timeScale", int64_t(timeScale) << 16);
    // At the usual 8000 Hz this gives 8000 * 20 / 1000 = 160 samples. The division rounds down, so
    // 11025 Hz gives 220 and not 220.5.
    GetTrack(trackId)->SetFixedSampleDuration(twentyMilliseconds(timeScale));
    return trackId;
}

uint32_t MP4File::AddULawAudioTrack(uint32_t timeScale) {
    const uint32_t trackId = AddSoundTrack(timeScale, "ulaw", true);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.ulaw.timeScale", int64_t(timeScale) << 16);
    GetTrack(trackId)->SetFixedSampleDuration(twentyMilliseconds(timeScale));
    return trackId;
}

uint32_t MP4File::AddAmrAudioTrack(uint32_t timeScale, uint16_t modeSet, uint8_t modeChangePeriod,
                                   uint8_t framesPerSample, bool isAmrWB) {
    // The flag selects only the entry type, wide band or narrow band; everything after this line
    // is the same for both.
    const uint32_t trackId = AddSoundTrack(timeScale, isAmrWB ? "sawb" : "samr", true);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.timeScale", timeScale);
    // The wildcard stands for the entry just added, whichever of the two types it has, so one set
    // of paths serves both.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.modeSet", modeSet);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.modeChangePeriod", modeChangePeriod);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.damr.framesPerSample", framesPerSample);
    // Twenty milliseconds come to 160 units at a time scale of 8000 and to 320 at 16000. The value
    // does not depend on framesPerSample.
    GetTrack(trackId)->SetFixedSampleDuration(twentyMilliseconds(timeScale));
    return trackId;
}

// ---- Video ------------------------------------------------------------------------------------

uint32_t MP4File::AddVideoTrackDefault(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                       const char* videoType) {
    const uint32_t trackId = AddTrack("vide", timeScale);
    AddTrackToOd(trackId);
    SetTrackFloatProperty(trackId, "tkhd.width", width);
    SetTrackFloatProperty(trackId, "tkhd.height", height);
    // As with smhd on sound tracks, position 0 keeps the media header first in minf.
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "vmhd", 0);
    AddSampleEntry(trackId, videoType);
    GetTrack(trackId)->SetFixedSampleDuration(sampleDuration);
    return trackId;
}

uint32_t MP4File::AddMP4VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                   uint8_t videoType) {
    const uint32_t trackId = AddVideoTrackDefault(timeScale, sampleDuration, width, height, "mp4v");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4v.width", width);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4v.height", height);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4v.esds.ESID", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4v.esds.decConfigDescr.objectTypeId", videoType);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4v.esds.decConfigDescr.streamType", kVisualStreamType);
    return trackId;
}

uint32_t MP4File::AddEncVideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                   uint8_t videoType, const mp4lib_ismacryp_session_params* icPp,
                                   const char* originalFormat) {
    const uint32_t trackId = AddVideoTrackDefault(timeScale, sampleDuration, width, height, "encv");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.width", width);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.height", height);
    // ATOMID packs four characters into an integer, so a null or shorter string is not passed to
    // it. In that case data-format keeps the value it had when the entry was created.
    if (originalFormat && std::strlen(originalFormat) >= 4)
        SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.sinf.frma.data-format", ATOMID(originalFormat));
    // A null icPp means no scheme description: sinf gets neither schm nor schi from here, while
    // the esds fields are still filled in.
    if (icPp) {
        AddIsmaCrypScheme(trackId, "encv", icPp->scheme_type, icPp->scheme_version, icPp->key_indicator_length,
                          icPp->iv_length, icPp->selective_encryption != 0, icPp->kms_uri);
    }
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.esds.ESID", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.esds.decConfigDescr.objectTypeId", videoType);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.esds.decConfigDescr.streamType", kVisualStreamType);
    return trackId;
}

uint32_t MP4File::AddH264VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                    uint8_t avcProfileIndication, uint8_t profileCompat, uint8_t avcLevelIndication,
                                    uint8_t sampleLenFieldSizeMinusOne) {
    const uint32_t trackId = AddVideoTrackDefault(timeScale, sampleDuration, width, height, "avc1");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.avc1.width", width);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.avc1.height", height);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.avc1.avcC.AVCProfileIndication", avcProfileIndication);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.avc1.avcC.profile_compatibility", profileCompat);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.avc1.avcC.AVCLevelIndication", avcLevelIndication);
    // Stored exactly as passed, so the caller has to subtract one beforehand: 3 stands for NAL
    // unit lengths of four bytes.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.avc1.avcC.lengthSizeMinusOne", sampleLenFieldSizeMinusOne);
    return trackId;
}

uint32_t MP4File::AddEncH264VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                       MP4Atom* srcAtom, const mp4lib_ismacryp_session_params* icPp) {
    // The source is checked before anything is added to the file, so an unsuitable atom is caught
    // before a track exists for it. The cast gives null both for a null srcAtom and for an atom of
    // another class.
    MP4AvcCAtom* pSource = dynamic_cast<MP4AvcCAtom*>(srcAtom);
    ASSERT(pSource);

    const uint32_t trackId = AddVideoTrackDefault(timeScale, sampleDuration, width, height, "encv");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.width", width);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.height", height);

    // AddH264VideoTrack finds avcC already in place below avc1, whereas an encv entry has to be
    // given one. It must exist before the copy, because Clone takes its target as an argument.
    MP4Atom* pAvcC = AddChildAtom(FindTrackAtom(trackId, "mdia.minf.stbl.stsd.encv"), "avcC");
    MP4AvcCAtom* pClone = dynamic_cast<MP4AvcCAtom*>(pAvcC);
    ASSERT(pClone);
    pSource->Clone(pClone);

    if (icPp) {
        AddIsmaCrypScheme(trackId, "encv", icPp->scheme_type, icPp->scheme_version, icPp->key_indicator_length,
                          icPp->iv_length, icPp->selective_encryption != 0, icPp->kms_uri);
    }
    // Set whether or not icPp is given, unlike the scheme boxes.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.encv.sinf.frma.data-format", ATOMID("264b"));
    return trackId;
}

uint32_t MP4File::AddH263VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height,
                                    uint8_t h263Level, uint8_t h263Profile, uint32_t avgBitrate, uint32_t maxBitrate) {
    const uint32_t trackId = AddVideoTrackDefault(timeScale, sampleDuration, width, height, "s263");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.width", width);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.height", height);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.h263Level", h263Level);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.h263Profile", h263Profile);
    // The bitr box is added by hand, and the two bitrate paths below resolve only once it is
    // there.
    AddChildAtom(FindTrackAtom(trackId, "mdia.minf.stbl.stsd.s263.d263"), "bitr");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.bitr.avgBitrate", avgBitrate);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.s263.d263.bitr.maxBitrate", maxBitrate);
    return trackId;
}

uint32_t MP4File::AddMP4JpegVideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height) {
    const uint32_t trackId = AddVideoTrackDefault(timeScale, sampleDuration, width, height, "jpeg");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.jpeg.width", width);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.jpeg.height", height);
    return trackId;
}

// ---- Text and pictures ---------------------------------------------------------------------------

uint32_t MP4File::AddSubtitleTrack(uint32_t timeScale, uint16_t width, uint16_t height) {
    const uint32_t trackId = AddTrack("sbtl", timeScale);
    SetTrackFloatProperty(trackId, "tkhd.width", width);
    SetTrackFloatProperty(trackId, "tkhd.height", height);
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "nmhd", 0);
    MP4Atom* pTx3g = AddSampleEntry(trackId, "tx3g");

    // One font, "Arial" with id 1, which the default style then uses.
    MP4Atom* pFtab = AddChildAtom(pTx3g, "ftab");
    MP4IntegerProperty* pCount = integerPropertyAt(pFtab, "ftab.entryCount");
    MP4IntegerProperty* pFontId = integerPropertyAt(pFtab, "ftab.fontEntries.fontID");
    // Starts as null so that the ASSERT below can detect a failed lookup. The same ASSERT checks
    // the property type, which the static_cast further down relies on.
    MP4Property* pName = nullptr;
    pFtab->FindProperty("ftab.fontEntries.name", &pName);
    ASSERT(pCount && pFontId && pName && pName->GetType() == StringProperty);
    // Inserting at the current count appends. Id and name belong together by index, so both must
    // grow by one, and entryCount with them; changing just one of the three would leave the table
    // inconsistent.
    pFontId->InsertValue(1, pFontId->GetCount());
    static_cast<MP4StringProperty*>(pName)->AddValue("Arial");
    adjustCount(*pCount, 1);

    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.tx3g.fontID", 1);
    return trackId;
}

uint32_t MP4File::AddCCTrack(uint32_t timeScale, uint16_t width, uint16_t height) {
    const uint32_t trackId = AddTrack("clcp", timeScale);
    SetTrackFloatProperty(trackId, "tkhd.width", width);
    SetTrackFloatProperty(trackId, "tkhd.height", height);
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "nmhd", 0);
    AddSampleEntry(trackId, "c608");
    return trackId;
}

uint32_t MP4File::AddSubpicTrack(uint32_t timeScale, uint16_t width, uint16_t height) {
    const uint32_t trackId = AddTrack("subp", timeScale);
    SetTrackFloatProperty(trackId, "tkhd.width", width);
    SetTrackFloatProperty(trackId, "tkhd.height", height);
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "nmhd", 0);
    AddSampleEntry(trackId, "mp4s");
    // The tkhd and esds fields can be set in any order, but the esds ones need the mp4s entry from
    // the line above.
    SetTrackIntegerProperty(trackId, "tkhd.layer", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4s.esds.ESID", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.objectTypeId",
                            kSubpictureObjectType);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType", kSubpictureStreamType);
    return trackId;
}

// The new track takes over the time scale of refTrackId, so a time value means the same in both:
// 90000 units are one second in each if the reference runs at 90000. refTrackId is used for
// nothing else, and no track reference is written.
uint32_t MP4File::AddTextTrack(uint32_t refTrackId) {
    PROTECT_WRITE_OPERATION(*this);
    const uint32_t trackId = AddTrack("text", GetTrackTimeScale(refTrackId));
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "gmhd", 0);
    AddSampleEntry(trackId, "text");
    return trackId;
}

// ---- Hints and control --------------------------------------------------------------------------

uint32_t MP4File::AddHintTrack(uint32_t refTrackId) {
    PROTECT_WRITE_OPERATION(*this);
    const uint32_t trackId = AddTrack("hint", GetTrackTimeScale(refTrackId));
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "hmhd", 0);
    // The trailing space is part of the four-character type and has to appear in the property path
    // below as well.
    AddSampleEntry(trackId, "rtp ");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.rtp .tims.timeScale", GetTrackTimeScale(trackId));
    AddTrackReference2("tref.hint", refTrackId, trackId);
    AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.hnti.sdp ");
    AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.hinf");
    return trackId;
}

// Shared start of control tracks. The type argument names only the sample entry, while the track
// itself is always "cntl".
uint32_t MP4File::AddCntlTrackDefault(uint32_t timeScale, uint64_t sampleDuration, const char* type) {
    const uint32_t trackId = AddTrack("cntl", timeScale);
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "nmhd", 0);
    AddSampleEntry(trackId, type);
    GetTrack(trackId)->SetFixedSampleDuration(sampleDuration);
    return trackId;
}

uint32_t MP4File::AddHrefTrack(uint32_t timeScale, uint64_t sampleDuration, const char* base_url) {
    const uint32_t trackId = AddCntlTrackDefault(timeScale, sampleDuration, "href");
    // Without a base URL no burl box is added, and the entry stays as AddCntlTrackDefault left it.
    if (base_url) {
        AddChildAtom(FindTrackAtom(trackId, "mdia.minf.stbl.stsd.href"), "burl");
        SetTrackStringProperty(trackId, "mdia.minf.stbl.stsd.href.burl.base_url", base_url);
    }
    return trackId;
}

// ---- Systems ---------------------------------------------------------------------------------------

uint8_t MP4File::ConvertTrackTypeToStreamType(const char* trackType) {
    static const struct {
        const char* type;
        uint8_t streamType;
    } kStreamTypes[] = {
        {"odsm", 0x01}, {"crsm", 0x02}, {"sdsm", 0x03}, {"m7sm", 0x06}, {"ipsm", 0x07}, {"ocsm", 0x08}, {"mjsm", 0x09},
    };
    for (const auto& entry : kStreamTypes) {
        if (trackType && std::strcmp(trackType, entry.type) == 0) return entry.streamType;
    }
    return 0x20;  // user private
}

uint32_t MP4File::AddSystemsTrack(const char* type, uint32_t timeScale) {
    const uint32_t trackId = AddTrack(type, timeScale);
    InsertChildAtom(MakeTrackName(trackId, "mdia.minf"), "nmhd", 0);
    AddSampleEntry(trackId, "mp4s");
    AddDescendantAtoms(MakeTrackName(trackId, nullptr), "udta.name");
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4s.esds.ESID", 0);
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.objectTypeId", kSystemsObjectType);
    // AddTrack receives the type as given, but the table lookup needs the normalized spelling,
    // otherwise a known kind could end up as user private.
    SetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.streamType",
                            ConvertTrackTypeToStreamType(MP4NormalizeTrackType(type)));
    return trackId;
}

uint32_t MP4File::AddSceneTrack() {
    const uint32_t trackId = AddSystemsTrack("sdsm");
    AddTrackToIod(trackId);
    AddTrackToOd(trackId);
    return trackId;
}

uint32_t MP4File::AddODTrack() {
    PROTECT_WRITE_OPERATION(*this);
    // Zero means that there is no such track yet. The test comes before any change, so a second
    // call throws and leaves the existing track alone.
    if (m_odTrackId) THROW_EXCEPTION("object description track already exists");
    m_odTrackId = AddSystemsTrack("odsm");
    // The track goes into the initial object descriptor only. AddSceneTrack also calls
    // AddTrackToOd, which would here mean listing this track in itself.
    AddTrackToIod(m_odTrackId);
    AddDescendantAtoms(MakeTrackName(m_odTrackId, nullptr), "tref.mpod");
    return m_odTrackId;
}

// ---- Colour and pixel aspect ------------------------------------------------------------------------

MP4Atom* MP4File::AddVideoEntryExtra(uint32_t trackId, const char* boxType, const char** entryType) {
    FindTrackIndex(trackId);  // the track must exist
    const char* type = GetTrackMediaDataName(trackId);
    // A null media data name matches neither type and so ends in the null return.
    if (isEntryType(type, "avc1"))
        *entryType = "avc1";
    else if (isEntryType(type, "mp4v"))
        *entryType = "mp4v";
    else
        return nullptr;
    MP4Atom* pEntry = FindTrackAtom(trackId, "mdia.minf.stbl.stsd.*[0]");
    ASSERT(pEntry);
    return AddChildAtom(pEntry, boxType);
}

uint32_t MP4File::AddColr(uint32_t trackId, uint16_t primariesIndex, uint16_t transferFunctionIndex,
                          uint16_t matrixIndex) {
    const char* entryType = nullptr;
    // When the entry kind is not supported this is skipped silently and trackId is returned all
    // the same, so the result does not tell whether a colr box was added.
    if (AddVideoEntryExtra(trackId, "colr", &entryType)) {
        SetTrackIntegerProperty(trackId, entryPath(entryType, "colr.primariesIndex").c_str(), primariesIndex);
        SetTrackIntegerProperty(trackId, entryPath(entryType, "colr.transferFunctionIndex").c_str(),
                                transferFunctionIndex);
        SetTrackIntegerProperty(trackId, entryPath(entryType, "colr.matrixIndex").c_str(), matrixIndex);
    }
    return trackId;
}

// Works like AddColr, including the silent skip. The two spacings form a ratio: 4 and 3 describe
// pixels one third wider than they are high, and 1 and 1 square ones.
uint32_t MP4File::AddPixelAspectRatio(uint32_t trackId, uint32_t hSpacing, uint32_t vSpacing) {
    const char* entryType = nullptr;
    if (AddVideoEntryExtra(trackId, "pasp", &entryType)) {
        SetTrackIntegerProperty(trackId, entryPath(entryType, "pasp.hSpacing").c_str(), hSpacing);
        SetTrackIntegerProperty(trackId, entryPath(entryType, "pasp.vSpacing").c_str(), vSpacing);
    }
    return trackId;
}

}  // namespace impl
}  // namespace mp4lib
