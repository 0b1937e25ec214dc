/*
 * Checks the code tables of the itmf and bmff enums against hard-coded expectations. A template
 * walks a table's static rows up to the sentinel, has the table object turn each row into text and
 * back, then compares the walked count and both index sizes with the number its caller passes. A
 * second test pins the numeric value each enum uses for undefined, 0 for some and 255 for others.
 * Adding or removing a row therefore means changing its count here as well.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bmff/typebmff.h"
#include "itmf/type.h"

namespace {

using namespace mp4lib::impl;

std::string upper(std::string s) {
    // The inner cast is needed because std::toupper is only defined for values of unsigned char
    // and EOF, and a plain char may be negative.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every row of a table answers by its value, its compact name in any letter case and
// its number; the indexes hold every row up to the sentinel and nothing else.
template <typename E>
void checkTable(const E& table, size_t rows, const char* label) {
    SCOPED_TRACE(label);
    size_t count = 0;
    for (const auto* row = E::data; row->value != E::undefined; row++, count++) {
        const std::string compact = row->compactName;
        SCOPED_TRACE(compact);
        // A fatal check returns from this function only, so a bad row ends its own table and the
        // remaining tables are still checked.
        ASSERT_FALSE(compact.empty());
        EXPECT_FALSE(std::string(row->formalName).empty());
        for (char c : compact) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(table.toString(row->value), compact);
        EXPECT_EQ(table.toString(row->value, true), row->formalName);
        EXPECT_EQ(table.toType(compact), row->value);
        EXPECT_EQ(table.toType(upper(compact)), row->value);
        EXPECT_EQ(table.toType(std::to_string(static_cast<int32_t>(row->value))), row->value);
    }
    EXPECT_EQ(count, rows);
    // Distinct values and names, the latter even ignoring letter case.
    EXPECT_EQ(table.valueIndex().size(), rows);
    EXPECT_EQ(table.nameIndex().size(), rows);
    // The sentinel row.
    const auto& sentinel = E::data[rows];
    EXPECT_EQ(sentinel.value, E::undefined);
    EXPECT_STREQ(sentinel.compactName, "");
    EXPECT_STREQ(sentinel.formalName, "");
    // With an undefined value of 255 this is "UNDEFINED(255)", expected for the compact and the
    // formal form alike.
    const std::string undefinedText = "UNDEFINED(" + std::to_string(static_cast<int32_t>(E::undefined)) + ")";
    EXPECT_EQ(table.toString(E::undefined), undefinedText);
    EXPECT_EQ(table.toString(E::undefined, true), undefinedText);
    EXPECT_EQ(table.toType(""), E::undefined);
}

TEST(CodeTables, EveryRowRoundTrips) {
    checkTable(itmf::enumBasicType, 20, "basic types");
    checkTable(itmf::enumGenreType, 127, "genres");
    checkTable(itmf::enumStikType, 8, "media kinds");
    checkTable(itmf::enumAccountType, 2, "account types");
    checkTable(itmf::enumCountryCode, 22, "countries");
    checkTable(itmf::enumContentRating, 3, "content ratings");
    checkTable(bmff::enumLanguageCode, 484, "languages");
}

TEST(CodeTables, UndefinedValues) {
    EXPECT_EQ(itmf::BasicTypeEnum::undefined, 255);
    EXPECT_EQ(itmf::GenreTypeEnum::undefined, 0);
    EXPECT_EQ(itmf::StikTypeEnum::undefined, 255);
    EXPECT_EQ(itmf::AccountTypeEnum::undefined, 255);
    EXPECT_EQ(itmf::CountryCodeEnum::undefined, 0);
    EXPECT_EQ(itmf::ContentRatingEnum::undefined, 255);
    EXPECT_EQ(bmff::LanguageCodeEnum::undefined, 0);
}

}  // namespace
