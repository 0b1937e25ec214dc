/*
 * Drives the retag browser's controller from end to end: files go in through loadFiles, are
 * scanned, looked up on a scripted web server and sometimes saved, and the tests then compare
 * tags, statuses and bytes on disk. The fixture, the controller and the fake window share one item
 * list, so the window can log the statuses of the items at each cell reload, and a test reads the
 * path of one item from that log. The work is asynchronous: a test starts it, turns the event loop
 * until idle() holds, and only then reads results. Settings, environment and web answers are
 * prepared before browser() creates the controller on first use.
 */
#include "RetagBrowserController.h"

#include "EncodeBrowserController.h"
#include "FolderBookmark.h"
#include "MDB_WebRequest.h"
#include "MDI_TvShow.h"
#include "ScanReport.h"
#include "handbrake.h"
#include "mediaWebTest.h"
#include "toolOutput.h"
#include "eventLoop.h"
#include "writeTags.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace kt = kelvane::test;

namespace {

// Stands in for the window: it counts calls, keeps texts and answers the search panel through
// searchAnswer. The default answer is a refusal, so a test that wants another name must replace
// the function.
struct FakeRetagWindow : RetagBrowserWindow {
    std::function<bool(QString&)> searchAnswer = [](QString&) { return false; };
    int searchAsks = 0, stateChanges = 0, paneRefreshes = 0;
    bool dropbox = true;
    QStringList scanTexts;
    std::shared_ptr<MediaItemList> list;
    // One row for each distinct snapshot, with the statuses in list order. Rows grow longer as
    // files are added, so an index may be missing from early rows.
    QList<QList<int>> statusLog;

    // Counts the ask before answering, so a refused panel still shows in searchAsks.
    bool askSearchName(const QString&, qint64, qint64, const MDB_LookupFailure&, QString& newName) override {
        ++searchAsks;
        return searchAnswer(newName);
    }
    void scanStateChange() override { ++stateChanges; }
    void showScanState(bool shown, const QString& title, const QString& status) override {
        if (shown) scanTexts << title + ": " + status;
    }
    // Runs at each reload the controller asks for and drops a snapshot equal to the last one. A
    // status that comes and goes between two reloads is therefore not recorded.
    void reloadCells() override {
        if (!list) return;
        QList<int> s;
        for (const auto& item : *list) s << item->status();
        if (statusLog.isEmpty() || statusLog.last() != s) statusLog << s;
    }
    void setDrawDropbox(bool draw) override { dropbox = draw; }
    void refreshPane(const std::shared_ptr<MDI_TvShow>&) override { ++paneRefreshes; }
    // Gives the path of the item at index i with repeats folded: rows {3}, {4}, {4, 3}, {9, 3}
    // give 3, 4, 9 for index 0 and just 3 for index 1. It goes by position, so the result mixes
    // items if the list is reordered while the log is kept.
    QList<int> history(int i) const {
        QList<int> h;
        for (const auto& s : statusLog)
            if (i < s.size() && (h.isEmpty() || h.last() != s[i])) h << s[i];
        return h;
    }
};

// The encode browser's window, for a test of both browsers at once: no panel is asked.
struct QuietEncodeWindow : EncodeBrowserWindow {
    bool askEpisodes(QString&, const QList<qint64>&, QList<EpisodeRow>&) override { return false; }
    bool askSearchName(const QString&, qint64, qint64, const MDB_LookupFailure&, QString&) override { return false; }
    void showDvdNotice() override {}
    void showBlurayNotice() override {}
    void showScanState(bool, const QString&, const QString&) override {}
    void reloadCells() override {}
    void setDrawDropbox(bool) override {}
};

using kelvane::test::waitUntil;

QByteArray png() { return pngOfColor(40, 60, Qt::darkCyan); }

// The marker keeps a file that cannot be opened apart from an empty one in comparisons.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The id 100 of this hit leads to the /3/tv/100 routes set in SetUp.
const QByteArray searchShow = R"({"page": 1, "results": [
    {"id": 100, "name": "Show Name", "first_air_date": "2020-01-01", "poster_path": "/p1.png"}]})";
