// The iTunes-style metadata of one MP4 file inside the muxing framework: textual
// tags keyed by English display names, the one-byte flags iTunes keeps beside
// them (media kind, content rating, HD video, gapless, podcast), the cover art,
// and rows of a built-in content-rating table; with the vocabulary and code
// tables, the central tag setter, merging and archiving.
//
// The tags move between the object and an open MP4 file through the library's
// tag set and its freeform items ("iTunEXTC", "iTunMOVI"). Texts read from a
// file are bounded and always valid UTF-8 (a text past the bound is cut at a
// character and noted in `shortenedTexts`); items that do not parse are skipped.
//
// No operation reports an error: a name a table does not know leaves the field
// unchanged and gives false, 0 or no name; an unreadable image gives false; an
// archive that does not parse gives no object; writing through a null handle
// gives false and changes nothing. An object is used by one thread
// at a time, but its preset name, cover art and artwork URLs are read and
// replaced under a lock.
#pragma once

#include "VXImage.h"
#include "VXTagValue.h"

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane::muxer {

struct VXCodeRow {
    int value;
    const char* name;
};
// A text read from a file that was longer than a tag text keeps
// (maxTagTextBytes): the tag, or the freeform item that held it, the bytes it
// had in the file and the bytes kept.
struct VXShortenedText {
    std::string tag;
    uint64_t bytes = 0, kept = 0;
};
struct VXRatingRow {
    const char* code;  // "system|rating|score|", or "--" for a heading or spacer
    const char* label;
};

// The code tables; each ends with a row whose name is null.
extern const VXCodeRow mediaKind_strings[];
extern const VXCodeRow contentRating_strings[];
extern const VXCodeRow genreType_strings[];  // genre ids 1-126, then 255 "none"
inline constexpr int ratingRowCount = 96;
inline constexpr int ratingUnknownRow = 95;
inline constexpr int ratingUnratedRow = 7;  // what a rating text no label matches becomes
extern const VXRatingRow rating_strings[ratingRowCount];

class VXMetadata {
public:
    // An empty object: no tags, preset "Unnamed Set", all flags 0, not edited.
    VXMetadata();
    VXMetadata(const VXMetadata&) = delete;
    VXMetadata& operator=(const VXMetadata&) = delete;

    // An independent copy: the preset name, the merged tags and cover art, the flags.
    std::shared_ptr<VXMetadata> copy() const;

    // ---- MP4 files ----
    // The tags of an open file, with `sourceURL` set and no preset name, clean.
    static std::shared_ptr<VXMetadata> fromFile(std::string sourceURL, MP4FileRef file);
    // Adds the file's tags to this object (overwriting keys, never removing one).
    void readMetaDataFromFileHandle(MP4FileRef file);
    // Writes the tags into a file opened for writing: every item the model
    // knows is set or removed, the others keep the file's values; the cover
    // art only when `isArtworkEdited`. False, nothing written, for a null handle.
    bool writeMetadataWithFileHandle(MP4FileRef file) const;

    // Keyed archive as an XML property list ("VXTagEncodeVersion", "VXSetName",
    // "VXTagsDict", "VXArtwork", "VXArtworkEdited", "VXMediaKind", "VXContentRating",
    // "VXHDVideo", "VXGapless", "VXPodcast", "VXEdited"); the source URL, the raw
    // rating and the artwork URLs are not archived.
    std::string archive() const;
    static std::shared_ptr<VXMetadata> fromArchive(std::string_view xml);

    // ---- Editing ----
    // The central setter; see the key rules in VXMetadata.cpp. False only when a
    // plain key already holds the same value.
    bool setTag(const VXTagValue& value, const std::string& key);
    void removeTagForKey(const std::string& key);
    bool setMediaKindFromString(std::string_view name);
    bool setContentRatingFromString(std::string_view name);
    // An empty path removes the cover art; otherwise the file must hold an image.
    bool setArtworkFromFilePath(const std::string& path);
    // Takes the other's tags of the writable list, its cover art and its media
    // kind, content rating, gapless and HD flags (0 included). Always true.
    bool mergeMetadata(const VXMetadata& other);

    // ---- Vocabulary ----
    static const std::vector<std::string>& writableMetadata();  // the 68 keys
    static const std::vector<std::string>& availableMetadata();
    // The 96 labels; the last is "Unknown (<rating>)" while a raw rating is held.
    std::vector<std::string> availableRatings() const;
    static std::string ratingFromIndex(int index);  // "" outside 0-95
    static int ratingIndexFromString(std::string_view label);
    static std::optional<std::string> genreFromIndex(int genreId);
    static int genreIndexFromString(std::optional<std::string_view> name);
    static const std::vector<std::string>& availableGenres();

    // ---- Fields ----
    const std::map<std::string, VXTagValue>& tagsDict() const { return tagsDict_; }
    // The text under a key, or none when the key is absent or not a text.
    std::optional<std::string> textForKey(const std::string& key) const;

    std::optional<std::string> presetName() const;
    void setPresetName(std::optional<std::string> name);
    std::optional<VXImage> artwork() const;
    void setArtwork(std::optional<VXImage> image);
    std::optional<std::string> artworkURL() const;
    void setArtworkURL(std::optional<std::string> url);
    std::vector<std::string> artworkThumbURLs() const;
    void setArtworkThumbURLs(std::vector<std::string> urls);
    std::vector<std::string> artworkFullsizeURLs() const;
    void setArtworkFullsizeURLs(std::vector<std::string> urls);

    std::optional<std::string> sourceURL;
    std::optional<std::string> rating;  // the whole rating value last read from a file
    uint8_t mediaKind = 0;
    uint8_t contentRating = 0;
    uint8_t hdVideo = 0;
    uint8_t gapless = 0;
    uint8_t podcast = 0;
    bool isEdited = false;
    bool isArtworkEdited = false;
    // The texts the reads from files shortened, in the order read.
    std::vector<VXShortenedText> shortenedTexts;

private:
    std::map<std::string, VXTagValue> tagsDict_;

    template <typename T>
    T read(const T& field) const {
        std::lock_guard guard(lock_);
        return field;
    }
    template <typename T>
    void write(T& field, T value) {
        std::lock_guard guard(lock_);
        field = std::move(value);
    }

    mutable std::mutex lock_;  // guards the fields below
    std::optional<std::string> presetName_;
    std::optional<VXImage> artwork_;
    std::optional<std::string> artworkURL_;
    std::vector<std::string> artworkThumbURLs_, artworkFullsizeURLs_;
};

}  // namespace kelvane::muxer
