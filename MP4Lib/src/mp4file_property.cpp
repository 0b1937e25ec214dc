// Access to the fields of the box tree by dotted path: look-ups, typed getters
// and setters, their track-relative forms and the fixed-path operations.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

// Keeps the error messages below usable for a null path, since building a std::string straight
// from a null pointer is undefined behaviour.
std::string pathText(const char* name) { return name ? name : "(null)"; }

}  // namespace

// ---- Look-ups ---------------------------------------------------------------------------

bool MP4File::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    // The index is set before the test for a tree, so a caller that passes one reads 0 even when
    // nothing is loaded. pIndex may be null here; ppProperty is not written on the early return.
    if (pIndex) *pIndex = 0;
    if (!m_pRootAtom) return false;
    return m_pRootAtom->FindProperty(name, ppProperty, pIndex);
}

// The typed look-ups turn a plain "not found" into an exception and then check the property's
// type. The getters and setters below depend on this: once the call returns, *ppProperty is set
// and of the expected kind, so they can static_cast it without a test. ppProperty must not be
// null, as it is dereferenced here.
void MP4File::FindIntegerProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (!FindProperty(name, ppProperty, pIndex)) THROW_EXCEPTION("no such property - " + pathText(name));
    const MP4PropertyType type = (*ppProperty)->GetType();
    // One comparison covers every integer width, which relies on the order of the MP4PropertyType
    // enumerators: the integer types must come first and end with Integer64Property. A type added
    // before that one would be accepted here and then cast to MP4IntegerProperty.
    if (type > Integer64Property)
        THROW_EXCEPTION("type mismatch - property " + pathText(name) + " type " + std::to_string(int(type)));
}

void MP4File::FindFloatProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (!FindProperty(name, ppProperty, pIndex)) THROW_EXCEPTION("no such property - " + pathText(name));
    const MP4PropertyType type = (*ppProperty)->GetType();
    // Unlike the integer look-up this accepts exactly one type, so an integer field is refused,
    // not converted.
    if (type != Float32Property)
        THROW_EXCEPTION("type mismatch - property " + pathText(name) + " type " + std::to_string(int(type)));
}

void MP4File::FindStringProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (!FindProperty(name, ppProperty, pIndex)) THROW_EXCEPTION("no such property - " + pathText(name));
    const MP4PropertyType type = (*ppProperty)->GetType();
    if (type != StringProperty)
        THROW_EXCEPTION("type mismatch - property " + pathText(name) + " type " + std::to_string(int(type)));
}

void MP4File::FindBytesProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (!FindProperty(name, ppProperty, pIndex)) THROW_EXCEPTION("no such property " + pathText(name));
    const MP4PropertyType type = (*ppProperty)->GetType();
    if (type != BytesProperty)
        THROW_EXCEPTION("type mismatch - property " + pathText(name) + " - type " + std::to_string(int(type)));
}

// ---- Getters and setters ------------------------------------------------------------------

uint64_t MP4File::GetIntegerProperty(const char* name) {
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindIntegerProperty(name, &property, &index);
    // The index from the look-up picks the value within the property, because one property can
    // hold a whole column of values, such as the chunk offsets of a track.
    return static_cast<MP4IntegerProperty*>(property)->GetValue(index);
}

// The value is stored through the property that FitTimeField returns, which need not be the one
// the look-up found. Code added after that call must not go on using the looked-up pointer.
void MP4File::SetIntegerProperty(const char* name, uint64_t value) {
    ProtectWriteOperation(__FILE__, __LINE__, __FUNCTION__);
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindIntegerProperty(name, &property, &index);
    // A header time past 32 bits widens its box (FitTimeField).
    FitTimeField(static_cast<MP4IntegerProperty*>(property), value)->SetValue(value, index);
}

float MP4File::GetFloatProperty(const char* name) {
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindFloatProperty(name, &property, &index);
    return static_cast<MP4Float32Property*>(property)->GetValue(index);
}

void MP4File::SetFloatProperty(const char* name, float value) {
    ProtectWriteOperation(__FILE__, __LINE__, __FUNCTION__);
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindFloatProperty(name, &property, &index);
    static_cast<MP4Float32Property*>(property)->SetValue(value, index);
}

