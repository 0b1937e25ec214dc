#include "MDI_Movie.h"
#include "MDI_TvShow.h"

#include "MDB_TheMovieDb.h"
#include "MDB_TheMovieDbTV.h"
#include "MDB_WebPool.h"
#include "MDB_WebRequest.h"
#include "eventLoop.h"
#include "mediaWebTest.h"

#include <QBuffer>
#include <QImage>
#include <QThread>

#include <type_traits>

namespace {

const QByteArray searchLost = R"({"page": 1, "results": [
    {"id": 4607, "name": "Lost", "first_air_date": "2004-09-22", "overview": "Survivors of a plane crash.",
     "poster_path": "/lost.jpg", "vote_average": 7.9, "vote_count": 3000},
    {"id": 72710, "name": "Lost & Found", "overview": null}]})";

const QByteArray series = R"({"id": 4607, "name": "Lost", "first_air_date": "2004-09-22",
    "networks": [{"name": "ABC"}], "overview": "Survivors of a plane crash.",
    "content_ratings": {"results": [{"iso_3166_1": "US", "rating": "TV-14"}]},
    "genres": [{"name": "Drama"}, {"name": "Mystery"}],
    "seasons": [{"season_number": 1, "episode_count": 25}, {"season_number": 2, "episode_count": 24}],
    "poster_path": "/lost.jpg", "external_ids": {"imdb_id": "tt0411008"},
    "images": {"posters": [{"file_path": "/p1.jpg"}, {"file_path": "/p2.jpg"}], "backdrops": [{"file_path": "/b1.jpg"}]}})";

const QByteArray episode =
    R"({"id": 127, "name": "White Rabbit", "air_date": "2004-10-20", "overview": "Jack is haunted.",
    "still_path": "/still.jpg", "crew": [{"department": "Directing", "name": "Kevin Hooks"}]})";

const QByteArray searchMatrix = R"({"page": 1, "results": [
    {"id": 603, "title": "The Matrix", "release_date": "1999-03-30", "poster_path": "/matrix.jpg"}]})";

const QByteArray movie = R"({"id": 603, "imdb_id": "tt0133093", "title": "The Matrix", "release_date": "1999-03-30",
    "overview": "A hacker learns the truth.", "genres": [{"id": 28, "name": "Action"}], "poster_path": "/matrix.jpg"})";

const QByteArray movieImages =
    R"({"id": 603, "backdrops": [{"file_path": "/b1.jpg"}], "posters": [{"file_path": "/p1.jpg"}]})";

template <class Item>
using MetadataOf = std::conditional_t<std::is_same_v<Item, MDI_Movie>, MDB_MovieMetadata, MDB_TvMetadata>;

// A controller as the browsers are one: it holds the item's look-up, keeps the search
// results and applies the detailed answer to the item (keeping it as taken over), on the
// thread the answers arrive on.
template <class Item>
struct ItemController {
    explicit ItemController(Item& i) : item(i) {}
    Item& item;
    int searches = 0, queries = 0;
    bool onMainThread = true;
    std::vector<std::shared_ptr<MDB_Metadata>> results;
    std::shared_ptr<MetadataOf<Item>> taken;
    std::unique_ptr<MDB_Lookup> lookup;
    void note() { onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread(); }
    void search() {
        lookup = item.searchDatabase([this](const MDB_Lookup::Results& r, const MDB_LookupFailure&) {
            note();
            ++searches;
            results = r;
        });
    }
    void query() {
        lookup = item.queryDatabase([this](MDB_Metadata& answer) {
            note();
            ++queries;
            item.copyToQueryMetadata(answer);
            item.replaceMetadata(answer);
            taken = std::make_shared<MetadataOf<Item>>(dynamic_cast<MetadataOf<Item>&>(answer));
        });
    }
};

QString tag(const MDI_Media& item, const char* key) { return item.getMetadata().getTag(key).value_or("<none>"); }

