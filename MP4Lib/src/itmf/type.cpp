/*
 * Holds the tables that tie the numeric codes of iTunes metadata to a short and a formal name, and
 * recognises an image type from its first bytes. Each code set is one Enum instantiation whose
 * static `data` array is specialised here, and the lookup objects declared in the header work on
 * those rows. The tables are constant data; a start-up initialiser then touches the value index of
 * each set once, in a fixed order. Image detection is separate from the name tables: it walks its
 * own signature list and returns a BasicType. Name tables and signature list alike end in a row
 * carrying the set's undefined value, so new rows belong before it.
 */
#include "itmf/type.h"

#include <cstring>

#include "enum.tcc"

namespace mp4lib {
namespace impl {

using namespace itmf;

// The rows are constant-initialised, so they exist before any code runs.

template <>
constinit const BasicTypeEnum::Entry BasicTypeEnum::data[] = {
    {BT_IMPLICIT, "implicit", "implicit"},
    {BT_UTF8, "utf8", "UTF-8"},
    {BT_UTF16, "utf16", "UTF-16"},
    {BT_SJIS, "sjis", "S/JIS"},
    {BT_HTML, "html", "HTML"},
    {BT_XML, "xml", "XML"},
    {BT_UUID, "uuid", "UUID"},
    {BT_ISRC, "isrc", "ISRC"},
    {BT_MI3P, "mi3p", "MI3P"},
    {BT_GIF, "gif", "GIF"},
    {BT_JPEG, "jpeg", "JPEG"},
    {BT_PNG, "png", "PNG"},
    {BT_URL, "url", "URL"},
    {BT_DURATION, "duration", "duration"},
    {BT_DATETIME, "datetime", "date/time"},
    {BT_GENRES, "genres", "genres"},
    {BT_INTEGER, "integer", "integer"},
    {BT_RIAA_PA, "riaapa", "RIAA-PA"},
    {BT_UPC, "upc", "UPC"},
    {BT_BMP, "bmp", "BMP"},

    {BT_UNDEFINED, "", ""},
};

// Formal names are kept as the stored files and earlier releases spell them, including
// "Hop-Hop", "Progresive Rock", "SYMPHONIC_ROCK", "Humor" and "Chason".
template <>
constinit const GenreTypeEnum::Entry GenreTypeEnum::data[] = {
    {GENRE_BLUES, "blues", "Blues"},
    {GENRE_CLASSICROCK, "classicrock", "Classic Rock"},
    {GENRE_COUNTRY, "country", "Country"},
    {GENRE_DANCE, "dance", "Dance"},
    {GENRE_DISCO, "disco", "Disco"},
    {GENRE_FUNK, "funk", "Funk"},
    {GENRE_GRUNGE, "grunge", "Grunge"},
    {GENRE_HIPHOP, "hiphop", "Hop-Hop"},
    {GENRE_JAZZ, "jazz", "Jazz"},
    {GENRE_METAL, "metal", "Metal"},
    {GENRE_NEWAGE, "newage", "New Age"},
    {GENRE_OLDIES, "oldies", "Oldies"},
    {GENRE_OTHER, "other", "Other"},
    {GENRE_POP, "pop", "Pop"},
    {GENRE_RAND_B, "rand_b", "R&B"},
    {GENRE_RAP, "rap", "Rap"},
    {GENRE_REGGAE, "reggae", "Reggae"},
    {GENRE_ROCK, "rock", "Rock"},
    {GENRE_TECHNO, "techno", "Techno"},
    {GENRE_INDUSTRIAL, "industrial", "Industrial"},
    {GENRE_ALTERNATIVE, "alternative", "Alternative"},
    {GENRE_SKA, "ska", "Ska"},
    {GENRE_DEATHMETAL, "deathmetal", "Death Metal"},
    {GENRE_PRANKS, "pranks", "Pranks"},
    {GENRE_SOUNDTRACK, "soundtrack", "Soundtrack"},
    {GENRE_EUROTECHNO, "eurotechno", "Euro-Techno"},
    {GENRE_AMBIENT, "ambient", "Ambient"},
    {GENRE_TRIPHOP, "triphop", "Trip-Hop"},
    {GENRE_VOCAL, "vocal", "Vocal"},
    {GENRE_JAZZFUNK, "jazzfunk", "Jazz+Funk"},
    {GENRE_FUSION, "fusion", "Fusion"},
    {GENRE_TRANCE, "trance", "Trance"},
    {GENRE_CLASSICAL, "classical", "Classical"},
    {GENRE_INSTRUMENTAL, "instrumental", "Instrumental"},
    {GENRE_ACID, "acid", "Acid"},
    {GENRE_HOUSE, "house", "House"},
    {GENRE_GAME, "game", "Game"},
    {GENRE_SOUNDCLIP, "soundclip", "Sound Clip"},
    {GENRE_GOSPEL, "gospel", "Gospel"},
    {GENRE_NOISE, "noise", "Noise"},
    {GENRE_ALTERNROCK, "alternrock", "AlternRock"},
    {GENRE_BASS, "bass", "Bass"},
    {GENRE_SOUL, "soul", "Soul"},
    {GENRE_PUNK, "punk", "Punk"},
    {GENRE_SPACE, "space", "Space"},
    {GENRE_MEDITATIVE, "meditative", "Meditative"},
    {GENRE_INSTRUMENTALPOP, "instrumentalpop", "Instrumental Pop"},
    {GENRE_INSTRUMENTALROCK, "instrumentalrock", "Instrumental Rock"},
    {GENRE_ETHNIC, "ethnic", "Ethnic"},
    {GENRE_GOTHIC, "gothic", "Gothic"},
    {GENRE_DARKWAVE, "darkwave", "Darkwave"},
    {GENRE_TECHNOINDUSTRIAL, "technoindustrial", "Techno-Industrial"},
    {GENRE_ELECTRONIC, "electronic", "Electronic"},
    {GENRE_POPFOLK, "popfolk", "Pop-Folk"},
    {GENRE_EURODANCE, "eurodance", "Eurodance"},
    {GENRE_DREAM, "dream", "Dream"},
    {GENRE_SOUTHERNROCK, "southernrock", "Southern Rock"},
    {GENRE_COMEDY, "comedy", "Comedy"},
    {GENRE_CULT, "cult", "Cult"},
    {GENRE_GANGSTA, "gangsta", "Gangsta"},
    {GENRE_TOP40, "top40", "Top 40"},
    {GENRE_CHRISTIANRAP, "christianrap", "Christian Rap"},
    {GENRE_POPFUNK, "popfunk", "Pop/Funk"},
    {GENRE_JUNGLE, "jungle", "Jungle"},
    {GENRE_NATIVEAMERICAN, "nativeamerican", "Native American"},
    {GENRE_CABARET, "cabaret", "Cabaret"},
    {GENRE_NEWWAVE, "newwave", "New Wave"},
    {GENRE_PSYCHEDELIC, "psychedelic", "Psychedelic"},
    {GENRE_RAVE, "rave", "Rave"},
    {GENRE_SHOWTUNES, "showtunes", "Showtunes"},
    {GENRE_TRAILER, "trailer", "Trailer"},
    {GENRE_LOFI, "lofi", "Lo-Fi"},
    {GENRE_TRIBAL, "tribal", "Tribal"},
    {GENRE_ACIDPUNK, "acidpunk", "Acid Punk"},
    {GENRE_ACIDJAZZ, "acidjazz", "Acid Jazz"},
    {GENRE_POLKA, "polka", "Polka"},
    {GENRE_RETRO, "retro", "Retro"},
    {GENRE_MUSICAL, "musical", "Musical"},
    {GENRE_ROCKAND_ROLL, "rockand_roll", "Rock & Roll"},
    {GENRE_HARDROCK, "hardrock", "Hard Rock"},
    {GENRE_FOLK, "folk", "Folk"},
    {GENRE_FOLKROCK, "folkrock", "Folk-Rock"},
    {GENRE_NATIONALFOLK, "nationalfolk", "National Folk"},
    {GENRE_SWING, "swing", "Swing"},
    {GENRE_FASTFUSION, "fastfusion", "Fast Fusion"},
    {GENRE_BEBOB, "bebob", "Bebob"},
    {GENRE_LATIN, "latin", "Latin"},
    {GENRE_REVIVAL, "revival", "Revival"},
    {GENRE_CELTIC, "celtic", "Celtic"},
    {GENRE_BLUEGRASS, "bluegrass", "Bluegrass"},
    {GENRE_AVANTGARDE, "avantgarde", "Avantgarde"},
    {GENRE_GOTHICROCK, "gothicrock", "Gothic Rock"},
    {GENRE_PROGRESSIVEROCK, "progressiverock", "Progresive Rock"},
    {GENRE_PSYCHEDELICROCK, "psychedelicrock", "Psychedelic Rock"},
    {GENRE_SYMPHONICROCK, "symphonicrock", "SYMPHONIC_ROCK"},
    {GENRE_SLOWROCK, "slowrock", "Slow Rock"},
    {GENRE_BIGBAND, "bigband", "Big Band"},
    {GENRE_CHORUS, "chorus", "Chorus"},
    {GENRE_EASYLISTENING, "easylistening", "Easy Listening"},
    {GENRE_ACOUSTIC, "acoustic", "Acoustic"},
    {GENRE_HUMOUR, "humour", "Humor"},
    {GENRE_SPEECH, "speech", "Speech"},
    {GENRE_CHANSON, "chanson", "Chason"},
    {GENRE_OPERA, "opera", "Opera"},
    {GENRE_CHAMBERMUSIC, "chambermusic", "Chamber Music"},
    {GENRE_SONATA, "sonata", "Sonata"},
    {GENRE_SYMPHONY, "symphony", "Symphony"},
    {GENRE_BOOTYBASS, "bootybass", "Booty Bass"},
    {GENRE_PRIMUS, "primus", "Primus"},
    {GENRE_PORNGROOVE, "porngroove", "Porn Groove"},
    {GENRE_SATIRE, "satire", "Satire"},
    {GENRE_SLOWJAM, "slowjam", "Slow Jam"},
    {GENRE_CLUB, "club", "Club"},
    {GENRE_TANGO, "tango", "Tango"},
    {GENRE_SAMBA, "samba", "Samba"},
    {GENRE_FOLKLORE, "folklore", "Folklore"},
    {GENRE_BALLAD, "ballad", "Ballad"},
    {GENRE_POWERBALLAD, "powerballad", "Power Ballad"},
    {GENRE_RHYTHMICSOUL, "rhythmicsoul", "Rhythmic Soul"},
    {GENRE_FREESTYLE, "freestyle", "Freestyle"},
    {GENRE_DUET, "duet", "Duet"},
    {GENRE_PUNKROCK, "punkrock", "Punk Rock"},
    {GENRE_DRUMSOLO, "drumsolo", "Drum Solo"},
    {GENRE_ACAPELLA, "acapella", "A capella"},
    {GENRE_EUROHOUSE, "eurohouse", "Euro-House"},
    {GENRE_DANCEHALL, "dancehall", "Dance Hall"},
    {GENRE_NONE, "none", "none"},

    {GENRE_UNDEFINED, "", ""},
};

// Two rows share the formal name "Movie": STIK_OLDMOVIE (0) and STIK_MOVIE (9). The formal name
// alone therefore does not identify a value, while the short names "oldmovie" and "movie" do. Zero
// is a real media kind here, which is why the closing row uses 255.
template <>
constinit const StikTypeEnum::Entry StikTypeEnum::data[] = {
    {STIK_OLDMOVIE, "oldmovie", "Movie"},
    {STIK_NORMAL, "normal", "Normal"},
    {STIK_AUDIOBOOK, "audiobook", "Audio Book"},
    {STIK_MUSICVIDEO, "musicvideo", "Music Video"},
    {STIK_MOVIE, "movie", "Movie"},
    {STIK_TVSHOW, "tvshow", "TV Show"},
    {STIK_BOOKLET, "booklet", "Booklet"},
    {STIK_RINGTONE, "ringtone", "Ringtone"},

    {STIK_UNDEFINED, "", ""},
};

// Zero is a valid account type (AT_ITUNES), so a zero value must not be read as "not set"; the
// undefined value of this set is 255.
template <>
constinit const AccountTypeEnum::Entry AccountTypeEnum::data[] = {
    {AT_ITUNES, "itunes", "iTunes"},
    {AT_AOL, "aol", "AOL"},

    {AT_UNDEFINED, "", ""},
};

// Rows run in numeric order when read left to right, then down: 143441 (usa), 143442 (fra), 143443
// (ger), up to 143462 (jpn) without a gap. Unlike the stik, account and rating sets, the closing
// row has the value 0, which lies outside that range.
template <>
constinit const CountryCodeEnum::Entry CountryCodeEnum::data[] = {
    {CC_USA, "usa", "United States"}, {CC_FRA, "fra", "France"},
    {CC_GER, "ger", "Germany"},       {CC_GBR, "gbr", "United Kingdom"},
    {CC_AUT, "aut", "Austria"},       {CC_BEL, "bel", "Belgium"},
    {CC_FIN, "fin", "Finland"},       {CC_GRC, "grc", "Greece"},
    {CC_IRL, "irl", "Ireland"},       {CC_ITA, "ita", "Italy"},
    {CC_LUX, "lux", "Luxembourg"},    {CC_NLD, "nld", "Netherlands"},
    {CC_PRT, "prt", "Portugal"},      {CC_ESP, "esp", "Spain"},
    {CC_CAN, "can", "Canada"},        {CC_SWE, "swe", "Sweden"},
    {CC_NOR, "nor", "Norway"},        {CC_DNK, "dnk", "Denmark"},
    {CC_CHE, "che", "Switzerland"},   {CC_AUS, "aus", "Australia"},
    {CC_NZL, "nzl", "New Zealand"},   {CC_JPN, "jpn", "Japan"},

    {CC_UNDEFINED, "", ""},
};

// The values are 0, 2 and 4, so 1 and 3 have no row. CR_NONE (0) is a rating in its own right with
// the name "none"; it differs from CR_UNDEFINED (255), whose names are empty.
template <>
constinit const ContentRatingEnum::Entry ContentRatingEnum::data[] = {
    {CR_NONE, "none", "None"},
    {CR_CLEAN, "clean", "Clean"},
    {CR_EXPLICIT, "explicit", "Explicit"},

    {CR_UNDEFINED, "", ""},
};

// The header declares these six instantiations `extern`, so units including it rely on the member
// code generated here from the bodies in enum.tcc. A further code set needs its own line here as
// well as the `extern` line, the declaration of its rows and the table itself; without this line,
// users of the set can fail to link. The `data` arrays are explicit specialisations and are not
// generated again.
template class Enum<BasicType, BT_UNDEFINED>;
template class Enum<GenreType, GENRE_UNDEFINED>;
template class Enum<StikType, STIK_UNDEFINED>;
template class Enum<AccountType, AT_UNDEFINED>;
template class Enum<CountryCode, CC_UNDEFINED>;
template class Enum<ContentRating, CR_UNDEFINED>;

}  // namespace impl
}  // namespace mp4lib

