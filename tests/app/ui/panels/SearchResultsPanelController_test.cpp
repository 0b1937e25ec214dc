// The search-results sheet as a person uses it, against our web database on 127.0.0.1:
// opened from the episode editor's and the tag editor's search buttons, it lists the
// item's results; choosing a row shows that series' poster, summary and seasons; Done
// hands the choice to the editor (the encode browser then renames and queries the item,
// the retag browser's delegate gets the row); Cancel changes nothing; a new search by
// name lists the new results (the browser's chain searches again and the sheet shows its
// answer); Cancel after a new search puts back all it changed (never a new file name
// beside the old show); and an item the encode browser is still looking up is searched
// again in its place.
#include "EditorSheets.h"
#include "EncodeBrowser.h"
#include "EpisodeController.h"
#include "FolderBookmark.h"
#include "InformationController.h"
#include "MainWindowWiring.h"
#include "MainWindow.h"
#include "MetadataController.h"
#include "MDI_Movie.h"
#include "RetagBrowserController.h"
#include "MovieBrowserView.h"
#include "SearchResultsPanelController.h"
#include "TagController.h"
#include "editorTestItems.h"
#include "encodeWindowParts.h"
#include "eventLoop.h"
#include "posterTestSupport.h"
#include "searchSheetDriver.h"
#include "uiTestSupport.h"
#include "ui_EpisodeController.h"
#include "ui_SearchResultsPanel.h"
#include "ui_TagController.h"

#include <MDB_WebPool.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace kelvane::uitest;
using kelvane::test::waitUntil;

namespace {

const QByteArray searchAnswer = R"({"page": 1, "results": [
    {"id": 100, "name": "Alpha", "first_air_date": "2010-01-01", "poster_path": "/alpha.png"},
    {"id": 200, "name": "Blue Harbour", "first_air_date": "2014-02-02", "poster_path": "/harbour.png"},
    {"id": 300, "name": "Lost Record", "first_air_date": "2001-05-05", "poster_path": "/broken.png"}]})";
const QByteArray alphaSeries = R"({"id": 100, "name": "Alpha", "overview": "Two cities, one river.",
    "seasons": [{"season_number": 1, "episode_count": 8}, {"season_number": 2, "episode_count": 6}]})";
const QByteArray harbourSeries = R"({"id": 200, "name": "Blue Harbour", "overview": "A harbour town keeps its secrets.",
    "seasons": [{"season_number": 1, "episode_count": 10}, {"season_number": 2, "episode_count": 12},
                {"season_number": 10, "episode_count": 3}]})";
const QByteArray harbourEpisode = R"({"id": 2205, "name": "Harbour Lights", "air_date": "2014-03-01",
    "overview": "The lights go out."})";
const QByteArray otherSearch = R"({"page": 1, "results": [
    {"id": 400, "name": "Gamma Street", "first_air_date": "2019-09-09"}]})";

// Collects the answer of the item's own search.
struct Results {
    MDB_Lookup::Results list;
    bool arrived = false;
    std::unique_ptr<MDB_Lookup> lookup;
    void search(const MDI_Media& item) {
        lookup = item.searchDatabase([this](const MDB_Lookup::Results& r, const MDB_LookupFailure&) {
            list = r;
            arrived = true;
        });
    }
};

// The window of the chain that searches again for the sheets shown without a browser.
struct QuietRetagWindow : RetagBrowserWindow {
    bool askSearchName(const QString&, qint64, qint64, const MDB_LookupFailure&, QString&) override { return false; }
    void showScanState(bool, const QString&, const QString&) override {}
    void reloadCells() override {}
    void setDrawDropbox(bool) override {}
    void refreshPane(const std::shared_ptr<MDI_TvShow>&) override {}
};

class SearchResultsSheet : public PosterTest {
protected:
    QuietRetagWindow chainWindow;
    // The retag browser's chain, over a list of its own.
    std::unique_ptr<RetagBrowserController> chain;

