// ISMA 1.0 and 3GPP compliance of the file object: the initial object
// descriptor with its inline object-descriptor and scene streams, the tracks
// that carry them, the session SDP that announces them, and the 3GPP brands.
#include <memory>

#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Object descriptor ids of the audio and the video object, and the ES ids of
// the streams of an initial object descriptor built from parameters.
constexpr uint16_t kAudioObjectId = 10;
constexpr uint16_t kVideoObjectId = 20;
constexpr uint32_t kOdStreamId = 101;
constexpr uint32_t kSceneStreamId = 201;
// Stands for a profile level that is not set. CreateIsmaIodFromParams also takes it to mean that
// the medium is absent from the scene.
constexpr uint8_t kNoProfile = 0xFF;
constexpr uint8_t kIsmaAudioProfile = 0x0F;

// BIFS version 2 configuration: command stream, pixel metric, no size.
const uint8_t kBifsConfig[] = {0x00, 0x00, 0x60};

// The scene commands (BIFS access units) for the media present.
const uint8_t kSceneAudioVideo[] = {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x6d, 0x26, 0x10, 0x41, 0xfc,
                                    0x00, 0x00, 0x01, 0xfc, 0x00, 0x00, 0x04, 0x42, 0x82, 0x28, 0x29, 0xf8};
const uint8_t kSceneAudio[] = {0xc0, 0x10, 0x12, 0x81, 0x30, 0x2a, 0x05, 0x6d, 0xc0};
const uint8_t kSceneVideo[] = {0xc0, 0x10, 0x12, 0x61, 0x04, 0x1f, 0xc0, 0x00, 0x00, 0x1f,
                               0xc0, 0x00, 0x00, 0x44, 0x28, 0x22, 0x82, 0x9f, 0x80};

// Blocks from MP4Malloc and the base64 helper go back through MP4Free when their holder leaves
// scope, also when an exception ends the method early.
struct FreeBuffer {
    void operator()(void* p) const { MP4Free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeBuffer>;
using Text = std::unique_ptr<char, FreeBuffer>;

// The integer field of a descriptor (or of a descriptor list) by path; null
// when there is none.
MP4IntegerProperty* integerField(MP4Descriptor& d, const char* name) {
    MP4Property* p = nullptr;
    // A property that exists but is not an integer counts as not found, so callers need just one
    // null test.
    return d.FindProperty(name, &p) ? integerOrNull(p) : nullptr;
}
MP4IntegerProperty* integerField(MP4DescriptorProperty& list, const char* name) {
    MP4Property* p = nullptr;
    return list.FindProperty(name, &p) ? integerOrNull(p) : nullptr;
}
// Sets the field when the descriptor has it.
void setIfFound(MP4Descriptor& d, const char* name, uint64_t value) {
    if (MP4IntegerProperty* p = integerField(d, name)) p->SetValue(value);
}
// The type is tested before the cast, so a name that leads to another kind of property gives null.
MP4DescriptorProperty* listField(MP4Descriptor& d, const char* name) {
    MP4Property* p = nullptr;
    return d.FindProperty(name, &p) && p->GetType() == DescriptorProperty ? static_cast<MP4DescriptorProperty*>(p)
                                                                          : nullptr;
}

// A property of a descriptor lent from elsewhere for the lifetime of the
// scope: the descriptor's own goes back in its place when the scope ends.
class Lend {
public:
    // The descriptor's own property is remembered before the slot is overwritten. Nothing is
    // copied: until the scope ends, the descriptor points at an object that belongs to someone
    // else.
    Lend(MP4Descriptor& d, uint32_t index, MP4Property* lent) : m_d(d), m_index(index), m_own(d.GetProperty(index)) {
        d.SetProperty(index, lent);
    }
    // Must run before the descriptor is destroyed, so that the descriptor does not take the lent
    // property with it. Declaring the Lend after the descriptor gives that order.
    ~Lend() { m_d.SetProperty(m_index, m_own); }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

private:
    MP4Descriptor& m_d;
    uint32_t m_index;
    MP4Property* m_own;
};

// The base64 data URL of the bytes, with the media type given.
std::string dataUrl(const char* mediaType, const uint8_t* bytes, uint64_t numBytes) {
    Text base64(MP4ToBase64(bytes, static_cast<uint32_t>(numBytes)));
    // When no base64 text comes back, the URL keeps its prefix and ends after the comma.
    return std::string("data:application/") + mediaType + ";base64," + (base64 ? base64.get() : "");
}

// Sets the flag together with the text, so that the descriptor announces the URL it carries. A
// missing field is passed over without an error.
void setUrl(MP4Descriptor& esd, const std::string& url) {
    setIfFound(esd, "URLFlag", 1);
    MP4Property* p = nullptr;
    if (esd.FindProperty("URL", &p) && p->GetType() == StringProperty)
        static_cast<MP4StringProperty*>(p)->SetValue(url.c_str());
}

// Where an object descriptor keeps its ES references (0x0F): the fifth field.
constexpr uint32_t kOdEsIdsIndex = 4;
// Where an ES descriptor keeps its decoder configuration: the ninth field.
constexpr uint32_t kEsdDecConfigIndex = 8;

}  // namespace

// ---- The OD and scene streams --------------------------------------------------------------

void MP4File::CreateIsmaSceneCommand(bool hasAudio, bool hasVideo, uint8_t** ppBytes, uint64_t* pNumBytes) {
    // Picks one of three fixed scenes by the media present and returns a copy that the caller
    // frees with MP4Free. With neither audio nor video, the result is a null pointer and size 0.
    const uint8_t* command = nullptr;
    uint64_t size = 0;
    if (hasAudio && hasVideo) {
        command = kSceneAudioVideo;
        size = sizeof(kSceneAudioVideo);
    } else if (hasAudio) {
        command = kSceneAudio;
        size = sizeof(kSceneAudio);
    } else if (hasVideo) {
        command = kSceneVideo;
        size = sizeof(kSceneVideo);
    }
    *ppBytes = nullptr;
    *pNumBytes = size;
    if (size == 0) return;
    *ppBytes = static_cast<uint8_t*>(MP4Malloc(size));
    std::memcpy(*ppBytes, command, size);
}

// Builds the command stored as the sample of the object descriptor track. Its object descriptors
// do not contain the streams' descriptions; they refer to the tracks by their index in that
// track's reference list. The caller owns the bytes returned.
void MP4File::CreateIsmaODUpdateCommandFromFileForFile(uint32_t odTrackId, uint32_t audioTrackId, uint32_t videoTrackId,
                                                       uint8_t** ppBytes, uint64_t* pNumBytes) {
    MP4Atom parent(*this, nullptr);
    MP4ODUpdateDescriptor command(parent);
    command.Generate();
    auto* list = static_cast<MP4DescriptorProperty*>(command.GetProperty(0));
    const std::string mpod = MakeTrackName(odTrackId, "tref.mpod");

    // Audio comes before video, with object ids 10 and 20. A track id of 0 means that the medium
    // is absent, and its entry is skipped.
    const std::pair<uint16_t, uint32_t> objects[] = {{kAudioObjectId, audioTrackId}, {kVideoObjectId, videoTrackId}};
    for (const auto& [objectId, trackId] : objects) {
        if (trackId == 0) continue;
        // The list is switched to the tag before a descriptor with that tag is added. The stream
        // variant below does the same with 0x01 in place of 0x11.
        list->SetTags(0x11);
        MP4Descriptor* od = list->AddDescriptor(0x11);
        od->Generate();
        setIfFound(*od, "objectDescriptorId", objectId);
        MP4DescriptorProperty* esIds = listField(*od, "esIds");
        ASSERT(esIds);
        esIds->SetTags(0x0F);
        MP4Descriptor* ref = esIds->AddDescriptor(0x0F);
        ref->Generate();
        MP4IntegerProperty* refIndex = integerField(*ref, "refIndex");
        ASSERT(refIndex);
        const uint32_t mpodIndex = FindTrackReference(mpod.c_str(), trackId);
        // Index 0 means that the track is not in the reference list. MakeIsmaCompliant therefore
        // calls AddTrackToOd for each track before it asks for this command.
        ASSERT(mpodIndex != 0);
        refIndex->SetValue(mpodIndex);
    }
    command.WriteToMemory(*this, ppBytes, pNumBytes);
}

// Builds the command for use outside the file: each object descriptor holds the complete ES
// descriptors instead of track references. A null list leaves that medium out.
void MP4File::CreateIsmaODUpdateCommandForStream(MP4DescriptorProperty* pAudioEsdProperty,
                                                 MP4DescriptorProperty* pVideoEsdProperty, uint8_t** ppBytes,
                                                 uint64_t* pNumBytes) {
    MP4Atom parent(*this, nullptr);
    MP4ODUpdateDescriptor command(parent);
    command.Generate();
    auto* list = static_cast<MP4DescriptorProperty*>(command.GetProperty(0));

    // The object descriptors carry the given ES descriptors in place of their
    // references while the command is written; the lists stay the caller's.
    std::unique_ptr<Lend> lent[2];
    const std::pair<uint16_t, MP4DescriptorProperty*> objects[] = {{kAudioObjectId, pAudioEsdProperty},
                                                                   {kVideoObjectId, pVideoEsdProperty}};
    for (size_t i = 0; i < 2; i++) {
        const auto& [objectId, esds] = objects[i];
        if (!esds) continue;
        list->SetTags(0x01);
        MP4Descriptor* od = list->AddDescriptor(0x01);
        od->Generate();
        setIfFound(*od, "objectDescriptorId", objectId);
        // The generated reference list is removed and its slot set to null, so that null is what
        // Lend remembers and later puts back. Without the delete, the generated list would be lost
        // when the slot is overwritten.
        delete od->GetProperty(kOdEsIdsIndex);
        od->SetProperty(kOdEsIdsIndex, nullptr);
        // The array is declared after the command and so is destroyed before it. By the time the
        // command goes, its slots are null again and the caller's lists are out of its reach.
        lent[i] = std::make_unique<Lend>(*od, kOdEsIdsIndex, esds);
    }
    // It travels in a data URL of at most 255 bytes: every length as short
    // as it can be.
    command.WriteToMemory(*this, ppBytes, pNumBytes, true);
}

// Serialises the ES descriptors of the tracks themselves. For the time of the call their stream
// ids become the track ids, the predefined field becomes 0 and the access unit end flag 1; the
// earlier values return afterwards, so the file's own descriptors come out unchanged.
void MP4File::CreateIsmaODUpdateCommandFromFileForStream(uint32_t audioTrackId, uint32_t videoTrackId,
                                                         uint8_t** ppBytes, uint64_t* pNumBytes) {
    // What each track's ES descriptor is given for the serialisation, and
    // what it had before.
    struct Stream {
        MP4DescriptorProperty* esds = nullptr;
        MP4IntegerProperty* esid = nullptr;
        MP4IntegerProperty* predefined = nullptr;
        MP4IntegerProperty* endFlag = nullptr;
        uint64_t oldEsid = 0, oldPredefined = 0, oldEndFlag = 0;
    };
    Stream streams[2];
    const uint32_t trackIds[2] = {audioTrackId, videoTrackId};
    struct Restore {
        Stream* streams;
        // Being a destructor, this also puts the values back when a lookup or the serialisation
        // throws. A null pointer marks a field that was not touched.
        ~Restore() {
            for (int i = 0; i < 2; i++) {
                Stream& s = streams[i];
                if (s.esid) s.esid->SetValue(s.oldEsid);
                if (s.predefined) s.predefined->SetValue(s.oldPredefined);
                if (s.endFlag) s.endFlag->SetValue(s.oldEndFlag);
            }
        }
    } restore{streams};

    for (int i = 0; i < 2; i++) {
        if (trackIds[i] == 0) continue;
        const bool audio = i == 0;
        MP4Atom* esdsAtom = FindTrackAtom(trackIds[i], "mdia.minf.stbl.stsd.*.esds");
        ASSERT(esdsAtom);
        // The third property of the atom is the list of ES descriptors; the assertion confirms its
        // type before the cast.
        MP4Property* p = esdsAtom->GetProperty(2);
        ASSERT(p && p->GetType() == DescriptorProperty);
        Stream& s = streams[i];
        s.esds = static_cast<MP4DescriptorProperty*>(p);
        MP4IntegerProperty* esid = integerField(*s.esds, "ESID");
        ASSERT(esid);
        MP4IntegerProperty* predefined = integerField(*s.esds, "slConfigDescr.predefined");
        // The field is required for video, while an audio track may lack it.
        if (!audio) ASSERT(predefined);
        MP4IntegerProperty* endFlag = integerField(*s.esds, "slConfigDescr.useAccessUnitEndFlag");
        // The order matters: the old value is saved, then the pointer is recorded, and then the
        // field changes. Restore thus has a valid old value for each field it finds recorded,
        // wherever an exception strikes.
        s.oldEsid = esid->GetValue();
        s.esid = esid;
        esid->SetValue(trackIds[i]);
        if (predefined) {
            s.oldPredefined = predefined->GetValue();
            s.predefined = predefined;
            predefined->SetValue(0);
        }
        if (endFlag) {
            s.oldEndFlag = endFlag->GetValue();
            s.endFlag = endFlag;
            endFlag->SetValue(1);
        }
    }
    // The list of an absent track is still null here, which the called method takes as leaving
    // that medium out.
    CreateIsmaODUpdateCommandForStream(streams[0].esds, streams[1].esds, ppBytes, pNumBytes);
    log.hexDump(0, MP4_LOG_VERBOSE1, *ppBytes, static_cast<uint32_t>(*pNumBytes),
                "\"%s\": After CreateImsaODUpdateCommandForStream len %llu", GetFilename(),
                static_cast<unsigned long long>(*pNumBytes));
}

// ---- Elementary stream descriptors and the initial object descriptor -----------------------------

void MP4File::CreateESD(MP4DescriptorProperty* pEsProperty, uint32_t esid, uint8_t objectType, uint8_t streamType,
                        uint32_t bufferSize, uint32_t bitrate, const uint8_t* pConfig, uint32_t configLength,
                        const char* url) {
    // Appends one ES descriptor to the list and fills it from the arguments. The one bitrate
    // serves as both maximum and average, and a field that the generated descriptor lacks is
    // passed over.
    MP4Descriptor* esd = pEsProperty->AddDescriptor(0x03);
    esd->Generate();
    setIfFound(*esd, "ESID", esid);
    setIfFound(*esd, "decConfigDescr.objectTypeId", objectType);
    setIfFound(*esd, "decConfigDescr.streamType", streamType);
    setIfFound(*esd, "decConfigDescr.bufferSizeDB", bufferSize);
    setIfFound(*esd, "decConfigDescr.maxBitrate", bitrate);
    setIfFound(*esd, "decConfigDescr.avgBitrate", bitrate);
    if (MP4DescriptorProperty* info = listField(*esd, "decConfigDescr.decSpecificInfo")) {
        MP4Descriptor* dsi = info->AddDescriptor(0x05);
        dsi->Generate();
        MP4Property* bytes = nullptr;
        // A null configuration is stored with length 0, whatever configLength says.
        if (dsi->FindProperty("info", &bytes) && bytes->GetType() == BytesProperty)
            static_cast<MP4BytesProperty*>(bytes)->SetValue(pConfig, pConfig ? configLength : 0);
    }
    setIfFound(*esd, "slConfigDescr.predefined", 0);
    setIfFound(*esd, "slConfigDescr.useAccessUnitEndFlag", 1);
    // Without a URL the generated flag and text stay as they are. The OD and scene streams pass
    // one, since their data travels inside the descriptor itself.
    if (url) setUrl(*esd, url);
}

// Builds an initial object descriptor from values alone, without looking at tracks. The work goes
// from the inside out: the media descriptors go into an OD command, the command into a data URL,
// and the URL into an ES descriptor of the result.
void MP4File::CreateIsmaIodFromParams(uint8_t videoProfile, uint32_t videoBitrate, const uint8_t* videoConfig,
                                      uint32_t videoConfigLength, uint8_t audioProfile, uint32_t audioBitrate,
                                      const uint8_t* audioConfig, uint32_t audioConfigLength, uint8_t** ppIodBytes,
                                      uint64_t* pIodNumBytes) {
    MP4Atom parent(*this, nullptr);
    MP4IODescriptor iod(parent);
    iod.SetTag(0x02);
    iod.Generate();
    setIfFound(iod, "audioProfileLevelId", audioProfile);
    setIfFound(iod, "visualProfileLevelId", videoProfile);

    if (MP4DescriptorProperty* esIds = listField(iod, "esIds")) {
        esIds->SetTags(0x03);

        uint8_t* scene = nullptr;
        uint64_t sceneSize = 0;
        CreateIsmaSceneCommand(audioProfile != kNoProfile, videoProfile != kNoProfile, &scene, &sceneSize);
        // Takes ownership at once, so that an exception in the steps below does not leak the scene
        // bytes.
        Buffer sceneBuffer(scene);
        log.hexDump(0, MP4_LOG_VERBOSE1, scene, static_cast<uint32_t>(sceneSize), "\"%s\": Scene data", GetFilename());
        const std::string sceneUrl = dataUrl("mpeg4-bifs-au", scene, sceneSize);
        log.verbose1f("\"%s\": Scene data URL = \"%s\"", GetFilename(), sceneUrl.c_str());
        // The buffer size is the length of the access unit, and the bitrate is that length in
        // bits. The scene for audio and video has 24 bytes, which gives 24 and 192.
        CreateESD(esIds, kSceneStreamId, 2, 3, static_cast<uint32_t>(sceneSize), static_cast<uint32_t>(sceneSize * 8),
                  kBifsConfig, sizeof(kBifsConfig), sceneUrl.c_str());

        // Both streams are described, whatever the profile levels say.
        MP4DescriptorProperty video(parent, nullptr, 0x03, 0x03, false, false);
        // These lists are lent to the OD command below and keep belonging to this block, so they
        // have to outlive that call.
        MP4DescriptorProperty audio(parent, nullptr, 0x03, 0x03, false, false);
        // The buffer is set to one second of data at the given bitrate: 64000 bits per second give
        // 8000 bytes.
        CreateESD(&video, kVideoObjectId, 0x20, 4, videoBitrate / 8, videoBitrate, videoConfig, videoConfigLength,
                  nullptr);
        CreateESD(&audio, kAudioObjectId, 0x40, 5, audioBitrate / 8, audioBitrate, audioConfig, audioConfigLength,
                  nullptr);
        uint8_t* od = nullptr;
        uint64_t odSize = 0;
        // Audio comes first in the argument list, though video was built first. Swapped arguments
        // would compile and give each stream the other's object id.
        CreateIsmaODUpdateCommandForStream(&audio, &video, &od, &odSize);
        Buffer odBuffer(od);
        log.hexDump(0, MP4_LOG_VERBOSE1, od, static_cast<uint32_t>(odSize), "\"%s\": OD data = %llu bytes",
                    GetFilename(), static_cast<unsigned long long>(odSize));
        const std::string odUrl = dataUrl("mpeg4-od-au", od, odSize);
        log.verbose1f("\"%s\": OD data URL = \"%s\"", GetFilename(), odUrl.c_str());
        CreateESD(esIds, kOdStreamId, 1, 1, static_cast<uint32_t>(odSize), static_cast<uint32_t>(odSize * 8), nullptr,
                  0, odUrl.c_str());
    }
    iod.WriteToMemory(*this, ppIodBytes, pIodNumBytes);
    log.hexDump(0, MP4_LOG_VERBOSE1, *ppIodBytes, static_cast<uint32_t>(*pIodNumBytes), "\"%s\": IOD data",
                GetFilename());
}

// Builds the initial object descriptor from what the file holds: profile levels from 'moov.iods',
// and the decoder configurations of the OD and scene tracks. Both tracks and the atom have to
// exist already. The stream data is generated anew and embedded as data URLs.
void MP4File::CreateIsmaIodFromFile(uint32_t odTrackId, uint32_t sceneTrackId, uint32_t audioTrackId,
                                    uint32_t videoTrackId, uint8_t** ppBytes, uint64_t* pNumBytes) {
    MP4Atom* iodsAtom = FindAtom("moov.iods");
    ASSERT(iodsAtom);
    MP4Property* source = iodsAtom->GetProperty(2);
    ASSERT(source && source->GetType() == DescriptorProperty);
    auto* sourceIod = static_cast<MP4DescriptorProperty*>(source);

    MP4Atom parent(*this, nullptr);
    MP4IODescriptor iod(parent);
    iod.SetTag(0x02);
    iod.Generate();
    for (const char* name : {"objectDescriptorId", "ODProfileLevelId", "sceneProfileLevelId", "audioProfileLevelId",
                             "visualProfileLevelId", "graphicsProfileLevelId"}) {
        MP4IntegerProperty* from = integerField(*sourceIod, name);
        MP4IntegerProperty* to = integerField(iod, name);
        // A level is copied when both descriptors have the field; otherwise the new descriptor
        // keeps its generated value.
        if (from && to) to->SetValue(from->GetValue());
    }
    MP4DescriptorProperty* esIds = listField(iod, "esIds");
    ASSERT(esIds);
    esIds->SetTags(0x03);

    // Each stream's ES descriptor borrows its track's decoder configuration,
    // whose buffer size becomes the inline access unit's length.
    auto addStream = [&](uint32_t trackId, const uint8_t* data, uint64_t size, const char* mediaType,
                         const char* what) -> std::unique_ptr<Lend> {
        MP4Descriptor* esd = esIds->AddDescriptor(0x03);
        esd->Generate();
        // Here the stream ids are the track ids, unlike the fixed ids that CreateIsmaIodFromParams
        // uses.
        setIfFound(*esd, "ESID", trackId);
        log.hexDump(0, MP4_LOG_VERBOSE1, data, static_cast<uint32_t>(size), "\"%s\": %s data", GetFilename(), what);
        const std::string url = dataUrl(mediaType, data, size);
        setUrl(*esd, url);
        log.verbose1f("\"%s\": %s data URL = \"%s\"", GetFilename(), what, url.c_str());
        MP4Property* dcd = nullptr;
        // The lookup goes through an 'mp4s' sample entry, so it serves the OD and scene tracks but
        // not the audio or video track.
        ASSERT(FindProperty(MakeTrackName(trackId, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr"), &dcd));
        ASSERT(dcd && dcd->GetType() == DescriptorProperty);
        MP4IntegerProperty* bufferSize =
            integerField(*static_cast<MP4DescriptorProperty*>(dcd), "decConfigDescr.bufferSizeDB");
        ASSERT(bufferSize);
        // This writes into the track's own configuration and stays there: Lend puts back the
        // pointer in the new descriptor, not the value of this field.
        bufferSize->SetValue(size);
        setIfFound(*esd, "slConfigDescr.predefined", 1);
        // The caller has to keep the returned scope alive until the descriptor has been written.
        // If it were dropped earlier, the generated configuration would be back in place and would
        // be serialised instead.
        return std::make_unique<Lend>(*esd, kEsdDecConfigIndex, dcd);
    };

    uint8_t* od = nullptr;
    uint64_t odSize = 0;
    CreateIsmaODUpdateCommandFromFileForStream(audioTrackId, videoTrackId, &od, &odSize);
    Buffer odBuffer(od);
    // Held in a variable for the rest of the method. Being younger than iod, it and sceneLent are
    // destroyed first and return the borrowed configurations to the tracks in time.
    const std::unique_ptr<Lend> odLent = addStream(odTrackId, od, odSize, "mpeg4-od-au", "OD");

    uint8_t* scene = nullptr;
    uint64_t sceneSize = 0;
    CreateIsmaSceneCommand(audioTrackId != 0, videoTrackId != 0, &scene, &sceneSize);
    Buffer sceneBuffer(scene);
    const std::unique_ptr<Lend> sceneLent = addStream(sceneTrackId, scene, sceneSize, "mpeg4-bifs-au", "Scene");

    iod.WriteToMemory(*this, ppBytes, pNumBytes);
    log.hexDump(0, MP4_LOG_VERBOSE1, *ppBytes, static_cast<uint32_t>(*pNumBytes), "\"%s\": IOD data", GetFilename());
}

// ---- Making a file compliant -----------------------------------------------------------------

bool MP4File::MakeIsmaCompliant(bool addIsmaComplianceSdp) {
    PROTECT_WRITE_OPERATION(*this);
    // A file already in ISMA mode is left as it is, and the result is false, the same as for a
    // file that cannot be converted.
    if (m_useIsma) return false;

    // A missing kind is logged as the failed search it is, and left out.
    auto firstTrack = [&](const char* type) -> uint32_t {
        try {
            // The search throws when no track has the type. The handler turns that into 0, which
            // the rest of the method reads as absent.
            return FindTrackId(0, type);
        } catch (Exception* x) {
            log.errorf(*x);
            delete x;
            return 0;
        }
    };
    const uint32_t audioTrackId = firstTrack("soun");
    const uint32_t videoTrackId = firstTrack("vide");
    if (audioTrackId == 0 && videoTrackId == 0) return false;

    auto refused = [&](uint32_t trackId, const char* a, const char* b) {
        if (trackId == 0) return false;
        // Judges a track by its first sample entry. Audio must be 'mp4a' or 'enca' and video
        // 'mp4v' or 'encv'; a track without an entry has the empty type and is refused as well.
        MP4Atom* entry = FindTrackAtom(trackId, "mdia.minf.stbl.stsd.*[0]");
        const char* type = entry ? entry->GetType() : "";
        if (ATOMID(type) == ATOMID(a) || ATOMID(type) == ATOMID(b)) return false;
        log.errorf("%s: \"%s\": can't make ISMA compliant when file contains an %s track", "MakeIsmaCompliant",
                   GetFilename(), type);
        return true;
    };
    // The last test that can return false. It stands before the first change, so a refusal leaves
    // the tracks and atoms untouched.
    if (refused(audioTrackId, "mp4a", "enca") || refused(videoTrackId, "mp4v", "encv")) return false;

    uint8_t videoProfile = kNoProfile;
    if (videoTrackId) {
        // Limited to this block, so that logging is back for the steps that follow.
        LogMute mute;
        videoProfile = MP4GetVideoProfileLevel(reinterpret_cast<MP4FileRef>(this), videoTrackId);
    }

    m_useIsma = true;
    // The movie's duration in milliseconds: 90000 units at a time scale of 600 are 150 seconds, or
    // 150000. It becomes the duration of the single sample in both the OD and the scene track.
    const uint64_t durationMs = MP4ConvertTime(GetDuration(), GetTimeScale(), 1000);

    // The old track goes first, so that the reference list of the new one starts out empty and
    // holds just the tracks added below.
    if (m_odTrackId) DeleteTrack(m_odTrackId);
    // CreateIsmaIodFromFile insists on this atom and copies the profile levels from it.
    if (!FindAtom("moov.iods")) AddChildAtom("moov", "iods");
    const uint32_t odTrackId = AddODTrack();
    SetODProfileLevel(kNoProfile);
    if (audioTrackId) {
        AddTrackToOd(audioTrackId);
        SetAudioProfileLevel(kIsmaAudioProfile);
    }
    if (videoTrackId) {
        AddTrackToOd(videoTrackId);
        SetVideoProfileLevel(videoProfile);
    }

    // A scene track from before is replaced, not reused. When there is none, the search is logged
    // and yields 0, which skips the deletion.
    const uint32_t oldScene = firstTrack("sdsm");
    if (oldScene) DeleteTrack(oldScene);
    const uint32_t sceneTrackId = AddSceneTrack();
    SetSceneProfileLevel(kNoProfile);
    SetGraphicsProfileLevel(kNoProfile);
    // The object type and the configuration below are the pair that CreateIsmaIodFromParams gives
    // its scene stream; they have to change together.
    SetTrackIntegerProperty(sceneTrackId, "mdia.minf.stbl.stsd.mp4s.esds.decConfigDescr.objectTypeId", 2);
    SetTrackESConfiguration(sceneTrackId, kBifsConfig, sizeof(kBifsConfig));

    uint8_t* bytes = nullptr;
    uint64_t numBytes = 0;
    CreateIsmaODUpdateCommandFromFileForFile(odTrackId, audioTrackId, videoTrackId, &bytes, &numBytes);
    // Takes the block over before bytes is reused for the scene and the descriptor. Each result
    // gets a holder of its own for this reason.
    Buffer odSample(bytes);
    WriteSample(odTrackId, bytes, static_cast<uint32_t>(numBytes), durationMs, 0, true);

    CreateIsmaSceneCommand(audioTrackId != 0, videoTrackId != 0, &bytes, &numBytes);
    Buffer sceneSample(bytes);
    WriteSample(sceneTrackId, bytes, static_cast<uint32_t>(numBytes), durationMs, 0, true);

    // Comes after the tracks, levels and configurations are set up, because it reads them back
    // from the file.
    CreateIsmaIodFromFile(odTrackId, sceneTrackId, audioTrackId, videoTrackId, &bytes, &numBytes);
    Buffer iod(bytes);
    Text base64(MP4ToBase64(bytes, static_cast<uint32_t>(numBytes)));
    // The compliance line is optional, while the descriptor line is added in either case. Both end
    // in a carriage return and line feed, the line ending that SDP uses.
    std::string sdp = addIsmaComplianceSdp ? "a=isma-compliance:1,1.0,1\r\n" : "";
    sdp += std::string("a=mpeg4-iod: \"data:application/mpeg4-iod;base64,") + (base64 ? base64.get() : "") + "\"\r\n";
    SetSessionSdp(sdp.c_str());
    log.verbose1f("\"%s\": IOD SDP = %s", GetFilename(), sdp.c_str());
    return true;
}

// Sets the brands of the file and can drop its 'iods' atom. Without a major brand it uses 3gp5
// with version 1 and ignores the version and list passed in. With one, the caller has to supply at
// least one compatible brand.
void MP4File::Make3GPCompliant(const char* /*fileName*/, const char* majorBrand, uint32_t minorVersion,
                               const char* const* compatibleBrands, uint32_t compatibleBrandsCount,
                               bool deleteIodsAtom) {
    static const char* const kDefaultBrands[] = {"3gp5"};
    if (majorBrand) {
        if (!compatibleBrands || compatibleBrandsCount == 0) THROW_EXCEPTION("Invalid parameters");
    } else {
        majorBrand = "3gp5";
        minorVersion = 1;
        compatibleBrands = kDefaultBrands;
        compatibleBrandsCount = 1;
    }

    // A modified file gets its new 'ftyp' in the old one's place (see
    // WriteChangedFtyp): refuse what cannot go there before anything changes.
    if (m_appending) {
        if (m_firstMoof != kNoFragment) THROW_EXCEPTION("the brands of a fragmented file cannot be changed in place");
        // Its room: the old 'ftyp' and the free space right after it (the
        // old 'moov' is free space by then when it comes next).
        uint32_t last = 0;
        const uint64_t room = FtypRoom(&last);
        // The size of the new box: an 8-byte header, the major brand and the minor version with 4
        // bytes each, and 4 for each compatible brand. Two brands need 24 bytes.
        const uint64_t needed = 16 + 4 * uint64_t(compatibleBrandsCount);
        // Either the box fills the room exactly, or at least 8 bytes remain for the header of a
        // 'free' box. In a room of 32 bytes, 32 and 24 fit, while 28 would leave 4 that no box can
        // cover. The remainder must also fit a 32-bit box size.
        if (room == 0 || !(needed == room || (needed + 8 <= room && room - needed <= 0xFFFFFFFFu)))
            THROW_EXCEPTION("the new 'ftyp' of " + std::to_string(needed) + " bytes does not fit in the " +
                            std::to_string(room) + " bytes of the old one and the free space after it");
        // Tells WriteChangedFtyp that there is something to write; the atom below is changed in
        // memory first.
        m_ftypChanged = true;
    }
    MakeFtypAtom(majorBrand, minorVersion, compatibleBrands, compatibleBrandsCount);
    m_brandsSetByCaller = true;

    if (deleteIodsAtom && FindAtom("moov.iods")) {
        MP4Atom* moov = FindAtom("moov");
        ASSERT(moov);
        DeleteAtom(FindAtom("moov.iods"));
    }
}

// Puts the changed 'ftyp' where the old one lies, so that no other data in the file has to move.
// It does nothing unless a change is pending, and it returns to the position it found, so that the
// caller can go on writing there.
void MP4File::WriteChangedFtyp() {
    MP4Atom* ftyp = m_pRootAtom->FindChildAtom("ftyp");
    if (!m_ftypChanged || !ftyp) return;
    // Cleared before the work starts, so a second call does nothing, even after this one has
    // thrown.
    m_ftypChanged = false;
    const uint64_t position = GetPosition();
    const uint64_t start = ftyp->GetStart();
    const uint64_t oldSize = ftyp->GetEnd() - start;
    uint32_t last = 0;
    const uint64_t room = FtypRoom(&last);
    const std::vector<uint8_t> image = MoovImage(*ftyp);
    // The same rule as in Make3GPCompliant, applied to the real serialised size and to the free
    // space as it is now, which may differ from what was measured then.
    if (image.size() != room && (image.size() + 8 > room || room - image.size() > 0xFFFFFFFFu))
        THROW_EXCEPTION("the new 'ftyp' does not fit in the place of the old one and the free space after it");
    // Taken when the new box and the header of the 'free' box behind it both lie within the old
    // box. With an old size of 32 and a new one of 24, the free header occupies bytes 24 to 31.
    if (image.size() + 8 <= oldSize) {
        // The rest first, while the old 'ftyp' still covers it.
        SetPosition(start + image.size());
        // The size runs to the end of the room, so this one box also covers the free space that
        // followed the old 'ftyp'.
        WriteUInt32(static_cast<uint32_t>(room - image.size()));
        WriteBytes(reinterpret_cast<const uint8_t*>("free"), 4);
        // Written last: until now the old header still spans the area, so a stop between the two
        // writes leaves a chain of boxes that can be followed.
        SetPosition(start);
        WriteBytes(image.data(), static_cast<uint32_t>(image.size()));
    } else {
        // The new 'ftyp' reaches into the free space after the old one, or
        // leaves less than a box header of it: the 'ftyp' and the 'free' box
        // that takes the rest of the room go in one write of a few dozen
        // bytes at the start of the file.
        std::vector<uint8_t> block = image;
        // With an exact fit there is no rest, and the block is the new 'ftyp' alone.
        if (room > image.size()) {
            const uint64_t rest = room - image.size();
            // The size goes in by hand, most significant byte first, as WriteUInt32 would write
            // it: a rest of 40 becomes 00 00 00 28 (hex).
            for (int k = 3; k >= 0; k--) block.push_back(static_cast<uint8_t>(rest >> (8 * k)));
            block.insert(block.end(), {'f', 'r', 'e', 'e'});
        }
        SetPosition(start);
        WriteBytes(block.data(), static_cast<uint32_t>(block.size()));
    }
    SetPosition(position);
}

}  // namespace impl
}  // namespace mp4lib
