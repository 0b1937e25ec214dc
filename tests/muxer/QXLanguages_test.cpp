// The language table: its size and columns, every look-up with its fall-back,
// and the menu order of QXLanguages.
#include "QXLanguages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kelvane::muxer;

namespace {

// Walks the table until the row whose eng_name is null, so that end row enters no count: 374 of
// the 482 rows have no QuickTime code, which leaves 108 with one. A row added or removed changes
// these numbers and the menu's.
TEST(LanguageTable, HasItsRowsAndColumns) {
    std::size_t rows = 0, withTwoLetters = 0, withBibliographic = 0, withoutQuickTime = 0;
    std::set<std::string> names, codes;
    for (const LanguageRow* row = languages; row->eng_name; ++row) {
        ++rows;
        // A missing code is an empty string, not a null pointer; the comparison adds 0 or 1.
        withTwoLetters += row->iso639_1[0] != '\0';
        withBibliographic += row->iso639_2b[0] != '\0';
        withoutQuickTime += row->qtcode == noQuickTimeCode;
        // insert gives false in second for a repeat. Names and three-letter codes must be unique,
        // or a look-up could not lead back to its own row.
        EXPECT_TRUE(names.insert(row->eng_name).second) << row->eng_name;
        EXPECT_TRUE(codes.insert(row->iso639_2).second) << row->iso639_2;
    }
    EXPECT_EQ(rows, 482u);
    EXPECT_EQ(withTwoLetters, 184u);
    EXPECT_EQ(withBibliographic, 20u);
    EXPECT_EQ(withoutQuickTime, 374u);
    EXPECT_STREQ(languages[0].eng_name, "Unknown");
    EXPECT_STREQ(languages[0].iso639_2, "und");
    EXPECT_EQ(languages[0].qtcode, 32767);
    EXPECT_EQ(languages[482].eng_name, nullptr);
    EXPECT_EQ(languages[482].qtcode, noQuickTimeCode);
}

// A miss gives the "Unknown" row, not null. The whole code has to match: "en" and "engl" both miss
// "eng".
TEST(LanguageTable, ThreeLetterCodesOfBothKindsInAnyCase) {
    const struct {
        const char* code;
        const char* name;
    } cases[] = {{"GER", "German"},  {"ger", "German"}, {"deu", "German"},  {"Fre", "French"},  {"chi", "Chinese"},
                 {"zho", "Chinese"}, {"wel", "Welsh"},  {"eng", "English"}, {"zun", "Zuni"},    {"xyz", "Unknown"},
                 {"und", "Unknown"}, {"", "Unknown"},   {"en", "Unknown"},  {"engl", "Unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(lang_for_code2(c.code)->eng_name, c.name) << c.code;
}

// 28 and 146 are gaps and fall back, but 65535 is no miss: it answers Abkhazian. 32767 is the
// Unknown row's own code.
TEST(LanguageTable, QuickTimeCodes) {
    const struct {
        uint16_t code;
        const char* name;
    } cases[] = {{0, "English"},         {14, "Modern Greek"}, {28, "Unknown"},
                 {29, "Sami languages"}, {70, "Prakrit"},      {147, "Tonga (Tonga Islands)"},
                 {32767, "Unknown"},     {65535, "Abkhazian"}, {146, "Unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(lang_for_qtcode(c.code)->eng_name, c.name) << c.code;
}

TEST(LanguageTable, EnglishNamesAndTwoLetterCodes) {
    EXPECT_STREQ(lang_for_english("English")->iso639_2, "eng");
    // Names are matched by case, unlike codes.
    EXPECT_STREQ(lang_for_english("english")->eng_name, "Unknown");
    EXPECT_STREQ(lang_for_english("")->eng_name, "Unknown");
    EXPECT_STREQ(lang_for_english("Dutch, Middle (c. 1050–1350)")->iso639_2, "dum");
    // The first letter goes in the high byte: 'e' is 0x65 and 'n' is 0x6E, giving 0x656E.
    EXPECT_EQ(lang_to_code(lang_for_english("English")), 0x656E);
    // Without two letters the code is 0, which line by line reads back as Unknown, so the round
    // trip loses Acoli.
    EXPECT_EQ(lang_to_code(lang_for_english("Acoli")), 0);
    EXPECT_EQ(lang_to_code(nullptr), 0);
    EXPECT_STREQ(lang_for_code(0x656E)->eng_name, "English");
    EXPECT_STREQ(lang_for_code(('D' << 8) | 'E')->eng_name, "German");
    EXPECT_STREQ(lang_for_code(('x' << 8) | 'x')->eng_name, "Unknown");
    EXPECT_STREQ(lang_for_code(0)->eng_name, "Unknown");
}

TEST(QXLanguages, MenuOrderPutsTheCommonLanguagesFirst) {
    QXLanguages& manager = QXLanguages::defaultManager();
    EXPECT_EQ(&manager, &QXLanguages::defaultManager());
    const auto names = manager.languages();
    // An assertion, since the indexing below needs the full list.
    ASSERT_EQ(names.size(), 482u);
    EXPECT_EQ(names[0], "Unknown");
    EXPECT_EQ(names[1], "English");
    EXPECT_EQ(names[2], "French");
    EXPECT_EQ(names[29], "Latvian");
    EXPECT_EQ(names[30], "Northern Sami");
    EXPECT_EQ(names[41], "Slovenian");
    EXPECT_EQ(names[42], "Abkhazian");
    EXPECT_EQ(names.back(), "Zuni");
    // As many distinct names as entries: a language put first is not listed again further down.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 482u);
}

TEST(QXLanguages, SharedByThreadsWithoutLocks) {
    // The first use of the single object and every look-up may come from any thread.
    std::vector<std::thread> threads;
    // Sized before the threads start; each thread writes only its own element, so the vectors need
    // no lock.
    std::vector<std::size_t> counts(8), found(8);
    for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([t, &counts, &found] {
            counts[t] = QXLanguages::defaultManager().languages().size();
            // Compares addresses: both look-ups must return the table's own row, not a copy or
            // another match.
            for (const LanguageRow* row = languages; row->eng_name; ++row)
                found[t] += lang_for_code2(row->iso639_2) == row && lang_for_english(row->eng_name) == row;
        });
    // Joining comes before the counts are read, which makes the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < counts.size(); ++t) {
        EXPECT_EQ(counts[t], 482u);
        EXPECT_EQ(found[t], 482u);
    }
}

}  // namespace
