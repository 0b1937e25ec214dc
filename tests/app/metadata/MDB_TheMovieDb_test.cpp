/*
 * Drives the movie look-up client against a local test web server and checks the requests it
 * sends, the metadata it builds and how it treats failing answers. The fixture registers canned
 * JSON by path before each test; a test then starts a search or query, calls settle() and reads
 * what the recorder received. Other cases skip the network and hand JSON straight to the static
 * metadata() parser through parsed(). Server, client and recorder are shared by the steps of one
 * test, so a later step meets the answers replaced and the calls counted by earlier ones.
 */
#include "MDB_Certifications.h"
#include "MDB_TheMovieDb.h"
#include "MDB_TheMovieDbTV.h"
#include "webLookupTest.h"

#include "eventLoop.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using kelvane::test::onWorkerThread;

// The second result has no release date, poster or votes and a null overview, so a plain search
// also meets absent and null fields.
const QByteArray searchMatrix = R"({"page": 1, "total_results": 2, "results": [
    {"id": 603, "title": "The Matrix", "release_date": "1999-03-30", "overview": "A hacker learns the truth.",
     "poster_path": "/matrix.jpg", "vote_average": 8.2, "vote_count": 20000},
    {"id": 604, "title": "The Matrix Reloaded", "overview": null}]})";

// The crew holds a Sound credit beside the three departments that fill tags. The embedded posters
// are empty and the embedded backdrop is /not-these.jpg, so a test can tell whether artwork came
// from this record or from the separate images answer.
const QByteArray movie =
    R"({"id": 603, "imdb_id": "tt0133093", "title": "The Matrix", "release_date": "1999-03-30",
    "overview": "A hacker learns the truth.", "tagline": "Welcome to the Real World.", "budget": 63000000,
    "revenue": 463517383, "vote_average": 8.2, "vote_count": 20000, "homepage": "https://matrix.test",
    "genres": [{"id": 28, "name": "Action"}, {"id": 878, "name": "Science Fiction"}],
    "production_companies": [{"name": "Warner Bros."}, {"name": "Village Roadshow"}], "poster_path": "/matrix.jpg",
    "casts": {"cast": [{"name": "Keanu Reeves"}, {"name": "Laurence Fishburne"}],
              "crew": [{"department": "Directing", "name": "Lana Wachowski"}, {"department": "Writing", "name": "Lilly Wachowski"},
                       {"department": "Production", "name": "Joel Silver"}, {"department": "Sound", "name": "Don Davis"}]},
    "releases": {"countries": [{"iso_3166_1": "US", "certification": "R"}, {"iso_3166_1": "DE", "certification": "16"}]},
    "trailers": {"youtube": [{"source": "m8e-FF8MsqU"}]},
    "images": {"posters": [], "backdrops": [{"file_path": "/not-these.jpg"}]}})";

// These paths occur nowhere in the movie record, so an address in a result shows which answer it
// came from.
const QByteArray images = R"({"id": 603, "backdrops": [{"file_path": "/b1.jpg"}, {"file_path": "/b2.jpg"}],
    "posters": [{"file_path": "/p1.jpg"}]})";

