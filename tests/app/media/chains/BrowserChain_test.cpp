// The chain's search again, as the search-results sheet asks for it, against our web
// database on 127.0.0.1: the item's renaming, its statuses, the search on a look-up of
// its own and the announced answer; the end of the chain's own look-up of the item; what
// a cancel puts back and a take keeps.
#include "BrowserChain.h"

#include "BrowserWindow.h"
#include "MDI_Movie.h"
#include "MDB_WebPool.h"
#include "MDI_TvShow.h"
#include "eventLoop.h"
#include "mediaWebTest.h"

#include <QUrl>

namespace {

using kelvane::test::waitUntil;

struct QuietWindow : BrowserWindow {
    bool askSearchName(const QString&, qint64, qint64, const MDB_LookupFailure&, QString&) override { return false; }
    void showScanState(bool, const QString&, const QString&) override {}
    void reloadCells() override {}
    void setDrawDropbox(bool) override {}
};

// A chain that loads nothing and scans nothing; its items are put into its list at 5
// (scanned) and looked up there. An answer makes the item ready.
class LookUpChain : public BrowserChain {
public:
    LookUpChain(BrowserWindow* window, std::shared_ptr<MediaItemList> list)
        : BrowserChain(window, std::move(list), Policy{QStringLiteral(", preview"), 0, true}) {}
    void loadFiles(const QStringList&, const QList<qint64>&) override {}
    int answers = 0;

protected:
    void scanFinished(const std::shared_ptr<MDI_TvShow>&) override {}
    void answered(const std::shared_ptr<MDI_TvShow>& item, MDB_Metadata& answer, bool own) override {
        ++answers;
        if (!own) item->replaceMetadata(answer);
        item->setStatus(MDI_Media::Ready);
    }
    bool askNewName(MDI_TvShow&, const MDB_LookupFailure&) override { return false; }
};

const QByteArray harbourSearch = R"({"page": 1, "results": [
    {"id": 100, "name": "Harbor", "first_air_date": "2010-01-01"}]})";
const QByteArray gammaSearch = R"({"page": 1, "results": [
    {"id": 400, "name": "Gamma Street", "first_air_date": "2019-09-09"},
    {"id": 401, "name": "Gamma Street East", "first_air_date": "2021-01-01"}]})";

struct Answer {
    std::shared_ptr<MDI_Media> item;
    MDI_Media::MetadataList results;
    MDB_LookupFailure failure;
    int count = 0;
};

