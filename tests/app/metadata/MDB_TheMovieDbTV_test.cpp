#include "MDB_Certifications.h"
#include "MDB_TheMovieDbTV.h"
#include "MDB_WebRequest.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "webLookupTest.h"
#include "writeTags.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <mutex>
#include <tuple>

namespace {

const char* const key = webTestKey;

const QByteArray searchLost = R"({"page": 1, "results": [
    {"id": 4607, "name": "Lost", "first_air_date": "2004-09-22", "overview": "Survivors of a plane crash.",
     "poster_path": "/lost.jpg", "vote_average": 7.9, "vote_count": 3000},
    {"id": 72710, "name": "Lost & Found", "overview": null}]})";

const QByteArray series = R"({"id": 4607, "name": "Lost", "first_air_date": "2004-09-22",
    "networks": [{"name": "ABC"}], "overview": "Survivors of a plane crash.",
    "content_ratings": {"results": [{"iso_3166_1": "DE", "rating": "16"}, {"iso_3166_1": "US", "rating": "TV-14"}]},
    "genres": [{"name": "Drama"}, {"name": "Mystery"}],
    "seasons": [{"season_number": 1, "episode_count": 25}, {"season_number": 2, "episode_count": 24}],
    "homepage": "https://abc.test/lost", "vote_average": 7.9, "vote_count": 3000, "poster_path": "/lost.jpg",
    "images": {"posters": [{"file_path": "/p1.jpg"}, {"file_path": "/p2.jpg"}], "backdrops": []},
    "backdrop_path": "/back.jpg", "videos": {"results": [{"key": "abc123"}]}})";

const QByteArray season = R"({"id": 14041, "images": {"posters": [{"file_path": "/s1.jpg"}]}})";

const QByteArray episodeJson =
    R"({"id": 127, "name": "White Rabbit", "air_date": "2004-10-20", "overview": "Jack is haunted.",
    "still_path": "/still.jpg",
    "crew": [{"department": "Directing", "name": "Kevin Hooks"}, {"department": "Writing", "name": "Christian Taylor"},
             {"department": "Production", "name": "Nobody"}],
    "credits": {"cast": [{"name": "A"}, {"name": "B"}], "guest_stars": [{"name": "C"}]}})";

class TheMovieDbTV : public WebLookupTest {
protected:
    void SetUp() override {
        WebLookupTest::SetUp();
        web.json("/3/search/tv", searchLost);
        web.json("/3/tv/4607/translations", R"({"translations": [{"iso_639_1": "fr"}, {"iso_639_1": "en"}]})");
        web.json("/3/tv/4607", series);
        web.json("/3/tv/4607/season/1", season);
        web.json("/3/tv/4607/season/1/episode/5", episodeJson);
    }
    static MDB_TvMetadata item(const char* id, const char* seasonNumber = "1", const char* episodeNumber = "5") {
        MDB_TvMetadata m;
        m.setTag(id, "TMDb ID");
        m.setTag(seasonNumber, "TV Season");
        m.setTag(episodeNumber, "TV Episode #");
        m.setTag("Lost", "TV Show");
        return m;
    }

    MDB_TheMovieDbTV client;
    Recorder<MDB_TvMetadata> recorder;
};

TEST_F(TheMovieDbTV, SearchGivesEveryCandidateTheEpisodeOnTheMainThread) {
    client.search("Lost", "s01e05", "en-US", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.onMainThread);
    ASSERT_EQ(recorder.results.size(), 2u);
    for (const auto& candidate : recorder.results) {
        EXPECT_EQ(tag(*candidate, "TV Season"), "1");
        EXPECT_EQ(tag(*candidate, "TV Episode #"), "5");
    }
    const MDB_Metadata& lost = *recorder.results[0];
    EXPECT_EQ(tag(lost, "TV Show"), "Lost");
    EXPECT_EQ(tag(lost, "TMDb ID"), "4607");
    EXPECT_EQ(tag(lost, "First Air Date"), "2004-09-22");
    EXPECT_EQ(lost.artworkURL(), webTestImage(web, "w92/lost.jpg"));
    EXPECT_EQ(lost.rating(), "7.9");
    // Its pages are made before the numbers are set.
    EXPECT_EQ(lost.tmdbEpisode(), QUrl("https://www.themoviedb.org/tv/4607/season//episode/"));
    EXPECT_EQ(tag(*recorder.results[1], "TV Show"), "Lost & Found");
    EXPECT_EQ(client.tvSeries(), "Lost");
    EXPECT_EQ(client.tvEpisode(), "s01e05");

    // The key goes first; the name is escaped; the configuration is asked for once.
    client.search("Salt & Pepper: Two", "", "de-DE", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 2);
    // Without an episode the candidates keep the TV keys as empty texts.
    EXPECT_EQ(tag(*recorder.results[0], "TV Season"), "");
    EXPECT_EQ(tag(*recorder.results[0], "TV Episode #"), "");
    EXPECT_EQ(web.requests().last(),
              QString("/3/search/tv?api_key=%1&query=Salt%20%26%20Pepper%3A%20Two&language=de").arg(key));
    EXPECT_EQ(web.count("/3/configuration"), 1);
}