const char* MP4File::GetStringProperty(const char* name) {
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindStringProperty(name, &property, &index);
    return static_cast<MP4StringProperty*>(property)->GetValue(index);
}

void MP4File::SetStringProperty(const char* name, const char* value) {
    ProtectWriteOperation(__FILE__, __LINE__, __FUNCTION__);
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindStringProperty(name, &property, &index);
    static_cast<MP4StringProperty*>(property)->SetValue(value, index);
}

// The buffer handed back belongs to the caller, who releases it with MP4Free, as GetTrackName
// does.
void MP4File::GetBytesProperty(const char* name, uint8_t** ppValue, uint32_t* pValueSize) {
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindBytesProperty(name, &property, &index);
    static_cast<MP4BytesProperty*>(property)->GetValue(ppValue, pValueSize, index);
}

void MP4File::SetBytesProperty(const char* name, const uint8_t* pValue, uint32_t valueSize) {
    ProtectWriteOperation(__FILE__, __LINE__, __FUNCTION__);
    MP4Property* property = nullptr;
    uint32_t index = 0;
    FindBytesProperty(name, &property, &index);
    static_cast<MP4BytesProperty*>(property)->SetValue(pValue, valueSize, index);
}

// ---- Track forms --------------------------------------------------------------------------

uint64_t MP4File::GetTrackIntegerProperty(uint32_t trackId, const char* name) {
    // The track forms only extend the track-relative path to a full one with MakeTrackName. The
    // look-up, the type check and, for setters, the write check all happen in the file-wide form,
    // and its exceptions pass through.
    return GetIntegerProperty(MakeTrackName(trackId, name));
}

void MP4File::SetTrackIntegerProperty(uint32_t trackId, const char* name, int64_t value) {
    // A negative value is passed on as its two's complement pattern: -1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    SetIntegerProperty(MakeTrackName(trackId, name), static_cast<uint64_t>(value));
}

float MP4File::GetTrackFloatProperty(uint32_t trackId, const char* name) {
    return GetFloatProperty(MakeTrackName(trackId, name));
}

void MP4File::SetTrackFloatProperty(uint32_t trackId, const char* name, float value) {
    SetFloatProperty(MakeTrackName(trackId, name), value);
}

const char* MP4File::GetTrackStringProperty(uint32_t trackId, const char* name) {
    return GetStringProperty(MakeTrackName(trackId, name));
}

void MP4File::SetTrackStringProperty(uint32_t trackId, const char* name, const char* value) {
    SetStringProperty(MakeTrackName(trackId, name), value);
}

void MP4File::GetTrackBytesProperty(uint32_t trackId, const char* name, uint8_t** ppValue, uint32_t* pValueSize) {
    GetBytesProperty(MakeTrackName(trackId, name), ppValue, pValueSize);
}

void MP4File::SetTrackBytesProperty(uint32_t trackId, const char* name, const uint8_t* pValue, uint32_t valueSize) {
    SetBytesProperty(MakeTrackName(trackId, name), pValue, valueSize);
}

// ---- Profile levels of the initial object descriptor ----------------------------------------

uint8_t MP4File::GetODProfileLevel() { return static_cast<uint8_t>(GetIntegerProperty("moov.iods.ODProfileLevelId")); }

// The profile-level accessors use fixed paths under 'moov.iods' and do not create that box. In a
// file without it, getters and setters alike end in the "no such property" exception.
void MP4File::SetODProfileLevel(uint8_t value) { SetIntegerProperty("moov.iods.ODProfileLevelId", value); }

uint8_t MP4File::GetSceneProfileLevel() {
    // The cast keeps the low eight bits of the 64-bit value the getter returns.
    return static_cast<uint8_t>(GetIntegerProperty("moov.iods.sceneProfileLevelId"));
}

void MP4File::SetSceneProfileLevel(uint8_t value) { SetIntegerProperty("moov.iods.sceneProfileLevelId", value); }

uint8_t MP4File::GetVideoProfileLevel() {
    return static_cast<uint8_t>(GetIntegerProperty("moov.iods.visualProfileLevelId"));
}

void MP4File::SetVideoProfileLevel(uint8_t value) { SetIntegerProperty("moov.iods.visualProfileLevelId", value); }

