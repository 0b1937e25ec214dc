// The muxing framework's description of one track: a track that already exists
// in an MP4 file, or one an importer found in a source that is to be muxed into
// a file. It carries the track's ids in its source and its destination, the
// properties the user sees and edits (name, language, enabled state, alternate
// group, start offset), the record of which of them were edited, and the objects
// that move its samples (importer, the importer's per-track state, converter).
// The kinds of track (video, audio, subtitle, closed caption) derive from it.
//
// Reading from a file never fails: what the file lacks keeps its zero value, and
// the name and language read are bounded, valid UTF-8. `writeToFile` fails (false
// and, when asked for, the error "Failed to modify track", code 120) without
// touching the file when it has no file or no track id; the property writes it
// makes report nothing, and a name with no Mac OS Roman form is not stored.
#pragma once

#include "VXError.h"
#include "VXKeyedCoder.h"

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::muxer {

class VXFileImporter;
class VXConverter;

// An importer's reading state of one track (where it is in the source, what it
// has written), kept by the track while the importer reads; each importer
// derives its own.
class VXDemuxerTrackState {
public:
    virtual ~VXDemuxerTrackState() = default;
};

// What an importer knows of a track's source that its converter needs beyond
// the track's format and decoder configuration (an importer's own description
// of the stream); each importer that has one derives it.
class VXConverterSource {
public:
    virtual ~VXConverterSource() = default;
};

// What a track is, by its exact class: a subtitle or closed-caption track is
// a video track by inheritance but not a plain one.
enum class VXTrackKind { other, video, audio, subtitle, closedCaption, chapter };

// How a picture muxed beside the sound of a transcode made from its film is
// placed (the muxer, VXMuxer.h): it starts with its first key frame (the
// frames before it no decoder can show), and that frame shows at
// `keyFrameAt` seconds of the movie when its place is known; otherwise where
// its importer's times put it.
struct VXPicturePlacement {
    std::optional<double> keyFrameAt;
};

class VXTrack {
public:
    // An empty track: enabled, named "Unknown Track", nothing edited.
    VXTrack();
    // A track of an existing MP4 file, already muxed and not edited. With a file
    // handle, its format, name, language, bit rate, duration, time scale, start
    // offset, data length, enabled flag and alternate group are read from it.
    VXTrack(std::string sourceURL, MP4TrackNumber trackId, MP4FileRef file);
    virtual ~VXTrack();
    VXTrack(const VXTrack&) = delete;
    VXTrack& operator=(const VXTrack&) = delete;

    // Writes the edited properties (all of them for a track not yet muxed) into
    // the open file the track belongs to.
    virtual bool writeToFile(MP4FileRef file, std::optional<VXError>* error);

    // The track's exact kind (each class answers for itself).
    virtual VXTrackKind kind() const { return VXTrackKind::other; }

    // ---- Edited properties: each setter marks the track edited and records its key ----
    const std::string& name() const { return name_; }
    void setName(std::string name);  // "name"
    const std::string& language() const { return language_; }
    void setLanguage(std::string language);  // "language"
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);  // "enabled"
    uint64_t alternate_group() const { return alternateGroup_; }
    void setAlternate_group(uint64_t group);  // "alternate_group"
    int64_t startOffset() const { return startOffset_; }
    void setStartOffset(int64_t milliseconds);  // "start_offset"

    // Whether `key` was edited.
    bool isUpdated(const std::string& key) const { return updatedProperty_.count(key) != 0; }
    // Records an edit of `key` (for the keys no setter records, "profile" and "level").
    void markUpdated(const std::string& key);

    uint32_t timescale() const { return timescale_; }
    uint32_t bitrate() const { return bitrate_; }

    // ---- Text ----
    // The duration as "H:MM:SS:hh" (hours modulo 24, hundredths).
    std::string timeString() const;
    virtual std::string formatSummary() const { return format_; }
    // "Track: <id>, <name>, <time>, <kbit/s> kbit/s, <format>"; a track without
    // duration shows 0 kbit/s.
    virtual std::string description() const;

    // ---- Keyed archive ----
    // Writes the track's keys ("VXTrackVersion" 2, "Id", "sourceId",
    // "sourceURL", "sourceFormat", "format", "name", "language", "enabled",
    // "alternate_group", "startOffset", "isEdited", "muxed", "needConversion",
    // "timescale", "bitrate", "duration", "dataLength", "updatedProperty");
    // the kinds add theirs. The importer, its state and the converter are not
    // archived.
    virtual void encodeWithCoder(VXKeyedCoder& coder) const;
    // Reads the keys back into a new track (an archive of version 1 has no
    // data length); the coder fails on values of the wrong kind or range.
    virtual void initWithCoder(VXKeyedCoder& coder);
    // The track's archive as an XML property list, its class under "$class".
    std::string archive() const;
    // A track of the class its archive names; none, with a VXError (code
    // 120) saying why, for a damaged or hostile archive.
    static std::shared_ptr<VXTrack> fromArchive(std::string_view xml, std::optional<VXError>* error);
    // The same over an archive's dictionary node (plist_t); none with `why` said.
    static std::shared_ptr<VXTrack> fromArchiveNode(void* node, std::string& why);
    // The dictionary node (plist_t, the caller's) of the track's archive.
    void* archiveNode() const;

    // ---- Identity, source and state ----
    // Id in the file the track belongs to; 0 while it has none.
    uint32_t id() const { return id_; }
    void setId(uint32_t id) { id_ = id; }
    // Id (or index) in its source.
    uint32_t sourceId() const { return sourceId_; }
    void setSourceId(uint32_t id) { sourceId_ = id; }
    // Path of the file the track comes from.
    const std::string& sourceURL() const { return sourceURL_; }
    void setSourceURL(std::string url) { sourceURL_ = std::move(url); }
    // The importer's own codec name.
    const std::string& sourceFormat() const { return sourceFormat_; }
    void setSourceFormat(std::string name) { sourceFormat_ = std::move(name); }
    // The framework's format name ("H.264", "AAC", ...).
    const std::string& format() const { return format_; }
    void setFormat(std::string name) { format_ = std::move(name); }
    // Milliseconds.
    uint64_t duration() const { return duration_; }
    void setDuration(uint64_t milliseconds) { duration_ = milliseconds; }
    bool isEdited() const { return isEdited_; }
    void setEdited(bool edited) { isEdited_ = edited; }
    // Whether its samples are in the file it belongs to.
    bool muxed() const { return muxed_; }
    void setMuxed(bool muxed) { muxed_ = muxed; }
    // Whether its samples go through a converter.
    bool needConversion() const { return needConversion_; }
    void setNeedConversion(bool need) { needConversion_ = need; }
    // Bytes of all samples.
    uint64_t dataLength() const { return dataLength_; }
    void setDataLength(uint64_t bytes) { dataLength_ = bytes; }
    // Why the tool cannot carry the track, as its importer found it (its
    // frames bear an encoding the importer cannot undo); empty when none. Not
    // archived.
    const std::string& refusal() const { return refusal_; }
    void setRefusal(std::string why) { refusal_ = std::move(why); }
    // Keys of the edited properties.
    const std::set<std::string>& updatedProperties() const { return updatedProperty_; }

    // ---- The objects that move its samples (none archived) ----
    // The importer that reads its samples (not owned).
    VXFileImporter* importer() const { return importer_; }
    void setImporter(VXFileImporter* importer) { importer_ = importer; }
    // The importer's reading state of the track.
    VXDemuxerTrackState* demuxerState() const { return demuxerState_.get(); }
    void setDemuxerState(std::shared_ptr<VXDemuxerTrackState> state) { demuxerState_ = std::move(state); }
    // What the importer hands the track's converter about its source.
    VXConverterSource* converterSource() const { return converterSource_.get(); }
    void setConverterSource(std::shared_ptr<VXConverterSource> source) { converterSource_ = std::move(source); }
    // The converter, created by the muxer.
    const std::shared_ptr<VXConverter>& converter() const { return converter_; }
    void setConverter(std::shared_ptr<VXConverter> converter) { converter_ = std::move(converter); }
    // How the muxer places the track's picture beside a transcode's sound;
    // none for a track muxed as its importer places it.
    const std::optional<VXPicturePlacement>& picturePlacement() const { return picturePlacement_; }
    void setPicturePlacement(std::optional<VXPicturePlacement> placement) { picturePlacement_ = placement; }

protected:
    // Fails the write of a track that has no file or no id.
    static bool refuse(std::optional<VXError>* error, const char* text);

    std::string name_ = "Unknown Track";
    std::string language_;
    bool enabled_ = true;
    uint64_t alternateGroup_ = 0;
    int64_t startOffset_ = 0;
    uint32_t timescale_ = 0;
    uint32_t bitrate_ = 0;

private:
    uint32_t id_ = 0;
    uint32_t sourceId_ = 0;
    std::string sourceURL_;
    std::string sourceFormat_;
    std::string refusal_;
    std::string format_;
    uint64_t duration_ = 0;
    bool isEdited_ = false;
    bool muxed_ = false;
    bool needConversion_ = false;
    uint64_t dataLength_ = 0;
    std::set<std::string> updatedProperty_;
    VXFileImporter* importer_ = nullptr;
    std::shared_ptr<VXDemuxerTrackState> demuxerState_;
    std::shared_ptr<VXConverterSource> converterSource_;
    std::shared_ptr<VXConverter> converter_;
    std::optional<VXPicturePlacement> picturePlacement_;
};

// A track of an existing MP4 file, of the kind its handler type names: "soun"
// (any case) a VXAudioTrack, "vide" (any case) a VXVideoTrack, "sbtl" and "subp"
// a VXSubtitleTrack, "clcp" a VXClosedCaptionTrack, anything else (a chapter
// text track too) a plain VXTrack.
std::unique_ptr<VXTrack> trackOfFile(const std::string& sourceURL, MP4TrackNumber trackId, MP4FileRef file);

}  // namespace kelvane::muxer