TEST_F(TheMovieDbTV, QueryFillsACopyWithSeriesSeasonAndEpisode) {
    // The genre comes as the user's: the first of their list that a web genre maps onto.
    MDB_Defaults::setValue("Genre Native", true);
    MDB_Defaults::setValue("Genre Map", QVariantMap{{"Drama", "Drama"}, {"Mystery", "Mystery"}});
    MDB_Defaults::setValue("Genre List", QStringList{"Comedy", "Mystery", "Drama"});
    const MDB_TvMetadata mine = item("4607");
    client.query(mine, "de-DE", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.onMainThread);
    ASSERT_TRUE(recorder.queried);
    const MDB_TvMetadata& m = *recorder.queried;
    // The caller's object is left alone; the filled copy is the client's.
    EXPECT_EQ(tag(mine, "Name"), "");
    EXPECT_EQ(tag(client.tvMetadata(), "Name"), "White Rabbit");
    EXPECT_EQ(client.tmdbID(), "4607");

    EXPECT_EQ(tag(m, "TV Show"), "Lost");
    EXPECT_EQ(tag(m, "TV Network"), "ABC");
    EXPECT_EQ(tag(m, "Series Description"), "Survivors of a plane crash.");
    EXPECT_EQ(tag(m, "artistID"), "4607");
    EXPECT_EQ(tag(m, "Genre"), "Mystery");
    EXPECT_EQ(web.count("/3/genre/tv/list"), 0);
    // The record gives the genres as the web names them.
    MDB_TvMetadata parsed;
    MDB_TheMovieDbTV::seriesMetadata(parsed, QJsonDocument::fromJson(series).object(), "DE",
                                     MDB_WebLookup::ImageUrls(std::nullopt));
    EXPECT_EQ(tag(parsed, "Genre"), "Drama, Mystery");
    EXPECT_EQ(tag(m, "Rating"), MDB_Certifications::ratingCode("16", "DE").value_or("?"));
    EXPECT_EQ(m.seasonInfo(), (TagMap{{"1", "25"}, {"2", "24"}}));
    EXPECT_EQ(m.homepage(), QUrl("https://abc.test/lost"));
    EXPECT_EQ(m.votes(), "3000");
    EXPECT_EQ(m.trailer(), QUrl("https://www.youtube.com/watch?v=abc123"));
    EXPECT_EQ(m.tmdbEpisode(), QUrl("https://www.themoviedb.org/tv/4607/season/1/episode/5"));
    EXPECT_EQ(tag(m, "playlistID"), "14041");
    // The season's posters come first.
    EXPECT_EQ(m.artworkThumbURLs(), (QList<QUrl>{webTestImage(web, "w92/s1.jpg"), webTestImage(web, "w92/p1.jpg"),
                                                 webTestImage(web, "w92/p2.jpg")}));
    EXPECT_EQ(m.artworkFullsizeURLs().first(), webTestImage(web, "original/s1.jpg"));
    // No backdrop list: the single backdrop stands in.
    EXPECT_EQ(m.backdropFullsizeURLs(), QList<QUrl>{webTestImage(web, "original/back.jpg")});
    // The episode writes its name over the series' sort name.
    EXPECT_EQ(tag(m, "Name"), "White Rabbit");
    EXPECT_EQ(tag(m, "Sort Name"), "White Rabbit");
    EXPECT_EQ(tag(m, "Release Date"), "2004-10-20");
    EXPECT_EQ(tag(m, "Long Description"), "Jack is haunted.");
    EXPECT_EQ(tag(m, "contentID"), "127");
    EXPECT_EQ(tag(m, "Director"), "Kevin Hooks");
    EXPECT_EQ(tag(m, "Screenwriters"), "Christian Taylor");
    EXPECT_EQ(tag(m, "Cast"), "A, B, C");
    EXPECT_EQ(m.artworkEpisodeURL(), webTestImage(web, "original/still.jpg"));

    // German is not offered, English is: the records are asked for in English.
    for (const QString& target : web.requests()) {
        if (target.startsWith("/3/tv/4607?") || target.contains("/season/")) {
            EXPECT_TRUE(target.contains("&language=en&append_to_response=")) << target.toStdString();
        }
    }
}