    void SetUp() override {
        PosterTest::SetUp();
        chain = std::make_unique<RetagBrowserController>(&chainWindow, std::make_shared<MediaItemList>());
        MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString());
        MDB_Defaults::setValue("TMDb API Key", "0123456789abcdef0123456789abcdef");
        MDB_Defaults::setValue("Language Region", "en-US");
        web.json("/3/configuration",
                 QByteArray(R"({"images": {"secure_base_url": ")") + web.url("/img/").toString().toUtf8() +
                     R"(", "poster_sizes": ["w92", "w154", "original"], "backdrop_sizes": ["original"]}})");
        for (const char* size : {"w92", "w154", "original"}) {
            web.set(QString("/img/%1/alpha.png").arg(size),
                    {200, posterBytes(1, QSize(200, 300), "PNG"), TestWebServer::Kind::Normal});
            web.set(QString("/img/%1/harbour.png").arg(size),
                    {200, posterBytes(2, QSize(200, 300), "PNG"), TestWebServer::Kind::Normal});
            web.set(QString("/img/%1/broken.png").arg(size), {200, "not a picture", TestWebServer::Kind::Normal});
        }
        web.json("/3/search/tv", searchAnswer);
        for (const char* id : {"100", "200", "300"})
            web.json(QString("/3/tv/%1/translations").arg(id), R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/tv/100", alphaSeries);
        web.json("/3/tv/200", harbourSeries);
        web.set("/3/tv/300", {404, "{}", TestWebServer::Kind::Normal});
        web.json("/3/tv/200/season/2", R"({"id": 2002})");
        web.json("/3/tv/200/season/2/episode/5", harbourEpisode);
    }
    void TearDown() override {
        MDB_WebLookup::waitForIdle();
        settle();
        chain.reset();
        PosterTest::TearDown();
    }

    static void settle() { settleEvents(); }
    static void waitIdle(SearchResultsPanelController* sheet) { waitSheetIdle(sheet); }
    // The item's results as its own web search finds them.
    void search(MDI_TvShow& item) {
        Results results;
        results.search(item);
        ASSERT_TRUE(waitUntil([&] { return results.arrived; }, "the search results"));
        item.setSearchList(MDI_Media::MetadataList(results.list.begin(), results.list.end()));
        item.resetSearchIndex();
    }
    static QStringList entries(QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    }
    static QStringList column(QTableWidget* list, int column) {
        QStringList texts;
        for (int r = 0; r < list->rowCount(); ++r)
            texts << (list->item(r, column) ? list->item(r, column)->text() : QString());
        return texts;
    }
    static void clickRow(QTableWidget* list, int row) { clickResultRow(list, row); }
};

// ------------------------------------------------------------------ the episode editor

class EpisodeEditorSearch : public SearchResultsSheet, protected EncodeWindowParts {
protected:
    InformationController* pane = nullptr;

    void SetUp() override {
        SearchResultsSheet::SetUp();
        MDB_Defaults::setValue("Backdrop Art", false);
        build(home);
        pane = MainWindowWiring::addInformationPane(*window, *browser);
        show(QSize(1200, 704));
    }
    void TearDown() override {
        MDB_WebLookup::waitForIdle();
        settle();
        close();
        SearchResultsSheet::TearDown();
    }
    EpisodeController* episodes() const { return pane->metadataController()->episodeController(); }
    SearchResultsPanelController* sheet() const { return MainWindowWiring::sheets(pane)->searchResults(); }

    // One ready episode ("Harbor s02e05") with the web's results for its name.
    std::shared_ptr<MDI_TvShow> readyEpisode(const QString& source = "Harbor s02e05") {
        QFile f(home + "/" + source + ".mkv");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        browser->loadFiles({f.fileName()}, {});
        EXPECT_TRUE(waitUntil([&] { return browser->count() == 1; }, "the dropped file in the grid"));
        settle();
        auto item = std::dynamic_pointer_cast<MDI_TvShow>(list->at(0));
        EXPECT_TRUE(item);
        if (!item) return item;
        search(*item);
        item->setStatus(MDI_Media::Ready);
        window->browser(0)->selectionModel()->select(window->browser(0)->model()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
        settle();
        EXPECT_EQ(episodes()->currentMovie(), item);
        return item;
    }
};

TEST_F(EpisodeEditorSearch, ChoosingAnotherSeriesRenamesAndQueriesTheItem) {
    auto item = readyEpisode();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->series(), "Harbor");
    ASSERT_EQ(item->getSeasonNum(), 2);
    ASSERT_EQ(item->getEpisodeNum(), 5);

    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        SearchResultsPanelController* panel = sheet();
        opened = modal == panel;
        waitIdle(panel);
        // The results, the first chosen and shown.
        EXPECT_EQ(column(panel->ui->resultsList, 0), (QStringList{"Alpha", "Blue Harbour", "Lost Record"}));
        EXPECT_EQ(column(panel->ui->resultsList, 1), (QStringList{"2010-01-01", "2014-02-02", "2001-05-05"}));
        EXPECT_EQ(panel->selectedSearchResult(), 0);
        EXPECT_EQ(panel->ui->summary->toPlainText(), "Two cities, one river.");
        EXPECT_EQ(entries(panel->ui->seasonBtn), (QStringList{"1", "2"}));
        EXPECT_EQ(panel->ui->seasonBtn->currentText(), "2");
        EXPECT_EQ(entries(panel->ui->episodeBtn), (QStringList{"1", "2", "3", "4", "5", "6"}));
        EXPECT_EQ(panel->ui->episodeBtn->currentText(), "5");
        EXPECT_EQ(panel->ui->searchString->text(), "Harbor");
        EXPECT_EQ(panel->ui->searchLanguage->currentText(), "English");

