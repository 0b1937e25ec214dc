// A search result picked in the search-results sheet, in the whole application as main()
// composes it, against our web database on 127.0.0.1: an episode file made by the
// application (show, network, season, episode, series description, cast and crew) is
// dropped on the encode grid or the retag grid, scanned by HandBrakeCLI through the build
// folder's encoder wrapper and looked up (the first of two series named "Harbour"). Its
// editor's Search… opens the real sheet, driven with clicks; the table of endings says
// what happens in it and after, and each case checks the item's tags and status and the
// episode records the server was asked for. A pick is always looked up and applied whole;
// Cancel, no row, Don't Save and the item's removal leave it as it was.
#include "EditorSheets.h"
#include "EpisodeController.h"
#include "FolderBookmark.h"
#include "InformationController.h"
#include "ItemList.h"
#include "MDB_Defaults.h"
#include "MDB_WebPool.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "RetagBrowser.h"
#include "EncodeBrowser.h"
#include "SearchResultsPanelController.h"
#include "TagController.h"
#include "TestWebServer.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "searchSheetDriver.h"
#include "taggedFiles.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "uiTestSupport.h"
#include "ui_EpisodeController.h"
#include "ui_SearchResultsPanel.h"
#include "ui_TagController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace kelvane::uitest;
namespace kt = kelvane::test;

// Named apart from the other tests' helpers, which share one translation unit.
namespace editor_pick {

// Two series of the same name; each one's season 1 episode 1 with its credits.
const QByteArray twoHarbours = R"({"page": 1, "results": [
    {"id": 100, "name": "Harbour", "first_air_date": "2010-01-01"},
    {"id": 200, "name": "Harbour", "first_air_date": "2014-02-02"}]})";

// Fills %1 with the id first; the two-string arg() then puts overview and network into %2 and %3
// in one pass. The texts go into the JSON unescaped, so they must hold no quote or backslash.
QByteArray series(int id, const char* overview, const char* network) {
    return QStringLiteral(R"({"id": %1, "name": "Harbour", "first_air_date": "2010-01-01", "overview": "%2",
        "networks": [{"name": "%3"}], "genres": [{"name": "Drama"}],
        "seasons": [{"season_number": 1, "episode_count": 8}]})")
        .arg(id)
        .arg(QLatin1String(overview), QLatin1String(network))
        .toUtf8();
}

// One name and one word make the whole record: episode(201, "South Pilot", "South") gives the
// overview "South Pilot happens.", the cast "Ann South", the director "Dee South" and the writer
// "Will South". expected() builds its credits by the same pattern, so the two must change
// together.
QByteArray episode(int id, const QString& name, const char* who) {
    return QStringLiteral(R"({"id": %1, "name": "%2", "air_date": "2014-03-01", "overview": "%2 happens.",
        "crew": [{"department": "Directing", "name": "Dee %3"}, {"department": "Writing", "name": "Will %3"}],
        "credits": {"cast": [{"name": "Ann %3"}]}})")
        .arg(id)
        .arg(name, QLatin1String(who))
        .toUtf8();
}

// Each path serves both to register an answer and to count or await its requests, so a changed
// spelling has to reach both uses through these constants.
const QString north = "/3/tv/100/season/1/episode/1", south = "/3/tv/200/season/1/episode/1";

// Answers the question box that opens with the button called `button`, after a picture.
struct Answering {
    // The timer keeps ticking in the event loop that a modal box runs, which is how the box gets
    // answered while the test's own click has not yet returned. As a member it stops with the
    // struct, and its connection goes too.
    QTimer timer;
    // Becomes null when the box is destroyed, so a later box at the same address still counts as a
    // new one.
    QPointer<QMessageBox> answered;
    int asked = 0;
    explicit Answering(const QString& button) {
        // `button` is captured by copy, because the constructor's reference parameter is gone by
        // the time the timer fires.
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered) return;
            // Set before the picture and the click, so that a tick arriving during either neither
            // counts nor answers the same box twice.
            answered = box;
            ++asked;
            screenshot(box, "pick-dont-save-question");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
        timer.start(10);
    }
};

enum class Editor { Episode, Tag };
// All endings begin with a new search in the sheet. SameRowAfterNewSearch then presses Done
// without touching the list, and NoRow does so on an empty list. The other four click the second
// row: Cancel drops that choice, while DontSaveAfterPick and RemovedMeanwhile press Done and step
// in while the look-up is still waiting for its answer.
enum class Ending { SameRowAfterNewSearch, AnotherRow, NoRow, Cancel, DontSaveAfterPick, RemovedMeanwhile };