class TvItem : public MediaWebTest {
protected:
    void SetUp() override {
        MediaWebTest::SetUp();
        web.json("/3/search/tv", searchLost);
        web.json("/3/tv/4607/translations", R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/tv/4607", series);
        web.json("/3/tv/4607/season/1", R"({"id": 14041})");
        web.json("/3/tv/4607/season/1/episode/5", episode);
        web.json("/3/search/movie", searchMatrix);
        web.json("/3/movie/603/translations", R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/movie/603", movie);
        web.json("/3/movie/603/images", movieImages);
    }
};

TEST_F(TvItem, SearchQueryAndTakeOverTheAnswer) {
    MDI_TvShow item;
    item.setSeries("Lost");
    item.setEpisode("s01e05");
    item.setLanguageRegion("en-US");
    item.setOutPath(home + "/out/Lost.s00e00.m4v");
    ItemController controller(item);

    controller.search();
    settle();
    ASSERT_EQ(controller.searches, 1);
    ASSERT_EQ(controller.results.size(), 2u);
    EXPECT_TRUE(web.requests().contains(QString("/3/search/tv?api_key=%1&query=Lost&language=en").arg(webTestKey)));
    item.setSearchList(QList(controller.results.begin(), controller.results.end()));
    item.copyMetadata(*item.assignSearchResults(0));
    EXPECT_EQ(tag(item, "TMDb ID"), "4607");
    EXPECT_EQ(tag(item, "TV Season"), "1");
    EXPECT_EQ(item.getSeasonNum(), 1);
    EXPECT_EQ(item.getEpisodeNum(), 5);

    // The query works on a copy: an edit made on the main thread while it runs stays
    // the item's until the answer is applied.
    controller.query();
    item.setTag("Edited while querying", tag::name);
    for (int i = 0; i < 200; ++i) item.setTag(QString::number(i), tag::comments);
    settle();
    ASSERT_EQ(controller.queries, 1);
    EXPECT_TRUE(controller.onMainThread);
    EXPECT_EQ(tag(item, "Name"), "White Rabbit");
    EXPECT_EQ(tag(item, "TV Show"), "Lost");
    EXPECT_EQ(tag(item, "TV Network"), "ABC");
    EXPECT_EQ(item.getSeriesName(), "Lost");
    // The episode's own id is the content ID of the first take-over; the answer itself
    // now carries the series' "TMDb ID" as its content ID.
    EXPECT_EQ(tag(item, "contentID"), "127");
    ASSERT_TRUE(item.queryMetadata());
    EXPECT_EQ(item.queryMetadata()->getTag("contentID"), "127");
    // The artwork candidates, pages and season list come with the answer.
    EXPECT_EQ(item.numberOfPosters(), 2);
    EXPECT_TRUE(item.hasBackdrop());
    EXPECT_EQ(item.tvMetadata().seasonInfo(), (TagMap{{"1", "25"}, {"2", "24"}}));
    EXPECT_EQ(item.getEpisodePoster(), webTestImage(web, "original/still.jpg"));
    EXPECT_TRUE(item.hasEpisodePoster());

    // The output file is named after the episode.
    EXPECT_EQ(item.seriesEpisode(), "Lost.s01e05");
    item.replaceNameInOutPath(item.seriesEpisode());
    EXPECT_EQ(item.outPath(), home + "/out/Lost.s01e05.m4v");

    // The reset goes back to the last answer.
    item.setTag("Changed", tag::name);
    item.assignQueryMetadata();
    EXPECT_EQ(tag(item, "Name"), "White Rabbit");
}

TEST_F(TvItem, WebThumbnailsAreCopiedOffTheMainThread) {
    const QByteArray png = pngOfColor(4, 6, Qt::darkGreen);
    web.set("/t/p/w92/p1.png", {200, png, TestWebServer::Kind::Normal});
    web.set("/t/p/w92/p2.png", {200, png, TestWebServer::Kind::Normal});
    const QUrl p1 = webTestImage(web, "w92/p1.png"), p2 = webTestImage(web, "w92/p2.png");
    const int mainThreadWaits = MDB_WebRequest::mainThreadLoads();
    MDB_TvMetadata result;  // a search result: no candidates of its own

    MDI_TvShow item;
    item.getMetadata().setArtworkThumbURLs({p1, p2});
    item.copyMetadata(result);
    settle();
    ASSERT_EQ(item.getThumbnails().size(), 2);
    for (const QUrl& copy : item.getThumbnails()) EXPECT_EQ(QImage(copy.toLocalFile()).size(), QSize(4, 6));

    // Of two refills in a row only the later list is taken; an item gone before its
    // copies arrive is left alone.
    item.getMetadata().setArtworkThumbURLs({p1, p2});
    item.copyMetadata(result);
    item.getMetadata().setArtworkThumbURLs({p2});
    item.copyMetadata(result);
    {
        MDI_TvShow gone;
        gone.getMetadata().setArtworkThumbURLs({p1});
        gone.copyMetadata(result);
    }
    settle();
    ASSERT_EQ(item.getThumbnails().size(), 1);
    EXPECT_EQ(item.getThumbnails()[0].fileName(), "p2.png");
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), mainThreadWaits);
}