        // Another row: its poster, summary and seasons (sorted as text).
        clickRow(panel->ui->resultsList, 1);
        waitIdle(panel);
        EXPECT_EQ(panel->selectedSearchResult(), 1);
        EXPECT_EQ(panel->ui->summary->toPlainText(), "A harbour town keeps its secrets.");
        EXPECT_EQ(entries(panel->ui->seasonBtn), (QStringList{"1", "10", "2"}));
        EXPECT_EQ(panel->ui->seasonBtn->currentText(), "2");
        EXPECT_EQ(panel->ui->episodeBtn->count(), 12);
        EXPECT_EQ(panel->ui->episodeBtn->currentText(), "5");
        const QImage shown = panel->ui->posterWell->pixmap().toImage();
        EXPECT_FALSE(shown.isNull());
        // The second poster is drawn in hue 94: green above red.
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 8);
        EXPECT_GT(middle.green(), middle.red());
        EXPECT_EQ(panel->selectedSearchEpisode(), "Blue Harbour.s02e05");
        screenshot(panel, "search-results-sheet");
        QTest::mouseClick(panel->ui->doneBtn, Qt::LeftButton);
    });
    QTest::mouseClick(episodes()->ui->searchButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(sheet()->isVisible());

    // The encode browser takes the chosen series and episode, renames the output and
    // queries the item once the chain is idle.
    ASSERT_TRUE(waitUntil([&] { return item->status() == MDI_Media::Ready; }, "the item to be ready"));
    settle();
    EXPECT_EQ(item->series(), "Blue Harbour");
    EXPECT_EQ(item->name(), "Harbour Lights");
    EXPECT_EQ(item->episode(), "s02e05");
    EXPECT_EQ(item->outPath(), home + "/out/Blue Harbour.s02e05.m4v");
    EXPECT_EQ(item->getMetadata().getTag("TV Show"), "Blue Harbour");
    EXPECT_EQ(item->getMetadata().getTag("Name"), "Harbour Lights");
    EXPECT_EQ(item->getSearchIndex(), 1u);
    EXPECT_GE(web.count("/3/tv/200/season/2/episode/5"), 1);
    screenshot(window.get(), "search-results-applied");
}

