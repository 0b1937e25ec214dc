/*
 * Checks the TV series client, which reads XML, both through requests to the local test server and
 * by calling its static parsers. Before each test the fixture points the service's address and key
 * settings at that server and registers a search answer, a full record in two languages and a
 * banner list. Searches and queries report to the recorder after settle(); in other cases parse()
 * builds an element tree that the series, episode, banner and XPath functions read directly. After
 * each test the log is searched for the key, which must not appear in it.
 */
#include "MDB_Certifications.h"
#include "MDB_TheTvDb.h"
#include "webLookupTest.h"

#include <tuple>

namespace {

// The key is a segment of the request path, as in /api/<key>/series/81189/banners.xml, so a logged
// address could easily reveal it.
const char* const tvKey = "ABCDEF0123456789";

// The first series is complete and has an escaped ampersand in its overview; the second lacks
// overview and IMDb id, so one search covers both cases.
const QByteArray searchHarbour = R"(<?xml version="1.0" encoding="UTF-8" ?>
<Data>
<Series>
  <seriesid>81189</seriesid><language>en</language><SeriesName>Harbour</SeriesName>
  <Overview>A fishing town &amp; its secrets.</Overview><IMDB_ID>tt0903747</IMDB_ID><id>81189</id>
</Series>
<Series><seriesid>99</seriesid><SeriesName>Harbour Lights</SeriesName></Series>
</Data>
)";

// Three episodes compete for season 2, episode 3: one that writes its season as 02, the wanted one
// and a later duplicate. Names stand between bars in some fields, while Writer has none, so both
// spellings are read in one query.
const QByteArray fullRecord = R"(<?xml version="1.0" encoding="UTF-8" ?>
<Data>
<Series>
  <id>81189</id><seriesid>81189</seriesid><Actors>|A|B|</Actors><ContentRating>TV-14</ContentRating>
  <Genre>|Drama|Crime|</Genre><IMDB_ID>tt0903747</IMDB_ID><Network>AMC</Network>
  <Overview>A fishing town.</Overview><SeriesName>Harbour</SeriesName>
</Series>
<Episode><id>1</id><SeasonNumber>02</SeasonNumber><EpisodeNumber>3</EpisodeNumber><EpisodeName>Not this one</EpisodeName></Episode>
<Episode>
  <id>349232</id><seasonid>30272</seasonid><seriesid>81189</seriesid><SeasonNumber>2</SeasonNumber>
  <EpisodeNumber>3</EpisodeNumber><EpisodeName>Dead Bee</EpisodeName><Director>|Terry McDonough|</Director>
  <Writer>Peter Gould</Writer><GuestStars>|C|</GuestStars><Overview>Jesse is questioned.</Overview>
  <FirstAired>2009-03-22</FirstAired><IMDB_ID>tt1232249</IMDB_ID><filename>episodes/81189/349232.jpg</filename>
</Episode>
<Episode><id>2</id><SeasonNumber>2</SeasonNumber><EpisodeNumber>3</EpisodeNumber><EpisodeName>Nor this one</EpisodeName></Episode>
</Data>
)";

// For season 2 in English the season 2 banner and one poster fit. The other entries exercise the
// filters: another season, another language, an unused type, and fanart, which belongs to the
// backdrops.
const QByteArray banners = R"(<?xml version="1.0" encoding="UTF-8" ?>
<Banners>
<Banner><BannerPath>fanart/original/81189-1.jpg</BannerPath><BannerType>fanart</BannerType><Language>de</Language></Banner>
<Banner><BannerPath>seasons/81189-2.jpg</BannerPath><BannerType>season</BannerType><Language>en</Language><Season>2</Season></Banner>
<Banner><BannerPath>seasons/81189-1.jpg</BannerPath><BannerType>season</BannerType><Language>en</Language><Season>1</Season></Banner>
<Banner><BannerPath>posters/81189-1.jpg</BannerPath><BannerType>poster</BannerType><Language>en</Language></Banner>
<Banner><BannerPath>posters/81189-de.jpg</BannerPath><BannerType>poster</BannerType><Language>de</Language></Banner>
<Banner><BannerPath>graphical/81189-g.jpg</BannerPath><BannerType>graphical</BannerType><Language>en</Language></Banner>
</Banners>
)";

