// Keyed archiving of the track kinds (VXTrack, VXVideoTrack, VXAudioTrack,
// VXSubtitleTrack, VXClosedCaptionTrack, VXChapterTrack): each kind writes its
// keys after those of the kind it derives from, and a track's archive names
// its exact class under "$class" so that it comes back as the same kind.
#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXSubtitleTrack.h"
#include "VXTrack.h"
#include "VXVideoTrack.h"
#include "metadataText.h"
#include "plistUtil.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kelvane::muxer {

namespace {

// Turns a track into a plist dictionary, or its XML, and back. Saving writes the class name and
// then lets encodeWithCoder add the fields. Loading reads the class name first, creates an object
// of that class and has initWithCoder fill it. One VXKeyedCoder passes through the whole chain of
// base and derived methods and carries any failure, which fromArchiveNode checks at the end. The
// encode and init methods of a class must therefore agree on keys and value types.
constexpr const char* classKey = "$class";
// Chapter lists and updated keys are bounded far above what a file holds, so
// that an archive cannot make the model grow without limit.
constexpr uint32_t maxListEntries = 1u << 16;

// These names are stored in archives and matched by trackOfClass, so both functions must change
// together: a kind named only here would be saved but refused on loading. Renaming one would also
// cut off the archives already written.
const char* classNameOf(const VXTrack& track) {
    switch (track.kind()) {
    case VXTrackKind::chapter: return "VXChapterTrack";
    case VXTrackKind::subtitle: return "VXSubtitleTrack";
    case VXTrackKind::closedCaption: return "VXClosedCaptionTrack";
    case VXTrackKind::video: return "VXVideoTrack";
    case VXTrackKind::audio: return "VXAudioTrack";
    case VXTrackKind::other: break;
    }
    return "VXTrack";
}

// Matches the whole name, case included. For an unknown name it gives null, which fromArchiveNode
// reports as a failure instead of falling back to a plain VXTrack.
std::shared_ptr<VXTrack> trackOfClass(const std::string& name) {
    if (name == "VXTrack") return std::make_shared<VXTrack>();
    if (name == "VXVideoTrack") return std::make_shared<VXVideoTrack>();
    if (name == "VXAudioTrack") return std::make_shared<VXAudioTrack>();
    if (name == "VXSubtitleTrack") return std::make_shared<VXSubtitleTrack>();
    if (name == "VXClosedCaptionTrack") return std::make_shared<VXClosedCaptionTrack>();
    if (name == "VXChapterTrack") return std::make_shared<VXChapterTrack>();
    return nullptr;
}

}  // namespace

// ---- VXTrack ----

void VXTrack::encodeWithCoder(VXKeyedCoder& coder) const {
    // initWithCoder accepts versions 1 and 2 and reads dataLength only for 2. Raising this number
    // without widening the check there would make the program refuse its own archives.
    coder.encodeUnsigned("VXTrackVersion", 2);
    coder.encodeUnsigned("Id", id_);
    coder.encodeUnsigned("sourceId", sourceId_);
    // No security-scoped bookmarks here: the path itself is the reference.
    coder.encodeString("sourceURL", sourceURL_);
    coder.encodeString("sourceFormat", sourceFormat_);
    coder.encodeString("format", format_);
    coder.encodeString("name", name_);
    coder.encodeString("language", language_);
    coder.encodeBool("enabled", enabled_);
    coder.encodeUnsigned("alternate_group", alternateGroup_);
    coder.encodeInteger("startOffset", startOffset_);
    coder.encodeBool("isEdited", isEdited_);
    coder.encodeBool("muxed", muxed_);
    coder.encodeBool("needConversion", needConversion_);
    coder.encodeUnsigned("timescale", timescale_);
    coder.encodeUnsigned("bitrate", bitrate_);
    coder.encodeUnsigned("duration", duration_);
    coder.encodeUnsigned("dataLength", dataLength_);
    plist_t updated = plist_new_dict();
    // The set is stored as dictionary keys; the value "True" is a filler that initWithCoder does
    // not look at. The dictionary takes over each new string node, so none is freed here.
    for (const auto& key : updatedProperty_) plist_dict_set_item(updated, key.c_str(), plist_new_string("True"));
    coder.encodeNode("updatedProperty", updated);
}

