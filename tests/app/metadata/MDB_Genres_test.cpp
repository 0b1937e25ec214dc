// The genre mapping and the kept genre lists, against our web database on 127.0.0.1:
// the user's list decides, native names translate through their position, the lists are
// fetched on a worker thread once per database and language, a failed fetch is asked
// again, and no lock is held while a list is on its way.
#include "MDB_Genres.h"

#include "MDB_Metadata.h"
#include "MDB_WebRequest.h"
#include "eventLoop.h"
#include "webLookupTest.h"

#include <QThread>
#include <QTimer>

namespace {

using kelvane::test::onWorkerThread;
using kelvane::test::waitUntil;

const QStringList english{"Action & Adventure", "Animation", "Comedy", "Drama", "Family"};
const QStringList german{"Action & Adventure", "Animation", "Komödie", "Drama", "Familie"};

class GenreLists : public WebLookupTest {
protected:
    void SetUp() override {
        WebLookupTest::SetUp();
        MDB_Genres::reset();
    }
    void TearDown() override {
        MDB_Genres::reset();
        WebLookupTest::TearDown();
    }
    // The server answers by path; the language of each fetch is in its query.
    void answer(const QStringList& names, TestWebServer::Kind kind = TestWebServer::Kind::Normal) {
        QByteArray body = R"({"genres": [)";
        for (qsizetype i = 0; i < names.size(); ++i)
            body += (i ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i) + R"(, "name": ")" +
                    names[i].toUtf8() + "\"}";
        web.set("/3/genre/tv/list", {200, body + "]}", kind});
    }
    int fetches() const { return web.count("/3/genre/tv/list"); }
    // A list as a look-up thread asks for it, with a session of the current settings.
    static std::optional<QStringList> fetch(const QString& language = QString()) {
        return onWorkerThread([language] {
            MDB_WebLookup::Session session(MDB_WebSettings::current(), std::make_shared<MDB_WebLookup::CancelState>());
            return language.isEmpty() ? MDB_Genres::english(session) : MDB_Genres::native(session, language);
        });
    }
    // The user's genre of an answer with the genre text `genre`, as a query's look-up
    // thread gives it.
    static QString assigned(const QString& genre) {
        return onWorkerThread([genre] {
            MDB_WebLookup::Session session(MDB_WebSettings::current(), std::make_shared<MDB_WebLookup::CancelState>());
            MDB_TvMetadata answer;
            answer.setTag(genre, tag::genre);
            MDB_Genres::assignTo(session, answer);
            return answer.getTag(tag::genre).value_or("<none>");
        });
    }
};

TEST_F(GenreLists, TheUsersListOrderDecides) {
    MDB_Defaults::setValue("Genre Native", true);
    MDB_Defaults::setValue("Genre Map",
                           QVariantMap{{"Action", "Action"}, {"Drama", "Drama"}, {"Krimi", "Crime"}, {"Reality", ""}});
    MDB_Defaults::setValue("Genre List", QStringList{"Comedy", "Drama", "Action", "Crime"});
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
    for (const auto& [text, genre] : cases) EXPECT_EQ(MDB_Genres::assign(text, german, english), genre) << text;
    // An answer: "Genre Native" on fetches no list; no genre gives none, not "Unknown".
    EXPECT_EQ(assigned("Krimi, Action"), "Action");
    EXPECT_EQ(assigned(" "), "");
    EXPECT_EQ(fetches(), 0);
}

TEST_F(GenreLists, NativeNamesAreTranslatedThroughThePositionInTheEnglishList) {
    MDB_Defaults::setValue("Language Region", "de-DE");
    MDB_Defaults::setValue("Genre Map",
                           QVariantMap{{"Comedy", "Comedy"}, {"Family", "Kids"}, {"Komödie", "Native Comedy"}});
    MDB_Defaults::setValue("Genre List", QStringList{"Native Comedy", "Kids", "Comedy"});
    // "Komödie" stands at the position of "Comedy".
    MDB_Defaults::setValue("Genre Native", false);
    EXPECT_EQ(MDB_Genres::assign("Komödie", german, english), "Comedy");
    EXPECT_EQ(MDB_Genres::assign("Familie, Komödie", german, english), "Kids");
    EXPECT_EQ(MDB_Genres::assign("Drama", german, english), "Unknown");
    // A list shorter than the other translates only the positions both have.
    EXPECT_EQ(MDB_Genres::assign("Familie", german, english.mid(0, 4)), "Unknown");
    MDB_Defaults::setValue("Genre Native", true);
    EXPECT_EQ(MDB_Genres::assign("Komödie", german, english), "Native Comedy");
    EXPECT_EQ(MDB_Genres::assign("Familie", german, english), "Unknown");

    // An answer's genre, through the lists of the database: German, then English.
    MDB_Defaults::setValue("Genre Native", false);
    answer(german);
    ASSERT_EQ(fetch("de"), german);
    answer(english);
    EXPECT_EQ(assigned("Familie, Komödie"), "Kids");
    EXPECT_EQ(fetches(), 2);
    EXPECT_TRUE(web.requests().last().endsWith("language=en")) << web.requests().last().toStdString();
}

