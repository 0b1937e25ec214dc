#pragma once

#include <cstdint>
#include <string_view>

#include "enum.h"

namespace mp4lib {
namespace impl {
namespace itmf {

// Type codes of iTunes 'data' atoms (the atom's 8-bit type code).
enum BasicType : int32_t {
    BT_IMPLICIT = 0,  // no type: binary or known from the item
    BT_UTF8 = 1,
    BT_UTF16 = 2,
    BT_SJIS = 3,
    BT_HTML = 6,
    BT_XML = 7,
    BT_UUID = 8,
    BT_ISRC = 9,
    BT_MI3P = 10,
    BT_GIF = 12,
    BT_JPEG = 13,
    BT_PNG = 14,
    BT_URL = 15,
    BT_DURATION = 16,
    BT_DATETIME = 17,
    BT_GENRES = 18,
    BT_INTEGER = 21,
    BT_RIAA_PA = 24,
    BT_UPC = 25,
    BT_BMP = 27,

    BT_UNDEFINED = 255
};

// Genre numbers of the "gnre" item: the ID3v1 genre number plus one.
enum GenreType : int32_t {
    GENRE_UNDEFINED = 0,

    GENRE_BLUES = 1,
    GENRE_CLASSICROCK = 2,
    GENRE_COUNTRY = 3,
    GENRE_DANCE = 4,
    GENRE_DISCO = 5,
    GENRE_FUNK = 6,
    GENRE_GRUNGE = 7,
    GENRE_HIPHOP = 8,
    GENRE_JAZZ = 9,
    GENRE_METAL = 10,
    GENRE_NEWAGE = 11,
    GENRE_OLDIES = 12,
    GENRE_OTHER = 13,
    GENRE_POP = 14,
    GENRE_RAND_B = 15,
    GENRE_RAP = 16,
    GENRE_REGGAE = 17,
    GENRE_ROCK = 18,
    GENRE_TECHNO = 19,
    GENRE_INDUSTRIAL = 20,
    GENRE_ALTERNATIVE = 21,
    GENRE_SKA = 22,
    GENRE_DEATHMETAL = 23,
    GENRE_PRANKS = 24,
    GENRE_SOUNDTRACK = 25,
    GENRE_EUROTECHNO = 26,
    GENRE_AMBIENT = 27,
    GENRE_TRIPHOP = 28,
    GENRE_VOCAL = 29,
    GENRE_JAZZFUNK = 30,
    GENRE_FUSION = 31,
    GENRE_TRANCE = 32,
    GENRE_CLASSICAL = 33,
    GENRE_INSTRUMENTAL = 34,
    GENRE_ACID = 35,
    GENRE_HOUSE = 36,
    GENRE_GAME = 37,
    GENRE_SOUNDCLIP = 38,
    GENRE_GOSPEL = 39,
    GENRE_NOISE = 40,
    GENRE_ALTERNROCK = 41,
    GENRE_BASS = 42,
    GENRE_SOUL = 43,
    GENRE_PUNK = 44,
    GENRE_SPACE = 45,
    GENRE_MEDITATIVE = 46,
    GENRE_INSTRUMENTALPOP = 47,
    GENRE_INSTRUMENTALROCK = 48,
    GENRE_ETHNIC = 49,
    GENRE_GOTHIC = 50,
    GENRE_DARKWAVE = 51,
    GENRE_TECHNOINDUSTRIAL = 52,
    GENRE_ELECTRONIC = 53,
    GENRE_POPFOLK = 54,
    GENRE_EURODANCE = 55,
    GENRE_DREAM = 56,
    GENRE_SOUTHERNROCK = 57,
    GENRE_COMEDY = 58,
    GENRE_CULT = 59,
    GENRE_GANGSTA = 60,
    GENRE_TOP40 = 61,
    GENRE_CHRISTIANRAP = 62,
    GENRE_POPFUNK = 63,
    GENRE_JUNGLE = 64,
    GENRE_NATIVEAMERICAN = 65,
    GENRE_CABARET = 66,
    GENRE_NEWWAVE = 67,
    GENRE_PSYCHEDELIC = 68,
    GENRE_RAVE = 69,
    GENRE_SHOWTUNES = 70,
    GENRE_TRAILER = 71,
    GENRE_LOFI = 72,
    GENRE_TRIBAL = 73,
    GENRE_ACIDPUNK = 74,
    GENRE_ACIDJAZZ = 75,
    GENRE_POLKA = 76,
    GENRE_RETRO = 77,
    GENRE_MUSICAL = 78,
    GENRE_ROCKAND_ROLL = 79,
    GENRE_HARDROCK = 80,
    GENRE_FOLK = 81,
    GENRE_FOLKROCK = 82,
    GENRE_NATIONALFOLK = 83,
    GENRE_SWING = 84,
    GENRE_FASTFUSION = 85,
    GENRE_BEBOB = 86,
    GENRE_LATIN = 87,
    GENRE_REVIVAL = 88,
    GENRE_CELTIC = 89,
    GENRE_BLUEGRASS = 90,
    GENRE_AVANTGARDE = 91,
    GENRE_GOTHICROCK = 92,
    GENRE_PROGRESSIVEROCK = 93,
    GENRE_PSYCHEDELICROCK = 94,
    GENRE_SYMPHONICROCK = 95,
    GENRE_SLOWROCK = 96,
    GENRE_BIGBAND = 97,
    GENRE_CHORUS = 98,
    GENRE_EASYLISTENING = 99,
    GENRE_ACOUSTIC = 100,
    GENRE_HUMOUR = 101,
    GENRE_SPEECH = 102,
    GENRE_CHANSON = 103,
    GENRE_OPERA = 104,
    GENRE_CHAMBERMUSIC = 105,
    GENRE_SONATA = 106,
    GENRE_SYMPHONY = 107,
    GENRE_BOOTYBASS = 108,
    GENRE_PRIMUS = 109,
    GENRE_PORNGROOVE = 110,
    GENRE_SATIRE = 111,
    GENRE_SLOWJAM = 112,
    GENRE_CLUB = 113,
    GENRE_TANGO = 114,
    GENRE_SAMBA = 115,
    GENRE_FOLKLORE = 116,
    GENRE_BALLAD = 117,
    GENRE_POWERBALLAD = 118,
    GENRE_RHYTHMICSOUL = 119,
    GENRE_FREESTYLE = 120,
    GENRE_DUET = 121,
    GENRE_PUNKROCK = 122,
    GENRE_DRUMSOLO = 123,
    GENRE_ACAPELLA = 124,
    GENRE_EUROHOUSE = 125,
    GENRE_DANCEHALL = 126,
    GENRE_NONE = 255,
};

// Media kinds of the "stik" item.
enum StikType : int32_t {
    STIK_OLDMOVIE = 0,
    STIK_NORMAL = 1,
    STIK_AUDIOBOOK = 2,
    STIK_MUSICVIDEO = 6,
    STIK_MOVIE = 9,
    STIK_TVSHOW = 10,
    STIK_BOOKLET = 11,
    STIK_RINGTONE = 14,