// Fields are assigned without a check after each one, because a failure stays in the coder. A
// track may thus be left half filled, and its caller must ask coder.failed() before using it, as
// fromArchiveNode does.
void VXTrack::initWithCoder(VXKeyedCoder& coder) {
    const uint64_t version = coder.decodeUnsigned("VXTrackVersion", UINT32_MAX);
    // The range is checked only while nothing has failed, so a version that could not be read
    // keeps its own message. Version 3, for example, is refused here.
    if (!coder.failed() && (version < 1 || version > 2))
        coder.fail("the track archive's version (" + std::to_string(version) + ") is not one this program reads");
    // Where a field is narrower than 64 bits, the second argument is the largest value its type
    // holds, so the cast loses nothing of a value within that limit. Widening a field means
    // changing both.
    id_ = static_cast<uint32_t>(coder.decodeUnsigned("Id", UINT32_MAX));
    sourceId_ = static_cast<uint32_t>(coder.decodeUnsigned("sourceId", UINT32_MAX));
    // An archive made elsewhere may hold a bookmark, which means nothing here.
    sourceURL_ = coder.decodeString("sourceURL");
    sourceFormat_ = coder.decodeString("sourceFormat");
    format_ = coder.decodeString("format");
    name_ = coder.decodeString("name");
    language_ = coder.decodeString("language");
    enabled_ = coder.decodeBool("enabled");
    alternateGroup_ = coder.decodeUnsigned("alternate_group");
    startOffset_ = coder.decodeInteger("startOffset");
    isEdited_ = coder.decodeBool("isEdited");
    muxed_ = coder.decodeBool("muxed");
    needConversion_ = coder.decodeBool("needConversion");
    timescale_ = static_cast<uint32_t>(coder.decodeUnsigned("timescale", UINT32_MAX));
    bitrate_ = static_cast<uint32_t>(coder.decodeUnsigned("bitrate", UINT32_MAX));
    duration_ = coder.decodeUnsigned("duration");
    // A version 1 archive gets 0 without the coder being asked for the key.
    dataLength_ = version == 2 ? coder.decodeUnsigned("dataLength") : 0;
    // Cleared first, so that the loaded names replace those the track held and do not join them.
    updatedProperty_.clear();
    if (plist_t updated = coder.decodeNode("updatedProperty", PLIST_DICT)) {
        // The size is checked before the iterator exists, so this return leaves nothing to free.
        // Exactly 65,536 entries still pass; 65,537 do not.
        if (plist_dict_get_size(updated) > maxListEntries)
            return coder.fail("the archive's \"updatedProperty\" is too long");
        plist_dict_iter it = nullptr;
        // libplist allocates the iterator and it is freed after the loop, which is why the loop is
        // left with break and not with return.
        plist_dict_new_iter(updated, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key comes back as an allocated copy that has to be freed here, while the value
            // still belongs to the dictionary. A key left null marks the end.
            plist_dict_next_item(updated, it, &key, &value);
            if (!key) break;
            std::string text = key;
            std::free(key);
            // These keys come straight from libplist and not through the coder's decodeString, so
            // their encoding is checked here.
            if (!isValidUtf8(text)) {
                coder.fail("the archive's \"updatedProperty\" holds a key that is not valid UTF-8");
                break;
            }
            updatedProperty_.insert(std::move(text));
        }
        std::free(it);
    }
}

// The new dictionary passes to the caller, who has to free it; archive does so by handing it to a
// Plist.
void* VXTrack::archiveNode() const {
    plist_t node = plist_new_dict();
    VXKeyedCoder coder(node);
    coder.encodeString(classKey, classNameOf(*this));
    encodeWithCoder(coder);
    return node;
}

std::string VXTrack::archive() const {
    const Plist node(archiveNode());
    return plistXml(node.get());
}

// The node stays the caller's and is only read. Each path that returns null first sets why; on
// success why is left as it was.
std::shared_ptr<VXTrack> VXTrack::fromArchiveNode(void* node, std::string& why) {
    if (!node || plist_get_node_type(node) != PLIST_DICT) {
        why = "the track archive is not a dictionary";
        return nullptr;
    }
    VXKeyedCoder coder(node);
    const std::string className = coder.decodeString(classKey);
    // After a failed read the name means nothing, so it is not looked up, and the message below
    // takes the coder's reason instead of blaming the class name.
    auto track = coder.failed() ? nullptr : trackOfClass(className);
    if (!track) {
        why = coder.failed() ? coder.failure() : "the track archive names no track class (\"" + className + "\")";
        return nullptr;
    }
    // For a VXSubtitleTrack the calls run down to VXTrack and the fields are filled on the way
    // back: first VXTrack's, then VXVideoTrack's, then its own.
    track->initWithCoder(coder);
    // A track that is only partly filled is dropped here and does not reach the caller.
    if (coder.failed()) {
        why = coder.failure();
        return nullptr;
    }
    return track;
}