// The genre "Drama" is the key of the Genre Map set in SetUp, so a value from the web shows up as
// "Family Drama", while a file's own "Drama" can be told apart from it.
const QByteArray showSeries = R"({"id": 100, "name": "Show Name", "first_air_date": "2020-01-01",
    "genres": [{"name": "Drama"}], "overview": "A show.", "poster_path": "/p1.png",
    "content_ratings": {"results": [{"iso_3166_1": "US", "rating": "TV-14"}]},
    "seasons": [{"season_number": 1, "episode_count": 8}, {"season_number": 2, "episode_count": 8}],
    "images": {"posters": [{"file_path": "/p1.png"}], "backdrops": []}})";
// The name differs from those in the tagged files, so a test can tell which side won.
const QByteArray showEpisode =
    R"({"id": 900, "name": "The Web Name", "air_date": "2020-01-08", "overview": "From the web."})";

}  // namespace

class RetagBrowser : public MediaWebTest {
protected:
    // Prepares all that the controller may read, but does not create it, so that a test can still
    // change settings, routes or environment.
    void SetUp() override {
        MediaWebTest::SetUp();
        list = std::make_shared<MediaItemList>();
        window.list = list;
        set("Language Region", "en-US");
        set("Genre Native", true);
        set("Genre List", QStringList{"Comedy", "Drama", "Family Drama"});
        set("Genre Map", QVariantMap{{"Drama", "Family Drama"}});
        // The path is resolved from the test program's own folder, not from the working directory.
        // TearDown removes the variable again.
        qputenv("KELVANE_LIBEXEC_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
        // The image base points back to the test server, so a poster is fetched from
        // /img/<size>/p1.png there.
        web.json("/3/configuration", QByteArray(R"({"images": {"secure_base_url": ")") +
                                         web.url("/img/").toString().toUtf8() +
                                         R"(", "poster_sizes": ["w92", "original"], "backdrop_sizes": ["original"]}})");
        // Covers sizes the configuration answer does not list as well, so a poster request gets an
        // image whichever of these sizes is chosen.
        for (const char* size : {"w92", "w154", "w300", "w500", "original"})
            web.set(QString("/img/%1/p1.png").arg(size), {200, png(), TestWebServer::Kind::Normal});
        web.json("/3/search/tv", searchShow);
        web.json("/3/tv/100/translations", R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/tv/100", showSeries);
        for (const char* season : {"1", "2"}) web.json(QString("/3/tv/100/season/%1").arg(season), R"({"id": 1001})");
        // Season 1, episode 2 is what ownTagged writes into its files.
        web.json("/3/tv/100/season/1/episode/2", showEpisode);
        web.json("/3/tv/100/season/2/episode/5", showEpisode);
        QDir().mkpath(path("in"));
    }
    // Lets running work end before the controller is destroyed. The test of the pointer comes
    // first because idle() calls browser(), which would otherwise create a controller just to tear
    // it down.
    void TearDown() override {
        waitUntil([&] { return !controller || idle(); });
        settle();
        controller.reset();
        qunsetenv("KELVANE_LIBEXEC_DIR");
        settle();
    }
    // Created on first use, so whatever a test sets before its first call is in place when the
    // controller is constructed.
    RetagBrowserController& browser() {
        if (!controller) controller = std::make_unique<RetagBrowserController>(&window, list);
        return *controller;
    }
    std::shared_ptr<MDI_TvShow> item(int i) { return browser().itemAt(i); }
    // Statuses 3 to 8 count as busy: an item waiting at 3 or being queried at 8 holds this back,
    // while 0 (failed) and 9 (ready) do not. An empty list is idle as soon as no scan runs.
    bool idle() {
        return !browser().isScanning() && std::all_of(list->begin(), list->end(), [](const auto& m) {
            return m->status() < 3 || m->status() >= 9;
        });
    }
    // loadFiles returns while the scan is still going, but the new items are already in the list
    // with a busy status, so the wait cannot end before their work has begun.
    void loadAndWait(const QStringList& paths) {
        browser().loadFiles(paths);
        waitUntil([&] { return idle(); });
        settle();
    }
    // A tag of the item's metadata or, for the user's extra tags, of its extra tags.
    QString tag(int i, const char* key) {
        if (const auto value = item(i)->getMetadata().getTag(key)) return *value;
        return item(i)->extraTags().contains(key) ? item(i)->extraTags().value(key) : QString("<none>");
    }
    // A copy of a fixture in the scratch home.
    QString copy(const std::string& fixture, const QString& name) {
        const QString to = path("in/" + name);
        // QFile::copy does not overwrite, so a file left under this name would make it fail.
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(qs(fixture), to));
        // QFile::copy takes over the permissions of the source; the owner's write bit is set here
        // so that the copy can be tagged and saved.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return to;
    }
    // A file tagged by our own library as an episode.
    QString ownTagged(const QString& name) {
        // Writes just a name, show, season and episode. The tests rely on the description, genre
        // and cover being absent, since those are what the web has to fill in.
        const QString file = copy(kt::media::h264Aac(), name);
        MDB_TvMetadata m;
        m.setTagsDict({});
        m.setTag("Own Name", "Name");
        m.setTag("Show Name", "TV Show");
        m.setTag("1", "TV Season");
        m.setTag("2", "TV Episode #");
        EXPECT_TRUE(kelvane::test::writeTags(m, file, true));
        return file;
    }
    // Reads the tag back with AtomicParsley, a reader independent of the code under test. The
    // quotes around the atom keep it from matching inside a value, and the 10 is the length of
    // "contains: ", so a line ending in "contains: Saved 10" gives "Saved 10". The first matching
    // line wins.
    std::string apTag(const QString& file, const char* atom) {
        for (const std::string& line : kt::atomicParsleyTags(file.toStdString()))
            if (line.find(std::string("\"") + atom + "\"") != std::string::npos)
                return line.substr(line.find("contains: ") + 10);
        return "<none>";
    }

    FakeRetagWindow window;
    std::shared_ptr<MediaItemList> list;
    // Declared last, so it is destroyed before the window it was given a pointer to.
    std::unique_ptr<RetagBrowserController> controller;
};

