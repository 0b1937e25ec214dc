// The track model's base; see VXTrack.h.
#include "VXTrack.h"

#include "QXLanguages.h"
#include "VXAudioTrack.h"
#include "VXClosedCaptionTrack.h"
#include "VXSubtitleTrack.h"
#include "trackUtilities.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <strings.h>
#include <cstdio>
#include <string_view>

namespace kelvane::muxer {

namespace {

// Names a track gets when nobody named it; storing one would only hide the
// player's own default.
bool isDefaultName(std::string_view name) {
    static constexpr std::string_view defaults[] = {"Video Track", "Sound Track",   "Subtitle Track",
                                                    "Text Track",  "Chapter Track", "Unknown Track"};
    // The match is exact, so "video track" in lower case counts as a name somebody chose, and so
    // does an empty one.
    return std::find(std::begin(defaults), std::end(defaults), name) != std::end(defaults);
}

}  // namespace

VXTrack::VXTrack() = default;

VXTrack::VXTrack(std::string url, MP4TrackNumber trackId, MP4FileRef file)
    : id_(trackId), sourceURL_(std::move(url)), muxed_(true) {
    // Without a handle the track keeps its id, source path and muxed mark, and everything read
    // below stays at its member default.
    if (!file) return;
    format_ = getHumanReadableTrackMediaDataName(file, trackId);
    name_ = getTrackName(file, trackId);
    language_ = getHumanReadableTrackLanguage(file, trackId);
    bitrate_ = MP4GetTrackBitRate(file, trackId);
    // The track counts its duration in its own time scale, and the last argument asks for
    // thousandths of a second: 270000 ticks at 90000 per second become 3000.
    const MP4DurationValue ms = MP4ConvertFromTrackDuration(file, trackId, MP4GetTrackDuration(file, trackId), 1000);
    // The library's "no duration" mark is not a length; stored as 0, it meets the zero check in
    // `description`.
    duration_ = ms == MP4_NO_DURATION ? 0 : ms;
    timescale_ = MP4GetTrackTimeScale(file, trackId);
    startOffset_ = getTrackStartOffset(file, trackId);
    dataLength_ = getTrackSize(file, trackId);
    uint64_t value = 0;
    // A property that cannot be read leaves the default, here an enabled track. Only the lowest
    // flag bit means enabled: 7 gives true, 6 gives false.
    if (MP4GetTrackIntegerProperty(file, trackId, "tkhd.flags", &value)) enabled_ = (value & 1) != 0;
    if (MP4GetTrackIntegerProperty(file, trackId, "tkhd.alternate_group", &value)) alternateGroup_ = value;
}

VXTrack::~VXTrack() = default;

// The setters come here even when the new value equals the old one. The keys form a set, so a
// repeated edit is held once, and `writeToFile` finds them through `isUpdated`.
void VXTrack::markUpdated(const std::string& key) {
    isEdited_ = true;
    updatedProperty_.insert(key);
}

void VXTrack::setName(std::string name) {
    name_ = std::move(name);
    markUpdated("name");
}

void VXTrack::setLanguage(std::string language) {
    language_ = std::move(language);
    markUpdated("language");
}

void VXTrack::setEnabled(bool enabled) {
    enabled_ = enabled;
    markUpdated("enabled");
}

void VXTrack::setAlternate_group(uint64_t group) {
    alternateGroup_ = group;
    markUpdated("alternate_group");
}

void VXTrack::setStartOffset(int64_t milliseconds) {
    startOffset_ = milliseconds;
    markUpdated("start_offset");
}

// Returns false so that a caller can fail in one statement; a null `error` just drops the message.
bool VXTrack::refuse(std::optional<VXError>* error, const char* text) {
    if (error) error->emplace(text, std::nullopt, VXError::trackCode);
    return false;
}

bool VXTrack::writeToFile(MP4FileRef file, std::optional<VXError>* error) {
    // A new track starts with id 0, so `setId` must come before the write.
    if (!file || id_ == 0) return refuse(error, "Failed to modify track");

    if ((isUpdated("name") || !muxed_) && !isDefaultName(name_))
        if (const auto roman = utf8ToMacRoman(name_)) MP4SetTrackName(file, id_, roman->c_str());
    if (isUpdated("alternate_group") || !muxed_)
        MP4SetTrackIntegerProperty(file, id_, "tkhd.alternate_group", static_cast<int64_t>(alternateGroup_));
    // A converted track's edit hides the encoder's priming, which the source's
    // start offset knows nothing of.
    if (isUpdated("start_offset"))
        needConversion_ ? setTrackStartOffsetPastPriming(file, id_, startOffset_)
                        : setTrackStartOffset(file, id_, startOffset_);
    // The model holds the language by its English name and the file takes the ISO 639-2 code,
    // "eng" for "English".
    if (isUpdated("language") || !muxed_) MP4SetTrackLanguage(file, id_, lang_for_english(language_)->iso639_2);
    if (isUpdated("enabled") || !muxed_) enabled_ ? enableTrack(file, id_) : disableTrack(file, id_);
    return true;
}

std::string VXTrack::timeString() const { return SMPTEStringFromTime(static_cast<int64_t>(duration_), 1000); }

std::string VXTrack::description() const {
    // Bytes per millisecond times 8 is kbit/s: 4500000 bytes over 60000 ms give 75, then 600. The
    // whole-number division comes first, so the result is a multiple of 8.
    const uint64_t kbits = duration_ == 0 ? 0 : dataLength_ / duration_ * 8;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%" PRIu64, kbits);
    return "Track: " + std::to_string(id_) + ", " + name_ + ", " + timeString() + ", " + rate + " kbit/s, " + format_;
}

std::unique_ptr<VXTrack> trackOfFile(const std::string& url, MP4TrackNumber trackId, MP4FileRef file) {
    // A null type becomes an empty string, which matches no case below and ends as a plain track.
    const char* found = MP4GetTrackType(file, trackId);
    const std::string type = found ? found : "";
    if (strcasecmp(type.c_str(), "soun") == 0) return std::make_unique<VXAudioTrack>(url, trackId, file);
    if (strcasecmp(type.c_str(), "vide") == 0) return std::make_unique<VXVideoTrack>(url, trackId, file);
    if (type == "sbtl" || type == "subp") return std::make_unique<VXSubtitleTrack>(url, trackId, file);
    if (type == "clcp") return std::make_unique<VXClosedCaptionTrack>(url, trackId, file);
    return std::make_unique<VXTrack>(url, trackId, file);
}

}  // namespace kelvane::muxer