TEST_F(TheMovieDbTV, QueryBringsItsPicturesAndAsksForTheConfigurationOnce) {
    MDB_Defaults::setValue("Backdrop Art", true);
    const QByteArray png = pngOfColor(6, 9, Qt::darkRed);
    web.set("/t/p/original/s1.jpg", {200, png, TestWebServer::Kind::Normal});
    web.set("/t/p/original/back.jpg", {200, png, TestWebServer::Kind::Normal});
    const QUrl poster = webTestImage(web, "original/s1.jpg"), backdrop = webTestImage(web, "original/back.jpg");
    const int mainThreadWaits = MDB_WebRequest::mainThreadLoads();

    // A failed configuration is not kept: the next look-up asks again.
    web.set("/3/configuration", {500, "{}", TestWebServer::Kind::Normal});
    client.query(item("4607"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_TRUE(recorder.queried->artworkFullsizeURLs().isEmpty());
    web.json("/3/configuration", webTestConfigurationOf(web));
    for (const char* episode : {"5", "6", "7"}) {
        recorder.queried.reset();
        client.query(item("4607", "1", episode), "en-US", &recorder);
        settle();
        ASSERT_TRUE(recorder.queried) << episode;
        // The first poster and the backdrop came with the answer, fetched on the look-up thread.
        MDB_TvMetadata& m = *recorder.queried;
        EXPECT_TRUE(m.hasFetched(poster)) << episode;
        EXPECT_EQ(m.fetchedAmong(m.backdropFullsizeURLs()), backdrop) << episode;
        // The main thread only decodes them.
        const int posterRequests = web.count("/t/p/original/s1.jpg");
        EXPECT_TRUE(m.setArtworkFromIndex(0));
        EXPECT_TRUE(m.setBackdropFromURL(backdrop));
        EXPECT_EQ(m.artwork().size(), QSize(6, 9));
        EXPECT_FALSE(m.backdrop().isNull());
        EXPECT_EQ(web.count("/t/p/original/s1.jpg"), posterRequests);
        // The client's own copy keeps no bytes once the answer is handed over.
        EXPECT_FALSE(client.tvMetadata().hasFetched(poster));
    }
    EXPECT_EQ(web.count("/3/configuration"), 2);
    EXPECT_EQ(web.count("/t/p/original/s1.jpg"), 3);
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), mainThreadWaits);

    // A picture that failed on the look-up thread is not asked for again on the main thread.
    web.set("/t/p/original/s1.jpg", {404, "{}", TestWebServer::Kind::Normal});
    recorder.queried.reset();
    client.query(item("4607"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_TRUE(recorder.queried->hasFetched(poster));
    EXPECT_FALSE(recorder.queried->setArtworkFromIndex(0));
    EXPECT_EQ(web.count("/t/p/original/s1.jpg"), 4);
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), mainThreadWaits);
}

TEST_F(TheMovieDbTV, RatingChoice) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // the wanted country's own rating
        {R"({"content_ratings": {"results": [{"iso_3166_1": "DE", "rating": "16"}, {"iso_3166_1": "US", "rating": "TV-14"}]}})",
         "US", "code:TV-14:US"},
        // the wanted country without a rating: the first rated entry, translated
        {R"({"content_ratings": {"results": [{"iso_3166_1": "US"}, {"iso_3166_1": "GB", "rating": "15"}]}})", "US",
         "translate:15:GB:US"},
        {R"({"content_ratings": {}})", "US", ""},
        {R"({"content_ratings": {"results": []}})", "US", "<none>"},
        {R"({})", "US", "<none>"},
        {R"({"content_ratings": {"results": [{"iso_3166_1": "US", "rating": 14}, 7]}})", "US", "<none>"},
    };
    for (const auto& [json, country, expected] : cases) {
        MDB_TvMetadata m;
        m.deleteTag("Rating");
        MDB_TheMovieDbTV::seriesMetadata(m, QJsonDocument::fromJson(json).object(), country,
                                         MDB_WebLookup::ImageUrls(std::nullopt));
        QString want = expected;
        const QStringList parts = want.split(':');
        if (parts[0] == "code") want = MDB_Certifications::ratingCode(parts[1], parts[2]).value_or("?");
        if (parts[0] == "translate")
            want = MDB_Certifications::ratingTranslate(parts[1], parts[2], parts[3], true).value_or("?");
        EXPECT_EQ(tag(m, "Rating"), want) << json;
    }
}