// ------------------------------------------------------------------ loading

TEST_F(RetagBrowser, EachPathIsOneItemNamedAfterItsFile) {
    qputenv("KELVANE_LIBEXEC_DIR", path("nothing").toUtf8());  // no encoder: the items stay at 3
    // Opening the temporary QFile for writing creates an empty file, and its destructor closes it.
    // Empty files will do, as nothing is scanned in this test.
    QFile(path("in/Show.mp4")).open(QIODevice::WriteOnly);
    QFile(path("in/NoExtension")).open(QIODevice::WriteOnly);
    QFile(path("in/Best of mp4.mp4")).open(QIODevice::WriteOnly);
    QDir().mkpath(path("in/Tool.app/Contents"));
    QDir().mkpath(path("in/Folder"));
    // Six paths give four items: the .app folder and the missing file are left out, the plain
    // folder is kept. The second list holds scan titles by position in the path list, so
    // NoExtension gets 2, and it may be shorter than the list of paths.
    browser().loadFiles({path("in/Show.mp4"), path("in/NoExtension"), path("in/Best of mp4.mp4"), path("in/Tool.app"),
                         path("in/Folder"), path("in/missing.m4v")},
                        {0, 2});
    ASSERT_EQ(list->size(), 4);
    EXPECT_EQ(item(0)->name(), "Show");
    EXPECT_EQ(item(0)->inPath(), path("in/Show.mp4"));
    // The file is its own destination, because this browser tags in place.
    EXPECT_EQ(item(0)->outPath(), path("in/Show.mp4"));
    EXPECT_TRUE(item(0)->readMetadata());
    EXPECT_EQ(item(1)->name(), "NoExtension");
    EXPECT_EQ(item(1)->scanTitle(), 2);
    // Just the last suffix is cut; the "mp4" inside the name stays.
    EXPECT_EQ(item(2)->name(), "Best of mp4");
    EXPECT_EQ(item(3)->name(), "Folder");
    EXPECT_EQ(item(3)->status(), 3);
    EXPECT_FALSE(window.dropbox);

    // Cells move with their items: 0 and 2 of five to index 4 land at 2 and 3.
    QFile(path("in/Fifth.mp4")).open(QIODevice::WriteOnly);
    browser().loadFiles({path("in/Fifth.mp4")});
    // The target 4 counts in the old order, in front of Fifth. Both moved items stood before it,
    // so once they are taken out the insertion point is 4 - 2 = 2.
    ASSERT_TRUE(browser().moveItems({0, 2}, 4));
    QStringList names, cells;
    for (int i = 0; i < 5; ++i) {
        names << item(i)->name();
        cells << browser().cells()[i]->episodeName;
    }
    EXPECT_EQ(names, (QStringList{"NoExtension", "Folder", "Show", "Best of mp4", "Fifth"}));
    EXPECT_EQ(cells, names);
    // Items left at 3 count as busy in idle(), so without this the wait in TearDown would have
    // nothing to end it.
    browser().clearAll();
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(window.dropbox);
}

