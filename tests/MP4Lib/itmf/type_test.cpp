/*
 * Checks the lookups between iTunes metadata codes and their texts, in both directions, and the
 * detection of a value's basic type from its first bytes. Most tests keep calls and expected
 * answers as rows of a local array and loop over it, with a label or index that names the failing
 * row. ValueRanges instead walks the tables themselves to check which numbers they hold. The
 * signature test builds its input with the bytes overloads and passes it through sniff, which
 * hands computeBasicType a block with no spare room behind it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "itmf/type.h"

namespace {

using namespace mp4lib::impl::itmf;

// The second argument picks the text: country 143441 gives "usa" without it and "United States"
// with true. A number without a row, like a table's own undefined value, gives UNDEFINED(n) in
// both forms. Texts such as "Hop-Hop" and "Chason" are compared letter for letter, so editing them
// in the table fails here.
TEST(ItmfCodeTables, ToStringOfValuesWithAndWithoutRows) {
    struct Case {
        // An owning string, so EXPECT_EQ against the const char* compares characters and not
        // addresses.
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        {enumBasicType.toString(BT_UTF8, true), "UTF-8"},
        {enumBasicType.toString(BT_DATETIME, true), "date/time"},
        {enumBasicType.toString(BT_RIAA_PA), "riaapa"},
        {enumBasicType.toString(BasicType{4}), "UNDEFINED(4)"},  // a gap in the table
        {enumBasicType.toString(BasicType{4}, true), "UNDEFINED(4)"},
        {enumBasicType.toString(BT_UNDEFINED, true), "UNDEFINED(255)"},
        {enumGenreType.toString(GENRE_UNDEFINED), "UNDEFINED(0)"},
        {enumGenreType.toString(GenreType{8}, true), "Hop-Hop"},
        {enumGenreType.toString(GenreType{93}, true), "Progresive Rock"},
        {enumGenreType.toString(GenreType{95}, true), "SYMPHONIC_ROCK"},
        {enumGenreType.toString(GenreType{101}, true), "Humor"},
        {enumGenreType.toString(GenreType{103}, true), "Chason"},
        {enumGenreType.toString(GenreType{126}, true), "Dance Hall"},
        {enumGenreType.toString(GenreType{127}), "UNDEFINED(127)"},
        {enumGenreType.toString(GENRE_NONE, true), "none"},
        {enumStikType.toString(STIK_OLDMOVIE, true), "Movie"},
        {enumStikType.toString(STIK_MOVIE, true), "Movie"},
        {enumStikType.toString(STIK_UNDEFINED), "UNDEFINED(255)"},
        {enumAccountType.toString(AT_AOL, true), "AOL"},
        {enumCountryCode.toString(CountryCode{143441}), "usa"},
        {enumCountryCode.toString(CountryCode{143441}, true), "United States"},
        {enumCountryCode.toString(CountryCode{143442}, true), "France"},
        {enumCountryCode.toString(CountryCode{143462}, true), "Japan"},
        {enumCountryCode.toString(CountryCode{143463}), "UNDEFINED(143463)"},
        {enumCountryCode.toString(CC_UNDEFINED), "UNDEFINED(0)"},
        {enumContentRating.toString(ContentRating{1}), "UNDEFINED(1)"},
        {enumContentRating.toString(ContentRating{3}, true), "UNDEFINED(3)"},
        {enumContentRating.toString(CR_EXPLICIT, true), "Explicit"},
    };
    // The rows have no label, so the message gives the index, counted from 0: case 5 is the
    // BT_UNDEFINED row.
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// A number must belong to a row, an exact name matches in any letter case, and a prefix must fit
// one name only and keep its case. An exact name beats longer names that it begins: "punk" gives
// 44 in spite of punkrock, while "utf" fits both utf8 and utf16 and gives 255. Text that matches
// nothing gives the table's undefined value, which is 0 for genres and countries and 255 for basic
// types.
TEST(ItmfCodeTables, ToTypeByNumberNameAndPrefix) {
    struct Case {
        // The enum values convert to a plain integer, which lets one array hold the results of
        // different tables.
        int32_t actual;
        int32_t expected;
        const char* what;
    };
    const Case cases[] = {
        {enumBasicType.toType("UTF8"), 1, "case-blind exact name"},
        {enumBasicType.toType("uTf16"), 2, "case-blind exact name"},
        {enumBasicType.toType("21"), 21, "number of a row"},
        {enumBasicType.toType("21 "), 255, "trailing blank: no number, no name"},
        {enumBasicType.toType("4"), 255, "number without a row, prefix of nothing"},
        {enumBasicType.toType("utf"), 255, "prefix of utf8 and utf16"},
        {enumBasicType.toType("utf1"), 2, "unique prefix"},
        {enumBasicType.toType("j"), 13, "unique prefix"},
        {enumBasicType.toType("J"), 255, "prefix keeps letter case"},
        {enumBasicType.toType(""), 255, "empty text"},
        {enumGenreType.toType("punk"), 44, "exact name that prefixes punkrock"},
        {enumGenreType.toType("hip"), 8, "unique prefix"},
        {enumGenreType.toType("none"), 255, "regular row at 255"},
        {enumGenreType.toType("255"), 255, "regular row at 255"},
        {enumGenreType.toType("0"), 0, "0 has no row"},
        {enumGenreType.toType("rock"), 18, "exact name among many prefixes"},
        {enumGenreType.toType("rocka"), 79, "unique prefix"},
        {enumGenreType.toType("acid"), 35, "exact name"},
        {enumGenreType.toType("acidp"), 74, "unique prefix"},
        {enumGenreType.toType("ac"), 0, "several prefixes"},
        {enumStikType.toType("movie"), 9, "exact name"},
        {enumStikType.toType("oldmovie"), 0, "exact name of the row at 0"},
        {enumStikType.toType("0"), 0, "0 is a regular row here"},
        {enumStikType.toType("mov"), 9, "unique prefix"},
        {enumStikType.toType("3"), 255, "no row"},
        {enumAccountType.toType("AOL"), 1, "exact name"},
        {enumAccountType.toType("i"), 0, "unique prefix"},
        {enumCountryCode.toType("fra"), 143442, "exact name"},
        {enumCountryCode.toType("FRA"), 143442, "exact name"},
        {enumCountryCode.toType("deu"), 0, "Germany is ger"},
        {enumCountryCode.toType("143462"), 143462, "number"},
        {enumCountryCode.toType("143463"), 0, "number past the table"},
        {enumContentRating.toType("1"), 255, "no row"},
        {enumContentRating.toType("clean"), 2, "exact name"},
        {enumContentRating.toType("e"), 4, "unique prefix"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(ItmfCodeTables, ValueRanges) {
    // Genres 1 to 126 without a gap, then "none" at 255.
    int32_t expected = 1;
    for (const auto& [value, row] : enumGenreType.valueIndex()) {
        EXPECT_EQ(value, expected);
        // Steps 1, 2 and so on to 126, then jumps to 255, so a missing, repeated or unsorted entry
        // breaks the comparison from that point on.
        expected = expected == 126 ? 255 : expected + 1;
    }
    // Countries 143441 to 143462 without a gap, in row order.
    int32_t country = 143441;
    // The row with CC_UNDEFINED ends the array and is not compared itself. The counter moves once
    // for each row before it.
    for (const auto* row = CountryCodeEnum::data; row->value != CC_UNDEFINED; row++) EXPECT_EQ(row->value, country++);
    // Proves the number of rows: 143463 - 143441 = 22. Without this, a table that ended early
    // would still pass the loop.
    EXPECT_EQ(country, 143463);
}

// Copies the bytes into a block of exactly their size, so that reading past it is
// caught by the address sanitiser.
BasicType sniff(const std::vector<uint8_t>& bytes) {
    // A length of 0 is allowed here and gives a non-null pointer that must not be read.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // 0 bytes.
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return computeBasicType(block.get(), static_cast<uint32_t>(bytes.size()));
}

// For strings put together at run time, such as the PNG rows. The string knows its length, so zero
// bytes inside it are kept.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// All bytes of a literal, zero bytes included, without its terminator.
template <size_t N>
std::vector<uint8_t> bytes(const char (&text)[N]) {
    // N counts the terminator: "BM" has N = 3 and gives two bytes. A literal prefers this overload
    // to the string one, where "BM\x36\x00\x0C" would end at its first zero byte.
    return std::vector<uint8_t>(text, text + N - 1);
}

// The formats are tried with the bare signature, and with data behind it, then cut short or with a
// byte changed. The short rows also show that the size is checked before later signature bytes are
// read, since sniff's block ends right there.
TEST(ItmfComputeBasicType, RecognisesSignatures) {
    struct Case {
        std::vector<uint8_t> data;
        BasicType expected;
        const char* what;
    };
    // Eight bytes with none of them zero. The header row adds text that starts with zero bytes and
    // so needs its explicit length of 8.
    const std::string png("\x89PNG\r\n\x1A\n", 8);
    const Case cases[] = {
        {bytes("BM"), BT_BMP, "two-byte BMP"},
        {bytes("BM\x36\x00\x0C\x00 anything"), BT_BMP, "BMP with data"},
        {bytes("BMP"), BT_BMP, "BMP with one more byte"},
        {bytes("B"), BT_IMPLICIT, "half a BMP signature"},
        {bytes("bm"), BT_IMPLICIT, "signature is case-sensitive"},
        {bytes("GIF87a"), BT_GIF, "GIF87a alone"},
        {bytes("GIF87a\x01\x00\x01\x00"), BT_GIF, "GIF87a with data"},
        {bytes("GIF89a\x01\x00\x01\x00\x80"), BT_GIF, "GIF89a with data"},
        {bytes("GIF8"), BT_IMPLICIT, "GIF signature cut short"},
        {bytes("GIF88a"), BT_IMPLICIT, "unknown GIF version"},
        {{0xFF, 0xD8, 0xFF}, BT_JPEG, "JPEG signature alone"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, BT_JPEG, "JFIF"},
        {{0xFF, 0xD8}, BT_IMPLICIT, "JPEG signature cut short"},
        {{0xFF, 0xD8, 0xFE}, BT_IMPLICIT, "not JPEG"},
        {bytes(png), BT_PNG, "PNG signature alone"},
        {bytes(png + std::string("\0\0\0\x0DIHDR", 8)), BT_PNG, "PNG with header"},
        {bytes(png.substr(0, 7)), BT_IMPLICIT, "PNG signature cut short"},
        {bytes("\x89PNG\r\n\x1A\x0B"), BT_IMPLICIT, "PNG signature with last byte wrong"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, BT_IMPLICIT, "zeros"},
        {{}, BT_IMPLICIT, "empty"},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff(c.data), c.expected) << c.what;
}

// With a null pointer a read of even one byte would crash, so passing shows that the size is
// tested first.
TEST(ItmfComputeBasicType, ZeroSizeReadsNothing) {
    EXPECT_EQ(computeBasicType(nullptr, 0), BT_IMPLICIT);
    // A size below every signature length reads nothing either.
    EXPECT_EQ(computeBasicType(nullptr, 1), BT_IMPLICIT);
}

}  // namespace