// An S01E01 item whose query found no episode (its season and episode tags left blank)
// keeps season 1 episode 1: the pop-ups preselect them when the sheet opens, right after
// another row is chosen and once that series' record is there, and Done applies them.
TEST_F(EpisodeEditorSearch, TheItemsOwnSeasonAndEpisodeArePreselectedAndKept) {
    web.json("/3/tv/200/season/1", R"({"id": 2001})");
    web.json("/3/tv/200/season/1/episode/1", R"({"id": 2101, "name": "Harbour Dawn", "air_date": "2014-02-02"})");
    auto item = readyEpisode("Harbor s01e01");
    ASSERT_TRUE(item);
    ASSERT_EQ(item->episode(), "s01e01");
    item->getMetadata().setTag("", "TV Season");
    item->getMetadata().setTag("", "TV Episode #");

    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        SearchResultsPanelController* panel = sheet();
        opened = modal == panel;
        waitIdle(panel);
        EXPECT_EQ(panel->ui->seasonBtn->currentText(), "1");
        EXPECT_EQ(panel->ui->episodeBtn->currentText(), "1");
        clickRow(panel->ui->resultsList, 1);
        // Before the chosen series' record is there.
        EXPECT_EQ(panel->ui->seasonBtn->currentText(), "1");
        EXPECT_EQ(panel->ui->episodeBtn->currentText(), "1");
        waitIdle(panel);
        EXPECT_EQ(entries(panel->ui->seasonBtn), (QStringList{"1", "10", "2"}));
        EXPECT_EQ(panel->ui->seasonBtn->currentText(), "1");
        EXPECT_EQ(panel->ui->episodeBtn->count(), 10);
        EXPECT_EQ(panel->ui->episodeBtn->currentText(), "1");
        EXPECT_EQ(panel->selectedSearchEpisode(), "Blue Harbour.s01e01");
        screenshot(panel, "search-results-episode-one");
        QTest::mouseClick(panel->ui->doneBtn, Qt::LeftButton);
    });
    QTest::mouseClick(episodes()->ui->searchButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
    ASSERT_TRUE(waitUntil([&] { return item->status() == MDI_Media::Ready; }, "the item to be ready"));
    settle();
    EXPECT_EQ(item->episode(), "s01e01");
    EXPECT_EQ(item->getSeasonNum(), 1);
    EXPECT_EQ(item->getEpisodeNum(), 1);
    EXPECT_EQ(item->outPath(), home + "/out/Blue Harbour.s01e01.m4v");
    EXPECT_EQ(item->getMetadata().getTag("Name"), "Harbour Dawn");
    EXPECT_GE(web.count("/3/tv/200/season/1/episode/1"), 1);
    EXPECT_EQ(web.count("/3/tv/200/season/0/episode/0"), 0);
    screenshot(window.get(), "search-results-episode-one-applied");
}