// ------------------------------------------------------------------ the chain

TEST_F(RetagBrowser, TaggedFilesAreLookedUpAndKeepTheirOwnValues) {
    const QString ap = copy(kt::media::taggedAtomicParsley(), "Parsley.m4v");
    const QString own = ownTagged("Own.m4v");
    const QString text = path("in/Notes.m4v");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some notes, no video\n");
    }
    loadAndWait({ap, own, text});
    ASSERT_EQ(list->size(), 3);

    // AtomicParsley's tags win over the web's; the web fills what the file lacks.
    EXPECT_EQ(item(0)->status(), 9);
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(tag(0, "Name"), "Pilot");
    // The file's own genre stays "Drama": the genre map is applied to the web's value, as the
    // second item shows, and not to this one.
    EXPECT_EQ(tag(0, "Genre"), "Drama");
    EXPECT_EQ(tag(0, "TV Show"), "Kelvane Show");
    EXPECT_EQ(tag(0, "Description"), "From the web.");
    EXPECT_EQ(item(0)->name(), "Parsley");  // the item keeps its name
    EXPECT_TRUE(item(0)->hasPoster());      // its own cover
    // Our own library's tags likewise.
    EXPECT_EQ(item(1)->status(), 9);
    EXPECT_EQ(tag(1, "Name"), "Own Name");
    // Its sort name follows the name it keeps, not the web's answer.
    EXPECT_EQ(tag(1, "Sort Name"), "Own Name");
    EXPECT_EQ(tag(1, "Genre"), "Family Drama");  // from the web, through the genre map
    EXPECT_EQ(tag(1, "Description"), "From the web.");
    EXPECT_TRUE(item(1)->hasPoster());  // none of its own: the web's first poster
    EXPECT_EQ(browser().cells()[1]->episodeName, "Own Name");
    // A text file named .m4v holds no title.
    EXPECT_EQ(item(2)->status(), 0);
    // The scan fails at 4 and the item drops straight to 0, without going through any look-up
    // status.
    EXPECT_EQ(window.history(2), (QList<int>{3, 4, 0}));
    EXPECT_EQ(item(2)->warnings(), ScanReport::noTitleWarning(item(2)->inPath()));
    // The scripted search has a hit for the show, so nothing has to be asked of the user.
    EXPECT_EQ(window.searchAsks, 0);
    // One scan at a time.
    for (const auto& s : window.statusLog) EXPECT_LE(std::count(s.begin(), s.end(), 4), 1);
    EXPECT_TRUE(window.scanTexts.contains("Parsley: Querying..."));
}

