// Keyed archiving of the file model; see VXFile.h. The tracks are archived by
// their own kinds (trackArchive.cpp), the tags by VXMetadata.
#include "VXFile.h"
#include "VXKeyedCoder.h"
#include "plistUtil.h"

#include <plist/plist.h>

namespace kelvane::muxer {

namespace {

// Turns a VXFile into an XML property list and back. archive() fills a dictionary through a
// VXKeyedCoder, with the tracks and the metadata supplying their own parts, and fromArchive()
// reads the same keys into a new file. Problems met while reading are recorded in the coder and
// checked before the file is handed out, so a refused archive yields null and, if asked for, a
// VXError, not a half-read file.
constexpr uint32_t maxTracks = 4096;  // far above what an MP4 file holds

plist_t trackList(const std::vector<std::shared_ptr<VXTrack>>& tracks) {
    plist_t list = plist_new_array();
    // The array takes ownership of each appended node, so the nodes are not freed here.
    for (const auto& track : tracks) plist_array_append_item(list, track->archiveNode());
    return list;
}

bool readTrackList(VXKeyedCoder& coder, const char* key, std::vector<std::shared_ptr<VXTrack>>& tracks) {
    plist_t list = coder.decodeNode(key, PLIST_ARRAY);
    // No node is an error only when the coder has recorded a failure; otherwise the list just
    // stays empty.
    if (!list) return !coder.failed();
    const uint32_t count = plist_array_get_size(list);
    if (count > maxTracks) {
        coder.fail(std::string("the archive's \"") + key + "\" holds too many tracks");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string why;
        auto track = VXTrack::fromArchiveNode(plist_array_get_item(list, i), why);
        if (!track) {
            coder.fail(std::string("a track of \"") + key + "\": " + why);
            return false;
        }
        tracks.push_back(std::move(track));
    }
    return true;
}

}  // namespace

std::string VXFile::archive() const {
    const Plist root(plist_new_dict());
    VXKeyedCoder coder(root.get());
    coder.encodeUnsigned("VXFileVersion", 2);
    // No security-scoped bookmarks here: the path itself is the reference.
    if (fileURL_) coder.encodeString("fileUrl", *fileURL_);
    coder.encodeNode("tracksToBeDeleted", trackList(tracksToBeDeleted_));
    coder.encodeBool("hasFileRepresentation", hasFileRepresentation_);
    coder.encodeNode("tracks", trackList(tracks_));
    // release() gives up the parsed tree because it becomes part of the root. Metadata that does
    // not parse back as a dictionary is left out.
    if (Plist tags = parsePlistDictionary(metadata_->archive())) coder.encodeNode("metadata", tags.release());
    return plistXml(root.get());
}

std::unique_ptr<VXFile> VXFile::fromArchive(std::string_view xml, VXFileDelegate* delegate,
                                            std::optional<VXError>* error) {
    const auto refuse = [error](const std::string& why) -> std::unique_ptr<VXFile> {
        if (error) error->emplace("Cannot restore the file: " + why + ".", std::nullopt, VXError::fileCode);
        return nullptr;
    };
    const Plist root = parsePlistDictionary(xml);
    if (!root) return refuse("the archive cannot be read");
    VXKeyedCoder coder(root.get());
    const uint64_t version = coder.decodeUnsigned("VXFileVersion", UINT32_MAX);
    if (coder.failed()) return refuse(coder.failure());
    // archive() writes version 2; version 1 goes through the same reading code below.
    if (version < 1 || version > 2)
        return refuse("the archive's version (" + std::to_string(version) + ") is not one this program reads");

    auto file = std::make_unique<VXFile>(delegate);
    if (coder.contains("fileUrl")) {
        std::string url = coder.decodeString("fileUrl");
        if (!url.empty()) file->fileURL_ = std::move(url);
    }
    file->hasFileRepresentation_ = coder.decodeBool("hasFileRepresentation");
    // The && skips the second list once the first has failed. The result can be dropped because
    // readTrackList returns false only with a failure recorded in the coder, which is checked
    // below.
    readTrackList(coder, "tracksToBeDeleted", file->tracksToBeDeleted_) &&
        readTrackList(coder, "tracks", file->tracks_);
    if (plist_t tags = coder.decodeNode("metadata", PLIST_DICT)) {
        // VXMetadata restores itself from text, so the node is written out as XML again first.
        auto metadata = VXMetadata::fromArchive(plistXml(tags));
        if (!metadata)
            coder.fail("the archive's \"metadata\" cannot be read");
        else
            file->metadata_ = std::move(metadata);
    }
    if (coder.failed()) return refuse(coder.failure());
    // A model that says it has a file must say which.
    if (file->hasFileRepresentation_ && !file->fileURL_)
        return refuse("the archive has a file representation but no \"fileUrl\"");
    return file;
}

}  // namespace kelvane::muxer