class ChainSearchAgain : public MediaWebTest {
protected:
    void SetUp() override {
        MediaWebTest::SetUp();
        set("Language Region", "en-US");
        set("Backdrop Art", false);
        web.json("/3/search/tv", harbourSearch);
        web.json("/3/tv/100/translations", R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/tv/100", R"({"id": 100, "name": "Harbor", "overview": "Old harbour."})");
        chain = std::make_unique<LookUpChain>(&window, list);
        QObject::connect(
            &chain->searchAgain(), &SearchAgain::answered, chain.get(),
            [this](std::shared_ptr<MDI_Media> item, MDI_Media::MetadataList results, MDB_LookupFailure failure) {
                answer.item = item;
                answer.results = results;
                answer.failure = failure;
                ++answer.count;
            });
    }
    void TearDown() override {
        settle();
        chain.reset();
        settle();
    }
    std::shared_ptr<MDI_TvShow> episode(const QString& series, MDI_Media::Status status) {
        auto item = std::make_shared<MDI_TvShow>();
        item->setName(series);
        item->setSeries(series);
        item->setEpisode("s02e05");
        item->setLanguageRegion("en-US");
        item->setOutPath(path("out/" + series + ".s02e05.m4v"));
        item->setReadMetadata(true);
        item->setStatus(status);
        return item;
    }
    void waitForAnswer(int count = 1) {
        ASSERT_TRUE(waitUntil([&] { return answer.count >= count; }, "the answer of the search again"));
        settle();
    }
    static QStringList names(const MDI_Media::MetadataList& results) {
        QStringList texts;
        for (const auto& r : results) texts << r->getTag(tag::tvShow).value_or("<none>");
        return texts;
    }

    QuietWindow window;
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    std::unique_ptr<LookUpChain> chain;
    Answer answer;
};

// A TV item: renamed with its output file, searched by the new series name in its
// language at 6, the answer announced with the item at 7; a cancel puts back all the
// searches changed, a take keeps it. A second search before the answer replaces the
// first.
TEST_F(ChainSearchAgain, RenamesSearchesAndAnnounces) {
    auto item = episode("Harbor", MDI_Media::Ready);
    item->setLanguageRegion("de-US");
    web.json("/3/search/tv", gammaSearch);
    SearchAgain& again = chain->searchAgain();

    EXPECT_FALSE(again.start(item, "   ", true));
    EXPECT_EQ(item->name(), "Harbor");
    EXPECT_EQ(item->status(), MDI_Media::Ready);

    ASSERT_TRUE(again.start(item, "Gamma", true));
    ASSERT_TRUE(again.start(item, " Gamma Street ", true));
    EXPECT_EQ(item->status(), MDI_Media::Searching);
    EXPECT_EQ(item->name(), "Gamma Street");
    EXPECT_EQ(item->series(), "Gamma Street");
    EXPECT_EQ(item->outPath(), path("out/Gamma Street.s02e05.m4v"));
    EXPECT_FALSE(item->readMetadata());
    waitForAnswer();
    EXPECT_EQ(answer.count, 1);  // the first search answers no more
    EXPECT_EQ(answer.item, item);
    EXPECT_EQ(answer.failure.kind, MDB_LookupFailure::None);
    EXPECT_EQ(names(answer.results), (QStringList{"Gamma Street", "Gamma Street East"}));
    EXPECT_EQ(names(item->searchList()), names(answer.results));
    EXPECT_EQ(item->getSearchIndex(), 0u);
    EXPECT_EQ(item->status(), MDI_Media::SearchDone);
    const QString asked = QUrl::fromPercentEncoding(web.requests().filter("/3/search/tv").last().toUtf8());
    EXPECT_TRUE(asked.contains("query=Gamma Street") || asked.contains("query=Gamma+Street")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("language=de")) << asked.toStdString();

    again.finish(false);
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_EQ(item->name(), "Harbor");
    EXPECT_EQ(item->series(), "Harbor");
    EXPECT_EQ(item->outPath(), path("out/Harbor.s02e05.m4v"));
    EXPECT_TRUE(item->readMetadata());
    EXPECT_TRUE(item->searchList().isEmpty());
    // Results someone took up (the item queried: 8) stay as they are.
    ASSERT_TRUE(again.start(item, "Gamma Street", true));
    waitForAnswer(2);
    item->assignSearchResults(1);
    item->setStatus(MDI_Media::Querying);
    again.finish(true);
    EXPECT_EQ(item->status(), MDI_Media::Querying);
    EXPECT_EQ(item->name(), "Gamma Street");
    EXPECT_EQ(item->outPath(), path("out/Gamma Street.s02e05.m4v"));
    EXPECT_EQ(item->getSearchIndex(), 1u);
    // Taken but queried by nobody (a season editor's Done): back to where it stood.
    item->setStatus(MDI_Media::Ready);
    ASSERT_TRUE(again.start(item, "Harbor", true));
    waitForAnswer(3);
    again.finish(true);
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_EQ(item->name(), "Harbor");
}

// A film is searched by its name; without the rename its output file keeps its name. A
// search that cannot ask the database announces why, with no results; the item waits at
// 7 until the sheet closes and then is as it was before (a film read from its file: 20).
TEST_F(ChainSearchAgain, FilmAndFailure) {
    web.json("/3/search/movie", R"({"page": 1, "results": [
        {"id": 11, "title": "River Town", "release_date": "1999-04-04"}]})");
    auto film = std::make_shared<MDI_Movie>();
    film->setName("River");
    film->setLanguageRegion("en-US");
    film->setOutPath(path("River.m4v"));
    film->setStatus(MDI_Media::Complete);
    ASSERT_TRUE(chain->searchAgain().start(film, "River Town", false));
    waitForAnswer();
    EXPECT_EQ(film->name(), "River Town");
    EXPECT_EQ(film->outPath(), path("River.m4v"));
    ASSERT_EQ(answer.results.size(), 1);
    EXPECT_EQ(answer.results[0]->getTag(tag::name), "River Town");
    EXPECT_EQ(film->status(), MDI_Media::SearchDone);

    set("TMDb API Key", "");
    ASSERT_TRUE(chain->searchAgain().start(film, "River Town", true));
    EXPECT_EQ(film->outPath(), path("River Town.m4v"));
    waitForAnswer(2);
    EXPECT_EQ(answer.failure.kind, MDB_LookupFailure::NoKey);
    EXPECT_TRUE(answer.results.isEmpty());
    EXPECT_TRUE(film->searchList().isEmpty());
    EXPECT_EQ(film->status(), MDI_Media::SearchDone);
    chain->searchAgain().finish(false);
    EXPECT_EQ(film->status(), MDI_Media::Complete);
    EXPECT_EQ(film->name(), "River");
    EXPECT_EQ(film->outPath(), path("River.m4v"));
}