TEST_F(TvItem, ContentIdRule) {
    struct Case {
        int source;
        bool movie;
        const char* first;   // the item's content ID after one take-over
        const char* second;  // after taking the same answer over again
    };
    const Case cases[] = {
        {0, false, "127", "4607"}, {1, false, "127", "127"},  // TV items know only the database's id
        {0, true, "", "603"},      {1, true, "", "0133093"}, {2, true, "", ""},
    };
    for (const Case& c : cases) {
        set("ContentID Source", c.source);
        std::unique_ptr<MDI_Media> item;
        if (c.movie) {
            auto film = std::make_unique<MDI_Movie>();
            film->setName("The Matrix");
            film->setLanguageRegion("en-US");
            ItemController controller(*film);
            controller.search();
            settle();
            ASSERT_EQ(controller.results.size(), 1u);
            film->copyMetadata(*controller.results[0]);
            controller.query();
            settle();
            ASSERT_EQ(controller.queries, 1);
            EXPECT_EQ(tag(*film, "Name"), "The Matrix");
            EXPECT_EQ(tag(*film, "Genre"), "Action");
            // The same answer taken over again.
            film->replaceMetadata(*controller.taken);
            item = std::move(film);
        } else {
            auto show = std::make_unique<MDI_TvShow>();
            show->setSeries("Lost");
            show->setEpisode("s01e05");
            show->setLanguageRegion("en-US");
            ItemController controller(*show);
            controller.search();
            settle();
            show->copyMetadata(*controller.results[0]);
            controller.query();
            settle();
            ASSERT_EQ(controller.queries, 1);
            EXPECT_EQ(tag(*show, "contentID"), c.first) << c.source << c.movie;
            show->replaceMetadata(*controller.taken);
            item = std::move(show);
        }
        // After the same answer was taken over again.
        EXPECT_EQ(tag(*item, "contentID"), c.second) << c.source << c.movie;
    }
}

// A look-up whose handle goes answers nothing, whether it was a query, a search or a
// series record, and whether its answer was on its way or already queued.
TEST_F(TvItem, ALookUpWhoseHandleGoesAnswersNothing) {
    auto item = std::make_unique<MDI_TvShow>();
    item->setSeries("Lost");
    item->setLanguageRegion("en-US");
    item->setTag("4607", tag::tmdbID);
    item->setSeasonNum(1);
    item->setEpisodeNum(5);
    int answers = 0;
    auto query = item->queryDatabase([&](MDB_Metadata&) { ++answers; });
    auto search = item->searchDatabase([&](const MDB_Lookup::Results&, const MDB_LookupFailure&) { ++answers; });
    auto series = item->fetchSeries("4607", [&](std::shared_ptr<MDB_Metadata>) { ++answers; });
    query.reset();
    search.reset();
    item.reset();                  // the look-ups do not need their item
    MDB_WebLookup::waitForIdle();  // the series' answer is queued by now
    series.reset();
    settle();
    EXPECT_EQ(answers, 0);

    // Kept, the series record arrives.
    MDI_TvShow show;
    show.setLanguageRegion("en-US");
    std::shared_ptr<MDB_Metadata> record;
    auto kept = show.fetchSeries("4607", [&](std::shared_ptr<MDB_Metadata> r) { record = r; });
    ASSERT_TRUE(kelvane::test::waitUntil([&] { return record != nullptr; }, "the series record"));
    EXPECT_EQ(record->getTag(tag::tvShow), "Lost");
}

