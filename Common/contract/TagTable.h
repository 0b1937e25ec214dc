// The tag names the muxing tool and the application share, and the MP4 items they
// travel in: one row per tag with its display name ("Name", "TV Season", ...), the
// item's four-character code, and the field and setter of the MP4 library's tag
// set. A file tagged by either program reads back under the same names in the
// other. `users` says which program keeps a tag in step with files (reads it and,
// when writing, sets or removes its item); the other leaves the item alone.
//
// Every tag name is a constant of `tag` (a TagName, which nothing else makes, so a
// misspelt name does not compile); the rows name their tags through them. Also here:
// the tags with rules of their own (genre, track and disk pairs, the one-byte codes),
// the credits and the application's own tags, the freeform items that carry the
// rating and the credits, and the credit keys of the "iTunMOVI" property list. Plain
// tables; nothing here fails (`TagName::find` says "none" for a text that names no tag).
#pragma once

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvane::contract {

struct tag;

// A tag's display name, one of the constants of `tag` below: a misspelt name does not
// compile. A name that comes from data (a key of a settings list, of a file's tag map)
// becomes one only through `find`, which says when it is no tag name.
class TagName {
public:
    constexpr const char* text() const { return text_; }
    constexpr std::string_view view() const { return text_; }
    constexpr bool operator==(const TagName& other) const { return view() == other.view(); }
    // The tag of that display name; none for a text that names no tag of `tag`.
    static std::optional<TagName> find(std::string_view text);
    // Every name of `tag`, in the order of its declaration.
    static std::span<const TagName> all();

private:
    constexpr explicit TagName(const char* text) : text_(text) {}
    const char* text_;
    friend struct tag;
};

// Every tag name of the two programs, each spelled here once; the tables below and every
// reader and writer of tags name them through these constants. The texts are the keys of
// the tag maps both programs keep and of the application's stored settings ("Default
// Metadata List", "Metadata List"), so a text never changes.
struct tag {
    // The plain texts (TextTag rows).
    static constexpr TagName name{"Name"};
    static constexpr TagName artist{"Artist"};
    static constexpr TagName albumArtist{"Album Artist"};
    static constexpr TagName album{"Album"};
    static constexpr TagName grouping{"Grouping"};
    static constexpr TagName composer{"Composer"};
    static constexpr TagName comments{"Comments"};
    static constexpr TagName releaseDate{"Release Date"};
    static constexpr TagName tvShow{"TV Show"};
    static constexpr TagName tvNetwork{"TV Network"};
    static constexpr TagName tvEpisodeID{"TV Episode ID"};
    static constexpr TagName description{"Description"};
    static constexpr TagName longDescription{"Long Description"};
    static constexpr TagName seriesDescription{"Series Description"};
    static constexpr TagName lyrics{"Lyrics"};
    static constexpr TagName copyright{"Copyright"};
    static constexpr TagName encodingTool{"Encoding Tool"};
    static constexpr TagName encodedBy{"Encoded By"};
    static constexpr TagName iTunesAccount{"iTunes Account"};
    static constexpr TagName keywords{"Keywords"};
    static constexpr TagName category{"Category"};
    static constexpr TagName xid{"XID"};
    static constexpr TagName trackSubTitle{"Track Sub-Title"};
    static constexpr TagName songDescription{"Song Description"};
    static constexpr TagName artDirector{"Art Director"};
    static constexpr TagName arranger{"Arranger"};
    static constexpr TagName lyricist{"Lyricist"};
    static constexpr TagName acknowledgement{"Acknowledgement"};
    static constexpr TagName conductor{"Conductor"};
    static constexpr TagName linearNotes{"Linear Notes"};
    static constexpr TagName recordCompany{"Record Company"};
    static constexpr TagName originalArtist{"Original Artist"};
    static constexpr TagName phonogramRights{"Phonogram Rights"};
    static constexpr TagName producer{"Producer"};
    static constexpr TagName performer{"Performer"};
    static constexpr TagName publisher{"Publisher"};
    static constexpr TagName soundEngineer{"Sound Engineer"};
    static constexpr TagName soloist{"Soloist"};
    static constexpr TagName credits{"Credits"};
    static constexpr TagName thanks{"Thanks"};
    static constexpr TagName onlineExtras{"Online Extras"};
    static constexpr TagName executiveProducer{"Executive Producer"};
    static constexpr TagName sortName{"Sort Name"};
    static constexpr TagName sortArtist{"Sort Artist"};
    static constexpr TagName sortAlbumArtist{"Sort Album Artist"};
    static constexpr TagName sortAlbum{"Sort Album"};
    static constexpr TagName sortComposer{"Sort Composer"};
    static constexpr TagName sortTVShow{"Sort TV Show"};
    static constexpr TagName purchaseDate{"Purchase Date"};

    // The 32-bit numbers (NumberTag rows).
    static constexpr TagName tvSeason{"TV Season"};
    static constexpr TagName tvEpisode{"TV Episode #"};
    static constexpr TagName iTunesCountry{"iTunes Country"};
    static constexpr TagName contentID{"contentID"};
    static constexpr TagName artistID{"artistID"};
    static constexpr TagName genreID{"genreID"};
    static constexpr TagName composerID{"composerID"};

    // Tags read and written by rules of their own.
    static constexpr TagName genre{"Genre"};  // text ("\251gen"), or the numeric "gnre" item
    static constexpr const char* genreCode = "\251gen";
    static constexpr TagName track{"Track #"};  // "index/total"
    static constexpr TagName disk{"Disk #"};
    static constexpr TagName tempo{"Tempo"};                            // 16 bits
    static constexpr TagName playlistID{"playlistID"};                  // 64 bits
    static constexpr TagName iTunesAccountType{"iTunes Account Type"};  // 8 bits
    static constexpr TagName rating{"Rating"};                          // the "iTunEXTC" item
    static constexpr TagName ratingAnnotation{"Rating Annotation"};
    static constexpr TagName hdVideo{"HD Video"};  // the one-byte codes
    static constexpr TagName gapless{"Gapless"};
    static constexpr TagName mediaKind{"Media Kind"};
    static constexpr TagName contentRating{"Content Rating"};

    // The credits of the "iTunMOVI" item (creditKeys).
    static constexpr TagName cast{"Cast"};
    static constexpr TagName director{"Director"};
    static constexpr TagName codirector{"Codirector"};
    static constexpr TagName producers{"Producers"};
    static constexpr TagName screenwriters{"Screenwriters"};
    static constexpr TagName studio{"Studio"};

    // The application's own: the web databases' ids (TMDb ID and IMDb ID travel in its
    // own freeform item; TMDb EID is read from it, never written) and the series' first
    // air date. The tool leaves them alone.
    static constexpr TagName tmdbID{"TMDb ID"};
    static constexpr TagName tmdbEID{"TMDb EID"};
    static constexpr TagName imdbID{"IMDb ID"};
    static constexpr TagName tvdbID{"TVDb ID"};
    static constexpr TagName tvdbEID{"TVDb EID"};
    static constexpr TagName firstAirDate{"First Air Date"};
};

// Which program keeps a tag in step with files.
enum TagUsers : uint8_t { toolTag = 1, applicationTag = 2, bothTag = toolTag | applicationTag };

// The tags that are plain texts in both directions.
struct TextTag {
    TagName name;
    const char* code;
    const char* MP4Tags::*field;
    bool (*set)(const MP4Tags*, const char*);
    uint8_t users;
};

// The 32-bit number tags, stored in files as numbers and in tag maps as decimal text.
struct NumberTag {
    TagName name;
    const char* code;
    const uint32_t* MP4Tags::*field;
    bool (*set)(const MP4Tags*, const uint32_t*);
    uint8_t users;
};

std::span<const TextTag> textTags();
std::span<const NumberTag> numberTags();
// The row of a name, or null.
const TextTag* textTag(std::string_view name);
const NumberTag* numberTag(std::string_view name);

// The freeform items (mean "com.apple.iTunes") of the rating, "system|rating|score|
// annotation" in UTF-8, and of the credits, an XML property list.
inline constexpr const char* iTunesItemMean = "com.apple.iTunes";
inline constexpr const char* ratingItemName = "iTunEXTC";
inline constexpr const char* castCrewItemName = "iTunMOVI";

// The credits of the "iTunMOVI" list: its key, the tag, and whether the value is a
// list of names (dictionaries with the one key "name") or a plain string.
struct CreditKey {
    const char* plistKey;
    TagName tag;
    bool isList;
};
inline constexpr CreditKey creditKeys[] = {{"cast", tag::cast, true},
                                           {"directors", tag::director, true},
                                           {"codirectors", tag::codirector, true},
                                           {"producers", tag::producers, true},
                                           {"screenwriters", tag::screenwriters, true},
                                           {"studio", tag::studio, false}};

}  // namespace kelvane::contract