TEST_F(EpisodeEditorSearch, CancelChangesNothing) {
    auto item = readyEpisode();
    ASSERT_TRUE(item);
    const QString outPath = item->outPath();
    const auto tags = item->getMetadata().tagsDict();
    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        SearchResultsPanelController* panel = sheet();
        opened = modal == panel;
        waitIdle(panel);
        clickRow(panel->ui->resultsList, 1);
        waitIdle(panel);
        QTest::mouseClick(panel->ui->cancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(episodes()->ui->searchButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(sheet()->selectedSearchResult(), -1);
    settle();
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_EQ(item->series(), "Harbor");
    EXPECT_EQ(item->outPath(), outPath);
    EXPECT_EQ(item->getMetadata().tagsDict(), tags);
    EXPECT_EQ(web.count("/3/tv/200/season/2"), 0);
}

// The encode browser is still querying the item (its answer held) when the user searches
// again under another name and then cancels: the browser's look-up has ended (as Cancel
// ends it, the item ready with what it has), its late answer is not applied, and the
// sheet's Cancel puts back all the new search changed: the editor shows the old show
// beside the old file name, never the new series' file name beside the old show.
TEST_F(EpisodeEditorSearch, SearchingAgainEndsTheBrowsersLookUp) {
    web.set("/3/tv/100/season/2", {200, R"({"id": 1002})", TestWebServer::Kind::Held});
    web.json("/3/tv/100/season/2/episode/5", R"({"id": 905, "name": "Alpha Night"})");
    auto item = readyEpisode();
    ASSERT_TRUE(item);
    item->setStatus(MDI_Media::Scanned);
    browser->controller().initiateScan();
    ASSERT_TRUE(web.waitForRequest("/3/tv/100/season/2"));
    ASSERT_EQ(item->status(), MDI_Media::Querying);
    settle();
    ASSERT_EQ(episodes()->currentMovie(), item);

    web.json("/3/search/tv", otherSearch);
    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        SearchResultsPanelController* panel = sheet();
        opened = modal == panel;
        waitIdle(panel);
        panel->ui->searchString->selectAll();
        QTest::keyClicks(panel->ui->searchString, "Gamma Street");
        QTest::mouseClick(panel->ui->searchBtn, Qt::LeftButton);
        waitIdle(panel);
        EXPECT_EQ(column(panel->ui->resultsList, 0), QStringList{"Gamma Street"});
        screenshot(panel, "search-results-while-looked-up");
        QTest::mouseClick(panel->ui->cancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(episodes()->ui->searchButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
    web.release("/3/tv/100/season/2");
    MDB_WebLookup::waitForIdle();
    settle();
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_FALSE(browser->isScanning());
    EXPECT_NE(item->getMetadata().getTag("Name"), "Alpha Night");
    EXPECT_EQ(item->series(), "Harbor");
    EXPECT_EQ(item->name(), "Harbor");
    // Named as the ended look-up named it (as after Skip), not after the new search.
    EXPECT_EQ(item->outPath(), home + "/out/Harbor.s02e05.m4v");
    EXPECT_EQ(item->searchList().size(), 3);
    EXPECT_EQ(item->getMetadata().getTag("TV Show"), "Harbor");
    EXPECT_EQ(episodes()->ui->fileName->text(), "Harbor.s02e05");
    EXPECT_EQ(episodes()->ui->tvShow->text(), "Harbor");
    screenshot(window.get(), "search-again-cancelled");
}

// ------------------------------------------------------------------ the tag editor

struct PickedRows : TagViewDelegate {
    QList<quint64> picked;
    void tagSearchUpdate(quint64 index, const QString&) override { picked << index; }
};

class TagEditorSearch : public SearchResultsSheet {
protected:
    QWidget window;
    std::unique_ptr<TagController> editor;
    std::unique_ptr<EditorSheets> sheets;
    PickedRows delegate;
    std::shared_ptr<MDI_TvShow> item = std::make_shared<MDI_TvShow>();

    void SetUp() override {
        SearchResultsSheet::SetUp();
        window.resize(900, 704);
        editor = std::make_unique<TagController>(&window);
        editor->setWindow(&window);
        editor->setMetadataDelegate(&delegate);
        sheets = std::make_unique<EditorSheets>(&window);
        sheets->bind(editor.get(), chain.get());
        window.show();
        item->setSeries("Harbor");
        item->setEpisode("s02e05");
        item->setName("Harbor");
        item->setSeasonNum(2);
        item->setEpisodeNum(5);
        item->setLanguageRegion("en-US");
        item->setOutPath(home + "/Harbor.s02e05.m4v");
        search(*item);
        item->setStatus(MDI_Media::Ready);
        editor->updateFields(item);
        QApplication::processEvents();
    }
    void TearDown() override {
        MDB_WebLookup::waitForIdle();
        settle();
        sheets.reset();
        editor.reset();
        SearchResultsSheet::TearDown();
    }
    SearchResultsPanelController* sheet() const { return sheets->searchResults(); }
    // Opens the sheet from the search button and runs `inside` in it.
    void withSheet(const std::function<void(SearchResultsPanelController*)>& inside) {
        inSearchSheet(editor->ui->searchButton, sheet(), inside);
    }
};

TEST_F(TagEditorSearch, DoneHandsTheRowToTheBrowserAndCancelNothing) {
    withSheet([&](SearchResultsPanelController* panel) {
        EXPECT_EQ(panel->ui->resultsList->rowCount(), 3);
        clickRow(panel->ui->resultsList, 1);
        waitIdle(panel);
        QTest::mouseClick(panel->ui->doneBtn, Qt::LeftButton);
    });
    EXPECT_EQ(delegate.picked, QList<quint64>{1});
    withSheet([&](SearchResultsPanelController* panel) {
        clickRow(panel->ui->resultsList, 2);
        waitIdle(panel);
        QTest::mouseClick(panel->ui->cancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(delegate.picked, QList<quint64>{1});
    EXPECT_EQ(item->status(), MDI_Media::Ready);
}

// A new search by name and language lists the new results; a cancelled one, and one
// whose results nobody took up, leave the item at the status it had (not at 7).
TEST_F(TagEditorSearch, NewSearchByNameAndLanguage) {
    web.json("/3/search/tv", otherSearch);
    withSheet([&](SearchResultsPanelController* panel) {
        // An empty text starts nothing.
        const int searches = web.count("/3/search/tv");
        panel->ui->searchString->clear();
        QTest::mouseClick(panel->ui->searchBtn, Qt::LeftButton);
        EXPECT_FALSE(panel->isBusy());
        EXPECT_EQ(web.count("/3/search/tv"), searches);

        // German, then a search under another name.
        pickFromPopup(panel->ui->searchLanguage, panel->ui->searchLanguage->findText("German"));
        EXPECT_EQ(item->languageRegion(), "de-US");
        QTest::keyClicks(panel->ui->searchString, "Gamma Street");
        QTest::mouseClick(panel->ui->searchBtn, Qt::LeftButton);
        EXPECT_TRUE(panel->isBusy());
        waitIdle(panel);
        EXPECT_EQ(column(panel->ui->resultsList, 0), QStringList{"Gamma Street"});
        EXPECT_EQ(item->status(), MDI_Media::SearchDone);
        EXPECT_EQ(item->series(), "Gamma Street");
        EXPECT_EQ(item->name(), "Gamma Street");
        const QString asked = QUrl::fromPercentEncoding(web.requests().filter("/3/search/tv").last().toUtf8());
        EXPECT_TRUE(asked.contains("query=Gamma Street") || asked.contains("query=Gamma+Street"))
            << asked.toStdString();
        EXPECT_TRUE(asked.contains("language=de")) << asked.toStdString();
        // The tag editor's sheet renames no output file.
        EXPECT_EQ(item->outPath(), home + "/Harbor.s02e05.m4v");
        // A result without a series record (web 404): an empty summary, and the pop-ups
        // hold the item's own season and episode alone.
        EXPECT_EQ(panel->ui->summary->toPlainText(), "");
        EXPECT_EQ(entries(panel->ui->seasonBtn), QStringList{"2"});
        EXPECT_EQ(entries(panel->ui->episodeBtn), QStringList{"5"});
        screenshot(panel, "search-results-new-search");
        QTest::mouseClick(panel->ui->cancelBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(delegate.picked.isEmpty());
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_EQ(item->series(), "Harbor");
    EXPECT_EQ(item->name(), "Harbor");
    EXPECT_EQ(item->searchList().size(), 3);

    // An empty answer: empty list, summary and pop-ups, status 7 while the sheet is open;
    // Done without a row picks nothing and the item is ready again.
    web.json("/3/search/tv", R"({"page": 1, "results": []})");
    withSheet([&](SearchResultsPanelController* panel) {
        QTest::mouseClick(panel->ui->searchBtn, Qt::LeftButton);
        waitIdle(panel);
        EXPECT_EQ(panel->ui->resultsList->rowCount(), 0);
        EXPECT_EQ(panel->ui->summary->toPlainText(), "");
        EXPECT_EQ(panel->ui->seasonBtn->currentText(), "2");
        EXPECT_EQ(panel->ui->episodeBtn->currentText(), "5");
        EXPECT_EQ(item->status(), MDI_Media::SearchDone);
        EXPECT_EQ(panel->selectedSearchResult(), -1);
        QTest::mouseClick(panel->ui->doneBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(delegate.picked.isEmpty());
    EXPECT_EQ(item->status(), MDI_Media::Ready);
}

// ------------------------------------------------------------------ the sheet alone

TEST_F(SearchResultsSheet, SeasonsPostersAndPages) {
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    auto item = std::make_shared<MDI_TvShow>();
    item->setSeries("Blue Harbour");
    item->setEpisode("s03e01");
    item->setSeasonNum(3);
    item->setEpisodeNum(1);
    item->setLanguageRegion("en-US");
    item->setStatus(MDI_Media::Ready);
    item->setOutPath(home + "/out/Blue Harbour.s03e01.m4v");
    search(*item);
    SearchResultsPanelController panel(&parent);
    QList<QUrl> opened;
    panel.openUrl = [&](const QUrl& url) { opened << url; };
    bool shown = false;
    whenModalOpens([&](QWidget*) {
        shown = true;
        waitIdle(&panel);
        // Season 3 is not among "1", "10", "2": the item's own season and episode are
        // added and chosen all the same.
        clickRow(panel.ui->resultsList, 1);
        waitIdle(&panel);
        EXPECT_EQ(entries(panel.ui->seasonBtn), (QStringList{"1", "10", "2", "3"}));
        EXPECT_EQ(panel.ui->seasonBtn->currentText(), "3");
        EXPECT_EQ(entries(panel.ui->episodeBtn), QStringList{"1"});
        EXPECT_EQ(panel.selectedSearchEpisode(), "Blue Harbour.s03e01");
        // Choosing season 10 lists its three episodes.
        pickFromPopup(panel.ui->seasonBtn, 1);
        EXPECT_EQ(entries(panel.ui->episodeBtn), (QStringList{"1", "2", "3"}));
        pickFromPopup(panel.ui->episodeBtn, 2);
        EXPECT_EQ(panel.selectedSearchEpisode(), "Blue Harbour.s10e03");
        // The result's page on the web database.
        QTest::mouseClick(panel.ui->tmdbID, Qt::LeftButton);
        // A poster that is no picture shows "PosterNotAvailable".
        clickRow(panel.ui->resultsList, 2);
        waitIdle(&panel);
        const QImage notAvailable = UiResources::image("PosterNotAvailable", QSize(200, 300));
        EXPECT_FALSE(notAvailable.isNull());
        EXPECT_EQ(panel.ui->posterWell->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                  QPixmap::fromImage(
                      notAvailable.scaled(panel.ui->posterWell->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32));
        screenshot(&panel, "search-results-no-poster");
        // With name replacement a new search renames the output file too.
        panel.ui->searchString->selectAll();
        QTest::keyClicks(panel.ui->searchString, "Harbour Lights");
        QTest::keyClick(panel.ui->searchString, Qt::Key_Return);
        waitIdle(&panel);
        EXPECT_EQ(item->outPath(), home + "/out/Harbour Lights.s03e01.m4v");
        EXPECT_EQ(item->status(), MDI_Media::SearchDone);
        EXPECT_TRUE(panel.isVisible());  // Return searches; it does not close the sheet
        QTest::keyClick(&panel, Qt::Key_Escape);
    });
    panel.withParentWindow(&parent, item, true, &chain->searchAgain());
    EXPECT_TRUE(shown);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].path().endsWith("/tv/200")) << opened[0].toString().toStdString();
    // Escape is Cancel; the item is as it was.
    EXPECT_EQ(panel.selectedSearchResult(), -1);
    EXPECT_EQ(item->status(), MDI_Media::Ready);
    EXPECT_EQ(item->outPath(), home + "/out/Blue Harbour.s03e01.m4v");
}

// A film: its results by title and release date, its own description as the summary,
// no seasons; a new search looks films up by the typed name.
TEST_F(SearchResultsSheet, FilmResults) {
    web.json("/3/search/movie", R"({"page": 1, "results": [
        {"id": 11, "title": "River Town", "release_date": "1999-04-04", "overview": "A quiet town by a river."},
        {"id": 12, "title": "River Town II", "release_date": "2003-06-06", "overview": "The town again."}]})");
    QWidget parent;
    parent.show();
    auto film = std::make_shared<MDI_Movie>();
    film->setName("River Town");
    film->setLanguageRegion("en-US");
    film->setStatus(MDI_Media::Ready);
    Results found;
    found.search(*film);
    ASSERT_TRUE(waitUntil([&] { return found.arrived; }, "the search results"));
    film->setSearchList(MDI_Media::MetadataList(found.list.begin(), found.list.end()));
    SearchResultsPanelController panel(&parent);
    QList<QUrl> opened;
    panel.openUrl = [&](const QUrl& url) { opened << url; };
    qint64 finishedRow = -2;
    QObject::connect(&panel, &SearchResultsPanelController::searchFinished, &panel,
                     [&](std::shared_ptr<MDI_Media> item, const SearchChoice& choice) {
                         EXPECT_EQ(item, film);
                         finishedRow = choice.row;
                     });
    whenModalOpens([&](QWidget*) {
        waitIdle(&panel);
        EXPECT_EQ(column(panel.ui->resultsList, 0), (QStringList{"River Town", "River Town II"}));
        EXPECT_EQ(column(panel.ui->resultsList, 1), (QStringList{"1999-04-04", "2003-06-06"}));
        clickRow(panel.ui->resultsList, 1);
        waitIdle(&panel);
        EXPECT_EQ(panel.ui->summary->toPlainText(), "The town again.");
        EXPECT_EQ(panel.ui->seasonBtn->count(), 0);
        QTest::mouseClick(panel.ui->tmdbID, Qt::LeftButton);
        const int searches = web.count("/3/search/movie");
        panel.ui->searchString->selectAll();
        QTest::keyClicks(panel.ui->searchString, "River");
        QTest::mouseClick(panel.ui->searchBtn, Qt::LeftButton);
        waitIdle(&panel);
        EXPECT_EQ(web.count("/3/search/movie"), searches + 1);
        EXPECT_EQ(film->name(), "River");
        clickRow(panel.ui->resultsList, 1);
        waitIdle(&panel);
        QTest::mouseClick(panel.ui->doneBtn, Qt::LeftButton);
    });
    panel.open(&parent, film, false, &chain->searchAgain());
    EXPECT_EQ(finishedRow, 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].path().endsWith("/movie/12")) << opened[0].toString().toStdString();
}

}  // namespace
