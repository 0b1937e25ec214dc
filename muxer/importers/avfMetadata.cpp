// The importer's metadata tables; see avfMetadata.h.
#include "importers/avfMetadata.h"

#include <charconv>
#include <span>

namespace kelvane::muxer {

namespace {

// One row: the framework's keys for one item (its name and, for items it has
// no name for, the atom's four characters), the tag it fills, and whether its
// value is a number.
struct KeyRow {
    // A row lists up to three spellings of its item; the unfilled places are null, and lastValue
    // skips them.
    const char* keys[3];
    const char* tag;
    // Rows that leave this out hold text, and their value is passed on as it stands.
    bool number = false;
};

// Kept as a literal of its own because a hex escape takes in every hex digit after it: in one
// literal, the e of "enc" would join the escape. Joined as neighbours, C "enc" gives the four
// bytes A9 65 6E 63. The key begins with the single byte A9, not with the two-byte UTF-8 form of
// the sign.
#define C "\xA9"  // the copyright sign that begins QuickTime's text atoms

constexpr KeyRow commonKeys[] = {
    {{"title"}, "Name"},
    {{"description"}, "Description"},
    {{"publisher"}, "Publisher"},
    {{"date"}, "Release Date"},
    {{"genre"}, "Genre"},
    {{"copyright"}, "Copyright"},
    {{"album"}, "Album"},
    {{"artist"}, "Artist"},
    {{"encoder"}, "Encoding Tool"},
};

// Track and disc numbers stay text, since a value such as 3/12 would not pass as a whole number.
constexpr KeyRow iTunesKeys[] = {
    {{"album"}, "Album"},
    {{"artist"}, "Artist"},
    {{"comment"}, "Comments"},
    {{"copyright"}, "Copyright"},
    {{"date"}, "Release Date"},
    {{"encoded_by", C "enc"}, "Encoded By"},
    {{"genre"}, "Genre"},
    {{"title"}, "Name"},
    {{"subtitle", C "st3"}, "Track Sub-Title"},
    {{"encoder"}, "Encoding Tool"},
    {{"composer"}, "Composer"},
    {{"album_artist"}, "Album Artist"},
    {{"account_type", "akID"}, "iTunes Account Type", true},
    {{"account_id", "apID"}, "iTunes Account"},
    {{"atID"}, "artistID", true},
    {{"cnID"}, "content ID", true},
    {{"compilation", "cpil"}, "Compilation", true},
    {{"disc"}, "Disk #"},
    {{"geID"}, "genreID", true},
    {{"grouping"}, "Grouping"},
    {{"plID"}, "playlistID", true},
    {{"rating", "rtng"}, "Content Rating", true},
    {{"iTunEXTC"}, "Rating"},
    {{"tmpo"}, "Tempo", true},
    {{"track"}, "Track #"},
    {{C "ard"}, "Art Director"},
    {{C "arg"}, "Arranger"},
    {{C "aut"}, "Lyricist"},
    {{"lyrics"}, "Lyrics"},
    {{C "cak"}, "Acknowledgement"},
    {{C "con"}, "Conductor"},
    {{C "des"}, "Song Description"},
    {{"description", "desc"}, "Description"},
    {{"synopsis", "ldes"}, "Long Description"},
    {{"media_type", "stik"}, "Media Kind", true},
    {{"show", "tvsh"}, "TV Show"},
    {{"episode_sort", "tves"}, "TV Episode #", true},
    {{"network", "tvnn"}, "TV Network"},
    {{"episode_id", "tven"}, "TV Episode ID"},
    {{"season_number", "tvsn"}, "TV Season", true},
    {{"hd_video", "hdvd"}, "HD Video", true},
    {{"gapless_playback", "pgap"}, "Gapless", true},
    {{"sort_name", "sonm"}, "Sort Name"},
    {{"sort_artist", "soar"}, "Sort Artist"},
    {{"sort_album_artist", "soaa"}, "Sort Album Artist"},
    {{"sort_album", "soal"}, "Sort Album"},
    {{"sort_composer", "soco"}, "Sort Composer"},
    {{"sort_show", "sosn"}, "Sort TV Show"},
    {{"category", "catg"}, "Category"},
    {{"itnu"}, "iTunes U", true},
    {{"purchase_date", "purd"}, "Purchase Date"},
    {{"director"}, "Director"},
    {{C "lnt"}, "Linear Notes"},
    {{C "mak"}, "Record Company"},
    {{C "ope"}, "Original Artist"},
    {{C "phg"}, "Phonogram Rights"},
    {{"producer"}, "Producer"},
    {{C "prf"}, "Performer"},
    {{C "pub"}, "Publisher"},
    {{C "sne"}, "Sound Engineer"},
    {{C "sol"}, "Soloist"},
    {{C "src"}, "Credits"},
    {{C "thx"}, "Thanks"},
    {{C "url"}, "Online Extras"},
    {{C "xpd"}, "Executive Producer"},
};

// Keys are compared whole, so the prefix keeps these rows apart from the bare names in the other
// tables.
#define QT "com.apple.quicktime."
// Rows are applied from top to bottom. Where two fill one tag, as displayname and title do for
// Name, the lower one is set last.
constexpr KeyRow quickTimeMetadataKeys[] = {
    {{QT "comment"}, "Comments"},
    {{QT "copyright"}, "Copyright"},
    {{QT "creationdate"}, "Release Date"},
    {{QT "director"}, "Director"},
    {{QT "displayname"}, "Name"},
    {{QT "information"}, "Description"},
    {{QT "keywords"}, "Keywords"},
    {{QT "producer"}, "Producer"},
    {{QT "publisher"}, "Publisher"},
    {{QT "album"}, "Album"},
    {{QT "artist"}, "Artist"},
    {{QT "description"}, "Description"},
    {{QT "software"}, "Encoding Tool"},
    {{QT "genre"}, "Genre"},
    {{QT "arranger"}, "Arranger"},
    {{QT "encodedby"}, "Encoded By"},
    {{QT "originalartist"}, "Original Artist"},
    {{QT "performer"}, "Performer"},
    {{QT "composer"}, "Composer"},
    {{QT "credits"}, "Credits"},
    {{QT "phonogramrights"}, "Phonogram Rights"},
    {{QT "title"}, "Name"},
    // The iTunes items and the user data's author fill "Lyricist"; so does this one.
    {{QT "author"}, "Lyricist"},
};
#undef QT

// Many bare names here also stand in the first two tables; "title" is in all three, so such an
// item sets its tag once for each.
constexpr KeyRow userDataKeys[] = {
    {{"album"}, "Album"},
    {{C "arg"}, "Arranger"},
    {{"artist"}, "Artist"},
    {{"author", C "aut"}, "Lyricist"},
    {{"comment"}, "Comments"},
    {{"composer"}, "Composer"},
    {{"copyright"}, "Copyright"},
    {{"date"}, "Release Date"},
    {{"description"}, "Description"},
    {{"director"}, "Director"},
    {{"encoded_by", C "enc"}, "Encoded By"},
    {{"title"}, "Name"},
    {{"genre"}, "Genre"},
    {{"keywords", C "key"}, "Keywords"},
    {{C "ope"}, "Original Artist"},
    {{"performers", C "prf"}, "Performer"},
    {{"producer"}, "Producer"},
    {{C "pub"}, "Publisher"},
    {{C "url"}, "Online Extras"},
    {{C "src"}, "Credits"},
    {{C "phg"}, "Phonogram Rights"},
};
#undef C

// The value of the last item with one of the row's keys.
const std::string* lastValue(const std::vector<AVFMetadataItem>& items, const KeyRow& row) {
    // Points into the caller's items, so it holds only while that list is unchanged; null means no
    // item matched. The order of the items decides, not that of the keys: "cpil" with 0 followed
    // by "compilation" with 1 gives 1.
    const std::string* found = nullptr;
    for (const AVFMetadataItem& item : items)
        for (const char* key : row.keys)
            if (key && item.first == key) found = &item.second;
    return found;
}

// Walks the rows rather than the items, so an item whose key is in no row is passed over, and the
// order of the rows fixes the order in which tags are set.
void applyTable(VXMetadata& metadata, const std::vector<AVFMetadataItem>& items, std::span<const KeyRow> table) {
    for (const KeyRow& row : table) {
        const std::string* value = lastValue(items, row);
        // A tag set by an earlier table is left alone when this one finds no item for it.
        if (!value) continue;
        if (!row.number) {
            metadata.setTag(*value, row.tag);
            continue;
        }
        int64_t number = 0;
        const char* end = value->data() + value->size();
        // The whole value must be one decimal integer that fits 64 bits. "12" gives 12, while "12
        // ", "+12", an empty value or one out of range sets no tag, and nothing is reported.
        if (auto [ptr, ec] = std::from_chars(value->data(), end, number); ec == std::errc() && ptr == end)
            metadata.setTag(number, row.tag);
    }
}

}  // namespace

// Runs every table over the same full list, whatever kind of file it came from, and returns an
// object even when nothing matched. The order of the tables matters where they share a tag: with
// both "date" and the QuickTime "creationdate" present, Release Date is set from date twice, then
// from creationdate, then from date again by the user data table.
std::shared_ptr<VXMetadata> convertAVFMetadata(const std::vector<AVFMetadataItem>& items,
                                               const std::optional<std::vector<uint8_t>>& coverArt) {
    auto metadata = std::make_shared<VXMetadata>();
    applyTable(*metadata, items, commonKeys);
    applyTable(*metadata, items, iTunesKeys);
    // Cover bytes that yield no image are passed over, and the text tags are still filled.
    if (coverArt)
        if (auto image = VXImage::fromBytes(*coverArt)) metadata->setArtwork(std::move(image));
    applyTable(*metadata, items, quickTimeMetadataKeys);
    applyTable(*metadata, items, userDataKeys);
    return metadata;
}

}  // namespace kelvane::muxer