TEST_F(RetagBrowser, EmptySearchAsksAtOnceAndSkippingKeepsTheFileTags) {
    // Replaces the answer from SetUp, before loadAndWait creates the controller.
    web.json("/3/search/tv", R"({"page": 1, "results": []})");
    const QString own = ownTagged("Own.m4v");
    loadAndWait({own});
    EXPECT_EQ(window.searchAsks, 1);
    // The single request shows that the empty answer is not retried before the panel opens, nor
    // after it is refused.
    EXPECT_EQ(web.count("/3/search/tv"), 1);
    EXPECT_EQ(item(0)->status(), 9);
    // Without a result to query, 7 and 8 are left out and the item goes from 6 to 9 with the tags
    // of its file.
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 6, 9}));
    EXPECT_EQ(tag(0, "Name"), "Own Name");
    EXPECT_EQ(tag(0, "TV Show"), "Show Name");
}

TEST_F(RetagBrowser, PickedResultReplacesTheFileValuesAndResetBringsThemBack) {
    const QString own = ownTagged("Own.m4v");
    loadAndWait({own});
    ASSERT_EQ(item(0)->status(), 9);
    ASSERT_EQ(tag(0, "Name"), "Own Name");

    // tagSearchUpdate takes just the index of a result, so the item it applies to must be selected
    // first.
    browser().selectionChanged(item(0));
    browser().tagSearchUpdate(0);
    // The status changes within the call, before the event loop turns, so the wait below cannot
    // end on the old 9.
    EXPECT_EQ(item(0)->status(), 8);
    waitUntil([&] { return idle(); });
    settle();
    EXPECT_EQ(item(0)->status(), 9);
    EXPECT_EQ(tag(0, "Name"), "The Web Name");  // the picked result wins
    EXPECT_FALSE(item(0)->bypassMetadata());

    // Empties the log so that the history below starts with the reset and not with the first
    // look-up.
    window.statusLog.clear();
    browser().reset(item(0));
    // value(0) gives 0 for an empty history, so a reset that logged nothing fails the check
    // instead of reading out of range.
    EXPECT_EQ(window.history(0).value(0), 3);
    waitUntil([&] { return idle(); });
    settle();
    // A reset goes through the whole chain again, scan included, which is how the file's own name
    // returns.
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(tag(0, "Name"), "Own Name");  // the file's own again
    EXPECT_EQ(item(0)->getSearchIndex(), 0u);
}

// A result picked while another file is scanned waits for the chain: it is queried once
// the scan's own look-up has ended, and both items end ready.
TEST_F(RetagBrowser, PickedResultWhileBusyIsQueriedOnceIdle) {
    const QString first = ownTagged("First.m4v");
    const QString second = ownTagged("Second.m4v");
    loadAndWait({first});
    ASSERT_EQ(item(0)->status(), 9);
    // Taken after the first item's look-up, so the later count covers just the two that follow.
    const int queries = web.count("/3/tv/100");

    browser().loadFiles({second});
    // Both checks make sure that the scan is really under way when the result is picked; otherwise
    // the test would pass without any waiting.
    ASSERT_TRUE(browser().isScanning());
    ASSERT_EQ(item(1)->status(), 4);
    browser().selectionChanged(item(0));
    browser().tagSearchUpdate(0);
    EXPECT_EQ(item(0)->status(), 8);
    waitUntil([&] { return idle(); });
    settle();
    EXPECT_EQ(item(0)->status(), 9);
    EXPECT_EQ(item(1)->status(), 9);
    EXPECT_EQ(tag(0, "Name"), "The Web Name");  // the picked result
    EXPECT_EQ(tag(1, "Name"), "Own Name");      // the file's own
    // One query belongs to the second file's look-up and one to the picked result. More would mean
    // that the pick was queried repeatedly, fewer that one of them was lost.
    EXPECT_EQ(web.count("/3/tv/100"), queries + 2);
    EXPECT_FALSE(browser().isScanning());
}