// parse() returns a node above the root element, so the root is its first child. If parsing fails
// the test is marked as failed and an empty element is returned, which lets the caller carry on
// without reading an empty optional.
MDB_TheTvDb::Element element(const QByteArray& xml) {
    auto document = MDB_TheTvDb::parse(xml, nullptr);
    EXPECT_TRUE(document) << xml.toStdString();
    return document && !document->children.empty() ? document->children.front() : MDB_TheTvDb::Element{};
}

class TheTvDb : public WebLookupTest {
protected:
    void SetUp() override {
        WebLookupTest::SetUp();
        MDB_Defaults::setValue("TVDb Base URL", web.url().toString());
        MDB_Defaults::setValue("TVDb API Key", tvKey);
        web.set("/api/GetSeries.php", {200, searchHarbour});
        // Both languages get the same record, so differences between a German and an English query
        // come from the banners and from the country's ratings.
        web.set(QString("/api/%1/series/81189/all/de.xml").arg(tvKey), {200, fullRecord});
        web.set(QString("/api/%1/series/81189/all/en.xml").arg(tvKey), {200, fullRecord});
        web.set(QString("/api/%1/series/81189/banners.xml").arg(tvKey), {200, banners});
    }
    // The log is searched before the base class tears down. EXPECT is used because an ASSERT would
    // leave the function early and skip the base class's part.
    void TearDown() override {
        for (const QString& line : logLines()) EXPECT_FALSE(line.contains(tvKey)) << line.toStdString();
        WebLookupTest::TearDown();
    }
    // Season 2 and episode 3 are the pair that fullRecord holds more than once. The old poster
    // address is planted to show whether a query replaces the list or adds to it.
    static MDB_TvMetadata item(const char* id, const char* season = "2", const char* episode = "3") {
        MDB_TvMetadata m;
        m.setTag(id, "TVDb ID");
        m.setTag(season, "TV Season");
        m.setTag(episode, "TV Episode #");
        m.setArtworkFullsizeURLs({QUrl("https://old.test/poster.jpg")});
        return m;
    }
    // Expected banner and page addresses lie on the test server, because the client builds them
    // from the base URL set above.
    QUrl host(const QString& path) const { return web.url(path); }

    MDB_TheTvDb client;
    Recorder<MDB_TvMetadata> recorder;
};

TEST_F(TheTvDb, SearchSplitsTheTitleAndNumbersEveryCandidate) {
    // The text splits into the title Harbour, season 2 and episode 3; the leading zeros of s02e03
    // are dropped.
    client.search("Harbour.s02e03", "en-US", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.onMainThread);
    EXPECT_EQ(client.movieTitle(), "Harbour");
    EXPECT_EQ(web.requests().last(), "/api/GetSeries.php?seriesname=Harbour&language=en");
    ASSERT_EQ(recorder.results.size(), 2u);
    // The numbers come from the search text, not from the answer, which names no season, so both
    // candidates carry the same ones.
    for (const auto& candidate : recorder.results) {
        EXPECT_EQ(tag(*candidate, "TV Season"), "2");
        EXPECT_EQ(tag(*candidate, "TV Episode #"), "3");
    }
    const MDB_Metadata& harbour = *recorder.results[0];
    EXPECT_EQ(tag(harbour, "TV Show"), "Harbour");
    EXPECT_EQ(tag(harbour, "TVDb ID"), "81189");
    EXPECT_EQ(tag(harbour, "Series Description"), "A fishing town & its secrets.");
    // Without its tt prefix tt0903747 becomes 0903747; the leading zero stays.
    EXPECT_EQ(tag(harbour, "IMDb ID"), "0903747");
    EXPECT_EQ(harbour.imdb(), QUrl("https://www.imdb.com/title/tt0903747/"));
    EXPECT_EQ(tag(*recorder.results[1], "TV Show"), "Harbour Lights");

    // A title without an episode string searches for the whole title.
    client.search("Salt & Pepper: Two", "en-US", &recorder);
    settle();
    EXPECT_EQ(web.requests().last(), "/api/GetSeries.php?seriesname=Salt%20%26%20Pepper%3A%20Two&language=en");
    EXPECT_EQ(tag(*recorder.results[0], "TV Season"), "");  // empty, not removed
    EXPECT_EQ(tag(*recorder.results[0], "TV Episode #"), "");
}

