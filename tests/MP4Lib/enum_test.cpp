#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bmff/typebmff.h"
#include "enum.tcc"
#include "itmf/type.h"

namespace mp4lib {
namespace impl {

// A private code set that shows the template's rules on rows no real table has:
// a duplicate value, a duplicate name, a negative value, a name that starts with
// digits and a row after the sentinel.
enum TestCode : int32_t { TC_UNDEFINED = 99 };
using TestEnum = Enum<TestCode, TC_UNDEFINED>;

template <>
constinit const TestEnum::Entry TestEnum::data[] = {
    {TestCode{1}, "alpha", "Alpha"},
    {TestCode{2}, "alphabet", "Alphabet"},
    {TestCode{3}, "beta", "Beta"},
    {TestCode{-5}, "minus", "Minus"},
    {TestCode{1}, "dupvalue", "Duplicate value"},  // value 1 keeps "alpha"
    {TestCode{7}, "ALPHA", "Duplicate name"},      // name keeps row 1
    {TestCode{9}, "42nd", "Forty-second"},
    {TC_UNDEFINED, "", ""},
    {TestCode{50}, "after", "After the end"},  // never indexed
};

}  // namespace impl
}  // namespace mp4lib

namespace {

using mp4lib::impl::TC_UNDEFINED;
using mp4lib::impl::TestCode;
using mp4lib::impl::TestEnum;

constexpr TestEnum testEnum;

TEST(Enum, IndexesStopAtTheSentinelAndKeepTheFirstOfDuplicates) {
    EXPECT_EQ(testEnum.valueIndex().size(), 6u);  // 1, 2, 3, -5, 7, 9
    EXPECT_EQ(testEnum.nameIndex().size(), 6u);   // "ALPHA" folds into "alpha"

    EXPECT_EQ(testEnum.toString(TestCode{1}), "alpha");
    EXPECT_EQ(testEnum.toString(TestCode{7}), "ALPHA");
    EXPECT_EQ(testEnum.toType("ALPHA"), TestCode{1});
    EXPECT_EQ(testEnum.toType("dupvalue"), TestCode{1});

    EXPECT_EQ(testEnum.toString(TestCode{50}), "UNDEFINED(50)");
    EXPECT_EQ(testEnum.toString(TestCode{50}, true), "UNDEFINED(50)");
    EXPECT_EQ(testEnum.toType("after"), TC_UNDEFINED);
    EXPECT_EQ(testEnum.toType("50"), TC_UNDEFINED);
}

TEST(Enum, ToStringWritesIntoTheBufferAndReturnsIt) {
    std::string buffer = "left over text";
    std::string& result = testEnum.toString(TestCode{3}, buffer, true);
    EXPECT_EQ(&result, &buffer);
    EXPECT_EQ(buffer, "Beta");
    testEnum.toString(TestCode{3}, buffer, false);
    EXPECT_EQ(buffer, "beta");
    testEnum.toString(TestCode{-7}, buffer, true);
    EXPECT_EQ(buffer, "UNDEFINED(-7)");
    testEnum.toString(TC_UNDEFINED, buffer);
    EXPECT_EQ(buffer, "UNDEFINED(99)");
    EXPECT_EQ(testEnum.toString(TestCode{-5}, true), "Minus");
}

TEST(Enum, ToTypeTriesNumberThenNameThenUniquePrefix) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"3", 3},
        {"-5", -5},  // signed numbers are values too
        {"+3", 3},
        {" \t3", 3},  // leading white space is skipped
        {"3 ", TC_UNDEFINED},
        {"42", 9},            // no row 42, so it is read as the prefix of "42nd"
        {"4", 9},             // no row 4; prefix of "42nd" only
        {"8", TC_UNDEFINED},  // no row 8; prefix of nothing
        {"Beta", 3},
        {"bet", 3},
        {"Bet", TC_UNDEFINED},   // the prefix keeps letter case
        {"alpha", 1},            // exact name beats the longer "alphabet"
        {"alph", TC_UNDEFINED},  // "alpha" and "alphabet"
        {"alphab", 2},
        {"", TC_UNDEFINED},
        {"alphabets", TC_UNDEFINED},
        {"99", TC_UNDEFINED},
    };
    for (const Case& c : cases) EXPECT_EQ(testEnum.toType(c.text), TestCode{c.expected}) << '"' << c.text << '"';
}

TEST(Enum, WholeTextNumberParsing) {
    struct Case {
        const char* text;
        bool isNumber;
        int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},
        {" 12", true, 12},
        {"\n\v\f\r\t12", true, 12},
        {"+12", true, 12},
        {"-1", true, -1},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"12 ", false, 0},
        {"12a", false, 0},
        {"0x1F", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(mp4lib::impl::enum_detail::parseWholeInt32(c.text, value), c.isNumber) << '"' << c.text << '"';
        if (c.isNumber) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

}  // namespace

namespace {

using namespace mp4lib::impl;

std::string upper(std::string s) {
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