// A slow genre list holds up neither browser nor the window: the look-ups of both
// browsers wait for it on their own threads while the window's thread keeps turning, and
// both items end ready with the user's genre once it comes.
TEST_F(RetagBrowser, ASlowGenreListHoldsUpNeitherBrowserNorTheWindow) {
    set("Genre Native", false);
    set("Language Region", "de-DE");
    // A held answer is kept back until release() is called below, which pins both look-ups at the
    // same point for as long as the checks take.
    web.set("/3/genre/tv/list", {200, R"({"genres": [{"id": 1, "name": "Komödie"}, {"id": 2, "name": "Drama"}]})",
                                 TestWebServer::Kind::Held});
    QDir().mkpath(path("out"));
    set("Destination Path Bookmark", FolderBookmark::create(path("out")));
    // The file name carries the show, season 1 and episode 2, for which SetUp has routes.
    const QString video = path("in/Show.Name.S01E02.mkv");
    ASSERT_TRUE(QFile::copy(qs(handbrake::source()), video));
    QuietEncodeWindow encodeWindow;
    auto encodeList = std::make_shared<MediaItemList>();
    auto encode = std::make_unique<EncodeBrowserController>(&encodeWindow, encodeList);
    // A baseline for the count of loads on the main thread. It must be unchanged at the end, which
    // shows that no look-up of either browser was made from the window's thread.
    const int refused = MDB_WebRequest::mainThreadLoads();

    // An episode file in the retag browser, another in the encode browser.
    browser().loadFiles({ownTagged("Own.m4v")});
    encode->loadFiles({video});
    encode->updateDatasource();
    ASSERT_EQ(list->size(), 1);
    ASSERT_EQ(encodeList->size(), 1);
    // Held directly, so the waits below look at the items themselves and not at positions in the
    // lists.
    const std::shared_ptr<MDI_Media> retagged = item(0), encoded = encodeList->at(0);

    // Both look-ups have asked for the list and wait for it at 8; the window's thread
    // goes on meanwhile (a timer on it ticks).
    waitUntil([&] { return web.count("/3/genre/tv/list") >= 2; });
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(1);
    waitUntil([&] { return ticks >= 5; });
    EXPECT_EQ(retagged->status(), 8);
    EXPECT_EQ(encoded->status(), 8);
    // Asks for five more ticks after the statuses were read, so the loop is seen turning both
    // before and after the point where both items stand at 8.
    const int ticksBefore = ticks;
    waitUntil([&] { return ticks >= ticksBefore + 5; });
    web.release("/3/genre/tv/list");

    waitUntil([&] { return retagged->status() == 9 && encoded->status() == 9; });
    waitUntil([&] { return idle() && !encode->isScanning(); });
    settle();
    EXPECT_EQ(retagged->getMetadata().getTag(tag::genre), "Family Drama");
    EXPECT_EQ(encoded->getMetadata().getTag(tag::genre), "Family Drama");
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), refused);
    // The controller goes while its window and list still exist, and the loop is turned once more
    // before they leave scope.
    encode.reset();
    settle();
}

// ------------------------------------------------------------------ saving