// One test runs many cases, so the application is built by start() and taken down by end() for
// each case, not by SetUp() and TearDown(). The web server lives through all cases, which is why
// start() registers its answers anew and the test compares request counts with earlier ones.
class EditorPick : public ::testing::Test {
protected:
    std::optional<kt::ScratchHome> scratch;
    QString home;
    TestWebServer web;
    std::unique_ptr<MainWindow> window;
    // Composed on *window, so it has to go before the window; end() resets the two in that order.
    std::unique_ptr<MainWindowWiring::Application> app;
    Editor editor = Editor::Episode;

    // A skip here leaves the test body out but TearDown() still runs, with no application made;
    // end() has to cope with that.
    void SetUp() override {
        for (const char* tool : {"HandBrakeCLI", "AtomicParsley"})
            if (!kt::haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // Cleans up after a case that returned early on a fatal failure. After a full run it is a
    // second end(), which finds both pointers already null.
    void TearDown() override { end(); }

    // The application, with `files` dropped on the grid of `editor`'s browser and ready.
    void start(Editor which, int files) {
        // Set first, because chain(), shown(), click() and searchButton() all choose their browser
        // by it.
        editor = which;
        // emplace() destroys the scratch home of the case before, then makes a new one, so no file
        // or setting path is carried over.
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        QDir().mkpath(home + "/tmp");
        QDir().mkpath(home + "/out");
        qputenv("KELVANE_LIBEXEC_DIR", KELVANE_BUILD_LIBEXEC_DIR);
        MDB_Defaults::setValue("Temp Directory", home + "/tmp");
        MDB_Defaults::setValue("Hide Instructions", true);
        MDB_Defaults::setValue("Language Region", "en-US");
        MDB_Defaults::setValue("Backdrop Art", false);
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home + "/out"));
        // Sends the look-ups to the test server; the "/3" here is the prefix of every API path
        // registered below.
        MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString());
        MDB_Defaults::setValue("TMDb API Key", "0123456789abcdef0123456789abcdef");
        web.json("/3/configuration", QByteArray(R"({"images": {"secure_base_url": ")") +
                                         web.url("/img/").toString().toUtf8() +
                                         R"(", "poster_sizes": ["w92", "original"], "backdrop_sizes": ["original"]}})");
        web.json("/3/search/tv", twoHarbours);
        for (const char* id : {"100", "200"}) {
            web.json(QString("/3/tv/%1/translations").arg(id), R"({"translations": [{"iso_639_1": "en"}]})");
            web.json(QString("/3/tv/%1/season/1").arg(id), R"({"id": 1})");
        }
        web.json("/3/tv/100", series(100, "The first harbour.", "North"));
        web.json("/3/tv/200", series(200, "The other harbour.", "South"));
        // Both episode answers and the search list above must be set again for each case: the one
        // before has renamed the north episode, and may have left the south answer held or the
        // search list empty.
        web.json(north, episode(101, "North Pilot", "North"));
        web.json(south, episode(201, "South Pilot", "South"));
        EncodeList::setInstance();
        TagList::setInstance();
        window = std::make_unique<MainWindow>();
        app = MainWindowWiring::compose(*window);
        // An empty function, so that a request to terminate leaves the test process running.
        app->delegate->terminate = [] {};
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(waitForExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        // The same number picks the segment button and the browser's grid: 0 for encoding, 1 for
        // retagging. click() uses the same mapping.
        const int grid = which == Editor::Episode ? 0 : 1;
        QTest::mouseClick(window->segmentButton(grid), Qt::LeftButton);
        QStringList paths;
        // The first file is "Harbour s01e01.m4v" and the second "Harbour 1 s01e01.m4v": the names
        // differ, yet both carry the same series and episode.
        for (int n = 0; n < files; ++n) {
            // The file as the application made it from the first series' answer.
            const QString path = home + QString("/in/Harbour%1 s01e01.m4v").arg(n ? QString(" %1").arg(n) : "");
            kt::copyTagged(kt::media::h264Aac(), path, northTags(), true);
            paths << path;
        }
        dropFiles(window->browser(grid)->viewport(), paths);
        ASSERT_TRUE(kt::waitUntil(
            [&] {
                // The count is compared before any item is asked for, so item(i) is only called
                // for rows that exist.
                if (count() != files || scanning()) return false;
                for (int i = 0; i < files; ++i)
                    if (!item(i) || item(i)->status() != MDI_Media::Ready) return false;
                return true;
            },
            "the dropped files to be looked up"));
        settleEvents();
        click(0);
        // The later steps use the shown editor's Search… button, so the editor must hold the first
        // item before a case goes on.
        ASSERT_EQ(shown(), item(0));
    }
    void end() {
        // Scans and look-ups are waited for, and their pending events handled, before the
        // application is destroyed, so that no late result arrives at objects already gone. The
        // scratch home stays until the next start() or the end of the fixture.
        if (app) kt::waitUntil([&] { return !scanning(); });
        MDB_WebLookup::waitForIdle();
        settleEvents();
        app.reset();
        window.reset();
        EncodeList::setInstance();
        TagList::setInstance();
        qunsetenv("KELVANE_LIBEXEC_DIR");
    }
    // These values must equal what series(100, …) and episode(101, …) answer and what
    // expected("North Pilot", "North", …) lists; otherwise the check of the starting tags fails
    // before a pick is even made.
    static MDB_TvMetadata northTags() {
        MDB_TvMetadata m;
        m.setTag("North Pilot", "Name");
        m.setTag("Harbour", "TV Show");
        m.setTag("North", "TV Network");
        m.setTag("1", "TV Season");
        m.setTag("1", "TV Episode #");
        m.setTag("The first harbour.", "Series Description");
        m.setTag("North Pilot happens.", "Description");
        m.setTag("Ann North", "Cast");
        m.setTag("Dee North", "Director");
        m.setTag("Will North", "Screenwriters");
        return m;
    }

    // Gives both browsers' controllers as their common type, so that the waiting and checking code
    // is written once. It needs a composed application, hence the test of `app` in end().
    BrowserChain& chain() const {
        if (editor == Editor::Episode) return app->encodeBrowser->controller();
        return app->retagBrowser->controller();
    }
    int count() const { return int(chain().movieList()->size()); }
    bool scanning() const { return chain().isScanning(); }
    std::shared_ptr<MDI_TvShow> item(int i) const { return chain().itemAt(i); }
    std::shared_ptr<MDI_Media> shown() const {
        if (editor == Editor::Episode) return app->pane->metadataController()->episodeController()->currentMovie();
        return app->retagBrowser->editor()->curMovie();
    }
    // With a pick pending in the tag editor this click can open the Don't Save question, so an
    // Answering must already exist then.
    void click(int row) {
        MovieBrowserView* grid = window->browser(editor == Editor::Episode ? 0 : 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        settleEvents();
    }
    SearchResultsPanelController* sheet() const { return MainWindowWiring::sheets(app->pane)->searchResults(); }
    QAbstractButton* searchButton() const {
        if (editor == Editor::Episode) return app->pane->metadataController()->episodeController()->ui->searchButton;
        return app->retagBrowser->editor()->ui->searchButton;
    }
    // Search… in the editor; `inside` runs in the open sheet.
    void withSheet(const std::function<void(SearchResultsPanelController*)>& inside) {
        inSearchSheet(searchButton(), sheet(), inside);
    }
    // The tags the pick is about, as the item holds them (its extra tags included).
    static std::map<std::string, std::string> tagsOf(const MDI_TvShow& item) {
        std::map<std::string, std::string> tags;
        // The keys come from tagKey() and have to match the literal ones in expected(), since the
        // two maps are compared whole.
        for (TagName name : {tag::name, tag::tvShow, tag::tvNetwork, tag::tvSeason, tag::tvEpisode,
                             tag::seriesDescription, tag::cast, tag::director, tag::screenwriters})
            tags[kt::str(tagKey(name))] = kt::str(item.tag(name));
        return tags;
    }
    // `who` is the network as well as the surname in the credits. Show, season and episode number
    // are the same for both series, so only the name, network, series description and credits tell
    // which one was applied.
    static std::map<std::string, std::string> expected(const char* name, const char* who, const char* overview) {
        return {{"Name", name},
                {"TV Show", "Harbour"},
                {"TV Network", who},
                {"TV Season", "1"},
                {"TV Episode #", "1"},
                {"Series Description", overview},
                {"Cast", std::string("Ann ") + who},
                {"Director", std::string("Dee ") + who},
                {"Screenwriters", std::string("Will ") + who}};
    }
};