// Every item kind is looked up by the service the factory makes for it, each look-up on
// a service of its own.
TEST_F(TvItem, EachItemKindGetsItsService) {
    MDI_Movie movie;
    MDI_TvShow show;
    const auto first = movie.searchDatabase({}), second = movie.searchDatabase({}), third = show.searchDatabase({});
    const struct {
        const char* kind;
        MDB_LookupService::ItemKind itemKind;
        const MDB_LookupService& itemService;
        const std::type_info& client;
    } cases[] = {
        {"movie", MDB_LookupService::ItemKind::Movie, first->service(), typeid(MDB_TheMovieDb)},
        {"TV episode", MDB_LookupService::ItemKind::TvEpisode, third->service(), typeid(MDB_TheMovieDbTV)},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<MDB_LookupService> made = MDB_LookupService::make(c.itemKind);
        const MDB_LookupService& service = *made;
        EXPECT_EQ(&service.webService(), &MDB_WebService::movieDatabase) << c.kind;
        EXPECT_EQ(typeid(service), c.client) << c.kind;
        EXPECT_EQ(&c.itemService.webService(), &MDB_WebService::movieDatabase) << c.kind;
        EXPECT_EQ(typeid(c.itemService), c.client) << c.kind;
    }
    EXPECT_NE(&first->service(), &second->service());
}

TEST_F(TvItem, EpisodeCandidatesAreAtLeastHalfTheMainTitle) {
    struct Case {
        std::vector<const char*> durations;
        qint64 main;
        QList<qint64> numbers;
    };
    const Case cases[] = {
        // 44, 43, 22, 21 and 5 minutes: 22 is exactly half.
        {{"00:44:00", "00:43:00", "00:22:00", "00:21:00", "00:05:00"}, 0, {1, 2, 3}},
        // An odd main title: half of 45:01 rounds down to 22:30.
        {{"00:22:30", "00:45:01", "00:22:29"}, 1, {1, 2}},
        {{"01:00:00"}, 0, {1}},
        {{}, 0, {}},
        // Without a main title every title counts.
        {{"00:10:00", "00:01:00"}, 5, {1, 2}},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        qint64 number = 1;
        for (const char* d : c.durations) {
            auto t = std::make_shared<Title>();
            t->setID(number++);
            t->setDuration(d);
            item.AddTitle(t);
        }
        item.setMainTitle(c.main);
        EXPECT_EQ(item.autoFindEpisodeTitles(), c.numbers) << c.durations.size();
    }
}

TEST_F(TvItem, SeasonAndEpisodeNumbers) {
    MDI_TvShow item;
    EXPECT_EQ(item.getSeasonNum(), 0);  // empty tag
    item.getMetadata().deleteTag("TV Episode #");
    EXPECT_EQ(item.getEpisodeNum(), 0);  // no tag
    const std::pair<const char*, qint32> cases[] = {
        {"3", 3}, {"-1", -1}, {"12abc", 12}, {"abc", 0}, {"99999999999999", 2147483647}, {" 7", 7},
    };
    for (const auto& [text, number] : cases) {
        item.setTag(text, tag::tvSeason);
        EXPECT_EQ(item.getSeasonNum(), number) << text;
    }
    // A blank or missing tag takes the number of the item's own key (a second rendition
    // of an episode is titled before its look-up fills the tags); a tag, even one without
    // a number, stands.
    item.setEpisode("s03e07");
    item.setTag(" ", tag::tvSeason);
    item.getMetadata().deleteTag("TV Episode #");
    EXPECT_EQ(item.getSeasonNum(), 3);
    EXPECT_EQ(item.getEpisodeNum(), 7);
    item.setTag("abc", tag::tvSeason);
    item.setTag("0", tag::tvEpisode);
    EXPECT_EQ(item.getSeasonNum(), 0);
    EXPECT_EQ(item.getEpisodeNum(), 0);
    item.setSeasonNum(-1);
    item.setEpisodeNum(12);
    EXPECT_EQ(tag(item, "TV Season"), "-1");
    EXPECT_EQ(tag(item, "TV Episode #"), "12");
    item.setSeries("Example");
    item.setEpisode("s02e05");
    EXPECT_EQ(item.seriesEpisode(), "Example.s02e05");
    EXPECT_FALSE(item.hasEpisodePoster());

    // Without an answer there is nothing to reset to.
    item.setTag("Mine", tag::name);
    item.assignQueryMetadata();
    EXPECT_EQ(tag(item, "Name"), "Mine");
    MDI_Movie film;
    film.setTag("Mine", tag::name);
    film.assignQueryMetadata();
    EXPECT_EQ(tag(film, "Name"), "Mine");
}

}  // namespace