TEST_F(RetagBrowser, SaveRewritesTheTagsInPlace) {
    set("Skip Tagging", true);
    const QString first = copy(kt::media::taggedAtomicParsley(), "First.m4v");  // moov before mdat
    const QString last = ownTagged("Last.m4v");                                 // moov after mdat
    const QString tight = copy(kt::media::h264AacFaststart(), "Tight.m4v");     // moov first, no room
    // Checks the layouts the fixtures are meant to have, since the end of the test claims that
    // each one is kept.
    ASSERT_TRUE(TagFileWriter::moovBeforeMdat(first));
    ASSERT_FALSE(TagFileWriter::moovBeforeMdat(last));
    ASSERT_TRUE(TagFileWriter::moovBeforeMdat(tight));
    // The capital V selects video streams but no attached pictures, so a cover in the file does
    // not enter the hash. The hashes are taken before loading and compared after the last save.
    const std::string maps = "-map 0:V -map 0:a";
    const std::string hashFirst = kt::streamHash(first.toStdString(), maps);
    const std::string hashLast = kt::streamHash(last.toStdString(), maps);
    const std::string hashTight = kt::streamHash(tight.toStdString(), maps);
    loadAndWait({first, last, tight});
    for (int i : {0, 1, 2}) ASSERT_EQ(item(i)->status(), 9) << i;

    for (int i : {0, 1, 2}) {
        const QString file = item(i)->outPath();
        // The first save may change the size, for instance by adding tags; its result is the bound
        // for the nine that follow.
        qint64 afterFirst = 0;
        for (int round = 1; round <= 10; ++round) {
            // The number is padded to two digits, so "Saved 01" and "Saved 10" are equally long
            // and a change of size cannot come from the text.
            item(i)->setTag(QString("Saved %1").arg(round, 2, 10, QChar('0')), tag::name);
            item(i)->setTag("Comedy", tag::genre);
            // Each round saves over the result of the one before, so a save must not mistake its
            // own earlier rewrite for a change made by another program.
            ASSERT_TRUE(browser().save(item(i))) << i << " " << round << " " << item(i)->warnings().toStdString();
            EXPECT_EQ(item(i)->status(), MDI_Media::Complete);
            EXPECT_EQ(browser().cells()[i]->episodeName, QString("Saved %1").arg(round, 2, 10, QChar('0')));
            const qint64 size = QFileInfo(file).size();
            if (round == 1) afterFirst = size;
            EXPECT_LE(size, afterFirst) << i << " round " << round;  // never grows
        }
        EXPECT_EQ(apTag(file, "©nam"), "Saved 10") << i;
        EXPECT_EQ(apTag(file, "©gen"), "Comedy") << i;
        EXPECT_EQ(kt::decodeErrors(file.toStdString()), "");
    }
    EXPECT_EQ(apTag(first, "tvsh"), "Kelvane Show");  // what was not edited stays
    EXPECT_TRUE(TagFileWriter::moovBeforeMdat(first));
    EXPECT_TRUE(TagFileWriter::moovBeforeMdat(tight));
    EXPECT_FALSE(TagFileWriter::moovBeforeMdat(last));
    EXPECT_EQ(kt::streamHash(first.toStdString(), maps), hashFirst);
    EXPECT_EQ(kt::streamHash(last.toStdString(), maps), hashLast);
    EXPECT_EQ(kt::streamHash(tight.toStdString(), maps), hashTight);
}

