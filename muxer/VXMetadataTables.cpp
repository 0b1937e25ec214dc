// The metadata model's code tables and vocabulary: media kinds, content
// ratings, iTunes genre ids, the rows of the built-in rating table and the key
// lists; see VXMetadata.h.
#include "VXMetadata.h"

namespace kelvane::muxer {

// Holds the model's fixed vocabularies and translates between their codes and names. The tables of
// media kinds, content ratings and genres end in a row with a null name, which is where rowNamed()
// and genreFromIndex() stop. The rating table has a fixed length instead and is addressed by
// position, so inserting or moving a row changes the meaning of indexes already stored. A setter
// given an unknown name leaves the model unchanged, while the lookups that return a number answer
// 0. Writing a file relies on genreIndexFromString() to choose between a numeric genre and a text.
const VXCodeRow mediaKind_strings[] = {{1, "Music"},     {2, "Audiobook"}, {6, "Music Video"}, {9, "Movie"},
                                       {10, "TV Show"},  {11, "Booklet"},  {14, "Ringtone"},   {21, "Podcast"},
                                       {23, "iTunes U"}, {0, nullptr}};

// The first row and the end row both have the value 0, so the end can be told only by the null
// name: a loop that tested the value would stop before "None".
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

// Compares the whole name, case included: "TV Show" finds its row, "tv show" does not. The result
// points into the static table, so it stays valid and must not be freed.
const VXCodeRow* rowNamed(const VXCodeRow* table, std::string_view name) {
    // Only the null name ends this loop; a table passed in without such a row would be read past
    // its end.
    for (const VXCodeRow* row = table; row->name; ++row)
        if (name == row->name) return row;
    return nullptr;
}

}  // namespace

// "Movie" sets 9 and returns true. An unknown name returns false and keeps the kind set before, so
// a caller can try a name without saving the old value.
bool VXMetadata::setMediaKindFromString(std::string_view name) {
    const VXCodeRow* row = rowNamed(mediaKind_strings, name);
    if (!row) return false;
    // The narrowing loses nothing as long as the table's values stay below 256; the largest is now
    // 23.
    mediaKind = static_cast<uint8_t>(row->value);
    return true;
}

// Works like setMediaKindFromString(). "None" is a known name with the value 0, so success shows
// in the return value, not in a non-zero rating.
bool VXMetadata::setContentRatingFromString(std::string_view name) {
    const VXCodeRow* row = rowNamed(contentRating_strings, name);
    if (!row) return false;
    contentRating = static_cast<uint8_t>(row->value);
    return true;
}

// ---- Vocabulary -------------------------------------------------------------------

const std::vector<std::string>& VXMetadata::writableMetadata() {
    // clang-format off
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
    // clang-format on
    return keys;
}

// Returns the very same list, not a copy, so the available and the writable keys cannot drift
// apart.
const std::vector<std::string>& VXMetadata::availableMetadata() { return writableMetadata(); }

// Gives the labels in table order, headings and blank spacers included, so that a position in the
// result is also the index ratingFromIndex() takes. Leaving the headings out would shift every
// index after them.
std::vector<std::string> VXMetadata::availableRatings() const {
    std::vector<std::string> labels;
    labels.reserve(ratingRowCount);
    for (const VXRatingRow& row : rating_strings) labels.emplace_back(row.label);
    // A rating text held by the model takes the place of the last label. This needs the "Unknown"
    // row to stay last in the table; the table itself is not changed, only this copy.
    if (rating) labels.back() = "Unknown (" + *rating + ")";
    return labels;
}

// An index outside the table gives an empty text rather than an error. Spacer rows have an empty
// label too: index 8 gives "" although it is in range, so an empty result does not prove a bad
// index.
std::string VXMetadata::ratingFromIndex(int index) {
    return index >= 0 && index < ratingRowCount ? rating_strings[index].label : "";
}

// Labels repeat between countries, and the first match wins: "PG" gives 3, the United States film
// rating, although later countries have a "PG" as well. Going from index to label and back can
// therefore end elsewhere: 15 is the "Unrated" of us-tv, and its label leads to 7.
int VXMetadata::ratingIndexFromString(std::string_view label) {
    for (int i = 0; i < ratingRowCount; ++i)
        if (label == rating_strings[i].label) return i;
    // The fallback is also the position of the first heading, so 0 never stands for an actual
    // rating.
    return 0;
}

// The reverse of genreIndexFromString(): 18 gives "Rock", while 0 and 127 give nothing.
std::optional<std::string> VXMetadata::genreFromIndex(int genreId) {
    // The accepted ids are spelled out here as well as in the table: a genre added with an id of
    // 127 or more is not found until this test lets it through.
    if ((genreId < 1 || genreId > 126) && genreId != 255) return std::nullopt;
    for (const VXCodeRow* row = genreType_strings; row->name; ++row)
        if (row->value == genreId) return row->name;
    // Reached only if an accepted id has no row; at present 1 to 126 and 255 each have one.
    return std::nullopt;
}

// Ids start at 1, which leaves 0 free to mean "no id", both for a missing name and for one not in
// the table. The file writer tests the result as a condition and writes the genre as text when it
// is 0.
int VXMetadata::genreIndexFromString(std::optional<std::string_view> name) {
    if (!name) return 0;
    const VXCodeRow* row = rowNamed(genreType_strings, *name);
    return row ? row->value : 0;
}

// A separate list from the numbered genres: only "Comedy" is in both. Written to a file, "Comedy"
// becomes id 58, while the other names here, such as "Drama", are written as text.
const std::vector<std::string>& VXMetadata::availableGenres() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<std::string> genres = {"Animation",         "Classic TV", "Comedy",      "Drama",
                                                    "Fitness & Workout", "Kids",       "Non-Fiction", "Reality TV",
                                                    "Sci-Fi & Fantasy",  "Sports"};
    return genres;
}

}  // namespace kelvane::muxer
