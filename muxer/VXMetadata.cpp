// The muxing framework's metadata model: the object, its tag setter and the rules
// of its keys, merging and the locked fields; see VXMetadata.h. The code tables
// are in VXMetadataTables.cpp, the archive in VXMetadataArchive.cpp, MP4 files in
// VXMetadataFile.cpp.
#include "VXMetadata.h"

#include "regexText.h"

#include "TagTable.h"

#include <cstdio>
#include <cstdlib>

namespace kelvane::muxer {

namespace {

// True and false for "HD Video" and "Gapless" texts.
constexpr std::string_view yesPattern = "YES|Yes|yes|1|2";

uint16_t bigEndian16(const std::vector<uint8_t>& data, std::size_t at) {
    return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
}

// The leading decimal integer of a text (white space skipped), 0 when there is none.
long leadingInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
}  // namespace

VXMetadata::VXMetadata() : presetName_("Unnamed Set") {}

std::shared_ptr<VXMetadata> VXMetadata::copy() const {
    auto other = std::make_shared<VXMetadata>();
    if (auto name = presetName()) other->setPresetName(std::move(name));
    other->mergeMetadata(*this);
    other->contentRating = contentRating;
    other->gapless = gapless;
    other->hdVideo = hdVideo;
    other->podcast = podcast;
    return other;
}

// ---- Editing ----------------------------------------------------------------------

// The key rules:
// "HD Video": a number sets the flag; a text with "YES|Yes|yes|1|2" in it sets its
//   leading integer (so "YES" gives 0); anything else 0.
// "Genre": a number or 2+ bytes of data (big-endian id) store the genre's name (no
//   name removes the key); shorter data changes nothing; a text is stored.
// "Gapless": a number sets the flag; a text matching the pattern 1; else 0.
// "Track #", "Disk #": 6+ bytes of iTunes data become "index/total"; shorter data
//   is ignored; a text is stored.
// "Content Rating", "Media Kind": a number sets the field, a text goes by the table.
// "Artwork": the value is a file path.
// "Rating": a number is stored; a text becomes its row (unmatched: row 7).
// Any other key: an equal value changes nothing (false); none removes the key.
bool VXMetadata::setTag(const VXTagValue& value, const std::string& key) {
    if (key == "HD Video") {
        if (const auto* number = numberOf(value))
            hdVideo = static_cast<uint8_t>(*number);
        else if (const auto* text = textOf(value); text && !text->empty() && isMatchedByRegex(*text, yesPattern))
            hdVideo = static_cast<uint8_t>(leadingInteger(*text));
        else
            hdVideo = 0;
        isEdited = true;
        return true;
    }
    if (key == "Genre") {
        std::optional<int> id;
        if (const auto* number = numberOf(value)) id = static_cast<int>(*number);
        if (const auto* data = dataOf(value)) {
            if (data->size() < 2) return true;
            id = bigEndian16(*data, 0);
        }
        if (id) {
            if (auto name = genreFromIndex(*id))
                tagsDict_[key] = *name;
            else
                tagsDict_.erase(key);
        } else if (std::holds_alternative<std::monostate>(value)) {
            tagsDict_.erase(key);
        } else {
            tagsDict_[key] = value;
        }
        isEdited = true;
        return true;
    }
    if (key == "Gapless") {
        if (const auto* number = numberOf(value))
            gapless = static_cast<uint8_t>(*number);
        else if (const auto* text = textOf(value); text && isMatchedByRegex(*text, yesPattern))
            gapless = 1;
        else
            gapless = 0;
        isEdited = true;
        return true;
    }
    if (key == "Track #" || key == "Disk #") {
        isEdited = true;
        if (const auto* data = dataOf(value)) {
            if (data->size() >= 6) {
                char text[32];
                std::snprintf(text, sizeof text, "%d/%d", bigEndian16(*data, 2), bigEndian16(*data, 4));
                tagsDict_[key] = std::string(text);
            }
        } else if (std::holds_alternative<std::monostate>(value)) {
            tagsDict_.erase(key);
        } else {
            tagsDict_[key] = value;
        }
        return true;
    }
    if (key == "Content Rating" || key == "Media Kind") {
        isEdited = true;
        const bool rating = key == "Content Rating";
        if (const auto* number = numberOf(value))
            (rating ? contentRating : mediaKind) = static_cast<uint8_t>(*number);
        else if (const auto* text = textOf(value))
            rating ? setContentRatingFromString(*text) : setMediaKindFromString(*text);
        return true;
    }
    if (key == "Artwork") {
        const auto* text = textOf(value);
        setArtworkFromFilePath(text ? *text : std::string());
        return true;
    }
    if (key == "Rating") {
        if (numberOf(value)) {
            tagsDict_[key] = value;
        } else if (const auto* text = textOf(value)) {
            int row = ratingUnratedRow;
            const auto stored = tagsDict_.find(key);
            const bool same = stored != tagsDict_.end() && stored->second == value;
            if (!text->empty() && !same) {
                const int found = ratingIndexFromString(*text);
                if (found != 0) row = found;
            }
            tagsDict_[key] = static_cast<int64_t>(row);
        } else {
            tagsDict_.erase(key);
        }
        isEdited = true;
        return true;
    }
    const auto stored = tagsDict_.find(key);
    if (std::holds_alternative<std::monostate>(value)) {
        if (stored == tagsDict_.end()) return false;
        tagsDict_.erase(stored);
    } else {
        if (stored != tagsDict_.end() && stored->second == value) return false;
        tagsDict_[key] = value;
    }
    isEdited = true;
    return true;
}

void VXMetadata::removeTagForKey(const std::string& key) {
    tagsDict_.erase(key);
    isEdited = true;
}

bool VXMetadata::setArtworkFromFilePath(const std::string& path) {
    if (path.empty()) {
        setArtwork(std::nullopt);
    } else {
        auto image = VXImage::fromFile(path);
        if (!image) return false;
        setArtwork(std::move(image));
    }
    isEdited = true;
    isArtworkEdited = true;
    return true;
}

bool VXMetadata::mergeMetadata(const VXMetadata& other) {
    for (const std::string& key : writableMetadata()) {
        const auto found = other.tagsDict_.find(key);
        if (found != other.tagsDict_.end()) tagsDict_[key] = found->second;
    }
    if (auto image = other.artwork()) {
        setArtwork(std::move(image));
        isArtworkEdited = true;
    }
    mediaKind = other.mediaKind;
    contentRating = other.contentRating;
    gapless = other.gapless;
    hdVideo = other.hdVideo;
    isEdited = true;
    return true;
}

// ---- Fields -------------------------------------------------------------------------

std::optional<std::string> VXMetadata::textForKey(const std::string& key) const {
    const auto found = tagsDict_.find(key);
    if (found == tagsDict_.end()) return std::nullopt;
    if (const auto* text = textOf(found->second)) return *text;
    return std::nullopt;
}

std::optional<std::string> VXMetadata::presetName() const { return read(presetName_); }
void VXMetadata::setPresetName(std::optional<std::string> name) { write(presetName_, std::move(name)); }
std::optional<VXImage> VXMetadata::artwork() const { return read(artwork_); }
void VXMetadata::setArtwork(std::optional<VXImage> image) { write(artwork_, std::move(image)); }
std::optional<std::string> VXMetadata::artworkURL() const { return read(artworkURL_); }
void VXMetadata::setArtworkURL(std::optional<std::string> url) { write(artworkURL_, std::move(url)); }
std::vector<std::string> VXMetadata::artworkThumbURLs() const { return read(artworkThumbURLs_); }
void VXMetadata::setArtworkThumbURLs(std::vector<std::string> urls) { write(artworkThumbURLs_, std::move(urls)); }
std::vector<std::string> VXMetadata::artworkFullsizeURLs() const { return read(artworkFullsizeURLs_); }
void VXMetadata::setArtworkFullsizeURLs(std::vector<std::string> urls) { write(artworkFullsizeURLs_, std::move(urls)); }

}  // namespace kelvane::muxer