// Files changed, removed or locked after they were queued are left as they are.
TEST_F(RetagBrowser, SaveRefusesChangedRemovedAndReadOnlyFiles) {
    set("Skip Tagging", true);
    QDir().mkpath(path("in/locked"));
    const QString changed = ownTagged("Changed.m4v");
    const QString removed = ownTagged("Removed.m4v");
    const QString readOnly = ownTagged("ReadOnly.m4v");
    const QString inLocked = path("in/locked/InLocked.m4v");
    // Copied in while the folder can still be written; it is locked after the scan.
    ASSERT_TRUE(QFile::copy(ownTagged("ToLock.m4v"), inLocked));
    loadAndWait({changed, removed, readOnly, inLocked});
    for (int i = 0; i < 4; ++i) ASSERT_EQ(item(i)->status(), 9) << i;

    // Another program rewrites the first (same size, new bytes) and removes the second.
    QByteArray other = bytesOf(changed);
    // XOR with a mask that is not zero changes the byte whatever it was, and the size stays the
    // same, so a comparison of sizes alone would not notice.
    other[other.size() - 1] = char(other[other.size() - 1] ^ 0x55);
    {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    ASSERT_TRUE(QFile::remove(removed));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    // The file inside keeps its own write permission. What the folder's mode forbids is creating,
    // renaming or removing entries in it.
    ASSERT_EQ(::chmod(QFile::encodeName(path("in/locked")).constData(), 0555), 0);
    const QByteArray readOnlyBytes = bytesOf(readOnly), lockedBytes = bytesOf(inLocked);

    // In the order in which the files were loaded, so warnings[i] belongs to item i.
    const char* warnings[] = {TagFileWriter::changedWarning, TagFileWriter::missingWarning,
                              TagFileWriter::readOnlyFileWarning, TagFileWriter::readOnlyFolderWarning};
    for (int i = 0; i < 4; ++i) {
        item(i)->setTag("Not Saved", tag::name);
        EXPECT_FALSE(browser().save(item(i))) << i;
        EXPECT_EQ(item(i)->status(), 0) << i;
        EXPECT_EQ(item(i)->warnings(), QString::fromLatin1(warnings[i])) << i;
    }
    // The other program's bytes must survive, not the ones that were scanned.
    EXPECT_EQ(bytesOf(changed), other);
    EXPECT_FALSE(QFile::exists(removed));
    EXPECT_EQ(bytesOf(readOnly), readOnlyBytes);
    EXPECT_EQ(bytesOf(inLocked), lockedBytes);
    ::chmod(QFile::encodeName(path("in/locked")).constData(), 0755);
}

// Tags from a hostile file (an overlong text, invalid UTF-8, a cover that is no image)
// are read without harm: bounded and valid.
TEST_F(RetagBrowser, HostileTagsAreBoundedAndValid) {
    set("Skip Tagging", true);
    const QString file = copy(kt::media::h264Aac(), "Hostile.m4v");
    {
        // The tags are written with mp4v2 itself, because they have to get into the file just as
        // they are.
        MP4FileRef f = MP4Modify(QFile::encodeName(file).constData(), 0);
        ASSERT_TRUE(f);
        const MP4Tags* tags = MP4TagsAlloc();
        MP4TagsFetch(tags, f);
        // 1 << 20 is 1,048,576 characters, far beyond the permitted length.
        const std::string longText(1 << 20, 'x');
        MP4TagsSetDescription(tags, longText.c_str());
        // C3 opens a two-byte sequence but 28 cannot continue it, and FF and FE do not occur in
        // UTF-8 at all.
        MP4TagsSetName(tags, "Bad \xC3\x28 \xFF\xFE name");
        const std::string notImage = "this is not an image at all";
        MP4TagArtwork art{const_cast<char*>(notImage.data()), uint32_t(notImage.size()), MP4_ART_JPEG};
        MP4TagsAddArtwork(tags, &art);
        MP4TagsStore(tags, f);
        MP4TagsFree(tags);
        // Closing finishes the file, so it has to come before the scan.
        ASSERT_TRUE(MP4Close(f, 0));
    }
    loadAndWait({file});
    ASSERT_EQ(item(0)->status(), 9);
    for (const QString& value : item(0)->getMetadata().tagsDict()) {
        // The size counts UTF-16 units. The validity check matters after a cut too, since cutting
        // through a surrogate pair would leave half of it behind.
        EXPECT_LE(value.size(), RetagBrowserController::maxTagLength);
        EXPECT_TRUE(value.isValidUtf16());
    }
    // The exact length shows that the text was shortened and not dropped.
    EXPECT_EQ(tag(0, "Description").size(), RetagBrowserController::maxTagLength);
    EXPECT_FALSE(item(0)->hasPoster());
}
