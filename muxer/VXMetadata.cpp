// The muxing framework's metadata model; see VXMetadata.h.
#include "VXMetadata.h"

#include "metadataText.h"
#include "plistUtil.h"
#include "ratingCastItems.h"
#include "regexText.h"

#include "TagTable.h"

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kelvane::muxer {

const VXCodeRow mediaKind_strings[] = {{1, "Music"},   {2, "Audiobook"}, {6, "Music Video"},
                                       {9, "Movie"},   {10, "TV Show"},  {11, "Booklet"},
                                       {14, "Ringtone"}, {21, "Podcast"}, {23, "iTunes U"},
                                       {0, nullptr}};

const VXCodeRow contentRating_strings[] = {{0, "None"}, {2, "Clean"}, {4, "Explicit"}, {0, nullptr}};

// The id is the value of the iTunes 'gnre' item: the ID3v1 genre number plus one.
const VXCodeRow genreType_strings[] = {
    {1, "Blues"},
    {2, "Classic Rock"},
    {3, "Country"},
    {4, "Dance"},
    {5, "Disco"},
    {6, "Funk"},
    {7, "Grunge"},
    {8, "Hop-Hop"},
    {9, "Jazz"},
    {10, "Metal"},
    {11, "New Age"},
    {12, "Oldies"},
    {13, "Other"},
    {14, "Pop"},
    {15, "R&B"},
    {16, "Rap"},
    {17, "Reggae"},
    {18, "Rock"},
    {19, "Techno"},
    {20, "Industrial"},
    {21, "Alternative"},
    {22, "Ska"},
    {23, "Death Metal"},
    {24, "Pranks"},
    {25, "Soundtrack"},
    {26, "Euro-Techno"},
    {27, "Ambient"},
    {28, "Trip-Hop"},
    {29, "Vocal"},
    {30, "Jazz+Funk"},
    {31, "Fusion"},
    {32, "Trance"},
    {33, "Classical"},
    {34, "Instrumental"},
    {35, "Acid"},
    {36, "House"},
    {37, "Game"},
    {38, "Sound Clip"},
    {39, "Gospel"},
    {40, "Noise"},
    {41, "AlternRock"},
    {42, "Bass"},
    {43, "Soul"},
    {44, "Punk"},
    {45, "Space"},
    {46, "Meditative"},
    {47, "Instrumental Pop"},
    {48, "Instrumental Rock"},
    {49, "Ethnic"},
    {50, "Gothic"},
    {51, "Darkwave"},
    {52, "Techno-Industrial"},
    {53, "Electronic"},
    {54, "Pop-Folk"},
    {55, "Eurodance"},
    {56, "Dream"},
    {57, "Southern Rock"},
    {58, "Comedy"},
    {59, "Cult"},
    {60, "Gangsta"},
    {61, "Top 40"},
    {62, "Christian Rap"},
    {63, "Pop/Funk"},
    {64, "Jungle"},
    {65, "Native American"},
    {66, "Cabaret"},
    {67, "New Wave"},
    {68, "Psychedelic"},
    {69, "Rave"},
    {70, "Showtunes"},
    {71, "Trailer"},
    {72, "Lo-Fi"},
    {73, "Tribal"},
    {74, "Acid Punk"},
    {75, "Acid Jazz"},
    {76, "Polka"},
    {77, "Retro"},
    {78, "Musical"},
    {79, "Rock & Roll"},
    {80, "Hard Rock"},
    {81, "Folk"},
    {82, "Folk-Rock"},
    {83, "National Folk"},
    {84, "Swing"},
    {85, "Fast Fusion"},
    {86, "Bebob"},
    {87, "Latin"},
    {88, "Revival"},
    {89, "Celtic"},
    {90, "Bluegrass"},
    {91, "Avantgarde"},
    {92, "Gothic Rock"},
    {93, "Progresive Rock"},
    {94, "Psychedelic Rock"},
    {95, "SYMPHONIC_ROCK"},
    {96, "Slow Rock"},
    {97, "Big Band"},
    {98, "Chorus"},
    {99, "Easy Listening"},
    {100, "Acoustic"},
    {101, "Humor"},
    {102, "Speech"},
    {103, "Chason"},
    {104, "Opera"},
    {105, "Chamber Music"},
    {106, "Sonata"},
    {107, "Symphony"},
    {108, "Booty Bass"},
    {109, "Primus"},
    {110, "Porn Groove"},
    {111, "Satire"},
    {112, "Slow Jam"},
    {113, "Club"},
    {114, "Tango"},
    {115, "Samba"},
    {116, "Folklore"},
    {117, "Ballad"},
    {118, "Power Ballad"},
    {119, "Rhythmic Soul"},
    {120, "Freestyle"},
    {121, "Duet"},
    {122, "Punk Rock"},
    {123, "Drum Solo"},
    {124, "A capella"},
    {125, "Euro-House"},
    {126, "Dance Hall"},
    {255, "none"},
    {0, nullptr},
};

// Headings ("--") group the rows by country; the index is what "Rating" stores.
const VXRatingRow rating_strings[ratingRowCount] = {
    {"--", "-- United States"},
    {"mpaa|NR|000|", "Not Rated"},
    {"mpaa|G|100|", "G"},
    {"mpaa|PG|200|", "PG"},
    {"mpaa|PG-13|300|", "PG-13"},
    {"mpaa|R|400|", "R"},
    {"mpaa|NC-17|500|", "NC-17"},
    {"mpaa|Unrated|???|", "Unrated"},
    {"--", ""},
    {"us-tv|TV-Y|100|", "TV-Y"},
    {"us-tv|TV-Y7|200|", "TV-Y7"},
    {"us-tv|TV-G|300|", "TV-G"},
    {"us-tv|TV-PG|400|", "TV-PG"},
    {"us-tv|TV-14|500|", "TV-14"},
    {"us-tv|TV-MA|600|", "TV-MA"},
    {"us-tv|Unrated|???|", "Unrated"},
    {"--", "-- United Kingdom"},
    {"uk-movie|NR|000|", "Not Rated"},
    {"uk-movie|U|100|", "U"},
    {"uk-movie|Uc|150|", "Uc"},
    {"uk-movie|PG|200|", "PG"},
    {"uk-movie|12|300|", "12"},
    {"uk-movie|12A|325|", "12A"},
    {"uk-movie|15|350|", "15"},
    {"uk-movie|18|400|", "18"},
    {"uk-movie|R18|600|", "R18"},
    {"uk-movie|E|0|", "Exempt"},
    {"uk-movie|Unrated|???|", "Unrated"},
    {"--", ""},
    {"uk-tv|Caution|500|", "Caution"},
    {"--", "-- Germany"},
    {"de-movie|ab 0 Jahren|75|", "ab 0 Jahren"},
    {"de-movie|ab 6 Jahren|100|", "ab 6 Jahren"},
    {"de-movie|ab 12 Jahren|200|", "ab 12 Jahren"},
    {"de-movie|ab 16 Jahren|500|", "ab 16 Jahren"},
    {"de-movie|ab 18 Jahren|600|", "ab 18 Jahren"},
    {"--", ""},
    {"de-tv|ab 0 Jahren|75|", "ab 0 Jahren"},
    {"de-tv|ab 6 Jahren|100|", "ab 6 Jahren"},
    {"de-tv|ab 12 Jahren|200|", "ab 12 Jahren"},
    {"de-tv|ab 16 Jahren|500|", "ab 16 Jahren"},
    {"de-tv|ab 18 Jahren|600|", "ab 18 Jahren"},
    {"--", "-- Australia"},
    {"au-movie|G|100|", "G"},
    {"au-movie|PG|200|", "PG"},
    {"au-movie|M|350|", "M"},
    {"au-movie|MA15+|375|", "MA 15+"},
    {"au-movie|R18+|400|", "R18+"},
    {"--", ""},
    {"au-tv|P|100|", "P"},
    {"au-tv|C|200|", "C"},
    {"au-tv|G|300|", "G"},
    {"au-tv|PG|400|", "PG"},
    {"au-tv|M|500|", "M"},
    {"au-tv|MA15+|550|", "MA 15+"},
    {"au-tv|AV15+|575|", "AV 15+"},
    {"au-tv|R18+|600|", "R18+"},
    {"--", "-- France"},
    {"fr-movie|Tout Public|100|", "Tout Public"},
    {"fr-movie|-10|100|", "-10"},
    {"fr-movie|-12|300|", "-12"},
    {"fr-movie|-16|375|", "-16"},
    {"fr-movie|-18|400|", "-18"},
    {"fr-movie|Unrated|???|", "Unrated"},
    {"--", ""},
    {"fr-tv|-10|100|", "-10"},
    {"fr-tv|-12|200|", "-12"},
    {"fr-tv|-16|500|", "-16"},
    {"fr-tv|-18|600|", "-18"},
    {"--", "-- Canada"},
    {"ca-movie|G|100|", "G"},
    {"ca-movie|PG|200|", "PG"},
    {"ca-movie|14A|300|", "14A"},
    {"ca-movie|18A|350|", "18A"},
    {"ca-movie|R|400|", "R"},
    {"ca-movie|A|500|", "A"},
    {"--", ""},
    {"ca-tv|TV-E|000|", "TV-E"},
    {"ca-tv|TV-C|50|", "TV-C"},
    {"ca-tv|TV-C8|75|", "TV-C8"},
    {"ca-tv|TV-G|100|", "TV-G"},
    {"ca-tv|TV-PG|200|", "TV-PG"},
    {"ca-tv|TV-14+|300|", "TV-14+"},
    {"ca-tv|TV-18+|350|", "TV-18+"},
    {"ca-tv|TV-21+|500|", "TV-21+"},
    {"--", "-- Switzerland"},
    {"ch-movie|0|50|", "0"},
    {"ch-movie|6|75|", "6"},
    {"ch-movie|7|125|", "7"},
    {"ch-movie|10|150|", "10"},
    {"ch-movie|12|200|", "12"},
    {"ch-movie|14|325|", "14"},
    {"ch-movie|16|375|", "16"},
    {"ch-movie|18|400|", "18"},
    {"--", ""},
    {"--", "Unknown"},
};

namespace {

// True and false for "HD Video" and "Gapless" texts.
constexpr std::string_view yesPattern = "YES|Yes|yes|1|2";

const VXCodeRow* rowNamed(const VXCodeRow* table, std::string_view name) {
    for (const VXCodeRow* row = table; row->name; ++row)
        if (name == row->name) return row;
    return nullptr;
}

const std::string* textOf(const VXTagValue& value) { return std::get_if<std::string>(&value); }
const int64_t* numberOf(const VXTagValue& value) { return std::get_if<int64_t>(&value); }
const std::vector<uint8_t>* dataOf(const VXTagValue& value) { return std::get_if<std::vector<uint8_t>>(&value); }

uint16_t bigEndian16(const std::vector<uint8_t>& data, std::size_t at) {
    return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
}

// The leading decimal integer of a text (white space skipped), 0 when there is none.
long leadingInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// ---- Property-list helpers for the archive ----

plist_t tagValueNode(const VXTagValue& value) {
    if (const auto* text = textOf(value)) return plist_new_string(text->c_str());
    if (const auto* number = numberOf(value)) return plist_new_uint(static_cast<uint64_t>(*number));
    if (const auto* data = dataOf(value))
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    return nullptr;
}

VXTagValue nodeTagValue(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: return plistString(node);
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return static_cast<int64_t>(number);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            std::vector<uint8_t> out(bytes, bytes + length);
            std::free(bytes);
            return out;
        }
        default: return std::monostate{};
    }
}

