#include "ItemList.h"
#include "MDI_TvShow.h"
#include "Utility.h"

#include "mediaWebTest.h"
#include "testsupport.h"

#if __has_include("AuxiliaryExecutables.h")
#include "AuxiliaryExecutables.h"
#define HAVE_PLATFORM 1
#endif

#include <QFileInfo>

namespace {

class GenreMapping : public MediaWebTest {
protected:
    void SetUp() override {
        MediaWebTest::SetUp();
        Utility::resetGenreCaches();
    }
    void TearDown() override { Utility::resetGenreCaches(); }
    // The server answers by path; the language of each fetch is in its query.
    void answer(const QStringList& names) {
        QByteArray body = R"({"genres": [)";
        for (qsizetype i = 0; i < names.size(); ++i)
            body += (i ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i) + R"(, "name": ")" +
                    names[i].toUtf8() + "\"}";
        web.json("/3/genre/tv/list", body + "]}");
    }
    int fetches() const { return web.count("/3/genre/tv/list"); }
};

const QStringList english{"Action & Adventure", "Animation", "Comedy", "Drama", "Family"};
const QStringList german{"Action & Adventure", "Animation", "Komödie", "Drama", "Familie"};

TEST_F(GenreMapping, TheUsersListOrderDecides) {
    set("Genre Native", true);
    set("Genre Map", QVariantMap{{"Action", "Action"}, {"Drama", "Drama"}, {"Krimi", "Crime"}, {"Reality", ""}});
    set("Genre List", QStringList{"Comedy", "Drama", "Action", "Crime"});
    const std::pair<const char*, const char*> cases[] = {
        {"Action, Drama", "Drama"},
        {"Drama, Action", "Drama"},
        {"Action", "Action"},
        {"Krimi, Action", "Action"},
        {"Western, Soap", "Unknown"},
        {"Reality", "Unknown"},
        {"", "Unknown"},
        {"Action,Drama", "Unknown"},  // names are parted by a comma and a blank
    };
    for (const auto& [text, genre] : cases) EXPECT_EQ(Utility::assignGenre(text), genre) << text;
    // "Genre Native" on: no genre list is fetched.
    EXPECT_EQ(fetches(), 0);
}

TEST_F(GenreMapping, NativeNamesAreTranslatedThroughThePositionInTheEnglishList) {
    set("Language Region", "de-DE");
    set("Genre Map", QVariantMap{{"Comedy", "Comedy"}, {"Family", "Kids"}, {"Komödie", "Native Comedy"}});
    set("Genre List", QStringList{"Native Comedy", "Kids", "Comedy"});
    answer(english);
    ASSERT_EQ(Utility::tmdbEnglishGenres(), english);
    answer(german);
    ASSERT_EQ(Utility::tmdbNativeGenres("de"), german);

    // "Komödie" stands at the position of "Comedy".
    set("Genre Native", false);
    EXPECT_EQ(Utility::assignGenre("Komödie"), "Comedy");
    EXPECT_EQ(Utility::assignGenre("Familie, Komödie"), "Kids");
    EXPECT_EQ(Utility::assignGenre("Drama"), "Unknown");
    set("Genre Native", true);
    EXPECT_EQ(Utility::assignGenre("Komödie"), "Native Comedy");
    EXPECT_EQ(Utility::assignGenre("Familie"), "Unknown");
    EXPECT_EQ(fetches(), 2);
}

TEST_F(GenreMapping, ListsAreFetchedOnceAndAgainForANewLanguage) {
    web.set("/3/genre/tv/list", {500, "{}", TestWebServer::Kind::Normal});
    // A failed English fetch is kept: the list stays empty for the run.
    EXPECT_TRUE(Utility::tmdbEnglishGenres().isEmpty());
    answer(english);
    EXPECT_TRUE(Utility::tmdbEnglishGenres().isEmpty());
    EXPECT_EQ(fetches(), 1);
    // German, French, German: three fetches; the same language again: none.
    for (const char* language : {"de", "fr", "de", "de"}) EXPECT_EQ(Utility::tmdbNativeGenres(language), english);
    EXPECT_EQ(fetches(), 4);
    const QStringList requests = web.requests();
    EXPECT_TRUE(requests.last().endsWith("language=de")) << requests.last().toStdString();
    // The names the service sends are kept as they are, outside input or not.
    answer({"Drama", "", "a/b"});
    EXPECT_EQ(Utility::tmdbNativeGenres("it"), (QStringList{"Drama", "", "a/b"}));
}

TEST(ItemLists, OneListPerKindUntilReplaced) {
    auto encode = EncodeList::instance();
    ASSERT_TRUE(encode);
    EXPECT_EQ(EncodeList::instance(), encode);
    EXPECT_NE(TagList::instance(), encode);
    EXPECT_NE(MoviesList::instance(), TagList::instance());
    encode->append(std::make_shared<MDI_TvShow>());
    EXPECT_EQ(EncodeList::instance()->size(), 1);
    EXPECT_TRUE(TagList::instance()->isEmpty());

    // A new list for every later holder; the old one stays with its holders.
    EncodeList::setInstance();
    EXPECT_NE(EncodeList::instance(), encode);
    EXPECT_TRUE(EncodeList::instance()->isEmpty());
    EXPECT_EQ(encode->size(), 1);
    EncodeList::releaseInstance();
    TagList::releaseInstance();
    MoviesList::releaseInstance();
    EXPECT_TRUE(EncodeList::instance());
}

TEST(ToolNames, NamesOfTheAuxiliaryExecutables) {
    EXPECT_EQ(Utility::encoderName(), "Kelvane_Zorv_Encoder");
    EXPECT_EQ(Utility::muxerName(), "Kelvane_Zorv_Muxer");
}

#ifdef HAVE_PLATFORM
// After an install, both names are executables in the prefix's folder of auxiliary
// executables.
TEST(ToolNames, ResolveToInstalledExecutables) {
    namespace kt = kelvane::test;
    const std::string prefix = kt::scratchDir();
    const kt::CommandResult installed =
        kt::run("cmake --install " + kt::quote(KELVANE_BINARY_DIR) + " --prefix " + kt::quote(prefix));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    qputenv("KELVANE_LIBEXEC_DIR", QByteArray::fromStdString(prefix + "/libexec"));
    for (const QString& name : {Utility::encoderName(), Utility::muxerName()}) {
        const QString path = AuxiliaryExecutables::path(name);
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        const QFileInfo file(path);
        EXPECT_TRUE(file.isFile() && file.isExecutable()) << path.toStdString();
        EXPECT_EQ(file.fileName(), name);
    }
    qunsetenv("KELVANE_LIBEXEC_DIR");
}
#endif

}  // namespace
