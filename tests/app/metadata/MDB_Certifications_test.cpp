#include "MDB_Certifications.h"
#include "metadatatest.h"

namespace {

using namespace MDB_Certifications;

class Certifications : public MetadataTest {};

TEST_F(Certifications, EveryRequiredCountryHasItsSystems) {
    const QStringList all = countries();
    const std::pair<const char*, QStringList> required[] = {
        {"US", {"mpaa", "us-tv"}}, {"GB", {"uk-movie", "uk-tv"}}, {"DE", {"de-movie", "de-tv"}},
        {"FR", {"fr-movie", "fr-tv"}}, {"CA", {"ca-movie", "ca-tv"}}, {"AU", {"au-movie", "au-tv"}},
        {"IE", {"ie-movie", "ie-tv"}}, {"NZ", {"nz-movie", "nz-tv"}}, {"JP", {"jp-movie"}},
    };
    for (const auto& [country, systems] : required) {
        ASSERT_TRUE(all.contains(country)) << country;
        const QStringList codes = certificationCodes(country);
        const QStringList names = certificationNames(country);
        ASSERT_EQ(codes.size(), names.size());
        for (const QString& system : systems)
            EXPECT_TRUE(std::any_of(codes.begin(), codes.end(), [&](const QString& c) { return c.startsWith(system + "|"); }))
                << country << " lacks " << system.toStdString();
        for (qsizetype i = 0; i < codes.size(); ++i) {
            const QStringList fields = codes[i].split('|');
            ASSERT_EQ(fields.size(), 4) << codes[i].toStdString();
            EXPECT_EQ(fields[1], names[i]);
            EXPECT_EQ(countryOfCode(codes[i]), QString(country)) << codes[i].toStdString();
        }
    }
    EXPECT_TRUE(certificationCodes("US").contains("mpaa|PG-13|300|"));
    EXPECT_TRUE(certificationCodes("US").contains("us-tv|TV-14|500|"));
}

TEST_F(Certifications, LookUpsByCountryNameAndPosition) {
    EXPECT_EQ(certificationCodes("XX"), certificationCodes("US"));
    EXPECT_EQ(certificationNames("XX"), certificationNames("US"));
    EXPECT_FALSE(ratingCode("PG", "XX"));

    // Exact match beats an earlier entry that contains the name ("PG" inside "PG-13"
    // would not come first here, but "G" is inside "PG" and "PG-13").
    EXPECT_EQ(ratingCode("G", "US"), "mpaa|G|100|");
    EXPECT_EQ(ratingCode("PG", "US"), "mpaa|PG|200|");
    EXPECT_EQ(ratingCode("TV-1", "US"), "us-tv|TV-14|500|");  // contained
    EXPECT_EQ(ratingCode("", "US"), certification("US", 0));
    EXPECT_EQ(ratingCode("nothing like it", "US"), certification("US", 0));
    EXPECT_EQ(ratingCode("12A", "GB"), "uk-movie|12A|325|");

    const qsizetype n = certificationCodes("GB").size();
    EXPECT_EQ(certification("GB", 0), certificationCodes("GB").first());
    EXPECT_EQ(certification("GB", n - 1), certificationCodes("GB").last());
    EXPECT_FALSE(certification("GB", n));
    EXPECT_FALSE(certification("GB", -1));
}

TEST_F(Certifications, TranslationByRank) {
    struct Case {
        const char* code;
        const char* country;
        bool tv;
        std::optional<QString> expected;
    } cases[] = {
        {"mpaa|R|400|", "US", false, "mpaa|R|400|"},          // own country: unchanged
        {"uk-tv|Caution|500|", "GB", false, "uk-tv|Caution|500|"},
        {"mpaa|R|400|", "", false, "mpaa|R|400|"},            // no target
        {"mpaa|PG-13|300|", "GB", false, "uk-movie|12|300|"},
        {"uk-movie|15|350|", "US", false, "mpaa|R|400|"},
        {"mpaa|R|400|", "DE", false, "de-movie|ab 16 Jahren|500|"},
        {"mpaa|PG|200|", "US", false, "mpaa|PG|200|"},
        {"mpaa|PG|200|", "CA", true, "ca-tv|C8|200|"},        // TV flag skips the film system
        {"us-tv|TV-MA|600|", "CA", true, "ca-tv|18+|600|"},
        {"de-tv|ab 12 Jahren|200|", "US", true, "us-tv|TV-Y7|200|"},
        {"mpaa|PG|200|", "XX", false, std::nullopt},          // no table: nothing
        {"mpaa|PG", "GB", false, std::nullopt},               // too few fields
        {"m|PG|200|", "GB", false, std::nullopt},             // system too short
        {"mpaa|PG|high|", "GB", false, std::nullopt},         // rank not a number
        {"", "GB", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(certificationTranslate(c.code, c.country, c.tv), c.expected) << c.code << " -> " << c.country;
    EXPECT_EQ(ratingTranslate("PG-13", "US", "GB", false), "uk-movie|12|300|");
    EXPECT_FALSE(ratingTranslate("PG-13", "XX", "GB", false));
}

// A rating stricter than every rating of the target must not turn into the target's
// most permissive one (an R becoming a G): it takes the strictest of the kind asked.
TEST_F(Certifications, StricterThanEveryTargetRatingTakesTheStrictest) {
    EXPECT_EQ(certificationTranslate("us-tv|TV-MA|600|", "JP", false), "jp-movie|R18+|400|");
    EXPECT_EQ(certificationTranslate("mpaa|NC-17|500|", "IE", false), "ie-tv|PS|500|");
    EXPECT_EQ(certificationTranslate("us-tv|TV-MA|600|", "IE", false), "ie-tv|MA|600|");
    EXPECT_EQ(certificationTranslate("mpaa|X|900|", "US", false), "mpaa|X|900|");
    EXPECT_EQ(certificationTranslate("mpaa|X|900|", "GB", false), "uk-movie|R18|600|");
    EXPECT_EQ(certificationTranslate("mpaa|X|900|", "GB", true), "uk-tv|Caution|500|");
    EXPECT_EQ(certificationTranslate("mpaa|X|900|", "NZ", true), "nz-tv|AO|600|");
    // A country without a TV system: its first entry, as before.
    EXPECT_EQ(certificationTranslate("us-tv|TV-G|300|", "JP", true), certification("JP", 0));
}

TEST_F(Certifications, MissingOrDamagedTableIsEmpty) {
    writeFile(path("res/Certifications.plist"), "<?xml version=\"1.0\"?><plist><dict><key>US</key>");
    qputenv("KELVANE_RESOURCE_DIR", path("res").toUtf8());
    EXPECT_TRUE(countries().isEmpty());
    EXPECT_TRUE(certificationCodes("US").isEmpty());
    EXPECT_FALSE(ratingCode("PG", "US"));
    EXPECT_FALSE(certificationTranslate("mpaa|PG|200|", "GB", false));
    EXPECT_EQ(certificationTranslate("mpaa|PG|200|", "US", false), "mpaa|PG|200|");
    EXPECT_FALSE(logLines().isEmpty());
}

}  // namespace