TEST_F(GenreLists, ListsAreKeptPerDatabaseAndAskedAgainAfterAFailure) {
    // A failed fetch keeps nothing: the next look-up asks again.
    for (const TestWebServer::Answer& failing :
         {TestWebServer::Answer{500, "{}", TestWebServer::Kind::Normal}, {200, "[1]", TestWebServer::Kind::Normal}}) {
        const int before = fetches();
        web.set("/3/genre/tv/list", failing);
        EXPECT_FALSE(fetch());
        EXPECT_FALSE(fetch("de"));
        EXPECT_EQ(fetches(), before + 2);
    }
    answer(english);
    EXPECT_EQ(fetch(), english);
    EXPECT_EQ(fetch(), english);
    EXPECT_EQ(fetches(), 5);
    // German, French, German: three fetches; the same language again: none.
    for (const char* language : {"de", "fr", "de", "de"}) EXPECT_EQ(fetch(language), english) << language;
    EXPECT_EQ(fetches(), 8);
    EXPECT_TRUE(web.requests().last().endsWith("language=de")) << web.requests().last().toStdString();
    // The names the service sends are kept as they are, outside input or not.
    answer({"Drama", "", "a/b"});
    EXPECT_EQ(fetch("it"), (QStringList{"Drama", "", "a/b"}));
    EXPECT_EQ(fetches(), 9);

    // Another key, another address of the database: both lists are asked for again.
    MDB_Defaults::setValue("TMDb API Key", "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(fetch(), (QStringList{"Drama", "", "a/b"}));
    EXPECT_EQ(fetch("it"), (QStringList{"Drama", "", "a/b"}));
    EXPECT_EQ(fetches(), 11);
    MDB_Defaults::setValue("TMDb Base URL", web.url("/3/").toString());
    EXPECT_TRUE(fetch());
    EXPECT_EQ(fetches(), 12);
    // And after a reset.
    MDB_Genres::reset();
    EXPECT_TRUE(fetch());
    EXPECT_EQ(fetches(), 13);
}

// A list on its way holds no lock: the main thread reads, resets and maps meanwhile, and
// a list fetched before a reset is not kept.
TEST_F(GenreLists, NoLockIsHeldWhileAListIsOnItsWay) {
    answer(english, TestWebServer::Kind::Held);
    std::optional<QStringList> got;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        MDB_WebLookup::Session session(MDB_WebSettings::current(), std::make_shared<MDB_WebLookup::CancelState>());
        got = MDB_Genres::english(session);
    }));
    worker->start();
    ASSERT_TRUE(web.waitForRequest("/3/genre/tv/list"));
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++ticks;
        MDB_Genres::reset();
    });
    probe.start(1);
    waitUntil([&] { return ticks >= 5; });
    probe.stop();
    web.release("/3/genre/tv/list");
    waitUntil([&] { return worker->isFinished(); });
    worker->wait();
    EXPECT_EQ(got, english);
    // Fetched before the reset: asked again.
    EXPECT_EQ(fetch(), english);
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(fetch(), english);
    EXPECT_EQ(fetches(), 2);
}

// A web request on the window's thread would wait in a nested event loop: refused.
TEST_F(GenreLists, AWebRequestOnTheMainThreadIsRefused) {
    answer(english);
    const int refused = MDB_WebRequest::mainThreadLoads();
    MDB_WebRequest request = MDB_WebRequest::withSettings(web.url("/3/genre/tv/list"));
#ifdef QT_NO_DEBUG
    QString failure;
    EXPECT_FALSE(request.load(&failure));
    EXPECT_EQ(failure, "a web request on the main thread is refused");
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), refused + 1);
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The assertion's text goes to the test's log capture, not to the dying process's output.
    EXPECT_DEATH(request.load(nullptr), "");
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), refused);
#endif
    EXPECT_EQ(fetches(), 0);
    // The same request on a worker thread is made.
    EXPECT_TRUE(onWorkerThread([&] { return request.load(nullptr); }));
    EXPECT_EQ(fetches(), 1);
}

}  // namespace