    STIK_UNDEFINED = 255
};

// Store account types of the "akID" item.
enum AccountType : int32_t {
    AT_ITUNES = 0,
    AT_AOL = 1,

    AT_UNDEFINED = 255
};

// Storefront countries of the "sfID" item.
enum CountryCode : int32_t {
    CC_UNDEFINED = 0,

    CC_USA = 143441,
    CC_FRA = 143442,
    CC_GER = 143443,
    CC_GBR = 143444,
    CC_AUT = 143445,
    CC_BEL = 143446,
    CC_FIN = 143447,
    CC_GRC = 143448,
    CC_IRL = 143449,
    CC_ITA = 143450,
    CC_LUX = 143451,
    CC_NLD = 143452,
    CC_PRT = 143453,
    CC_ESP = 143454,
    CC_CAN = 143455,
    CC_SWE = 143456,
    CC_NOR = 143457,
    CC_DNK = 143458,
    CC_CHE = 143459,
    CC_AUS = 143460,
    CC_NZL = 143461,
    CC_JPN = 143462
};

// Content advisories of the "rtng" item.
enum ContentRating : int32_t {
    CR_NONE = 0,
    CR_CLEAN = 2,
    CR_EXPLICIT = 4,

    CR_UNDEFINED = 255
};

using BasicTypeEnum = Enum<BasicType, BT_UNDEFINED>;
using GenreTypeEnum = Enum<GenreType, GENRE_UNDEFINED>;
using StikTypeEnum = Enum<StikType, STIK_UNDEFINED>;
using AccountTypeEnum = Enum<AccountType, AT_UNDEFINED>;
using CountryCodeEnum = Enum<CountryCode, CC_UNDEFINED>;
using ContentRatingEnum = Enum<ContentRating, CR_UNDEFINED>;

// The one lookup object of each code set.
inline constexpr BasicTypeEnum enumBasicType;
inline constexpr GenreTypeEnum enumGenreType;
inline constexpr StikTypeEnum enumStikType;
inline constexpr AccountTypeEnum enumAccountType;
inline constexpr CountryCodeEnum enumCountryCode;
inline constexpr ContentRatingEnum enumContentRating;

// The leading bytes by which an image of a type is known.
struct ImageHeader {
    BasicType basicType;
    std::string_view signature;
};

// Image signatures in the order they are tried, ended by a row of type BT_UNDEFINED
// with an empty signature.
extern const ImageHeader IMAGE_HEADERS[];

// The type of an image from its first bytes: BT_BMP, BT_GIF, BT_JPEG or BT_PNG, else
// BT_IMPLICIT. `buffer` must hold at least `size` bytes; at most 8 of them are read,
// and none when `size` is shorter than every signature.
BasicType computeBasicType(const void* buffer, uint32_t size);

}  // namespace itmf
}  // namespace impl
}  // namespace mp4lib

namespace mp4lib {
namespace impl {
// Rows of the code sets, defined in type.cpp.
template <>
const itmf::BasicTypeEnum::Entry itmf::BasicTypeEnum::data[];
template <>
const itmf::GenreTypeEnum::Entry itmf::GenreTypeEnum::data[];
template <>
const itmf::StikTypeEnum::Entry itmf::StikTypeEnum::data[];
template <>
const itmf::AccountTypeEnum::Entry itmf::AccountTypeEnum::data[];
template <>
const itmf::CountryCodeEnum::Entry itmf::CountryCodeEnum::data[];
template <>
const itmf::ContentRatingEnum::Entry itmf::ContentRatingEnum::data[];

extern template class Enum<itmf::BasicType, itmf::BT_UNDEFINED>;
extern template class Enum<itmf::GenreType, itmf::GENRE_UNDEFINED>;
extern template class Enum<itmf::StikType, itmf::STIK_UNDEFINED>;
extern template class Enum<itmf::AccountType, itmf::AT_UNDEFINED>;
extern template class Enum<itmf::CountryCode, itmf::CC_UNDEFINED>;
extern template class Enum<itmf::ContentRating, itmf::CR_UNDEFINED>;
}  // namespace impl
}  // namespace mp4lib