uint8_t MP4File::GetAudioProfileLevel() {
    return static_cast<uint8_t>(GetIntegerProperty("moov.iods.audioProfileLevelId"));
}

void MP4File::SetAudioProfileLevel(uint8_t value) { SetIntegerProperty("moov.iods.audioProfileLevelId", value); }

uint8_t MP4File::GetGraphicsProfileLevel() {
    return static_cast<uint8_t>(GetIntegerProperty("moov.iods.graphicsProfileLevelId"));
}

void MP4File::SetGraphicsProfileLevel(uint8_t value) { SetIntegerProperty("moov.iods.graphicsProfileLevelId", value); }

// ---- Other fixed paths ----------------------------------------------------------------------

const char* MP4File::GetSessionSdp() { return GetStringProperty("moov.udta.hnti.rtp .sdpText"); }

const char* MP4File::GetHintTrackSdp(uint32_t hintTrackId) {
    // The space in 'sdp ' is part of the four-character box type; without it the path would name a
    // different type.
    return GetTrackStringProperty(hintTrackId, "udta.hnti.sdp .sdpText");
}

// Gives the caller a NUL-terminated copy of the track's name, allocated with std::malloc. A
// missing box, an empty value and a failed allocation all return false, so test the result before
// reading *name.
bool MP4File::GetTrackName(uint32_t trackId, char** name) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // The box is looked for first because GetBytesProperty throws when the property is missing,
    // while a track without a name is an ordinary case here. Without the box, length stays 0 and
    // the next test returns false.
    if (FindAtom(MakeTrackName(trackId, "udta.name")))
        GetBytesProperty(MakeTrackName(trackId, "udta.name.value"), &bytes, &length);
    if (length == 0) {
        // bytes is still null if there was no box, but an empty value may have come with a buffer,
        // so it is released on this path too.
        MP4Free(bytes);
        return false;
    }

    // The length is widened before 1 is added, so that with a 64-bit size_t a length of 0xFFFFFFFF
    // does not wrap to 0. A name of 5 bytes takes 6, with the terminator at text[5].
    char* text = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!text) {
        MP4Free(bytes);
        *name = nullptr;
        return false;
    }
    std::memcpy(text, bytes, length);
    text[length] = '\0';
    MP4Free(bytes);
    *name = text;
    return true;
}

void MP4File::GetTrackVideoMetadata(uint32_t trackId, uint8_t** ppConfig, uint32_t* pConfigSize) {
    // The wildcards stand for box types that differ between codecs: '*[0]' takes the first sample
    // entry, whatever its type, and the next '*' a box inside it. Later sample entries are not
    // consulted.
    GetTrackBytesProperty(trackId, "mdia.minf.stbl.stsd.*[0].*.metadata", ppConfig, pConfigSize);
}

void MP4File::GetTrackESConfiguration(uint32_t trackId, uint8_t** ppConfig, uint32_t* pConfigSize) {
    try {
        // Tried first with 'esds' directly inside the sample entry.
        GetTrackBytesProperty(trackId, "mdia.minf.stbl.stsd.*[0].esds.decConfigDescr.decSpecificInfo[0].info", ppConfig,
                              pConfigSize);
    } catch (Exception* x) {
        // Exceptions are thrown by pointer here, so the handler has to delete the one it swallows.
        // Any Exception leads to the second path, one box deeper, as in QuickTime files that wrap
        // 'esds' in 'wave'. A failure there is not caught and reaches the caller.
        delete x;
        GetTrackBytesProperty(trackId, "mdia.minf.stbl.stsd.*[0].*.esds.decConfigDescr.decSpecificInfo[0].info",
                              ppConfig, pConfigSize);
    }
}

uint8_t MP4File::GetTrackEsdsObjectTypeId(uint32_t trackId) {
    // The same two-step search as in GetTrackESConfiguration: success returns from inside the try
    // block, and a failure falls through to the deeper path after the handler.
    try {
        return static_cast<uint8_t>(
            GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.esds.decConfigDescr.objectTypeId"));
    } catch (Exception* x) {
        delete x;
    }
    return static_cast<uint8_t>(
        GetTrackIntegerProperty(trackId, "mdia.minf.stbl.stsd.*.*.esds.decConfigDescr.objectTypeId"));
}

}  // namespace impl
}  // namespace mp4lib