// Each case starts a fresh application, notes the item's tags and the request counts, changes what
// the server will answer, and runs the sheet. Where the answer is held it acts during the look-up
// and then releases it; at last it waits until all is idle and checks by ending.
TEST_F(EditorPick, EveryEditorLooksUpAPickAndAppliesItWhole) {
    struct Case {
        Editor editor;
        Ending ending;
        const char* name;
    };
    // DontSaveAfterPick stands only with the tag editor, and the checks for it further down read
    // the retag browser directly.
    const Case cases[] = {
        {Editor::Episode, Ending::SameRowAfterNewSearch, "episode-same-row-after-new-search"},
        {Editor::Episode, Ending::AnotherRow, "episode-another-row"},
        {Editor::Episode, Ending::NoRow, "episode-no-row"},
        {Editor::Episode, Ending::Cancel, "episode-cancel"},
        {Editor::Episode, Ending::RemovedMeanwhile, "episode-removed"},
        {Editor::Tag, Ending::SameRowAfterNewSearch, "tag-same-row-after-new-search"},
        {Editor::Tag, Ending::AnotherRow, "tag-another-row"},
        {Editor::Tag, Ending::NoRow, "tag-no-row"},
        {Editor::Tag, Ending::Cancel, "tag-cancel"},
        {Editor::Tag, Ending::DontSaveAfterPick, "tag-dont-save"},
        {Editor::Tag, Ending::RemovedMeanwhile, "tag-removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dontSave = c.ending == Ending::DontSaveAfterPick;
        // Don't Save needs a second row to leave for; the other endings do with one file.
        start(c.editor, dontSave ? 2 : 1);
        // A failed ASSERT in start() returns only from start(), so the test has to stop here
        // itself.
        if (HasFatalFailure()) return;
        // This shared pointer keeps the item alive for the checks after RemovedMeanwhile has taken
        // it out of the list.
        const std::shared_ptr<MDI_TvShow> picked = item(0);
        const auto before = tagsOf(*picked);
        EXPECT_EQ(before, expected("North Pilot", "North", "The first harbour."));
        const QString outPath = picked->outPath();
        // Taken after start(), whose own look-up may already have asked for these records, so only
        // the requests made by the pick are measured.
        const int norths = web.count(north), souths = web.count(south);
        // The web has news for the first series: a look-up of it shows.
        web.json(north, episode(101, "North Pilot Revised", "North"));
        const bool held = dontSave || c.ending == Ending::RemovedMeanwhile;
        // Same body as before, but the server keeps it back until release(), which leaves a
        // stretch of time in which the item is still Querying.
        if (held) web.set(south, {200, episode(201, "South Pilot", "South"), TestWebServer::Kind::Held});
        // Emptied only now, because start() needed the two results to make the item ready.
        if (c.ending == Ending::NoRow) web.json("/3/search/tv", R"({"page": 1, "results": []})");

        withSheet([&](SearchResultsPanelController* panel) {
            // A new search under the same name, as a user checks the list again.
            QTest::mouseClick(panel->ui->searchBtn, Qt::LeftButton);
            waitSheetIdle(panel);
            // The search alone moves the item away from Ready, so Cancel and NoRow must bring it
            // back; the switch below checks that they do.
            EXPECT_EQ(picked->status(), MDI_Media::SearchDone);
            if (c.ending == Ending::NoRow) {
                EXPECT_EQ(panel->ui->resultsList->rowCount(), 0);
            } else {
                ASSERT_EQ(panel->ui->resultsList->rowCount(), 2);
                // Cancel clicks the second row too, which shows that even a changed choice is
                // dropped.
                if (c.ending != Ending::SameRowAfterNewSearch) clickResultRow(panel->ui->resultsList, 1);
                waitSheetIdle(panel);
            }
            screenshot(panel, QString("pick-%1-sheet").arg(c.name));
            QTest::mouseClick(c.ending == Ending::Cancel ? panel->ui->cancelBtn : panel->ui->doneBtn, Qt::LeftButton);
        });

        if (held) {
            // Without this wait the click or the removal could come before the look-up had begun,
            // and the case would prove nothing about a late answer.
            ASSERT_TRUE(web.waitForRequest(south));
            EXPECT_EQ(picked->status(), MDI_Media::Querying);
            if (dontSave) {
                // Made before the click, since the question opens during it.
                Answering dontSaveIt("Don't Save");
                click(1);
                EXPECT_EQ(dontSaveIt.asked, 1);
            } else {
                chain().removeIndexes({0});
                settleEvents();
                EXPECT_EQ(count(), 0);
            }
            // Released only after the item was left or removed, so the answer is late in both
            // cases.
            web.release(south);
        }
        ASSERT_TRUE(kt::waitUntil([&] { return !scanning(); }, "the chain to be idle"));
        MDB_WebLookup::waitForIdle();
        settleEvents();
        screenshot(window.get(), QString("pick-%1").arg(c.name));

        switch (c.ending) {
        case Ending::SameRowAfterNewSearch:
            // One request more, and the name "North Pilot Revised", show that the same row is
            // looked up again rather than taken as unchanged.
            EXPECT_EQ(web.count(north), norths + 1);
            EXPECT_EQ(web.count(south), souths);
            EXPECT_EQ(tagsOf(*picked), expected("North Pilot Revised", "North", "The first harbour."));
            EXPECT_EQ(picked->status(), MDI_Media::Ready);
            break;
        case Ending::AnotherRow:
            EXPECT_EQ(web.count(north), norths);
            EXPECT_EQ(web.count(south), souths + 1);
            EXPECT_EQ(tagsOf(*picked), expected("South Pilot", "South", "The other harbour."));
            // Counted from zero: 1 is the second "Harbour", id 200.
            EXPECT_EQ(picked->getSearchIndex(), 1u);
            EXPECT_EQ(picked->status(), MDI_Media::Ready);
            break;
        case Ending::NoRow:
        case Ending::Cancel:
        case Ending::DontSaveAfterPick:
            // South requests are not compared here, because Don't Save has already caused one.
            EXPECT_EQ(web.count(north), norths);
            EXPECT_EQ(tagsOf(*picked), before);
            // Holds for NoRow as well: its empty search must not replace the two results the item
            // had.
            EXPECT_EQ(picked->searchList().size(), 2);
            EXPECT_EQ(picked->outPath(), outPath);
            EXPECT_EQ(picked->series(), "Harbour");
            EXPECT_EQ(picked->status(), MDI_Media::Ready);
            break;
        case Ending::RemovedMeanwhile:
            // Nothing of the late answer reaches the item that went.
            EXPECT_NE(tagsOf(*picked)["Name"], "South Pilot");
            EXPECT_NE(tagsOf(*picked)["TV Network"], "South");
            break;
        }
        if (dontSave) {
            // The file is as it was, and an edit of the item saved later writes no loss.
            EXPECT_EQ(kt::atomicParsleyAtoms(picked->outPath().toStdString())["sdes"], "The first harbour.");
            click(0);
            EXPECT_EQ(shown(), picked);
            EXPECT_EQ(app->retagBrowser->editor()->ui->seriesDescription->text(), "The first harbour.");
            EXPECT_EQ(app->retagBrowser->controller().cells().at(0)->episodeName, "North Pilot");
            QTest::mouseClick(app->retagBrowser->editor()->ui->saveButton, Qt::LeftButton);
            const auto saved = kt::atomicParsleyAtoms(picked->outPath().toStdString());
            // `saved` is const, so a missing atom is turned into an empty string here instead of
            // making at() throw.
            EXPECT_EQ(saved.count("tvsh") ? saved.at("tvsh") : "", "Harbour");
            EXPECT_EQ(saved.count("sdes") ? saved.at("sdes") : "", "The first harbour.");
            EXPECT_EQ(saved.count("tves") ? saved.at("tves") : "", "1");
        }
        if (c.editor == Editor::Tag && c.ending == Ending::AnotherRow) {
            // Save writes the picked series whole into the file.
            QTest::mouseClick(app->retagBrowser->editor()->ui->saveButton, Qt::LeftButton);
            EXPECT_EQ(app->retagBrowser->editor()->ui->seriesDescription->text(), "The other harbour.");
            screenshot(window.get(), "pick-tag-another-row-saved");
            const auto saved = kt::atomicParsleyAtoms(picked->outPath().toStdString());
            const std::map<std::string, std::string> want{
                {"\xC2\xA9nam", "South Pilot"}, {"tvsh", "Harbour"}, {"tvnn", "South"}, {"tvsn", "1"}, {"tves", "1"},
                {"sdes", "The other harbour."}};
            for (const auto& [atom, value] : want)
                EXPECT_EQ(saved.count(atom) ? saved.at(atom) : "<none>", value) << atom;
            // The credits are looked for anywhere in the joined tag lines, so this proves that the
            // names were written, not under which role.
            std::string credits;
            for (const std::string& line : kt::atomicParsleyTags(picked->outPath().toStdString())) credits += line;
            for (const char* name : {"Ann South", "Dee South", "Will South"})
                EXPECT_NE(credits.find(name), std::string::npos) << name;
        }
        end();
    }
}

}  // namespace editor_pick