TEST_F(TheMovieDbTV, IdsFromFilesAreDigitsOnly) {
    for (const char* id : {"4607/../../account", "12?x=1", " 4607", "-1", "４６０７", "99999999999999999999"}) {
        const MDB_TvMetadata mine = item(id);
        client.query(mine, "en-US", &recorder);
        settle();
        ASSERT_TRUE(recorder.queried) << id;
        EXPECT_EQ(recorder.queried->tagsDict(), mine.tagsDict()) << id;
        recorder.queried.reset();
    }
    EXPECT_EQ(recorder.calls, 6);
    EXPECT_TRUE(web.requests().isEmpty()) << web.requests().join(' ').toStdString();
    EXPECT_FALSE(MDB_TheMovieDbTV::show("1/2", "en-US"));
    // Season and episode numbers from the file are held to the same rule.
    client.query(item("4607", "1/../2", "5"), "en-US", &recorder);
    settle();
    for (const QString& target : web.requests()) EXPECT_FALSE(target.contains("season")) << target.toStdString();
}

TEST_F(TheMovieDbTV, FailedAndDamagedAnswersGiveEmptyResults) {
    using Kind = TestWebServer::Kind;
    const std::vector<TestWebServer::Answer> failures = failingAnswers();
    for (const auto& answer : failures) {
        web.set("/3/search/tv", answer);
        recorder.results.assign(1, nullptr);
        client.search("Lost", "s01e05", "en-US", &recorder);
        settle();
        EXPECT_TRUE(recorder.results.empty()) << answer.body.toStdString();
    }
    EXPECT_EQ(recorder.calls, int(failures.size()));

    // Values of the wrong types are skipped, never a crash.
    web.json("/3/search/tv", R"({"results": [{"id": "4607", "name": {"a": 1}, "networks": 5, "genres": "Drama",
        "seasons": [1, {"season_number": [], "episode_count": {}}], "images": [], "content_ratings": {"results": "x"},
        "videos": {"results": [{"key": 5}]}, "poster_path": 7, "homepage": 3, "vote_average": "high"}]})");
    client.search("Lost", "s01e05", "en-US", &recorder);
    settle();
    ASSERT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(tag(*recorder.results[0], "TMDb ID"), "<none>");
    EXPECT_EQ(tag(*recorder.results[0], "TV Show"), "");

    // A series that cannot be had ends the query with the metadata unchanged.
    web.set("/3/tv/4607", {500, "{}", Kind::Normal});
    client.query(item("4607"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_EQ(recorder.queried->tagsDict(), item("4607").tagsDict());
    EXPECT_EQ(web.count("/3/tv/4607/season/1"), 0);
    EXPECT_TRUE(logLines().join('\n').contains("HTTP status 500"));

    // A series answer that cannot be read skips only the series: the season and the
    // episode are still asked for with the item's numbers.
    web.json("/3/tv/4607", R"({"id": 4607, "name": "Lo)");
    client.query(item("4607"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_EQ(tag(*recorder.queried, "TV Network"), tag(item("4607"), "TV Network"));
    EXPECT_EQ(tag(*recorder.queried, "playlistID"), "14041");
    EXPECT_EQ(tag(*recorder.queried, "Name"), "White Rabbit");
    EXPECT_TRUE(logLines().last().contains("/3/tv/4607 cannot be read")) << logLines().last().toStdString();
}

// Every key of the fixtures in turn, and every key one level down, holds a value of
// another type: the parsers skip what they cannot read and never fail.
TEST_F(TheMovieDbTV, ParsersTakeValuesOfAnyType) {
    const MDB_WebLookup::ImageUrls images(QJsonDocument::fromJson(webTestConfiguration).object());
    int runs = 0;
    for (const QByteArray& fixture : {series, season, episodeJson}) {
        const QJsonObject record = QJsonDocument::fromJson(fixture).object();
        ASSERT_FALSE(record.isEmpty());
        const std::vector<QJsonObject> variants = typeConfusions(record);
        for (const QJsonObject& variant : variants) {
            MDB_TvMetadata m = item("4607");
            MDB_TheMovieDbTV::seriesMetadata(m, variant, "US", images);
            MDB_TheMovieDbTV::seasonMetadata(m, variant, images);
            MDB_TheMovieDbTV::episodeMetadata(m, variant, images);
            ++runs;
        }
    }
    EXPECT_GT(runs, 300);
}

TEST_F(TheMovieDbTV, TimeOutsAreFailures) {
    // A server that never answers meets the short time-out without progress; one that
    // answers forever without finishing meets the short time-out of the whole request.
    // The other time-out stays long, so the machine's speed cannot swap them.
    const std::tuple<TestWebServer::Kind, int, int, const char*> cases[] = {
        {TestWebServer::Kind::Hang, 200, 60000, "no progress within 200 ms"},
        {TestWebServer::Kind::Trickle, 60000, 800, "no answer within 800 ms"},
    };
    for (const auto& [kind, connect, whole, line] : cases) {
        MDB_Defaults::setValue("Web Connect Timeout", connect);
        MDB_Defaults::setValue("Web Request Timeout", whole);
        web.set("/3/search/tv", {200, "", kind});
        recorder.results.assign(1, nullptr);
        client.search("Lost", "", "en-US", &recorder);
        settle();
        EXPECT_TRUE(recorder.results.empty()) << line;
        EXPECT_TRUE(logLines().last().contains(line)) << logLines().last().toStdString();
    }
    EXPECT_EQ(recorder.calls, 2);
}

TEST_F(TheMovieDbTV, NothingArrivesAfterCancel) {
    // Cancelled while the request waits for its answer.
    web.set("/3/search/tv", {200, "", TestWebServer::Kind::Hang});
    client.search("Lost", "", "en-US", &recorder);
    ASSERT_TRUE(web.waitForRequest("/3/search/tv"));
    client.cancel();
    settle();
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_TRUE(client.isCancelled());

    // Nor for any later look-up of that client.
    web.json("/3/search/tv", searchLost);
    client.search("Lost", "", "en-US", &recorder);
    client.query(item("4607"), "en-US", &recorder);
    settle();
    EXPECT_EQ(recorder.calls, 0);

    // Cancelled after the answer was handed over but before it arrived.
    MDB_TheMovieDbTV other;
    other.search("Lost", "", "en-US", &recorder);
    MDB_WebLookup::waitForIdle();
    other.cancel();
    settle();
    EXPECT_EQ(recorder.calls, 0);

    // A client that goes away takes its answers with it.
    {
        MDB_TheMovieDbTV brief;
        brief.search("Lost", "", "en-US", &recorder);
        MDB_WebLookup::waitForIdle();
    }
    settle();
    EXPECT_EQ(recorder.calls, 0);
}

// Qt's own warnings, from any thread, while a test runs; the fixture's handler gets
// every message still.
struct QtWarnings {
    static inline std::mutex mutex;
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg) {
            std::lock_guard<std::mutex> lock(mutex);
            lines << message;
        }
        if (previous) previous(type, context, message);
    }
    QtWarnings() {
        lines.clear();
        previous = qInstallMessageHandler(handler);
    }
    ~QtWarnings() { qInstallMessageHandler(previous); }
    QStringList taken() const {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

TEST_F(TheMovieDbTV, FailedAndCancelledLookUpsLeaveNoQtWarning) {
    QtWarnings warnings;
    MDB_Defaults::setValue("Web Connect Timeout", 200);
    // Failed: an error status, a dropped connection, no answer in time.
    for (const TestWebServer::Answer& answer : {TestWebServer::Answer{404, "{}", TestWebServer::Kind::Normal},
                                                TestWebServer::Answer{200, "", TestWebServer::Kind::Drop},
                                                TestWebServer::Answer{200, "", TestWebServer::Kind::Hang}}) {
        web.set("/3/search/tv", answer);
        client.search("Lost", "", "en-US", &recorder);
        settle();
    }
    EXPECT_EQ(recorder.calls, 3);
    // Cancelled while the request waits for its answer.
    MDB_Defaults::setValue("Web Connect Timeout", 60000);
    client.search("Lost", "", "en-US", &recorder);
    ASSERT_TRUE(web.waitForRequest("/3/search/tv"));
    client.cancel();
    settle();
    EXPECT_EQ(recorder.calls, 3);
    EXPECT_TRUE(warnings.taken().filter("device not open").isEmpty()) << warnings.taken().join("\n").toStdString();
}

// A port on this machine that nothing listens on: a request there is refused at once.
QUrl closedPort(const QString& path) {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    QUrl url(QStringLiteral("http://127.0.0.1") + path);
    url.setPort(probe.serverPort());
    return url;
}

TEST_F(TheMovieDbTV, FailedSearchesSayWhyAndNothingFoundIsNoFailure) {
    // The short time-out without progress is the event awaited for the server that never
    // answers; the whole request's time-out stays long.
    MDB_Defaults::setValue("Web Connect Timeout", 200);
    const QString html = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";
    struct Case {
        const char* what;
        std::function<void()> set;
        MDB_LookupFailure::Kind kind;
    };
    const Case cases[] = {
        {"no key", [] { MDB_Defaults::setValue("TMDb API Key", QVariant()); }, MDB_LookupFailure::NoKey},
        {"key refused by the service",
         [&] {
             web.set("/3/search/tv", {401, R"({"status_code": 7})", TestWebServer::Kind::Normal});
         },
         MDB_LookupFailure::NoKey},
        {"never answers",
         [&] {
             web.set("/3/search/tv", {200, "", TestWebServer::Kind::Hang});
         },
         MDB_LookupFailure::Unreachable},
        {"nothing listens", [&] { MDB_Defaults::setValue("TMDb Base URL", closedPort("/3").toString()); },
         MDB_LookupFailure::Unreachable},
        {"HTML error page",
         [&] {
             web.set("/3/search/tv", {502, html.toUtf8(), TestWebServer::Kind::Normal});
         },
         MDB_LookupFailure::NotDatabase},
        {"HTML page as 200",
         [&] {
             web.set("/3/search/tv", {200, html.toUtf8(), TestWebServer::Kind::Normal});
         },
         MDB_LookupFailure::NotDatabase},
        {"nothing found", [&] { web.json("/3/search/tv", R"({"page": 1, "results": []})"); }, MDB_LookupFailure::None},
    };
    const QString base = MDB_Defaults::stringValue("TMDb Base URL");
    for (const Case& c : cases) {
        MDB_Defaults::setValue("TMDb API Key", key);
        MDB_Defaults::setValue("TMDb Base URL", base);
        c.set();
        recorder.calls = 0;
        recorder.failure.kind = MDB_LookupFailure::Kind(-1);
        client.search("Lost", "s01e01", "en-US", &recorder);
        settle();
        EXPECT_EQ(recorder.calls, 1) << c.what;
        EXPECT_TRUE(recorder.results.empty()) << c.what;
        EXPECT_EQ(recorder.failure.kind, c.kind) << c.what;
        const QString text = recorder.failure.text();
        EXPECT_FALSE(text.contains(key)) << c.what;
        if (c.kind == MDB_LookupFailure::NoKey) {
            // The field as the Preferences label it, not the setting behind it.
            EXPECT_EQ(text.toStdString(),
                      "The movie database has no usable API key: set its \"API key\" in the Preferences (Web "
                      "database).");
        } else if (c.kind == MDB_LookupFailure::None) {
            EXPECT_EQ(text, "The web database found nothing under this name.");
        } else {
            EXPECT_TRUE(text.contains(MDB_Defaults::stringValue("TMDb Base URL"))) << text.toStdString();
        }
    }
}

TEST_F(TheMovieDbTV, TheSettingsTestMakesOneRequestAndSaysWhatCameBack) {
    MDB_Defaults::setValue("TVDb Base URL", web.url().toString());
    MDB_Defaults::setValue("TVDb API Key", "ABCDEF0123456789");
    web.set("/api/ABCDEF0123456789/languages.xml",
            {200, "<?xml version=\"1.0\"?><Languages><Language><abbreviation>en</abbreviation></Language></Languages>",
             TestWebServer::Kind::Normal});
    const std::tuple<const MDB_WebService*, std::function<void()>, MDB_LookupFailure::Kind> cases[] = {
        {&MDB_WebService::movieDatabase, [] {}, MDB_LookupFailure::None},
        {&MDB_WebService::tvDatabase, [] {}, MDB_LookupFailure::None},
        {&MDB_WebService::movieDatabase, [] { MDB_Defaults::setValue("TMDb API Key", "not a key!"); },
         MDB_LookupFailure::NoKey},
        {&MDB_WebService::movieDatabase,
         [&] {
             MDB_Defaults::setValue("TMDb API Key", key);
             web.set("/3/configuration", {200, "<html>Welcome</html>", TestWebServer::Kind::Normal});
         },
         MDB_LookupFailure::NotDatabase},
        {&MDB_WebService::tvDatabase,
         [&] {
             web.set("/api/ABCDEF0123456789/languages.xml", {404, "<html>", TestWebServer::Kind::Normal});
         },
         MDB_LookupFailure::NotDatabase},
        {&MDB_WebService::tvDatabase, [] { MDB_Defaults::setValue("TVDb Base URL", closedPort("").toString()); },
         MDB_LookupFailure::Unreachable},
    };
    for (const auto& [service, set, kind] : cases) {
        set();
        std::optional<MDB_LookupFailure> answer;
        MDB_WebLookup::testService(*service, std::make_shared<MDB_WebLookup::CancelState>(),
                                   [&](const MDB_LookupFailure& f) { answer = f; });
        settle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, kind) << service->name << " " << answer->text().toStdString();
    }
    EXPECT_EQ(web.count("/api/ABCDEF0123456789/languages.xml"), 2);
    EXPECT_TRUE(
        logLines().join('\n').contains("The API key for the movie database is refused (only letters and "
                                       "digits): mend its \"API key\" in the Preferences (Web database)."))
        << logLines().join('\n').toStdString();
}

TEST_F(TheMovieDbTV, SettingsGuardTheKey) {
    // Without a key nothing is asked and the search fails at once.
    MDB_Defaults::setValue("TMDb API Key", QVariant());
    client.search("Lost", "", "en-US", &recorder);
    settle();
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_TRUE(web.requests().isEmpty());
    // The key is named as the Preferences label its field.
    EXPECT_TRUE(logLines().join('\n').contains(
        "No API key for the movie database: set its \"API key\" in the Preferences (Web database) or "
        "KELVANE_TMDB_API_KEY in the environment."))
        << logLines().join('\n').toStdString();

    // Plain HTTP goes only to this machine.
    MDB_Defaults::setValue("TMDb API Key", key);
    for (const char* base : {"http://example.test/3", "ftp://127.0.0.1/3", "not a url"}) {
        MDB_Defaults::setValue("TMDb Base URL", base);
        client.search("Lost", "", "en-US", &recorder);
        settle();
        EXPECT_TRUE(recorder.results.empty()) << base;
    }
    EXPECT_TRUE(web.requests().isEmpty());
    EXPECT_TRUE(logLines().join('\n').contains("is refused"));

    // The environment's key comes first; "localhost" is this machine.
    MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString().replace("127.0.0.1", "localhost"));
    qputenv("KELVANE_TMDB_API_KEY", "fedcba9876543210fedcba9876543210");
    client.search("Lost", "", "en-US", &recorder);
    settle();
    qunsetenv("KELVANE_TMDB_API_KEY");
    EXPECT_EQ(recorder.results.size(), 2u);
    EXPECT_TRUE(
        web.requests().contains("/3/search/tv?api_key=fedcba9876543210fedcba9876543210&query=Lost&language=en"));

    // A failed request's log line names the address without its key.
    web.set("/3/search/tv", {404, "{}", TestWebServer::Kind::Normal});
    MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString());
    client.search("Lost", "", "en-US", &recorder);
    settle();
    EXPECT_TRUE(logLines().last().contains("/3/search/tv")) << logLines().last().toStdString();

    // Redirects meet the same rule: followed on this machine, refused to plain HTTP elsewhere.
    web.set("/3/search/tv", {302, web.url("/3/moved").toString().toUtf8(), TestWebServer::Kind::Redirect});
    web.json("/3/moved", searchLost);
    client.search("Lost", "", "en-US", &recorder);
    settle();
    EXPECT_EQ(recorder.results.size(), 2u);
    web.set("/3/search/tv", {302, "http://example.test/3/search/tv", TestWebServer::Kind::Redirect});
    client.search("Lost", "", "en-US", &recorder);
    settle();
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_TRUE(logLines().last().contains("redirected to a refused address")) << logLines().last().toStdString();
}