// Items a running step holds are not searched again: one being scanned (4) or in the
// encode run (10 to 17).
TEST_F(ChainSearchAgain, NotWhileAStepHoldsTheItem) {
    for (const auto status :
         {MDI_Media::Scanning, MDI_Media::Transcoding, MDI_Media::Muxing, MDI_Media::MovedToITunes}) {
        auto item = episode("Harbor", status);
        EXPECT_FALSE(chain->searchAgain().start(item, "Gamma Street", true)) << status;
        EXPECT_EQ(item->status(), status);
        EXPECT_EQ(item->series(), "Harbor");
    }
    settle();
    EXPECT_EQ(answer.count, 0);
}

// The chain is querying the item (8, its answer held) when the item is searched again:
// the chain's look-up ends at once as Cancel ends it (the item ready with what it has),
// its late answer is not applied, the chain goes on, and the item that nobody took the
// new results of is ready, not at 8 with nobody looking it up.
TEST_F(ChainSearchAgain, EndsTheChainsOwnLookUp) {
    web.set("/3/tv/100/season/2", {200, R"({"id": 1002})", TestWebServer::Kind::Held});
    web.json("/3/tv/100/season/2/episode/5", R"({"id": 900, "name": "Old Lights"})");
    auto item = episode("Harbor", MDI_Media::Scanned);
    list->append(item);
    chain->initiateScan();
    ASSERT_TRUE(web.waitForRequest("/3/tv/100/season/2"));
    ASSERT_EQ(item->status(), MDI_Media::Querying);
    ASSERT_TRUE(chain->isScanning());

    web.json("/3/search/tv", gammaSearch);
    ASSERT_TRUE(chain->searchAgain().start(item, "Gamma Street", true));
    EXPECT_FALSE(chain->isScanning());
    EXPECT_EQ(chain->answers, 1);  // its own metadata, as after Skip
    waitForAnswer();
    web.release("/3/tv/100/season/2");
    settle();
    EXPECT_EQ(chain->answers, 1);
    EXPECT_EQ(item->status(), MDI_Media::SearchDone);
    EXPECT_EQ(names(item->searchList()), (QStringList{"Gamma Street", "Gamma Street East"}));
    EXPECT_NE(item->getMetadata().getTag(tag::name), "Old Lights");
    EXPECT_FALSE(chain->isScanning());

    chain->searchAgain().finish(false);
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_EQ(item->series(), "Harbor");
}

// Items that go while searched again take their searches with them: nothing is
// announced for them and nothing of theirs stays behind (under the leak checker),
// whether the item was removed from the chain's list or went with its last owner; a
// search again of another item then goes on as usual.
TEST_F(ChainSearchAgain, AnItemThatGoesTakesItsSearchWithIt) {
    web.set("/3/search/tv", {200, gammaSearch, TestWebServer::Kind::Held});
    SearchAgain& again = chain->searchAgain();
    auto removed = episode("Harbor", MDI_Media::Ready);
    list->append(removed);
    ASSERT_TRUE(again.start(removed, "Gamma Street", true));
    chain->removeIndexes({0});
    EXPECT_EQ(again.item(), nullptr);
    EXPECT_FALSE(again.isSearching());
    auto gone = episode("Harbor", MDI_Media::Ready);
    ASSERT_TRUE(again.start(gone, "Gamma Street", true));
    gone.reset();
    ASSERT_TRUE(web.waitForRequest("/3/search/tv"));
    web.release("/3/search/tv");
    MDB_WebLookup::waitForIdle();
    settle();
    EXPECT_EQ(answer.count, 0);

    web.json("/3/search/tv", harbourSearch);
    auto other = episode("Gamma", MDI_Media::Ready);
    ASSERT_TRUE(again.start(other, "Harbor", true));
    waitForAnswer();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.item, other);
}

}  // namespace