class TheMovieDb : public WebLookupTest {
protected:
    // The base class goes first because the answers are registered on the server it provides. A
    // test changes an answer by registering the same path again.
    void SetUp() override {
        WebLookupTest::SetUp();
        web.json("/3/search/movie", searchMatrix);
        web.json("/3/movie/603/translations", R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/movie/603", movie);
        web.json("/3/movie/603/images", images);
    }
    // The id is free text so that malformed ids can be passed as well. The name gives a failed
    // query something to preserve.
    static MDB_MovieMetadata item(const char* id) {
        MDB_MovieMetadata m;
        m.setTag(id, "TMDb ID");
        m.setTag("The Matrix", "Name");
        return m;
    }
    // Runs the parser without a request. The metadata is taken by value, filled and returned, so
    // the caller's object stays as it was; passing an earlier result as m imitates a second answer
    // arriving on top of the first. Unreadable JSON becomes an empty object here.
    static MDB_MovieMetadata parsed(const QByteArray& json, const QString& country = "US",
                                    MDB_MovieMetadata m = MDB_MovieMetadata()) {
        MDB_TheMovieDb::metadata(m, QJsonDocument::fromJson(json).object(), country,
                                 MDB_WebLookup::ImageUrls(QJsonDocument::fromJson(webTestConfiguration).object()));
        return m;
    }

    MDB_TheMovieDb client;
    // Takes both search results and queried metadata. Its call count runs on through a test, so
    // the checks on it cover the searches and queries made up to that point.
    Recorder<MDB_MovieMetadata> recorder;
};

// Image addresses are made of an answer's texts: only HTTPS ones (plain HTTP to this
// machine, as the requests) are made, so that no answer makes the poster loader read a
// local file.
TEST_F(TheMovieDb, ImageAddressesFromAnswersAreWebAddressesOnly) {
    const std::pair<const char*, const char*> bases[] = {
        {"https://image.test/t/p/", "https://image.test/t/p/w92/p.jpg"},
        {"http://127.0.0.1:9/t/", "http://127.0.0.1:9/t/w92/p.jpg"},
        {"file:///etc/", nullptr},
        {"file://", nullptr},
        {"/etc/", nullptr},  // no scheme: a local path to the resource reader
        {"ftp://image.test/", nullptr},
        {"data:image/png;base64,", nullptr},
        {"http://image.test/", nullptr},  // plain HTTP off this machine
        {"qrc:/", nullptr},
    };
    for (const auto& [base, expected] : bases) {
        // The configuration offers one size, w92, for both kinds, so the poster asked for with
        // false and the backdrop asked for with true must both come out as w92.
        const MDB_WebLookup::ImageUrls urls(
            QJsonObject{{"images", QJsonObject{{"secure_base_url", base},
                                               {"poster_sizes", QJsonArray{"w92"}},
                                               {"backdrop_sizes", QJsonArray{"w92"}}}}});
        const auto poster = urls.poster(QString("/p.jpg"), false);
        const auto backdrop = urls.backdrop(QString("/p.jpg"), true);
        if (expected) {
            EXPECT_EQ(poster, QUrl(expected)) << base;
            EXPECT_EQ(backdrop, QUrl(expected)) << base;
        } else {
            EXPECT_FALSE(poster) << base;
            EXPECT_FALSE(backdrop) << base;
        }
    }

    // From the server: a configuration pointing at local files gives no artwork at all.
    writeFile(path("etc/w92/passwd"), "user:x:1000:1000::/home/user:/bin/sh\n");
    // Base etc/, size w92 and path /passwd together name the file just written. Had the base been
    // accepted, the address would lead to a file that can really be read.
    web.json("/3/configuration", "{\"images\": {\"secure_base_url\": \"file://" + path("etc/").toUtf8() +
                                     "\", \"poster_sizes\": [\"w92\"], \"backdrop_sizes\": [\"w92\"]}}");
    web.json("/3/search/movie", R"({"results": [{"id": 603, "title": "The Matrix", "poster_path": "/passwd"}]})");
    web.json("/3/movie/603/images",
             R"({"posters": [{"file_path": "/passwd"}], "backdrops": [{"file_path": "/passwd"}]})");
    client.search("The Matrix", "en-US", &recorder);
    settle();
    ASSERT_EQ(recorder.results.size(), 1u);
    // The search result itself still arrives; just its artwork address is empty.
    EXPECT_TRUE(recorder.results[0]->artworkURL().isEmpty())
        << recorder.results[0]->artworkURL().toString().toStdString();
    client.query(item("603"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_TRUE(recorder.queried->artworkFullsizeURLs().isEmpty());
    EXPECT_TRUE(recorder.queried->backdropFullsizeURLs().isEmpty());
    // With an empty list even index 0 is out of range, so the call reports false.
    EXPECT_FALSE(recorder.queried->setArtworkFromIndex(0));
}

TEST_F(TheMovieDb, SearchOnTheMainThreadWithTheAdultSetting) {
    client.search("The Matrix", "de-DE", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.onMainThread);
    ASSERT_EQ(recorder.results.size(), 2u);
    const MDB_Metadata& matrix = *recorder.results[0];
    EXPECT_EQ(tag(matrix, "Name"), "The Matrix");
    EXPECT_EQ(tag(matrix, "TMDb ID"), "603");
    EXPECT_EQ(matrix.tmdb(), QUrl("https://www.themoviedb.org/movie/603"));
    // A search result gets the small w92 image: /matrix.jpg becomes w92/matrix.jpg.
    EXPECT_EQ(matrix.artworkURL(), webTestImage(web, "w92/matrix.jpg"));
    EXPECT_EQ(matrix.votes(), "20000");
    EXPECT_EQ(tag(*recorder.results[1], "Name"), "The Matrix Reloaded");
    EXPECT_EQ(client.movieTitle(), "The Matrix");
    // Of the locale de-DE just the part before the hyphen reaches the service, as language=de.
    EXPECT_EQ(web.requests().filter("/3/search/movie").last(),
              QString("/3/search/movie?api_key=%1&query=The%20Matrix&language=de&include_adult=false").arg(webTestKey));

    // The setting is read anew for a search: the same client sent include_adult=false above and
    // sends true below.
    MDB_Defaults::setValue("Adult Search", true);
    client.search("Salt & Pepper: Two", "en-US", &recorder);
    settle();
    // The title has to be encoded, because a bare & would end the query value and start another
    // parameter.
    EXPECT_EQ(web.requests().filter("/3/search/movie").last(),
              QString("/3/search/movie?api_key=%1&query=Salt%20%26%20Pepper%3A%20Two&language=en&include_adult=true")
                  .arg(webTestKey));
}

TEST_F(TheMovieDb, QueryFillsACopyWithRecordCreditsRatingAndImages) {
    const MDB_MovieMetadata mine = item("603");
    client.query(mine, "en-US", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.onMainThread);
    ASSERT_TRUE(recorder.queried);
    const MDB_MovieMetadata& m = *recorder.queried;
    // The caller's object is left alone; the filled copy is the client's.
    EXPECT_EQ(tag(mine, "Genre"), "");
    EXPECT_EQ(tag(client.movieMetadata(), "Genre"), "Action, Science Fiction");
    EXPECT_EQ(client.tmdbID(), "603");

    EXPECT_EQ(tag(m, "Name"), "The Matrix");
    // The record has no sort title, so the title is used as it stands, with its leading article.
    EXPECT_EQ(tag(m, "Sort Name"), "The Matrix");
    EXPECT_EQ(tag(m, "Release Date"), "1999-03-30");
    EXPECT_EQ(tag(m, "Long Description"), "A hacker learns the truth.");
    // The country is the second half of en-US, which selects the US entry with certification R. If
    // ratingCode() knew no code, the \"?\" would make the comparison fail without reading an empty
    // optional.
    EXPECT_EQ(tag(m, "Rating"), MDB_Certifications::ratingCode("R", "US").value_or("?"));
    // The tag drops the tt prefix but keeps the leading zero, so tt0133093 becomes 0133093, while
    // the page address below needs the whole id.
    EXPECT_EQ(tag(m, "IMDb ID"), "0133093");
    EXPECT_EQ(m.imdb(), QUrl("https://www.imdb.com/title/tt0133093/"));
    EXPECT_EQ(m.tagLine(), "Welcome to the Real World.");
    EXPECT_EQ(m.budget(), "63000000");
    EXPECT_EQ(m.revenue(), "463517383");
    EXPECT_EQ(m.rating(), "8.2");
    EXPECT_EQ(m.homepage(), QUrl("https://matrix.test"));
    EXPECT_EQ(m.trailer(), QUrl("https://www.youtube.com/watch?v=m8e-FF8MsqU"));
    EXPECT_EQ(tag(m, "Cast"), "Keanu Reeves, Laurence Fishburne");
    EXPECT_EQ(tag(m, "Director"), "Lana Wachowski");
    EXPECT_EQ(tag(m, "Screenwriters"), "Lilly Wachowski");
    // Credits are sorted by department: Production fills this tag, and the Sound credit shows up
    // in none of the people tags checked here.
    EXPECT_EQ(tag(m, "Producers"), "Joel Silver");
    EXPECT_EQ(tag(m, "Studio"), "Warner Bros., Village Roadshow");
    // The record brought no posters: the images answer's stand in; its backdrops are
    // the only ones taken.
    EXPECT_EQ(m.artworkThumbURLs(), QList<QUrl>{webTestImage(web, "w92/p1.jpg")});
    EXPECT_EQ(m.artworkFullsizeURLs(), QList<QUrl>{webTestImage(web, "original/p1.jpg")});
    // The size depends on the use: w92 for poster thumbnails, w300 for backdrop thumbnails and
    // original for the full-size lists.
    EXPECT_EQ(m.backdropThumbURLs(), (QList<QUrl>{webTestImage(web, "w300/b1.jpg"), webTestImage(web, "w300/b2.jpg")}));
    EXPECT_EQ(m.backdropFullsizeURLs().last(), webTestImage(web, "original/b2.jpg"));

    // One request brings the record with its casts, releases, trailers and images; the commas
    // between them are sent as %2C.
    EXPECT_TRUE(web.requests().contains(QString("/3/movie/603?api_key=%1&language=en&append_to_response="
                                                "casts%2Creleases%2Ctrailers%2Cimages")
                                            .arg(webTestKey)))
        << web.requests().join(' ').toStdString();
    // The list's contains() compares whole strings, so this also shows that the images request
    // carries no language.
    EXPECT_TRUE(web.requests().contains(QString("/3/movie/603/images?api_key=%1").arg(webTestKey)));

    // Each client class keeps its own configuration, fetched once.
    MDB_TheMovieDbTV tv;
    web.json("/3/search/tv", R"({"results": []})");
    tv.search("Lost", "", "en-US", &recorder);
    client.search("The Matrix", "en-US", &recorder);
    settle();
    // The movie client has made a query and a search by now but fetched its configuration once;
    // the TV client's own fetch makes two.
    EXPECT_EQ(web.count("/3/configuration"), 2);
}

// These cases go through parsed(), so each JSON text needs just the fields it is about.
TEST_F(TheMovieDb, RecordCases) {
    // IMDb ids.
    EXPECT_EQ(tag(parsed(R"({"imdb_id": "tt1234567"})"), "IMDb ID"), "1234567");
    // Starts with a page and an id from an earlier look-up, to show that they are cleared and do
    // not go on pointing at another title.
    MDB_MovieMetadata before = item("603");
    before.setImdb(QUrl("https://www.imdb.com/title/tt1/"));
    before.setTag("1", "IMDb ID");
    // Once tt is removed the second id has nothing left, so it counts as empty like the first.
    for (const char* shortId : {R"({"imdb_id": ""})", R"({"imdb_id": "tt"})"}) {
        const MDB_MovieMetadata m = parsed(shortId, "US", before);
        EXPECT_EQ(tag(m, "IMDb ID"), "") << shortId;
        EXPECT_TRUE(m.imdb().isEmpty()) << shortId;
    }
    // An id from the answer cannot leave the title's path.
    EXPECT_EQ(parsed(R"({"imdb_id": "tt1/../../x?y"})").imdb().path(QUrl::FullyEncoded),
              "/title/tt1%2F..%2F..%2Fx%3Fy/");

    // Without an id no id tag nor page; the media type is set by any record.
    const MDB_MovieMetadata bare = parsed("{}");
    EXPECT_EQ(tag(bare, "TMDb ID"), "<none>");
    EXPECT_TRUE(bare.tmdb().isEmpty());
    // The expected kind is obtained by setting it by name, so the test does not depend on its
    // number.
    MDB_MovieMetadata movieKind;
    movieKind.setMediaType("Movie");
    EXPECT_EQ(bare.mediaKind(), movieKind.mediaKind());

    // Ratings: no countries is an empty rating; the wanted country without a rating falls
    // to the first rated entry, translated.
    MDB_MovieMetadata rated;
    // A marker value: it shows whether the parser wrote the tag or left it alone.
    rated.setTag("earlier", "Rating");
    EXPECT_EQ(tag(parsed(R"({"releases": {}})", "US", rated), "Rating"), "");
    // An empty list is not the same as a missing one: here the earlier rating stays.
    EXPECT_EQ(tag(parsed(R"({"releases": {"countries": []}})", "US", rated), "Rating"), "earlier");
    EXPECT_EQ(
        tag(parsed(
                R"({"releases": {"countries": [{"iso_3166_1": "US"}, {"iso_3166_1": "GB", "certification": "15"}]}})"),
            "Rating"),
        MDB_Certifications::ratingTranslate("15", "GB", "US", false).value_or("<none>"));

    // A crew of director and writer only: no producers.
    const MDB_MovieMetadata crew = parsed(
        R"({"casts": {"crew": [{"department": "Directing", "name": "D"}, {"department": "Writing", "name": "W"}]}})");
    EXPECT_EQ(tag(crew, "Director"), "D");
    EXPECT_EQ(tag(crew, "Screenwriters"), "W");
    // The tag is left out altogether when no credit fits, not written as empty text.
    EXPECT_EQ(tag(crew, "Producers"), "<none>");

    // The images answer's posters are ignored when the metadata has posters already.
    const MDB_MovieMetadata withPosters = parsed(R"({"images": {"posters": [{"file_path": "/own.jpg"}]}})");
    // Repeats the two steps of a query: the record's result first, then the images answer on top
    // of it.
    const MDB_MovieMetadata after = parsed(images, "US", withPosters);
    EXPECT_EQ(after.artworkFullsizeURLs(), QList<QUrl>{QUrl("https://image.test/t/p/original/own.jpg")});
    // The rule concerns posters alone; both backdrops of the images answer are still taken.
    EXPECT_EQ(after.backdropFullsizeURLs().size(), 2);
}

TEST_F(TheMovieDb, FailedRequestsAndUnreadableAnswers) {
    for (const TestWebServer::Answer& answer : failingAnswers()) {
        web.set("/3/search/movie", answer);
        // The null placeholder makes the list non-empty beforehand, so finding it empty proves
        // that the client delivered an empty result and did not just stay silent.
        recorder.results.assign(1, nullptr);
        client.search("The Matrix", "en-US", &recorder);
        settle();
        EXPECT_TRUE(recorder.results.empty()) << answer.body.left(40).toStdString();
    }
    // A failed search still reports back, exactly once for each answer.
    EXPECT_EQ(recorder.calls, int(failingAnswers().size()));

    // A movie that cannot be had ends the query with the metadata unchanged.
    web.set("/3/movie/603", {500, "{}", TestWebServer::Kind::Normal});
    client.query(item("603"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    // Comparing the whole dictionaries shows that no tag was added, changed or removed.
    EXPECT_EQ(recorder.queried->tagsDict(), item("603").tagsDict());
    // The images are asked for after the movie, so a failed movie request ends the chain before
    // them.
    EXPECT_EQ(web.count("/3/movie/603/images"), 0);
    EXPECT_FALSE(onWorkerThread([] { return MDB_TheMovieDb::movie("603", "en-US"); }));

    // A movie answer that cannot be read is an empty record: the images are still asked for.
    web.json("/3/movie/603", R"({"id": 603, "title": "The Ma)");
    client.query(item("603"), "en-US", &recorder);
    settle();
    // The truncated text yields no fields, so this is the name that item() set.
    EXPECT_EQ(tag(*recorder.queried, "Name"), "The Matrix");
    EXPECT_EQ(tag(*recorder.queried, "Genre"), "");
    EXPECT_EQ(recorder.queried->backdropFullsizeURLs().size(), 2);

    // Without the images answer there are no backdrops.
    web.json("/3/movie/603", movie);
    web.set("/3/movie/603/images", {200, "", TestWebServer::Kind::Drop});
    client.query(item("603"), "en-US", &recorder);
    settle();
    // A failed images request does not undo what the record has already filled in.
    EXPECT_EQ(tag(*recorder.queried, "Genre"), "Action, Science Fiction");
    EXPECT_TRUE(recorder.queried->backdropFullsizeURLs().isEmpty());

    // Ids from files are digits only; no request is made for any other.
    const int before = web.requests().size();
    // Pasted into the request, the first id would climb out of the movie path and the second would
    // add a parameter. The last one is written in full-width digits, which Unicode counts as
    // digits too, so a check has to accept 0 to 9 alone.
    for (const char* id : {"603/../../account", "603?x=1", "", "６０３"}) {
        client.query(item(id), "en-US", &recorder);
        settle();
        EXPECT_EQ(recorder.queried->tagsDict(), item(id).tagsDict()) << id;
    }
    EXPECT_FALSE(onWorkerThread([] { return MDB_TheMovieDb::movie("1/2", "en-US"); }));
    // One comparison covers the four queries and the direct movie() call.
    EXPECT_EQ(web.requests().size(), before);
}

// Every key of the movie record, of the images answer and of a search result in turn,
// and every key one level down, holds a value of another type: no failure.
TEST_F(TheMovieDb, ParserTakesValuesOfAnyType) {
    int runs = 0;
    // The search fixture is reduced to its first result, because the parser takes one record and
    // not a list of them.
    for (const QByteArray& fixture :
         {movie, images, QJsonDocument(QJsonDocument::fromJson(searchMatrix)["results"][0].toObject()).toJson()}) {
        const QJsonObject record = QJsonDocument::fromJson(fixture).object();
        // A fixture with broken JSON would give an empty object and no real variants, and the loop
        // would pass without testing anything.
        ASSERT_FALSE(record.isEmpty());
        for (const QJsonObject& variant : typeConfusions(record)) {
            MDB_MovieMetadata m = item("603");
            // The first pass has no image configuration and the second has one. m is kept between
            // them, so the second pass also works on top of whatever the first one stored.
            MDB_TheMovieDb::metadata(m, variant, "US", MDB_WebLookup::ImageUrls(std::nullopt));
            MDB_TheMovieDb::metadata(m, variant, "DE",
                                     MDB_WebLookup::ImageUrls(QJsonDocument::fromJson(webTestConfiguration).object()));
            ++runs;
        }
    }
    // Guards against the variants running out unnoticed, in which case the test would pass while
    // checking little.
    EXPECT_GT(runs, 300);
}

// The synchronous requests run on a worker thread (the main thread's are refused).
TEST_F(TheMovieDb, MovieGenresAndCancel) {
    const auto one = onWorkerThread([] { return MDB_TheMovieDb::movie("603", "en-US"); });
    ASSERT_TRUE(one);
    EXPECT_EQ(tag(*one, "Name"), "The Matrix");
    // Unlike a query, the direct call asks for the plain record: the address ends after the
    // language, with nothing appended.
    EXPECT_TRUE(web.requests().last().endsWith("/3/movie/603?api_key=" + QString(webTestKey) + "&language=en"));

    web.json("/3/genre/movie/list", R"({"genres": [{"id": 28, "name": "Action"}, {"id": 12, "name": "Abenteuer"}]})");
    // Genres keep the order of the answer; sorted by name, Abenteuer would come first.
    EXPECT_EQ(onWorkerThread([] { return MDB_TheMovieDb::getGenres("de"); }), QStringList({"Action", "Abenteuer"}));

    // Cancelled while the request waits for its answer: nothing arrives, then or later.
    web.set("/3/search/movie", {200, "", TestWebServer::Kind::Hang});
    client.search("The Matrix", "en-US", &recorder);
    // Waiting until the server holds the request makes sure that cancel() meets one in flight and
    // not one that has yet to be sent.
    ASSERT_TRUE(web.waitForRequest("/3/search/movie"));
    client.cancel();
    settle();
    // Cancelling lasts: the same client delivers nothing for a query started afterwards either.
    client.query(item("603"), "en-US", &recorder);
    settle();
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_TRUE(client.isCancelled());
}

}  // namespace
