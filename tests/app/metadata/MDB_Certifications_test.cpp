#include "MDB_Certifications.h"
#include "PropertyList.h"
#include "metadatatest.h"

#include <tuple>

namespace {

using namespace MDB_Certifications;

class Certifications : public MetadataTest {};

TEST_F(Certifications, EveryRequiredCountryHasItsSystems) {
    const QStringList all = countries();
    const std::pair<const char*, QStringList> required[] = {
        {"US", {"mpaa", "us-tv"}},     {"GB", {"uk-movie", "uk-tv"}}, {"DE", {"de-movie", "de-tv"}},
        {"FR", {"fr-movie", "fr-tv"}}, {"CA", {"ca-movie", "ca-tv"}}, {"AU", {"au-movie", "au-tv"}},
        {"IE", {"ie-movie", "ie-tv"}}, {"NZ", {"nz-movie", "nz-tv"}}, {"JP", {"jp-movie"}},
    };
    for (const auto& [country, systems] : required) {
        ASSERT_TRUE(all.contains(country)) << country;
        const QStringList codes = certificationCodes(country);
        const QStringList names = certificationNames(country);
        ASSERT_EQ(codes.size(), names.size());
        for (const QString& system : systems)
            EXPECT_TRUE(
                std::any_of(codes.begin(), codes.end(), [&](const QString& c) { return c.startsWith(system + "|"); }))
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

TEST_F(Certifications, TranslationByAge) {
    struct Case {
        const char* code;
        const char* country;
        bool tv;
        std::optional<QString> expected;
    } cases[] = {
        {"mpaa|R|400|", "US", false, "mpaa|R|400|"},  // own country: unchanged
        {"uk-tv|Caution|500|", "GB", false, "uk-tv|Caution|500|"},
        {"mpaa|R|400|", "", false, "mpaa|R|400|"},             // no target
        {"mpaa|PG-13|300|", "GB", false, "uk-movie|15|350|"},  // 13: the 12s would admit younger
        {"uk-movie|12A|325|", "US", false, "mpaa|PG-13|300|"},
        {"uk-movie|15|350|", "US", false, "mpaa|R|400|"},
        {"mpaa|R|400|", "DE", false, "de-movie|ab 18 Jahren|600|"},
        {"mpaa|PG|200|", "GB", false, "uk-movie|PG|200|"},
        {"mpaa|G|100|", "GB", false, "uk-movie|U|100|"},
        {"mpaa|NR|0|", "GB", false, "uk-movie|NR|0|"},  // unrated to unrated
        {"mpaa|NR|0|", "DE", false, "mpaa|NR|0|"},      // no unrated entry: kept
        {"mpaa|PG|200|", "CA", true, "ca-tv|G|300|"},   // TV flag: TV systems only
        {"us-tv|TV-MA|600|", "CA", true, "ca-tv|18+|600|"},
        {"de-tv|ab 12 Jahren|200|", "US", true, "us-tv|TV-14|500|"},
        {"fr-movie|-16|375|", "NZ", false, "nz-movie|R16|375|"},  // of three 16s the one ranked alike
        {"us-tv|TV-MA|600|", "JP", false, "jp-movie|R18+|400|"},
        {"mpaa|NC-17|500|", "IE", false, "ie-movie|18|400|"},
        // The faults seen: an 18 became TV-PG, a TV rating became Japan's G.
        {"uk-movie|18|400|", "US", true, "uk-movie|18|400|"},  // TV-MA admits 17: kept
        {"uk-movie|15|350|", "US", true, "us-tv|TV-MA|600|"},
        {"us-tv|TV-14|500|", "JP", true, "us-tv|TV-14|500|"},  // Japan has no TV table: kept
        {"us-tv|TV-14|500|", "JP", false, "jp-movie|R15+|300|"},
        {"us-tv|TV-MA|600|", "GB", true, "us-tv|TV-MA|600|"},  // nothing as strict: kept
        {"mpaa|X|900|", "GB", false, "mpaa|X|900|"},           // not a known rating: kept
        {"mpaa|PG|200|", "XX", false, std::nullopt},           // no table: nothing
        {"mpaa|PG", "GB", false, std::nullopt},                // too few fields
        {"m|PG|200|", "GB", false, std::nullopt},              // system too short
        {"mpaa|PG|high|", "GB", false, std::nullopt},          // rank not a number
        {"", "GB", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(certificationTranslate(c.code, c.country, c.tv), c.expected)
            << c.code << " -> " << c.country << (c.tv ? " (TV)" : "");
    EXPECT_EQ(ratingTranslate("PG-13", "US", "GB", false), "uk-movie|15|350|");
    EXPECT_EQ(ratingTranslate("MA 15+", "AU", "US", false), "mpaa|R|400|");
    EXPECT_FALSE(ratingTranslate("PG-13", "XX", "GB", false));
}

// Every shipped rating into every other shipped country, film and TV: the result is a
// rating of the target of the kind asked with an age no lower than the source's, or
// the source itself; an unrated code never becomes a rated one or the reverse. The
// ages come from the shipped list itself.
TEST_F(Certifications, EveryTranslationKeepsOrRaisesTheAge) {
    QString error;
    const QVariantMap root = PropertyList::readDictionary(KELVANE_SOURCE_RESOURCE_DIR "/Certifications.plist", &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QHash<QString, int> ageOf;
    for (auto it = root.cbegin(); it != root.cend(); ++it) {
        for (const QVariant& item : it.value().toList()) {
            const QVariantMap e = item.toMap();
            bool ok = false;
            const int age = e.value("age").toString().toInt(&ok);
            ASSERT_TRUE(ok) << it.key().toStdString() << " " << e.value("rating").toString().toStdString()
                            << " lacks an age";
            ageOf.insert(e.value("type").toString() + '|' + e.value("rating").toString() + '|' +
                             e.value("rank").toString() + '|',
                         age);
        }
    }
    const QStringList all = countries();
    ASSERT_GE(all.size(), 9);
    int translated = 0, kept = 0;
    for (const QString& from : all) {
        for (const QString& code : certificationCodes(from)) {
            const bool unrated = code.endsWith("|0|");
            for (const QString& to : all) {
                if (to == from) continue;
                for (const bool tv : {false, true}) {
                    const auto result = certificationTranslate(code, to, tv);
                    const std::string what = code.toStdString() + " -> " + to.toStdString() + (tv ? " (TV)" : "");
                    ASSERT_TRUE(result) << what;
                    if (*result == code) {
                        kept++;
                        continue;
                    }
                    translated++;
                    ASSERT_TRUE(ageOf.contains(*result)) << what << ": " << result->toStdString();
                    EXPECT_TRUE(certificationCodes(to).contains(*result)) << what << ": " << result->toStdString();
                    EXPECT_EQ(result->section('|', 0, 0).contains("tv"), tv) << what << ": " << result->toStdString();
                    EXPECT_EQ(result->endsWith("|0|"), unrated) << what << ": " << result->toStdString();
                    EXPECT_GE(ageOf.value(*result), ageOf.value(code)) << what << ": " << result->toStdString();
                }
            }
        }
    }
    EXPECT_GT(translated, 3 * kept);  // the table mostly translates rather than keeps
}

// The names of the rating bodies and of the movie database, each from that country's
// real scale, find their rating; the iTunes names still do.
TEST_F(Certifications, OfficialSpellingsAreRecognised) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"AU", "MA 15+", "au-movie|MA15+|375|"},
        {"AU", "R 18+", "au-movie|R18+|400|"},
        {"AU", "X 18+", "au-movie|X18+|500|"},
        {"AU", "RC", "au-movie|RC|600|"},
        {"AU", "MA15+", "au-movie|MA15+|375|"},
        {"AU", "M", "au-movie|M|350|"},
        {"CA", "14A", "ca-movie|14|325|"},
        {"CA", "18A", "ca-movie|18|400|"},
        {"CA", "A", "ca-movie|A|600|"},
        {"CA", "PG", "ca-movie|PG|200|"},
        {"IE", "12A", "ie-movie|12|300|"},
        {"IE", "15A", "ie-movie|15|350|"},
        {"IE", "16", "ie-movie|16|375|"},
        {"JP", "PG12", "jp-movie|PG-12|200|"},
        {"JP", "R15+", "jp-movie|R15+|300|"},
        {"NZ", "RP13", "nz-movie|RP13|320|"},
        {"NZ", "RP16", "nz-movie|RP16|370|"},
        {"NZ", "RP18", "nz-movie|RP18|390|"},
        {"NZ", "R16", "nz-movie|R16|375|"},
        {"DE", "16", "de-movie|ab 16 Jahren|500|"},
        {"DE", "FSK 12", "de-movie|ab 12 Jahren|200|"},
        {"FR", "U", "fr-movie|Tous publics|100|"},
        {"US", "pg-13", "mpaa|PG-13|300|"},
        {"GB", "12A", "uk-movie|12A|325|"},
    };
    for (const auto& [country, name, code] : cases)
        EXPECT_EQ(ratingCode(name, country), code) << country << " " << name;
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