std::shared_ptr<VXTrack> VXTrack::fromArchive(std::string_view xml, std::optional<VXError>* error) {
    const Plist root = parsePlistDictionary(xml);
    // This text stands when the XML does not parse; otherwise fromArchiveNode replaces it on
    // failure. An unknown class "X" ends up as: Cannot restore the track: the track archive names
    // no track class ("X").
    std::string why = "the track archive cannot be read";
    auto track = root ? fromArchiveNode(root.get(), why) : nullptr;
    if (!track && error) error->emplace("Cannot restore the track: " + why + ".", std::nullopt, VXError::trackCode);
    return track;
}

// ---- VXVideoTrack ----

void VXVideoTrack::encodeWithCoder(VXKeyedCoder& coder) const {
    // All classes of a chain write into the same dictionary, so a key added here must differ from
    // those of VXTrack and of VXSubtitleTrack, which builds on this method.
    VXTrack::encodeWithCoder(coder);
    coder.encodeUnsigned("VXVideoTrackVersion", 1);
    coder.encodeUnsigned("width", width);
    coder.encodeUnsigned("height", height);
    coder.encodeFloat("trackWidth", trackWidth);
    coder.encodeFloat("trackHeight", trackHeight);
    coder.encodeUnsigned("hSpacing", hSpacing_);
    coder.encodeUnsigned("vSpacing", vSpacing_);
    coder.encodeUnsigned("offsetX", offsetX);
    coder.encodeUnsigned("offsetY", offsetY);
    coder.encodeUnsigned("origProfile", origProfile);
    coder.encodeUnsigned("origLevel", origLevel);
    coder.encodeUnsigned("newProfile", newProfile);
    coder.encodeUnsigned("newLevel", newLevel);
}

void VXVideoTrack::initWithCoder(VXKeyedCoder& coder) {
    // The base fields come first, so a version that VXTrack refuses is the first failure met.
    VXTrack::initWithCoder(coder);
    width = coder.decodeUnsigned("width");
    height = coder.decodeUnsigned("height");
    trackWidth = static_cast<float>(coder.decodeFloat("trackWidth"));
    trackHeight = static_cast<float>(coder.decodeFloat("trackHeight"));
    hSpacing_ = coder.decodeUnsigned("hSpacing");
    vSpacing_ = coder.decodeUnsigned("vSpacing");
    offsetX = static_cast<uint32_t>(coder.decodeUnsigned("offsetX", UINT32_MAX));
    offsetY = static_cast<uint32_t>(coder.decodeUnsigned("offsetY", UINT32_MAX));
    // Profiles and levels are single bytes, hence the limit of 255 where the offsets above allow
    // 32 bits.
    origProfile = static_cast<uint8_t>(coder.decodeUnsigned("origProfile", UINT8_MAX));
    origLevel = static_cast<uint8_t>(coder.decodeUnsigned("origLevel", UINT8_MAX));
    newProfile = static_cast<uint8_t>(coder.decodeUnsigned("newProfile", UINT8_MAX));
    newLevel = static_cast<uint8_t>(coder.decodeUnsigned("newLevel", UINT8_MAX));
}

// ---- VXAudioTrack ----

void VXAudioTrack::encodeWithCoder(VXKeyedCoder& coder) const {
    VXTrack::encodeWithCoder(coder);
    coder.encodeUnsigned("VXAudioTrackVersion", 1);
    coder.encodeFloat("volume", volume_);
    coder.encodeUnsigned("channels", channels);
    coder.encodeUnsigned("channelLayoutTag", channelLayoutTag);
    // Related tracks are stored by id alone: an archive holds one track and not the ones it refers
    // to.
    coder.encodeUnsigned("fallbackTrackId", fallbackTrackId_);
    coder.encodeUnsigned("followsTrackId", followsTrackId_);
    coder.encodeString("mixdownType", mixdownType);
    // The key is written only when there is a decoder to name, so initWithCoder has to cope with
    // archives that lack it.
    if (!sourceDecoder.empty()) coder.encodeString("sourceDecoder", sourceDecoder);
}