// The synchronous requests run on a worker thread (the main thread's are refused).
TEST_F(TheMovieDbTV, TranslationsGenresAndShow) {
    kelvane::test::onWorkerThread([&] {
        MDB_WebLookup::Session session(MDB_WebSettings::current(), std::make_shared<MDB_WebLookup::CancelState>());
        EXPECT_EQ(MDB_WebLookup::translationAvailable(session, "tv", "4607", "fr"), "fr");
        EXPECT_EQ(MDB_WebLookup::translationAvailable(session, "tv", "4607", "de"), "en");
        web.json("/3/tv/4607/translations", R"({"translations": [{"iso_639_1": "fr"}]})");
        EXPECT_EQ(MDB_WebLookup::translationAvailable(session, "tv", "4607", "de"), "");
        web.set("/3/tv/4607/translations", {500, "{}", TestWebServer::Kind::Normal});
        EXPECT_EQ(MDB_WebLookup::translationAvailable(session, "tv", "4607", "fr"), "");

        web.json("/3/genre/tv/list", R"({"genres": [{"id": 1, "name": "Drama"}, {"id": 2, "name": "Komödie"}]})");
        EXPECT_EQ(MDB_TheMovieDbTV::getGenres("de"), QStringList({"Drama", "Komödie"}));
        EXPECT_TRUE(web.requests().last().endsWith("&language=de"));
        web.set("/3/genre/tv/list", {200, "", TestWebServer::Kind::Drop});
        EXPECT_TRUE(MDB_TheMovieDbTV::getGenres("de").isEmpty());

        const auto shown = MDB_TheMovieDbTV::show("4607", "en-US");
        ASSERT_TRUE(shown);
        EXPECT_EQ(tag(*shown, "Series Description"), "Survivors of a plane crash.");
        EXPECT_EQ(shown->seasonInfo().value("2"), "24");
        web.set("/3/tv/4607", {500, "{}", TestWebServer::Kind::Normal});
        EXPECT_FALSE(MDB_TheMovieDbTV::show("4607", "en-US"));
    });
}