// As a look-up service: the series name and the episode string make the title (a dot in
// the name stays in it), metadata of another kind is queried as a TV episode, and the
// service is the TV database.
TEST_F(TheTvDb, AsALookUpService) {
    // The calls below go through the base class, the way code that knows just the common interface
    // would make them.
    MDB_LookupService& service = client;
    // The addresses are compared: it has to be the shared service object itself, not an equal
    // copy.
    EXPECT_EQ(&service.webService(), &MDB_WebService::tvDatabase);
    for (const char* episode : {"s02e03", ""}) {
        service.search("Mr. Harbour", episode, "en-US", &recorder);
        settle();
        EXPECT_EQ(web.requests().last(), "/api/GetSeries.php?seriesname=Mr.%20Harbour&language=en");
        ASSERT_EQ(recorder.results.size(), 2u);
        // An empty episode string has the terminator as its first character, so *episode is false
        // and an empty tag is expected.
        EXPECT_EQ(tag(*recorder.results[0], "TV Episode #"), *episode ? "3" : "");
    }
    // A movie object can stand in here because the query works from tags, and these three are the
    // ones that identify an episode.
    MDB_MovieMetadata other;
    other.setTag("81189", "TVDb ID");
    other.setTag("2", "TV Season");
    other.setTag("3", "TV Episode #");
    service.query(other, "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_EQ(tag(*recorder.queried, "Name"), "Dead Bee");
    // Both accessors must give the same object, not two copies of the result.
    EXPECT_EQ(&service.queried(), &client.movieMetadata());
}

TEST_F(TheTvDb, QueryFillsSeriesEpisodeAndBanners) {
    const MDB_TvMetadata mine = item("81189");
    client.query(mine, "de-DE", &recorder);
    settle();
    ASSERT_EQ(recorder.calls, 1);
    ASSERT_TRUE(recorder.queried);
    const MDB_TvMetadata& m = *recorder.queried;
    // The query works on a copy, so the caller's own object still has no name.
    EXPECT_EQ(tag(mine, "Name"), "");
    // Despite its name, this accessor holds the TVDb id for this client.
    EXPECT_EQ(client.tmdbID(), "81189");
    EXPECT_TRUE(web.requests().contains(QString("/api/%1/series/81189/all/de.xml").arg(tvKey)));

    EXPECT_EQ(tag(m, "TV Show"), "Harbour");
    EXPECT_EQ(tag(m, "TV Network"), "AMC");
    EXPECT_EQ(tag(m, "Genre"), "Drama, Crime");
    // The record's rating is American, so it is translated for DE, the country half of de-DE. If
    // there is no counterpart, the expected value is the country's certification at index 0.
    const auto rating = MDB_Certifications::ratingTranslate("TV-14", "US", "DE", true);
    EXPECT_EQ(tag(m, "Rating"), rating ? *rating : MDB_Certifications::certification("DE", 0).value_or("<none>"));
    // Season 2 matches the episode whose number is 2, not 02; the first match wins.
    EXPECT_EQ(tag(m, "Name"), "Dead Bee");
    EXPECT_EQ(tag(m, "TVDb EID"), "349232");
    // The page address is put together from three ids of the episode element: its series, its
    // season and its own.
    EXPECT_EQ(m.tmdb(), host("/?tab=episode&seriesid=81189&seasonid=30272&id=349232"));
    // The episode's IMDb page replaces the one from the series, which would have been tt0903747.
    EXPECT_EQ(m.imdb(), QUrl("https://www.imdb.com/title/tt1232249/"));
    EXPECT_EQ(tag(m, "Director"), "Terry McDonough");
    EXPECT_EQ(tag(m, "Screenwriters"), "Peter Gould");
    // The series' actors A and B come first and the episode's guest C is appended, so the series
    // has to be read before the episode.
    EXPECT_EQ(tag(m, "Cast"), "A, B, C");
    EXPECT_EQ(tag(m, "Long Description"), "Jesse is questioned.");
    EXPECT_EQ(tag(m, "Release Date"), "2009-03-22");
    const QUrl still = host("/banners/episodes/81189/349232.jpg");
    EXPECT_EQ(m.artworkEpisodeURL(), still);
    // One poster in German: the English season and poster banners follow, then the
    // episode image; the old list is gone; fanart is only a full-size backdrop.
    EXPECT_EQ(m.artworkFullsizeURLs(),
              (QList<QUrl>{host("/banners/posters/81189-de.jpg"), host("/banners/seasons/81189-2.jpg"),
                           host("/banners/posters/81189-1.jpg"), still}));
    // The service's banners have no separate small version here, so the thumbnail list repeats the
    // full-size one.
    EXPECT_EQ(m.artworkThumbURLs(), m.artworkFullsizeURLs());
    EXPECT_EQ(m.backdropFullsizeURLs(), QList<QUrl>{host("/banners/fanart/original/81189-1.jpg")});
    EXPECT_TRUE(m.backdropThumbURLs().isEmpty());

    // In English two banners are found at once: no second round.
    client.query(mine, "en-US", &recorder);
    settle();
    // Within one round the order of the answer is kept, which puts the season banner before the
    // poster. Season 1 is left out because item() asks for season 2, and the episode image comes
    // last.
    EXPECT_EQ(recorder.queried->artworkFullsizeURLs(),
              (QList<QUrl>{host("/banners/seasons/81189-2.jpg"), host("/banners/posters/81189-1.jpg"), still}));
}

TEST_F(TheTvDb, ElementCases) {
    MDB_TvMetadata m;
    // Each field holds a value that cannot be used: lists without bars, an IMDb id too short to
    // have anything behind its prefix, and an unknown rating.
    MDB_TheTvDb::seriesMetadata(m,
                                element("<Series><Genre>Drama</Genre><Actors>A</Actors><IMDB_ID>t</IMDB_ID>"
                                        "<ContentRating>no such rating</ContentRating></Series>"),
                                "US");
    // Genre and Cast are read as lists between bars, so a bare word gives empty text.
    EXPECT_EQ(tag(m, "Genre"), "");
    EXPECT_EQ(tag(m, "Cast"), "");
    EXPECT_EQ(tag(m, "IMDb ID"), "");
    // A rating that cannot be translated falls back to the country's certification at index 0.
    EXPECT_EQ(tag(m, "Rating"), MDB_Certifications::certification("US", 0).value_or("<none>"));
    m.setImdb(QUrl("https://www.imdb.com/title/tt1/"));
    // A series without an IMDb id must clear the page set just before; otherwise a link to another
    // title would stay on the metadata.
    MDB_TheTvDb::seriesMetadata(m, element("<Series/>"), "US");
    EXPECT_TRUE(m.imdb().isEmpty());

    // A director without bars is taken whole; guests join an empty cast without a separator.
    MDB_TheTvDb::episodeMetadata(
        m, element("<Episode><id>7</id><Director>D</Director><GuestStars>|G|H|</GuestStars></Episode>"), host(""));
    EXPECT_EQ(tag(m, "Director"), "D");
    EXPECT_EQ(tag(m, "Cast"), "G, H");
    // The element has an id but neither a series nor a season id, so no page address can be
    // formed.
    EXPECT_TRUE(m.tmdb().isEmpty());

    // Banners that do not fit add nothing; one without a language passes any.
    const char* misfits[] = {
        "<Banner><BannerPath>a.jpg</BannerPath><BannerType>poster</BannerType><BannerType>poster</"
        "BannerType></Banner>",
        "<Banner><BannerType>poster</BannerType></Banner>",
        "<Banner><BannerPath>a.jpg</BannerPath><BannerType>poster</BannerType><Language>fr</Language></"
        "Banner>",
        "<Banner><BannerPath>a.jpg</BannerPath><BannerType>season</BannerType><Season>1</Season></Banner>",
        "<Banner><BannerPath>a.jpg</BannerPath><BannerType>graphical</BannerType></Banner>",
        "<Banner><BannerPath>a.jpg</BannerPath><BannerType>fanart</BannerType></Banner>",
    };
    // The season to match is read from the metadata, so the tag is set before the banners are
    // tried.
    m.setTag("2", "TV Season");
    for (const char* banner : misfits) MDB_TheTvDb::bannerMetadata(m, element(banner), "poster", "en", host(""));
    EXPECT_TRUE(m.artworkFullsizeURLs().isEmpty());
    MDB_TheTvDb::bannerMetadata(
        m, element("<Banner><BannerPath>a.jpg</BannerPath><BannerType>poster</BannerType></Banner>"), "poster", "en",
        host(""));
    EXPECT_EQ(m.artworkFullsizeURLs(), QList<QUrl>{host("/banners/a.jpg")});
    // A path from the answer stays a path on the service's host.
    MDB_TheTvDb::bannerMetadata(
        m, element("<Banner><BannerPath>//evil.test/x?y#z</BannerPath><BannerType>fanart</BannerType></Banner>"),
        "fanart", "", host(""));
    // Resolved as a relative address, two leading slashes would replace the host and ?y#z would
    // become a query and a fragment. Here they remain part of the path, so the host is unchanged
    // and the query is empty.
    ASSERT_EQ(m.backdropFullsizeURLs().size(), 1);
    EXPECT_EQ(m.backdropFullsizeURLs()[0].host(), "127.0.0.1");
    EXPECT_TRUE(m.backdropFullsizeURLs()[0].query().isEmpty());
}

// Truncated, oversized, deeply nested, entity-laden and otherwise unreadable answers
// give no document and no results; elements of every shape in place of the expected
// text give no failure.
TEST_F(TheTvDb, UnreadableAndConfusedAnswers) {
    // Tries cuts at every fifth byte. The text ends in </Data> and a line break, 8 bytes in total,
    // so stopping short of size - 8 keeps the end tag out of each cut.
    for (qsizetype size = 0; size < searchHarbour.size() - 8; size += 5)
        EXPECT_FALSE(MDB_TheTvDb::parse(searchHarbour.left(size), nullptr)) << size;
    QString why;
    // In the first text, entity b expands to five copies of an eight-character a, just 40
    // characters, and it is refused all the same, so the refusal does not depend on the expanded
    // size. The third has 250002 elements, counting Data itself.
    const QByteArray unreadable[] = {
        R"(<?xml version="1.0"?><!DOCTYPE Data [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]><Data>&b;</Data>)",
        QByteArray("<a>").repeated(100000),
        QByteArray("<Data>") + QByteArray("<a/>").repeated(250001) + QByteArray("</Data>"),
        R"({"Data": {"Series": []}})",
        "<Data><Series></Data>",
        "<Data>&undefined;</Data>",
    };
    for (const QByteArray& bytes : unreadable) {
        EXPECT_FALSE(MDB_TheTvDb::parse(bytes, &why)) << bytes.left(60).toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
    // Moderate depth must stay readable: 64 properly closed levels parse, so a depth limit may not
    // be set below that.
    EXPECT_EQ(MDB_TheTvDb::parse(QByteArray("<a>").repeated(64) + QByteArray("</a>").repeated(64), nullptr).has_value(),
              true);

    using Kind = TestWebServer::Kind;
    // Covers a refused document, a truncated one, an error status with a readable body, a lost
    // connection, 17 MiB of blanks, and well-formed XML with text and elements in unexpected
    // places.
    const TestWebServer::Answer answers[] = {
        {200, unreadable[0]},
        {200, searchHarbour.left(searchHarbour.size() / 2)},
        {500, searchHarbour},
        {200, "", Kind::Drop},
        {200, QByteArray(17 * 1024 * 1024, ' ')},
        {200, "<Data><Series>text only</Series><Series><SeriesName><b>x</b></SeriesName></Series></Data>"},
    };
    for (const auto& answer : answers) {
        web.set("/api/GetSeries.php", answer);
        // Three null placeholders are one more than the searches can return. If nothing were
        // delivered, the size check would fail, and a null left in the list would be caught after
        // it.
        recorder.results.assign(3, nullptr);
        client.search("Harbour.s02e03", "en-US", &recorder);
        settle();
        EXPECT_LE(recorder.results.size(), 2u);
        for (const auto& result : recorder.results) ASSERT_TRUE(result);
    }
    // Each search reports exactly once, whether its answer could be read or not.
    EXPECT_EQ(recorder.calls, int(std::size(answers)));
    EXPECT_TRUE(logLines().join('\n').contains("/api/GetSeries.php cannot be read"));

    // Each child of the fixtures' elements in turn removed, emptied, nested, doubled or
    // given bars: the parsers take whatever comes.
    int runs = 0;
    for (const QByteArray& fixture : {fullRecord, banners}) {
        const auto document = MDB_TheTvDb::parse(fixture, nullptr);
        ASSERT_TRUE(document);
        // The document's first child is the root element, so the records taken here are the
        // series, the episodes and the banners.
        for (const MDB_TheTvDb::Element& record : document->children.front().children) {
            for (size_t i = 0; i < record.children.size(); ++i) {
                for (int shape = 0; shape < 5; ++shape) {
                    // A fresh copy for each shape, so that one change does not carry over into the
                    // next run.
                    MDB_TheTvDb::Element variant = record;
                    // This reference points into variant.children. Shapes 0 and 3 change that
                    // vector and can leave the reference invalid, so nothing after them in the
                    // same run may use it.
                    MDB_TheTvDb::Element& child = variant.children[i];
                    if (shape == 0) variant.children.erase(variant.children.begin() + i);
                    if (shape == 1) child.ownText.clear();
                    if (shape == 2) child.children.push_back(MDB_TheTvDb::Element{"x", "1|2", {}});
                    if (shape == 3) variant.children.push_back(child);
                    if (shape == 4) child.ownText = "||";
                    MDB_TvMetadata m;
                    m.setTag("2", "TV Season");
                    // The three parsers run on each variant whatever its kind, so a banner also
                    // passes through the series and episode parsers. m is kept between the calls,
                    // and later ones build on what earlier ones stored.
                    MDB_TheTvDb::seriesMetadata(m, variant, "DE");
                    MDB_TheTvDb::episodeMetadata(m, variant, host(""));
                    for (const char* type : {"fanart", "poster", "season"})
                        MDB_TheTvDb::bannerMetadata(m, variant, type, "en", host(""));
                    ++runs;
                }
            }
        }
    }
    // The fixtures hold 50 child elements, 30 in the record and 20 in the banners; five shapes of
    // each give 250 runs. The check fails if the loops stop reaching most of them.
    EXPECT_GT(runs, 200);
}

TEST_F(TheTvDb, FailedRequestsIdsKeyAndCancel) {
    // A full record that cannot be had still leaves the banners to be asked for.
    web.set(QString("/api/%1/series/81189/all/en.xml").arg(tvKey), {500, "<Data/>"});
    client.query(item("81189"), "en-US", &recorder);
    settle();
    ASSERT_TRUE(recorder.queried);
    EXPECT_EQ(tag(*recorder.queried, "Name"), "");
    // The season 2 banner and the English poster. The season to match comes from the caller's
    // tags, so it is known without the record, but there is no episode image to add.
    EXPECT_EQ(recorder.queried->artworkFullsizeURLs().size(), 2);
    // The log shows <key> where the real key stood, so the failing path can be named and the check
    // in TearDown() still holds.
    EXPECT_TRUE(logLines().join('\n').contains("/api/<key>/series/81189/all/en.xml failed: HTTP status 500"));

    // Without a series id, or with one that is not digits, nothing is asked and the lists come back empty.
    const int before = web.requests().size();
    for (const char* id : {"", "81189/../../x", "1?a=b"}) {
        client.query(item(id), "en-US", &recorder);
        settle();
        EXPECT_EQ(recorder.queried->tagsDict(), item(id).tagsDict()) << id;
        // item() planted an old poster address, so an empty list shows that it was cleared even
        // though no request was made.
        EXPECT_TRUE(recorder.queried->artworkFullsizeURLs().isEmpty());
    }
    EXPECT_EQ(web.requests().size(), before);

    // A key that could change the path is refused; without one nothing is asked. The
    // Preferences do not offer this service's key: the failure names its setting.
    for (const char* badKey : {"../../x", ""}) {
        // The first key would climb out of the /api/ path if it were pasted into it; the second is
        // the case of no key.
        MDB_Defaults::setValue("TVDb API Key", badKey);
        client.search("Harbour", "en-US", &recorder);
        settle();
        EXPECT_TRUE(recorder.results.empty());
        // Both cases give the user the same text; the two log messages checked after the loop tell
        // them apart.
        EXPECT_EQ(recorder.failure.text().toStdString(), "The TV database has no usable API key (\"TVDb API Key\").");
    }
    EXPECT_TRUE(logLines().join('\n').contains("mend \"TVDb API Key\" in the defaults."));
    EXPECT_TRUE(logLines().join('\n').contains("No API key for the TV database: set \"TVDb API Key\" in the defaults"));
    // The count was taken before the malformed ids, so it covers those queries as well as both
    // searches without a usable key.
    EXPECT_EQ(web.requests().size(), before);

    // A valid key has to be restored first, or the search would send nothing and the wait for its
    // request would fail.
    MDB_Defaults::setValue("TVDb API Key", tvKey);
    web.set("/api/GetSeries.php", {200, "", TestWebServer::Kind::Hang});
    client.search("Harbour", "en-US", &recorder);
    ASSERT_TRUE(web.waitForRequest("/api/GetSeries.php"));
    // Earlier steps have already raised the count, so it is noted while the request hangs and
    // compared after cancelling.
    const int calls = recorder.calls;
    client.cancel();
    settle();
    EXPECT_EQ(recorder.calls, calls);
}

// The XPath texts over one answer, joined with ", " whatever separator is asked for; a
// path that selects nothing, or that is not of the supported form, gives nothing.
TEST_F(TheTvDb, NodesForXPath) {
    QString why;
    // The second Notes element mixes its own text with a child's, which lets the cases tell text()
    // from the full text of an element.
    const auto doc = MDB_TheTvDb::parse(
        "<Data><Series><id>1</id><SeriesName>Harbour</SeriesName><Actors><Actor>A</Actor><Actor>B</Actor></Actors>"
        "</Series><Series><id>2</id><SeriesName>Harbour Lights</SeriesName><Notes>see <b>this</b> too</Notes></Series>"
        "<Episode><id>3</id><Director>D</Director></Episode></Data>",
        &why);
    // ASSERT is needed here, because the document is dereferenced right after.
    ASSERT_TRUE(doc) << why.toStdString();
    const MDB_TheTvDb::Element& data = doc->children.front();
    const MDB_TheTvDb tvdb;
    // A relative path is resolved from the children of the given node, so the paths that name Data
    // start at the document node and the others at the Data element. Matches come in document
    // order, as in 1, 2, 3 for //id. The two blanks in \"see  too\" stood on either side of the
    // child that text() leaves out.
    const std::tuple<const MDB_TheTvDb::Element*, const char*, std::optional<QString>> cases[] = {
        {&data, "Series/SeriesName", "Harbour, Harbour Lights"},
        {&data, "./Series/SeriesName", "Harbour, Harbour Lights"},
        {&*doc, "/Data/Series/id", "1, 2"},
        {&data, "Series/Actors/Actor", "A, B"},
        {&data, "//Actor", "A, B"},
        {&data, ".//id", "1, 2, 3"},
        {&*doc, "//Data//id", "1, 2, 3"},
        {&data, "*/id", "1, 2, 3"},
        {&data, "Episode", "3D"},                    // an element's text holds its children's
        {&data, "Series/Notes/text()", "see  too"},  // its own text only
        {&data, "Episode/.", "3D"},
        {&data, "Series/Missing", std::nullopt},
        {&data, "Series/Actors/Actor/text()/x", std::nullopt},
        {&data, "Series[1]/id", std::nullopt},  // predicates, attributes, axes, functions, unions
        {&data, "Series/@id", std::nullopt},
        {&data, "child::Series", std::nullopt},
        {&data, "count(Series)", std::nullopt},
        {&data, "Series/id | Episode/id", std::nullopt},
        {&data, "Series/..", std::nullopt},
        {&data, "Series/", std::nullopt},
        {&data, "", std::nullopt},
    };
    // The optional is compared as a whole, so a path without a match has to give no value, not an
    // empty text.
    for (const auto& [node, xpath, expected] : cases) EXPECT_EQ(tvdb.nodes(*node, xpath, ";"), expected) << xpath;
}

}  // namespace
