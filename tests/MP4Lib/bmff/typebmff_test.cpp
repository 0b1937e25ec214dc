/*
 * Checks the table of languages, whose rows tie a number to a three-letter code and an English
 * name, and the two lookups over it: toType from text to number and toString from number to code
 * or name. Some tests walk LanguageCodeEnum::data directly, up to the closing row whose value is
 * ILC_UNDEFINED, and others go through enumLanguageCode. A row's number is its position in the
 * table, counted from 1, so adding, removing or moving a row shifts the numbers after it and
 * breaks the values expected here. terminologyRows is shared by the test of the order and the test
 * of the double codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "bmff/typebmff.h"

namespace {

using namespace mp4lib::impl::bmff;

// Some other file's static initialiser may look a language up before this library's
// own start-up code has run; the lookup must work whatever the order.
const LanguageCode undAtStartup = enumLanguageCode.toType("und");

// The lookup itself ran before main(); this compares the stored result, where 0 would mean that
// the table was not ready.
TEST(LanguageCode, UsableFromStaticInitialisation) { EXPECT_EQ(undAtStartup, 453); }

// value and code are what the table must hold. bibliographic is the second code of the same
// language, which decides where the row stands but is not found by a lookup.
struct TerminologyRow {
    int32_t value;
    const char* code;
    const char* bibliographic;
    const char* name;
};

// Languages with a bibliographic and a terminology code: the row holds the latter.
const TerminologyRow terminologyRows[] = {
    {13, "sqi", "alb", "Albanian"},
    {24, "hye", "arm", "Armenian"},
    {44, "eus", "baq", "Basque"},
    {66, "mya", "bur", "Burmese"},
    {79, "zho", "chi", "Chinese"},
    {101, "ces", "cze", "Czech"},
    {116, "nld", "dut", "Dutch; Flemish"},
    {137, "fra", "fre", "French"},
    {149, "kat", "geo", "Georgian"},
    {150, "deu", "ger", "German"},
    {164, "ell", "gre", "Greek, Modern (1453-)"},
    {187, "isl", "ice", "Icelandic"},
    {262, "mkd", "mac", "Macedonian"},
    {270, "mri", "mao", "Maori"},
    {274, "msa", "may", "Malay"},
    {342, "fas", "per", "Persian"},
    {359, "ron", "rum", "Romanian; Moldavian; Moldovan"},
    {384, "slk", "slo", "Slovak"},
    {426, "bod", "tib", "Tibetan"},
    {465, "cym", "wel", "Welsh"},
};

TEST(LanguageCode, TableIsInBibliographicOrder) {
    // Maps the code in the row to the code it is sorted by, for the languages that have two.
    std::map<std::string, std::string> bibliographicOf;
    for (const TerminologyRow& row : terminologyRows) bibliographicOf[row.code] = row.bibliographic;

    std::string previous;
    // Counting starts at 1 because 0 is ILC_UNDEFINED, the value that also ends the loop.
    int32_t position = 1;
    for (const auto* row = LanguageCodeEnum::data; row->value != ILC_UNDEFINED; row++, position++) {
        const std::string code = row->compactName;
        SCOPED_TRACE(code);
        EXPECT_EQ(row->value, position);
        ASSERT_EQ(code.size(), 3u);
        for (char c : code) EXPECT_TRUE(c >= 'a' && c <= 'z');
        // Strings compare letter by letter, so this covers every code from "qaa" to "qtz"; such
        // codes are legal but have no language of their own.
        EXPECT_FALSE(code >= "qaa" && code <= "qtz") << "the local-use range has no row";
        const auto b = bibliographicOf.find(code);
        // A language with two codes is sorted by the bibliographic one: "sqi" stands at 13 as
        // "alb", among the codes in a, and "zho" at 79 as "chi". Codes not in the map are their
        // own key.
        const std::string sortKey = b == bibliographicOf.end() ? code : b->second;
        // The comparison is strict, so it rules out duplicates as well as a wrong order. The first
        // row is compared with the empty string, which is less than any code.
        EXPECT_LT(previous, sortKey);
        previous = sortKey;
    }
    // position has moved one past the last language, so 485 means 484 rows, the last being "zza".
    EXPECT_EQ(position, 485);
}

TEST(LanguageCode, RowsAtTheBoundsOfEachLetter) {
    struct Row {
        int32_t value;
        const char* code;
    };
    // The first and last row of each letter's block, so a row lost or added within a block shows
    // at its end. The blocks follow the sort key: "ces" closes c because it is sorted as "cze",
    // and "mkd" opens m because it is sorted as "mac".
    const Row rows[] = {
        {1, "aar"},   {37, "aze"},  {38, "bad"},  {67, "byn"},  {68, "cad"},  {101, "ces"}, {102, "dak"}, {118, "dzo"},
        {119, "efi"}, {128, "ewo"}, {129, "fan"}, {144, "fur"}, {145, "gaa"}, {168, "gwi"}, {169, "hai"}, {184, "hup"},
        {185, "iba"}, {202, "ita"}, {203, "jav"}, {207, "jrb"}, {208, "kaa"}, {241, "kut"}, {242, "lad"}, {261, "lus"},
        {262, "mkd"}, {297, "myv"}, {298, "nah"}, {325, "nzi"}, {326, "oci"}, {333, "oto"}, {334, "paa"}, {351, "pus"},
        {352, "que"}, {353, "raj"}, {362, "rus"}, {363, "sad"}, {414, "syr"}, {415, "tah"}, {447, "tyv"}, {448, "udm"},
        {455, "uzb"}, {456, "vai"}, {460, "vot"}, {461, "wak"}, {468, "wol"}, {469, "xal"}, {470, "xho"}, {471, "yao"},
        {475, "ypk"}, {476, "zap"}, {484, "zza"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(enumLanguageCode.toString(LanguageCode{row.value}), row.code);
        EXPECT_EQ(enumLanguageCode.toType(row.code), row.value);
    }
}

TEST(LanguageCode, TerminologyCodesHaveRowsAndBibliographicCodesDoNot) {
    for (const TerminologyRow& row : terminologyRows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(enumLanguageCode.toType(row.code), row.value);
        // "fre" is refused although "fra" gives 137: the table has no alias for the second code,
        // and a caller holding one has to translate it first.
        EXPECT_EQ(enumLanguageCode.toType(row.bibliographic), ILC_UNDEFINED);
        // With true as second argument toString returns the English name in place of the code.
        EXPECT_EQ(enumLanguageCode.toString(LanguageCode{row.value}, true), row.name);
    }
}

TEST(LanguageCode, EnglishNames) {
    struct Row {
        int32_t value;
        const char* code;
        const char* name;
    };
    // Names beyond ASCII are given as UTF-8 bytes. The literal is split after \xA7 because a hex
    // escape takes all hex digits that follow, and the a of "al" would become part of it.
    const Row rows[] = {
        {1, "aar", "Afar"},
        {123, "eng", "English"},
        {281, "mis", "Uncoded languages"},
        {291, "mul", "Multiple languages"},
        {313, "nob", "Bokm\xC3\xA5l, Norwegian; Norwegian Bokm\xC3\xA5l"},
        {326, "oci",
         "Occitan (post 1500); Proven\xC3\xA7"
         "al"},
        {350, "pro",
         "Proven\xC3\xA7"
         "al, Old (to 1500)"},
        {453, "und", "Undetermined"},
        {459, "vol",
         "Volap\xC3\xBC"
         "k"},
        {483, "zxx", "No linguistic content; Not applicable"},
        {484, "zza", "Zaza; Dimili; Dimli; Kirdki; Kirmanjki; Zazaki"},
        // Collective codes named "(Other)".
        {7, "afa", "Afro-Asiatic (Other)"},
        {27, "art", "Artificial (Other)"},
        {46, "bat", "Baltic (Other)"},
        {51, "ber", "Berber (Other)"},
        {58, "bnt", "Bantu (Other)"},
        {69, "cai", "Central American Indian (Other)"},
        {72, "cau", "Caucasian (Other)"},
        {74, "cel", "Celtic (Other)"},
        {93, "cpe", "Creoles and pidgins, English based (Other)"},
        {94, "cpf", "Creoles and pidgins, French-based (Other)"},
        {95, "cpp", "Creoles and pidgins, Portuguese-based (Other)"},
        {98, "crp", "Creoles and pidgins (Other)"},
        {100, "cus", "Cushitic (Other)"},
        {112, "dra", "Dravidian (Other)"},
        {135, "fiu", "Finno-Ugrian (Other)"},
        {148, "gem", "Germanic (Other)"},
        {195, "inc", "Indic (Other)"},
        {197, "ine", "Indo-European (Other)"},
        {200, "ira", "Iranian (Other)"},
        {221, "khi", "Khoisan (Other)"},
        {271, "map", "Austronesian (Other)"},
        {282, "mkh", "Mon-Khmer (Other)"},
        {310, "nic", "Niger-Kordofanian (Other)"},
        {334, "paa", "Papuan (Other)"},
        {343, "phi", "Philippine (Other)"},
        {356, "roa", "Romance (Other)"},
        {366, "sai", "South American Indian (Other)"},
        {375, "sem", "Semitic (Other)"},
        {382, "sit", "Sino-Tibetan (Other)"},
        {383, "sla", "Slavic (Other)"},
        {388, "smi", "Sami languages (Other)"},
        {405, "ssa", "Nilo-Saharan (Other)"},
        {416, "tai", "Tai (Other)"},
        {444, "tut", "Altaic (Other)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(enumLanguageCode.toString(LanguageCode{row.value}), row.code);
        EXPECT_EQ(enumLanguageCode.toString(LanguageCode{row.value}, true), row.name);
    }

    // Only the rows above end in "(Other)", and only four names leave ASCII.
    int others = 0;
    // Counts names and not characters: "nob" has two letters beyond ASCII but adds one.
    int nonAscii = 0;
    for (const auto* row = LanguageCodeEnum::data; row->value != ILC_UNDEFINED; row++) {
        const std::string name = row->formalName;
        // " (Other)" has 8 characters. The length is tested first because size() - 8 would wrap to
        // a huge position for a shorter name, and compare would throw.
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, " (Other)") == 0) others++;
        // The loop variable is unsigned because plain char may be signed, and then no byte could
        // reach 0x80.
        for (unsigned char c : name) {
            if (c >= 0x80) {
                nonAscii++;
                break;
            }
        }
    }
    EXPECT_EQ(others, 34);
    EXPECT_EQ(nonAscii, 4);
}

TEST(LanguageCode, ToTypeCases) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // The cases show three ways to a match. A full code matches in any letter case, so "ENG" gives
    // 123. A shorter text must be the start of exactly one code in the same case: "ja" gives 203,
    // but "en" fits two codes and "Ja" none. A number must name an existing row; leading space or
    // a plus sign is accepted, while trailing space, 0, 485 and -1 give 0.
    const Case cases[] = {
        {"und", 453},
        {"aar", 1},
        {"zza", 484},
        {"eng", 123},
        {"ENG", 123},
        {"Eng", 123},
        {"en", 0},    // "eng" and "enm"
        {"EN", 0},    // prefixes keep letter case
        {"ja", 203},  // only "jav"
        {"Ja", 0},
        {"fre", 0},
        {"ger", 0},
        {"chi", 0},
        {"fra", 137},
        {"deu", 150},
        {"zho", 79},
        {"", 0},
        {"453", 453},
        {"123", 123},
        {" 12", 12},
        {"+12", 12},
        {"12 ", 0},
        {"0", 0},
        {"485", 0},
        {"-1", 0},
        {"qaa", 0},
        {"qtz", 0},
        {"```", 0},  // an all-zero packed field unpacks to grave
                     // accents
        {"engl", 0},
        {"e", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(enumLanguageCode.toType(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LanguageCode, ToStringCases) {
    EXPECT_EQ(enumLanguageCode.toString(ILC_UND), "und");
    EXPECT_EQ(enumLanguageCode.toString(ILC_UND, true), "Undetermined");
    // A value without a row gives the same text whether the code or the name is asked for. The
    // number is printed as signed, so -1 stays "-1", and 485 is the first value past the table.
    for (bool formal : {false, true}) {
        EXPECT_EQ(enumLanguageCode.toString(ILC_UNDEFINED, formal), "UNDEFINED(0)");
        EXPECT_EQ(enumLanguageCode.toString(LanguageCode{485}, formal), "UNDEFINED(485)");
        EXPECT_EQ(enumLanguageCode.toString(LanguageCode{-1}, formal), "UNDEFINED(-1)");
    }
}

}  // namespace