// A controller may take a genre list; the look-ups never send one, and a controller
// that does not take it ignores it.
TEST_F(TheMovieDbTV, NoLookUpSendsGenres) {
    struct GenreRecorder : Recorder<MDB_TvMetadata> {
        int genreCalls = 0;
        void genresComplete(const QStringList&) override { ++genreCalls; }
    } genres;
    client.search("Lost", "s01e05", "en-US", &genres);
    settle();
    client.query(item("4607"), "en-US", &genres);
    settle();
    EXPECT_EQ(genres.calls, 2);
    EXPECT_EQ(genres.genreCalls, 0);
    MDB_LookupListener plain;
    plain.genresComplete({"Drama"});  // the default does nothing
    MDB_LookupListener& asBase = genres;
    asBase.genresComplete({"Drama", "Crime"});
    EXPECT_EQ(genres.genreCalls, 1);
}

// Ratings and credits of a queried episode as the user's file gets them: a rating is
// translated by age and kept when nothing fits (never the country's first rating), the
// official spellings are found, and the credits written have no empty names.
TEST_F(TheMovieDbTV, QueriedRatingsAndCreditsKeepTheirMeaning) {
    const QByteArray usAndDe =
        R"("content_ratings": {"results": [{"iso_3166_1": "DE", "rating": "16"}, {"iso_3166_1": "US", "rating": "TV-14"}]})";
    ASSERT_TRUE(series.contains(usAndDe));
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {R"({"iso_3166_1": "GB", "rating": "18"})", "en-US", "uk-movie|18|400|"},     // no US TV rating admits 18 only
        {R"({"iso_3166_1": "US", "rating": "TV-14"})", "ja-JP", "us-tv|TV-14|500|"},  // Japan has no TV table
        {R"({"iso_3166_1": "US", "rating": "TV-14"})", "de-DE", "de-tv|ab 16 Jahren|500|"},
        {R"({"iso_3166_1": "AU", "rating": "MA 15+"})", "en-AU", "au-movie|MA15+|375|"},
        {R"({"iso_3166_1": "NZ", "rating": "RP16"})", "en-NZ", "nz-movie|RP16|370|"},
        {R"({"iso_3166_1": "CA", "rating": "14A"})", "en-US", "us-tv|TV-14|500|"},
    };
    for (const auto& [entry, region, expected] : cases) {
        QByteArray record = series;
        record.replace(usAndDe, QByteArray(R"("content_ratings": {"results": [)") + entry + "]}");
        web.json("/3/tv/4607", record);
        client.query(item("4607"), region, &recorder);
        settle();
        ASSERT_TRUE(recorder.queried) << region;
        EXPECT_EQ(tag(*recorder.queried, "Rating"), expected) << entry << " for " << region;
    }

    // The episode's credits ("A,B,C," from the answer) reach the file without empty names.
    const std::string path = kelvane::test::scratchCopy(kelvane::test::media::h264Aac(), "credits.m4v");
    ASSERT_TRUE(kelvane::test::writeTags(*recorder.queried, QString::fromStdString(path), true));
    const std::string credits = kelvane::test::tool(
        "ffprobe -v error -show_entries format_tags=iTunMOVI -of json " + kelvane::test::quote(path) +
        " | python3 -c 'import json,plistlib,sys; v=json.load(sys.stdin)[\"format\"][\"tags\"][\"iTunMOVI\"]; "
        "print(json.dumps(plistlib.loads(v.encode()), sort_keys=True))'");
    EXPECT_EQ(credits,
              "{\"cast\": [{\"name\": \"A\"}, {\"name\": \"B\"}, {\"name\": \"C\"}], \"directors\": [{\"name\": "
              "\"Kevin Hooks\"}], \"producers\": [], \"screenwriters\": [{\"name\": \"Christian Taylor\"}]}\n");
}

}  // namespace