uint64_t uintItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    uint64_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT) plist_get_uint_val(node, &value);
    return value;
}

bool boolItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    uint8_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_BOOLEAN) plist_get_bool_val(node, &value);
    return value != 0;
}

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

bool VXMetadata::setMediaKindFromString(std::string_view name) {
    const VXCodeRow* row = rowNamed(mediaKind_strings, name);
    if (!row) return false;
    mediaKind = static_cast<uint8_t>(row->value);
    return true;
}

bool VXMetadata::setContentRatingFromString(std::string_view name) {
    const VXCodeRow* row = rowNamed(contentRating_strings, name);
    if (!row) return false;
    contentRating = static_cast<uint8_t>(row->value);
    return true;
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

// ---- Vocabulary -------------------------------------------------------------------

const std::vector<std::string>& VXMetadata::writableMetadata() {
    static const std::vector<std::string> keys = {
        "Name", "Artist", "Album Artist", "Album", "Grouping", "Composer", "Comments", "Genre",
        "Release Date", "Track #", "Disk #", "Tempo", "TV Show", "TV Episode #", "TV Network",
        "TV Episode ID", "TV Season", "Description", "Long Description", "Rating", "Rating Annotation",
        "Studio", "Cast", "Director", "Codirector", "Producers", "Screenwriters", "Lyrics", "Copyright",
        "Encoding Tool", "Encoded By", "Keywords", "Category", "contentID", "artistID", "playlistID",
        "genreID", "composerID", "XID", "iTunes Account", "iTunes Account Type", "iTunes Country",
        "Track Sub-Title", "Song Description", "Art Director", "Arranger", "Lyricist", "Acknowledgement",
        "Conductor", "Linear Notes", "Record Company", "Original Artist", "Phonogram Rights", "Producer",
        "Performer", "Publisher", "Sound Engineer", "Soloist", "Credits", "Thanks", "Online Extras",
        "Executive Producer", "Sort Name", "Sort Artist", "Sort Album Artist", "Sort Album", "Sort Composer",
        "Sort TV Show"};
    return keys;
}

const std::vector<std::string>& VXMetadata::availableMetadata() { return writableMetadata(); }

std::vector<std::string> VXMetadata::availableRatings() const {
    std::vector<std::string> labels;
    labels.reserve(ratingRowCount);
    for (const VXRatingRow& row : rating_strings) labels.emplace_back(row.label);
    if (rating) labels.back() = "Unknown (" + *rating + ")";
    return labels;
}

std::string VXMetadata::ratingFromIndex(int index) {
    return index >= 0 && index < ratingRowCount ? rating_strings[index].label : "";
}

int VXMetadata::ratingIndexFromString(std::string_view label) {
    for (int i = 0; i < ratingRowCount; ++i)
        if (label == rating_strings[i].label) return i;
    return 0;
}

std::optional<std::string> VXMetadata::genreFromIndex(int genreId) {
    if ((genreId < 1 || genreId > 126) && genreId != 255) return std::nullopt;
    for (const VXCodeRow* row = genreType_strings; row->name; ++row)
        if (row->value == genreId) return row->name;
    return std::nullopt;
}

int VXMetadata::genreIndexFromString(std::optional<std::string_view> name) {
    if (!name) return 0;
    const VXCodeRow* row = rowNamed(genreType_strings, *name);
    return row ? row->value : 0;
}

const std::vector<std::string>& VXMetadata::availableGenres() {
    static const std::vector<std::string> genres = {"Animation", "Classic TV",       "Comedy",     "Drama",
                                                    "Fitness & Workout", "Kids", "Non-Fiction", "Reality TV",
                                                    "Sci-Fi & Fantasy",  "Sports"};
    return genres;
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

// ---- Archive --------------------------------------------------------------------------

std::string VXMetadata::archive() const {
    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "VXTagEncodeVersion", plist_new_uint(1));
    if (auto name = presetName()) plist_dict_set_item(root.get(), "VXSetName", plist_new_string(name->c_str()));
    plist_t tags = plist_new_dict();
    for (const auto& [key, value] : tagsDict_)
        if (plist_t node = tagValueNode(value)) plist_dict_set_item(tags, key.c_str(), node);
    plist_dict_set_item(root.get(), "VXTagsDict", tags);
    if (auto image = artwork())
        plist_dict_set_item(root.get(), "VXArtwork",
                            plist_new_data(reinterpret_cast<const char*>(image->bytes.data()), image->bytes.size()));
    plist_dict_set_item(root.get(), "VXArtworkEdited", plist_new_bool(isArtworkEdited));
    plist_dict_set_item(root.get(), "VXMediaKind", plist_new_uint(mediaKind));
    plist_dict_set_item(root.get(), "VXContentRating", plist_new_uint(contentRating));
    plist_dict_set_item(root.get(), "VXHDVideo", plist_new_uint(hdVideo));
    plist_dict_set_item(root.get(), "VXGapless", plist_new_uint(gapless));
    plist_dict_set_item(root.get(), "VXPodcast", plist_new_uint(podcast));
    plist_dict_set_item(root.get(), "VXEdited", plist_new_bool(isEdited));
    return plistXml(root.get());
}

std::shared_ptr<VXMetadata> VXMetadata::fromArchive(std::string_view xml) {
    const Plist root = parsePlistDictionary(xml);
    if (!root) return nullptr;

    auto metadata = std::make_shared<VXMetadata>();
    plist_t name = plist_dict_get_item(root.get(), "VXSetName");
    if (name && plist_get_node_type(name) == PLIST_STRING) {
        metadata->setPresetName(plistString(name));
    } else {
        metadata->setPresetName(std::nullopt);
    }
    plist_t tags = plist_dict_get_item(root.get(), "VXTagsDict");
    if (tags && plist_get_node_type(tags) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(tags, &it);
        for (;;) {
            char* key = nullptr;
            plist_t node = nullptr;
            plist_dict_next_item(tags, it, &key, &node);
            if (!key) break;
            VXTagValue value = node ? nodeTagValue(node) : VXTagValue{};
            if (!std::holds_alternative<std::monostate>(value)) metadata->tagsDict_[key] = std::move(value);
            std::free(key);
        }
        std::free(it);
    }
    plist_t art = plist_dict_get_item(root.get(), "VXArtwork");
    if (art && plist_get_node_type(art) == PLIST_DATA)
        metadata->setArtwork(VXImage::fromBytes(std::get<std::vector<uint8_t>>(nodeTagValue(art))));
    metadata->isArtworkEdited = boolItem(root.get(), "VXArtworkEdited");
    metadata->mediaKind = static_cast<uint8_t>(uintItem(root.get(), "VXMediaKind"));
    metadata->contentRating = static_cast<uint8_t>(uintItem(root.get(), "VXContentRating"));
    metadata->hdVideo = static_cast<uint8_t>(uintItem(root.get(), "VXHDVideo"));
    metadata->gapless = static_cast<uint8_t>(uintItem(root.get(), "VXGapless"));
    metadata->podcast = static_cast<uint8_t>(uintItem(root.get(), "VXPodcast"));
    metadata->isEdited = boolItem(root.get(), "VXEdited");
    return metadata;
}

// ---- MP4 files ----

namespace {

using contract::NumberTag;
using contract::TextTag;

bool isToolTag(const TextTag& row) { return row.users & contract::toolTag; }
bool isToolTag(const NumberTag& row) { return row.users & contract::toolTag; }

// The one-byte flags that are set when non-zero and removed otherwise.
struct FlagItem {
    uint8_t VXMetadata::*field;
    bool (*set)(const MP4Tags*, const uint8_t*);
};
constexpr FlagItem flagItems[] = {
    {&VXMetadata::mediaKind, MP4TagsSetMediaType},
    {&VXMetadata::hdVideo, MP4TagsSetHDVideo},
    {&VXMetadata::gapless, MP4TagsSetGapless},
    {&VXMetadata::podcast, MP4TagsSetPodcast},
};

struct TagSetFree {
    void operator()(MP4Tags* tags) const { MP4TagsFree(tags); }
};
using TagSet = std::unique_ptr<MP4Tags, TagSetFree>;

struct ItemListFree {
    void operator()(MP4ItmfItemList* list) const { MP4ItmfItemListFree(list); }
};
using ItemList = std::unique_ptr<MP4ItmfItemList, ItemListFree>;

// The tag set of an open file, or null.
TagSet fetchTags(MP4FileRef file) {
    TagSet tags(MP4TagsAlloc());
    if (tags && !MP4TagsFetch(tags.get(), file)) tags.reset();
    return tags;
}

// Calls `visit(text)` for every data entry of every freeform item `name`, in order.
template <typename Visit>
void forEachItemValue(MP4FileRef file, const char* name, Visit visit) {
    ItemList items(MP4ItmfGetItemsByMeaning(file, iTunesItemMean, name));
    if (!items) return;
    for (uint32_t i = 0; i < items->size; ++i) {
        const MP4ItmfDataList& data = items->elements[i].dataList;
        for (uint32_t d = 0; d < data.size; ++d) {
            const MP4ItmfData& entry = data.elements[d];
            const std::string_view bytes(reinterpret_cast<const char*>(entry.value), entry.value ? entry.valueSize : 0);
            visit(stringFromMetadata(bytes));
        }
    }
}

void removeItems(MP4FileRef file, const char* name) {
    ItemList items(MP4ItmfGetItemsByMeaning(file, iTunesItemMean, name));
    if (!items) return;
    for (uint32_t i = 0; i < items->size; ++i) MP4ItmfRemoveItem(file, &items->elements[i]);
}

char* mallocCopy(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

// A new freeform item (mean "com.apple.iTunes") with one UTF-8 entry; its
// buffers come from malloc, as the library releases them.
void addItem(MP4FileRef file, const char* name, std::string_view value) {
    MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
    if (!item) return;
    item->mean = mallocCopy(iTunesItemMean);
    item->name = mallocCopy(name);
    MP4ItmfData& data = item->dataList.elements[0];
    data.typeCode = MP4_ITMF_BT_UTF8;
    data.value = reinterpret_cast<uint8_t*>(mallocCopy(value));
    data.valueSize = static_cast<uint32_t>(value.size());
    if (item->mean && item->name && data.value) MP4ItmfAddItem(file, item);
    MP4ItmfItemFree(item);
}

// "3 / 12": an unsigned number, a run of "/", "-" or blanks, another number;
// missing parts count as 0, both are cut to 16 bits.
std::pair<uint16_t, uint16_t> indexAndTotal(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    auto number = [&p] {
        uint64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) value = (value * 10 + uint64_t(*p++ - '0')) & 0xFFFFFFFF;
        return static_cast<uint16_t>(value);
    };
    const uint16_t index = number();
    const char* separators = p;
    while (*p == '/' || *p == '-' || *p == ' ') ++p;
    const uint16_t total = p != separators ? number() : 0;
    return {index, total};
}

// A number's value, or a text's leading decimal number (0 without one).
int64_t integerOf(const VXTagValue& value) {
    if (const auto* number = numberOf(value)) return *number;
    if (const auto* text = textOf(value)) return std::strtoll(text->c_str(), nullptr, 10);
    return 0;
}

MP4ArtworkFormat artworkFormatOf(VXImage::Kind kind) {
    switch (kind) {
    case VXImage::Kind::png: return MP4_ART_PNG;
    case VXImage::Kind::jpeg: return MP4_ART_JPEG;
    case VXImage::Kind::gif: return MP4_ART_GIF;
    case VXImage::Kind::bmp: return MP4_ART_BMP;
    case VXImage::Kind::tiff: break;
    }
    return MP4_ART_UNDEFINED;
}

std::string decimal(int64_t value) { return std::to_string(value); }

}  // namespace

std::shared_ptr<VXMetadata> VXMetadata::fromFile(std::string url, MP4FileRef file) {
    auto metadata = std::make_shared<VXMetadata>();
    metadata->setPresetName(std::nullopt);
    metadata->sourceURL = std::move(url);
    metadata->readMetaDataFromFileHandle(file);
    metadata->isEdited = false;
    metadata->isArtworkEdited = false;
    return metadata;
}

void VXMetadata::readMetaDataFromFileHandle(MP4FileRef file) {
    if (const TagSet tags = fetchTags(file)) {
        const MP4Tags& t = *tags;
        for (const TextTag& item : contract::textTags())
            if (const char* text = t.*item.field; text && isToolTag(item)) tagsDict_[item.name] = stringFromMetadata(text);
        for (const NumberTag& item : contract::numberTags())
            if (const uint32_t* number = t.*item.field; number && isToolTag(item))
                tagsDict_[item.name] = decimal(static_cast<int32_t>(*number));
        if (t.tempo) tagsDict_["Tempo"] = decimal(*t.tempo);
        if (t.iTunesAccountType) tagsDict_["iTunes Account Type"] = decimal(*t.iTunesAccountType);
        if (t.playlistID) tagsDict_["playlistID"] = decimal(static_cast<int64_t>(*t.playlistID));
        if (t.track) tagsDict_["Track #"] = decimal(t.track->index) + "/" + decimal(t.track->total);
        if (t.disk) tagsDict_["Disk #"] = decimal(t.disk->index) + "/" + decimal(t.disk->total);
        if (t.genre) {
            tagsDict_["Genre"] = stringFromMetadata(t.genre);
        } else if (t.genreType) {
            if (auto name = genreFromIndex(*t.genreType)) tagsDict_["Genre"] = *name;
        }
        if (t.hdVideo) hdVideo = *t.hdVideo;
        if (t.mediaType) mediaKind = *t.mediaType;
        if (t.contentRating) contentRating = *t.contentRating;
        if (t.gapless) gapless = *t.gapless;
        if (t.podcast) podcast = *t.podcast;
        if (t.artworkCount > 0 && t.artwork && t.artwork[0].data) {
            const auto* bytes = static_cast<const uint8_t*>(t.artwork[0].data);
            if (auto image = VXImage::fromBytes(std::vector<uint8_t>(bytes, bytes + t.artwork[0].size)))
                setArtwork(std::move(image));
        }
    }
    forEachItemValue(file, ratingItemName, [this](const std::string& value) { applyRatingValue(*this, value); });
    forEachItemValue(file, castCrewItemName, [this](const std::string& value) { applyCastCrewValue(*this, value); });
    // A property list may spell characters that UTF-8 cannot hold (escaped surrogates).
    for (auto& [key, value] : tagsDict_)
        if (auto* text = std::get_if<std::string>(&value); text && !isValidUtf8(*text)) *text = stringFromMetadata(*text);
}

bool VXMetadata::writeMetadataWithFileHandle(MP4FileRef file) const {
    if (!file) return false;
    if (const TagSet tags = fetchTags(file)) {
        const MP4Tags* t = tags.get();
        for (const TextTag& item : contract::textTags()) {
            if (!isToolTag(item)) continue;
            const auto text = textForKey(item.name);
            item.set(t, text ? text->c_str() : nullptr);
        }
        const auto genre = textForKey("Genre");
        if (const int genreId = genreIndexFromString(genre)) {
            const auto id = static_cast<uint16_t>(genreId);
            MP4TagsSetGenre(t, nullptr);
            MP4TagsSetGenreType(t, &id);
        } else {
            MP4TagsSetGenreType(t, nullptr);
            MP4TagsSetGenre(t, genre ? genre->c_str() : nullptr);
        }
        const auto pair = [this](const char* key) -> std::optional<std::pair<uint16_t, uint16_t>> {
            const auto found = tagsDict_.find(key);
            if (found == tagsDict_.end()) return std::nullopt;
            if (const auto* text = textOf(found->second)) return indexAndTotal(*text);
            return std::pair<uint16_t, uint16_t>{static_cast<uint16_t>(integerOf(found->second)), 0};
        };
        if (const auto track = pair("Track #")) {
            const MP4TagTrack value{track->first, track->second};
            MP4TagsSetTrack(t, &value);
        } else {
            MP4TagsSetTrack(t, nullptr);
        }
        if (const auto disk = pair("Disk #")) {
            const MP4TagDisk value{disk->first, disk->second};
            MP4TagsSetDisk(t, &value);
        } else {
            MP4TagsSetDisk(t, nullptr);
        }
        const auto valueOf = [this](const char* key) -> std::optional<int64_t> {
            const auto found = tagsDict_.find(key);
            if (found == tagsDict_.end()) return std::nullopt;
            return integerOf(found->second);
        };
        for (const NumberTag& item : contract::numberTags()) {
            if (!isToolTag(item)) continue;
            const auto value = valueOf(item.name);
            const auto number = static_cast<uint32_t>(value.value_or(0));
            item.set(t, value ? &number : nullptr);
        }
        const auto tempo = valueOf("Tempo");
        const auto tempoValue = static_cast<uint16_t>(tempo.value_or(0));
        MP4TagsSetTempo(t, tempo ? &tempoValue : nullptr);
        const auto playlist = valueOf("playlistID");
        const auto playlistValue = static_cast<uint64_t>(playlist.value_or(0));
        MP4TagsSetPlaylistID(t, playlist ? &playlistValue : nullptr);

        for (const FlagItem& item : flagItems) {
            const uint8_t value = this->*item.field;
            item.set(t, value ? &value : nullptr);
        }
        const uint8_t iTunesU = 1;
        MP4TagsSetITunesU(t, mediaKind == 23 ? &iTunesU : nullptr);
        MP4TagsSetContentRating(t, &contentRating);

        if (isArtworkEdited) {
            if (const auto image = artwork()) {
                MP4TagArtwork art{const_cast<uint8_t*>(image->bytes.data()), static_cast<uint32_t>(image->bytes.size()),
                                  artworkFormatOf(image->kind)};
                if (t->artworkCount > 0)
                    MP4TagsSetArtwork(t, 0, &art);
                else
                    MP4TagsAddArtwork(t, &art);
            } else if (t->artworkCount > 0) {
                MP4TagsRemoveArtwork(t, 0);
            }
        }
        MP4TagsStore(t, file);
    }

    const auto rating = ratingItemValue(*this);
    removeItems(file, ratingItemName);
    if (rating) addItem(file, ratingItemName, *rating);

    std::optional<std::string> previous;
    forEachItemValue(file, castCrewItemName, [&previous](const std::string& value) { previous = value; });
    if (const auto cast = castCrewItemValue(*this, previous ? std::optional<std::string_view>(*previous) : std::nullopt)) {
        removeItems(file, castCrewItemName);
        if (!cast->empty()) addItem(file, castCrewItemName, *cast);
    }
    return true;
}

}  // namespace kelvane::muxer
