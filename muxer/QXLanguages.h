// The muxing tool's language table: 482 languages with their English names (the
// names by which tracks carry their language), ISO 639-1 and ISO 639-2 codes and
// QuickTime language codes, the look-ups between them, and `QXLanguages`, the
// list of names in menu order.
//
// No look-up fails: a code or name the table does not know gives row 0,
// "Unknown" ("und"). The table is static and read-only, so every look-up may
// run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// One language. Empty texts stand for "none"; a QuickTime code of 65535 too.
struct LanguageRow {
    const char* eng_name;     // unique key of the language
    const char* native_name;  // not filled: nothing reads it
    const char* iso639_1;     // two-letter code or ""
    const char* iso639_2;     // ISO 639-2/T three-letter code, unique
    const char* iso639_2b;    // ISO 639-2/B code where it differs from /T, else ""
    uint16_t qtcode;          // QuickTime language code, 65535 for none
};

inline constexpr std::size_t languageCount = 482;
inline constexpr uint16_t noQuickTimeCode = 65535;

// The 482 rows followed by one end row whose texts are null.
extern const LanguageRow languages[languageCount + 1];

// The row whose ISO 639-1 code is the two letters of `code` (first letter in the
// high byte), compared in lower case.
const LanguageRow* lang_for_code(uint16_t code);
// The row whose ISO 639-2/T or /B code equals `code` taken in lower case.
const LanguageRow* lang_for_code2(std::string_view code);
// The row with that QuickTime language code.
const LanguageRow* lang_for_qtcode(uint16_t qtcode);
// The row's two-letter code packed as first letter * 256 + second; 0 for null
// or a row without one.
uint16_t lang_to_code(const LanguageRow* lang);
// The row whose English name equals `name` exactly (case matters).
const LanguageRow* lang_for_english(std::string_view name);

// The process-wide list of language names for a menu. Made on first use, never
// destroyed, neither copied nor moved.
class QXLanguages {
public:
    static QXLanguages& defaultManager();

    QXLanguages(const QXLanguages&) = delete;
    QXLanguages& operator=(const QXLanguages&) = delete;

    // All 482 English names: 42 common ones first, then the rest in table order.
    std::vector<std::string> languages() const;

private:
    QXLanguages() = default;
};

}  // namespace kelvane::muxer