void VXAudioTrack::initWithCoder(VXKeyedCoder& coder) {
    VXTrack::initWithCoder(coder);
    volume_ = static_cast<float>(coder.decodeFloat("volume"));
    channels = static_cast<uint32_t>(coder.decodeUnsigned("channels", UINT32_MAX));
    channelLayoutTag = static_cast<uint32_t>(coder.decodeUnsigned("channelLayoutTag", UINT32_MAX));
    fallbackTrackId_ = static_cast<uint32_t>(coder.decodeUnsigned("fallbackTrackId", UINT32_MAX));
    followsTrackId_ = static_cast<uint32_t>(coder.decodeUnsigned("followsTrackId", UINT32_MAX));
    mixdownType = coder.decodeString("mixdownType");
    sourceDecoder = coder.decodeString("sourceDecoder");
}

// ---- VXSubtitleTrack ----

void VXSubtitleTrack::encodeWithCoder(VXKeyedCoder& coder) const {
    // Continues from VXVideoTrack and not from VXTrack, so a subtitle archive also holds the size,
    // spacing and offset keys. initWithCoder must follow the same chain.
    VXVideoTrack::encodeWithCoder(coder);
    coder.encodeBool("verticalPlacement", verticalPlacement);
    coder.encodeBool("someSamplesAreForced", someSamplesAreForced);
    coder.encodeBool("allSamplesAreForced", allSamplesAreForced);
    coder.encodeUnsigned("forcedTrackId", forcedTrackId_);
}

void VXSubtitleTrack::initWithCoder(VXKeyedCoder& coder) {
    VXVideoTrack::initWithCoder(coder);
    verticalPlacement = coder.decodeBool("verticalPlacement");
    someSamplesAreForced = coder.decodeBool("someSamplesAreForced");
    allSamplesAreForced = coder.decodeBool("allSamplesAreForced");
    forcedTrackId_ = static_cast<uint32_t>(coder.decodeUnsigned("forcedTrackId", UINT32_MAX));
}

// ---- VXChapterTrack ----

void VXChapterTrack::encodeWithCoder(VXKeyedCoder& coder) const {
    VXTrack::encodeWithCoder(coder);
    // An array keeps the chapters in their order, and two chapters may share a timestamp, which
    // keys of a dictionary could not express.
    plist_t list = plist_new_array();
    for (const auto& chapter : chapters_) {
        plist_t entry = plist_new_dict();
        // Each chapter has a coder over its own dictionary, so "timestamp" and "title" repeat
        // without clashing with each other or with the track's keys.
        VXKeyedCoder item(entry);
        item.encodeUnsigned("timestamp", chapter.timestamp);
        item.encodeString("title", chapter.title);
        // The array takes over the entry, which must not be freed here.
        plist_array_append_item(list, entry);
    }
    coder.encodeNode("chapters", list);
}

void VXChapterTrack::initWithCoder(VXKeyedCoder& coder) {
    VXTrack::initWithCoder(coder);
    chapters_.clear();
    plist_t list = coder.decodeNode("chapters", PLIST_ARRAY);
    // Without a list the track simply has no chapters; if the coder counted that as a failure,
    // fromArchiveNode sees it.
    if (!list) return;
    const uint32_t count = plist_array_get_size(list);
    if (count > maxListEntries) return coder.fail("the archive's \"chapters\" is too long");
    // A failure left by VXTrack::initWithCoder ends the loop before its first chapter.
    for (uint32_t i = 0; i < count && !coder.failed(); ++i) {
        plist_t entry = plist_array_get_item(list, i);
        if (plist_get_node_type(entry) != PLIST_DICT)
            return coder.fail("the archive's \"chapters\" holds a chapter that is not a dictionary");
        VXKeyedCoder item(entry);
        QXTextSample chapter;
        chapter.timestamp = item.decodeUnsigned("timestamp");
        chapter.title = item.decodeString("title");
        // The chapter's coder keeps its own failure, which would be lost with it. It is passed on
        // to the track's coder, the only one that fromArchiveNode checks.
        if (item.failed()) return coder.fail("a chapter: " + item.failure());
        chapters_.push_back(std::move(chapter));
    }
    // The archive's order is not relied on: the chapters are sorted once all are in.
    sortChapters();
}

}  // namespace kelvane::muxer