namespace mp4lib {
namespace impl {
namespace itmf {

using namespace std::string_view_literals;

// No signature is the beginning of another, so at most one type can match and the present order
// does not affect the result. Keep that in mind when adding a row: a short signature placed before
// a longer one that starts with the same bytes would hide it. The `sv` literals carry their own
// length, so the comparison does not depend on a terminating zero.
constinit const ImageHeader IMAGE_HEADERS[] = {
    {BT_BMP, "BM"sv},
    {BT_GIF, "GIF87a"sv},
    {BT_GIF, "GIF89a"sv},
    {BT_JPEG, "\xFF\xD8\xFF"sv},
    {BT_PNG, "\x89PNG\r\n\x1A\n"sv},

    {BT_UNDEFINED, ""sv},
};

namespace {

// Builds the lookup indexes during start-up, in table order, so that the main work
// never pays for it; they are released at exit in the reverse order.
[[maybe_unused]] const bool indexesBuilt = [] {
    // The results are dropped because the calls are made only for their effect. Their order also
    // fixes the order of release, so a new code set should be added with that in mind.
    enumBasicType.valueIndex();
    enumGenreType.valueIndex();
    enumStikType.valueIndex();
    enumAccountType.valueIndex();
    enumCountryCode.valueIndex();
    enumContentRating.valueIndex();
    // The value means nothing; initialising a namespace-scope constant is simply what makes the
    // lambda run during start-up. Nothing reads the constant, hence `maybe_unused`.
    return true;
}();

}  // namespace

// Returns the type of the first signature that the buffer starts with. For the bytes FF D8 FF E0
// with size 4, "BM" differs, both GIF rows are skipped because they need 6 bytes, and the 3-byte
// JPEG row matches, giving BT_JPEG. With size 0 or 1 every row is skipped and the buffer is not
// touched.
BasicType computeBasicType(const void* buffer, uint32_t size) {
    // The sentinel's empty signature would match anything, so the walk stops before it.
    for (const ImageHeader* header = IMAGE_HEADERS; header->basicType != BT_UNDEFINED; header++) {
        const std::string_view& signature = header->signature;
        // This test must come before the comparison, which would otherwise read past `size`. It
        // skips the row instead of ending the search, since a later signature may be shorter: 6
        // bytes for GIF, then 3 for JPEG.
        if (signature.size() > size) continue;
        // Only the leading bytes count and the rest of the data is not checked, so any buffer
        // starting with "BM" is reported as BT_BMP, even plain text.
        if (std::memcmp(buffer, signature.data(), signature.size()) == 0) return header->basicType;
    }
    // An unrecognised or too short buffer gives BT_IMPLICIT (0), a regular type code with its own
    // row in the table, and not the sentinel BT_UNDEFINED. Callers should test for BT_IMPLICIT to
    // detect "no known image".
    return BT_IMPLICIT;
}

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib
