#include "EncodeBrowserController.h"

#include "FileNameGuess.h"
#include "FolderBookmark.h"
#include "MDB_Resources.h"
#include "MDB_WebRequest.h"
#include "MDI_TvShow.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "handbrake.h"
#include "mediaWebTest.h"
#include "eventLoop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The windows, as the chains see them: panels answer what the test says and every call
// is recorded, with the statuses of the queue at every reload of the cells.
struct FakeWindow : EncodeBrowserWindow {
    // Episode panel: answer (false = Cancel) and an edit of the rows.
    bool episodeDone = false;
    std::function<void(QString&, QList<EpisodeRow>&)> episodeEdit;
    int episodeAsks = 0;
    QList<QList<qint64>> episodeTitles;
    // Search-name panel: false = Skip.
    std::function<bool(QString&)> searchAnswer = [](QString&) { return false; };
    int searchAsks = 0;
    QList<MDB_LookupFailure> failures;
    int dvdNotices = 0, blurayNotices = 0, stateChanges = 0;
    bool dropbox = true;
    bool allOnMainThread = true;
    QStringList scanTexts;
    std::shared_ptr<MediaItemList> list;
    QList<QList<int>> statusLog;

    bool askEpisodes(QString& series, const QList<qint64>& titles, QList<EpisodeRow>& rows) override {
        note();
        ++episodeAsks;
        episodeTitles << titles;
        if (onEpisodePanel) onEpisodePanel();
        if (episodeEdit) episodeEdit(series, rows);
        return episodeDone;
    }
    bool askSearchName(const QString&, qint64, qint64, const MDB_LookupFailure& failure, QString& newName) override {
        note();
        ++searchAsks;
        failures << failure;
        return searchAnswer(newName);
    }
    void showDvdNotice() override { ++dvdNotices; }
    void showBlurayNotice() override { ++blurayNotices; }
    QStringList noEpisodes;
    void showNoEpisodes(const QString& folder) override {
        note();
        noEpisodes << folder;
    }
    void scanStateChange() override { ++stateChanges; }
    void showScanState(bool shown, const QString& title, const QString& status) override {
        note();
        if (shown) scanTexts << title + ": " + status;
    }
    void reloadCells() override {
        note();
        if (!list) return;
        QList<int> s;
        for (const auto& item : *list) s << item->status();
        if (statusLog.isEmpty() || statusLog.last() != s) statusLog << s;
    }
    void setDrawDropbox(bool draw) override {
        note();
        dropbox = draw;
    }
    // The cells appended at each turn (the default reload follows).
    QList<int> appended;
    void cellsAboutToBeAppended(int count) override {
        note();
        appended << count;
    }
    // Called by the episode panel, while the walk waits.
    std::function<void()> onEpisodePanel;
    void note() { allOnMainThread = allOnMainThread && onMainThread(); }
    // The statuses that item `i` went through, repeats folded.
    QList<int> history(int i) const {
        QList<int> h;
        for (const auto& s : statusLog)
            if (i < s.size() && (h.isEmpty() || h.last() != s[i])) h << s[i];
        return h;
    }
};

using kelvane::test::waitUntil;

void touch(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void copyVideo(const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(handbrake::source()), to));
}

QByteArray pngReply() { return pngOfColor(40, 60, Qt::darkCyan); }

const QByteArray searchShowReply = R"({"page": 1, "results": [
    {"id": 100, "name": "Show Name", "first_air_date": "2020-01-01", "poster_path": "/p1.png"}]})";
const QByteArray noResults = R"({"page": 1, "results": []})";
const QByteArray showSeriesReply = R"({"id": 100, "name": "Show Name", "first_air_date": "2020-01-01",
    "genres": [{"name": "Drama"}], "overview": "A show.", "poster_path": "/p1.png",
    "content_ratings": {"results": [{"iso_3166_1": "US", "rating": "TV-14"}]},
    "seasons": [{"season_number": 1, "episode_count": 8}],
    "images": {"posters": [{"file_path": "/p1.png"}], "backdrops": []}})";
const QByteArray showEpisodeReply =
    R"({"id": 900, "name": "The Second One", "air_date": "2020-01-08", "overview": "Two."})";

class EncodeBrowser : public MediaWebTest {
protected:
    void SetUp() override {
        MediaWebTest::SetUp();
        list = std::make_shared<MediaItemList>();
        window.list = list;
        QDir().mkpath(path("out"));
        set("Destination Path Bookmark", FolderBookmark::create(path("out")));
        set("Language Region", "en-US");
        set("Genre Native", true);
        set("Genre List", QStringList{"Comedy", "Family Drama"});
        set("Genre Map", QVariantMap{{"Drama", "Family Drama"}});
        // The scans run the build folder's encoder wrapper (HandBrakeCLI).
        qputenv("KELVANE_LIBEXEC_DIR",
                QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec").toUtf8());
        web.json("/3/configuration",
                 QByteArray(R"({"images": {"secure_base_url": ")") + web.url("/img/").toString().toUtf8() +
                     R"(", "poster_sizes": ["w92", "w154", "original"], "backdrop_sizes": ["original"]}})");
        for (const char* size : {"w92", "w154", "w300", "w500", "original"})
            web.set(QString("/img/%1/p1.png").arg(size), {200, pngReply(), TestWebServer::Kind::Normal});
        web.json("/3/search/tv", searchShowReply);
        web.json("/3/tv/100/translations", R"({"translations": [{"iso_639_1": "en"}]})");
        web.json("/3/tv/100", showSeriesReply);
        web.json("/3/tv/100/season/1", R"({"id": 1001})");
        web.json("/3/tv/100/season/1/episode/2", showEpisodeReply);
    }
    void TearDown() override {
        controller.reset();
        qunsetenv("KELVANE_LIBEXEC_DIR");
        settle();
    }
    EncodeBrowserController& browser() {
        if (!controller) {
            controller = std::make_unique<EncodeBrowserController>(&window, list);
            controller->setRetryDelay(20);
        }
        return *controller;
    }
    // Loads on the main thread (as the open panel does) and turns the pending items into
    // queue items.
    void load(const QStringList& paths, const QList<qint64>& titles = {}) {
        browser().loadFiles(paths, titles);
        browser().updateDatasource();
    }
    // Without an encoder, loaded items stay at 3.
    void noEncoder() { qputenv("KELVANE_LIBEXEC_DIR", path("nothing").toUtf8()); }
    std::shared_ptr<MDI_TvShow> item(int i) { return browser().itemAt(i); }
    bool idle() {
        return !browser().isScanning() && std::all_of(list->begin(), list->end(), [](const auto& m) {
            return m->status() < 3 || m->status() >= 9;
        });
    }
    QString tag(int i, const char* key) { return item(i)->getMetadata().getTag(key).value_or("<none>"); }

    FakeWindow window;
    std::shared_ptr<MediaItemList> list;
    std::unique_ptr<EncodeBrowserController> controller;
};

// ------------------------------------------------------------------ loading

TEST(EncodeBrowserNames, SingleFileGuesses) {
    struct Case {
        const char* file;
        const char* series;
        qint64 season, episode;
    } cases[] = {
        {"Show.Name.S01E02.mkv", "Show Name", 1, 2},
        {"show_name_s3e10.avi", "show name", 3, 10},
        {"Pilot.mkv", "Pilot", -1, -1},  // no marks: the episode panel
        {"holiday video.mkv", "Holiday Video", -1, -1},
        {"Season Finale s02.mkv", "Season Finale", 2, -1},
        // A quote or bracket at an end stays when its partner is in the name.
        {"Caf\u00e9 \"Quotes\" S01E06.mkv", "Caf\u00e9 \"Quotes\"", 1, 6},
        {"\"Quoted\" Show s01e01.mkv", "\"Quoted\" Show", 1, 1},
        {"Show (US) s02e03.mkv", "Show (US)", 2, 3},
        {"[Group] Show - s01e05 -.mkv", "[Group] Show", 1, 5},
        {"Show) - s01e05.mkv", "Show", 1, 5},
        {"(Show s01e05.mkv", "Show", 1, 5},
    };
    for (const Case& c : cases) {
        const auto g = FileNameGuess::fromFileName(QString::fromUtf8(c.file));
        EXPECT_EQ(g.season, c.season) << c.file;
        EXPECT_EQ(g.episode, c.episode) << c.file;
        EXPECT_EQ(g.series, QString::fromUtf8(c.series)) << c.file;
    }
}

TEST_F(EncodeBrowser, FolderWalkGuessesSeasonsAndEpisodesInPathOrder) {
    noEncoder();
    const QString show = path("Show");
    touch(show + "/Season 2/Show e05.mkv");
    touch(show + "/Specials/03 Extra.mkv");
    touch(show + "/S3/e07.mkv");
    touch(show + "/Season 1/e10.mkv");
    touch(show + "/Season 1/e2.mkv");
    touch(show + "/Show s04e01.mkv");
    touch(show + "/Season 1/.hidden e09.mkv");
    touch(show + "/notes.txt");             // no marks: skipped
    touch(show + "/Extras/making of.mkv");  // no episode mark in a sub-folder: skipped
    // Named like episodes, only what can be transcoded is queued: a disc image (in any
    // case) is, a subtitle, a picture or a note is not.
    touch(show + "/S3/e08.ISO");
    touch(show + "/Season 2/Show e05.srt");
    touch(show + "/Show s04e01.jpg");
    touch(show + "/Season 1/e03.nfo");
    touch(show + "/Specials/04 Extra");
    // A season-like mark in a folder above the source says nothing about its files.
    const QString above = path("s09e09 downloads/Other");
    touch(above + "/Other s01e01.mkv");

    load({show, above});
    ASSERT_EQ(list->size(), 8);
    QStringList got;
    for (int i = 0; i < list->size(); ++i)
        got << QFileInfo(item(i)->inPath()).fileName() + " " + item(i)->series() + " " + item(i)->episode();
    // Plain comparison of path texts: "S3/" before "Season 1/", "e10" before "e2".
    EXPECT_EQ(got, (QStringList{"e07.mkv Show s03e07", "e08.ISO Show s03e08", "e10.mkv Show s01e10",
                                "e2.mkv Show s01e02", "Show e05.mkv Show s02e05", "Show s04e01.mkv Show s04e01",
                                "03 Extra.mkv Show s00e03", "Other s01e01.mkv Other s01e01"}))
        << got.join("\n").toStdString();
    // Queue items: status 3, names, numbers, devices, region and an output in the folder.
    EXPECT_EQ(item(4)->status(), 3);
    EXPECT_EQ(item(4)->getSeasonNum(), 2);
    EXPECT_EQ(item(4)->getEpisodeNum(), 5);
    EXPECT_EQ(item(4)->name(), "Show");
    EXPECT_EQ(item(4)->languageRegion(), "en-US");
    EXPECT_EQ(item(4)->outPath(), path("out/Show e05.m4v"));
    EXPECT_EQ(browser().cells().size(), 8);
    EXPECT_EQ(browser().cells()[6]->episode, "s00e03");
    EXPECT_TRUE(browser().pending().isEmpty());
    EXPECT_EQ(window.episodeAsks, 0);
    EXPECT_FALSE(window.dropbox);
}

TEST_F(EncodeBrowser, DiscFolderInsideAWalkedFolderIsOneDiscSource) {
    noEncoder();
    const QString show = path("Show");
    touch(show + "/Season 1/Show s01e01.mkv");
    // Disc files named like episodes, in a DVD folder, a Blu-ray folder and a DVD folder
    // deeper down: none of them is an episode of its own.
    touch(show + "/S01E02 Disc/VIDEO_TS/VIDEO_TS.IFO");
    touch(show + "/S01E02 Disc/VIDEO_TS/VTS_01_1.VOB");
    touch(show + "/S01E02 Disc/VIDEO_TS/VTS_01_2.VOB");
    touch(show + "/Season 2/Disc 1/BDMV/STREAM/s02e01.m2ts");
    touch(show + "/Season 2/Show s02e02.mkv");
    touch(show + "/Extras/s03e01 Box/Disc 2/VIDEO_TS/VTS_01_1.VOB");
    // A folder holding nothing but a disc has a source: no "no episodes" notice.
    touch(path("Box/Disc 1/VIDEO_TS/VTS_01_1.VOB"));

    load({show, path("Box")});
    QStringList got;
    for (int i = 0; i < list->size(); ++i)
        got << QDir(path("")).relativeFilePath(item(i)->inPath()) + (item(i)->isVolume() ? " disc" : " episode");
    EXPECT_EQ(got, (QStringList{"Show/Extras/s03e01 Box/Disc 2 disc", "Show/S01E02 Disc disc",
                                "Show/Season 1/Show s01e01.mkv episode", "Show/Season 2/Disc 1 disc",
                                "Show/Season 2/Show s02e02.mkv episode", "Box/Disc 1 disc"}))
        << got.join("\n").toStdString();
    // Each disc as one opened directly: its folder's name, title 0, numbers -1.
    ASSERT_EQ(list->size(), 6);
    EXPECT_EQ(item(1)->name(), "S01E02 Disc");
    EXPECT_EQ(item(1)->scanTitle(), 0);
    EXPECT_EQ(item(1)->episode(), "");
    EXPECT_EQ(browser().cells()[1]->seasonNum, -1);
    EXPECT_EQ(browser().cells()[1]->episodeNum, -1);
    EXPECT_TRUE(window.noEpisodes.isEmpty());
    EXPECT_EQ(window.episodeAsks, 0);
}

TEST_F(EncodeBrowser, SingleFilesDiscsAndOutputNames) {
    noEncoder();
    touch(path("in/Show.Name.S01E02.mkv"));
    touch(path("in/NoExtension s01e01"));
    touch(path("Disc/VIDEO_TS/VIDEO_TS.IFO"));
    touch(path("BD/BDMV/index.bdmv"));
    // An .m4v source in the destination folder is not its own output.
    touch(path("out/Show s01e03.m4v"));
    touch(path("out/Show s01e03 (2).m4v"));  // another file of that name does not matter to the source
    load({path("in/Show.Name.S01E02.mkv"), path("in/NoExtension s01e01"), path("Disc"), path("BD"),
          path("out/Show s01e03.m4v"), path("missing s01e01.mkv")},
         {0, 3});
    // A path whose file system cannot be read counts as a disc (its scan then fails).
    ASSERT_EQ(list->size(), 6);
    EXPECT_TRUE(item(5)->isVolume());
    EXPECT_EQ(item(0)->series(), "Show Name");
    EXPECT_EQ(item(0)->episode(), "s01e02");
    EXPECT_EQ(item(0)->outPath(), path("out/Show.Name.S01E02.m4v"));
    EXPECT_EQ(item(1)->outPath(), path("out/NoExtension s01e01.m4v"));
    EXPECT_EQ(item(1)->scanTitle(), 3);
    for (int i : {2, 3}) {
        EXPECT_TRUE(item(i)->isVolume()) << i;
        EXPECT_EQ(item(i)->scanTitle(), 0);
        EXPECT_EQ(item(i)->episode(), "");
        EXPECT_EQ(browser().cells()[i]->seasonNum, -1);
        EXPECT_EQ(browser().cells()[i]->episodeNum, -1);
        // No numbers yet: the tag list shows none.
        EXPECT_EQ(tag(i, "TV Episode #"), "") << i;
        EXPECT_EQ(tag(i, "TV Season"), "") << i;
    }
    EXPECT_EQ(item(2)->name(), "Disc");
    EXPECT_EQ(item(4)->inPath(), path("out/Show s01e03.m4v"));
    EXPECT_EQ(item(4)->outPath(), path("out/Show s01e03 (2).m4v"));
    EXPECT_EQ(window.episodeAsks, 0);
}

TEST_F(EncodeBrowser, EpisodePanelForAFileWithoutMarks) {
    noEncoder();
    touch(path("Pilot.mkv"));
    // Cancel adds nothing, even with the row still marked to be included.
    window.episodeDone = false;
    load({path("Pilot.mkv")}, {4});
    EXPECT_EQ(window.episodeAsks, 1);
    EXPECT_EQ(window.episodeTitles.value(0), QList<qint64>{4});
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(browser().cells().isEmpty());
    // Done without the row included adds nothing either.
    window.episodeDone = true;
    window.episodeEdit = [](QString&, QList<EpisodeRow>& rows) { rows[0].include = false; };
    load({path("Pilot.mkv")});
    EXPECT_TRUE(list->isEmpty());
    // Title 0 (every title) of a video file is its one title, title 1 to the transcoder;
    // a disc image's titles are not known yet.
    touch(path("Pilot.iso"));
    load({path("Pilot.iso")});
    EXPECT_EQ(window.episodeTitles.value(1), QList<qint64>{1});
    EXPECT_EQ(window.episodeTitles.value(2), QList<qint64>{0});
    // Done with a name and numbers.
    window.episodeEdit = [](QString& series, QList<EpisodeRow>& rows) {
        series = "My Show";
        rows[0].season = 2;
        rows[0].episode = 7;
    };
    load({path("Pilot.mkv")});
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(item(0)->series(), "My Show");
    EXPECT_EQ(item(0)->episode(), "s02e07");
    EXPECT_EQ(item(0)->scanTitle(), 0);
    EXPECT_EQ(window.episodeAsks, 4);
}

// A file directly in a plain folder keeps the series its name gives; the folder names
// the series of files without one, of files named after it and of season folders.
TEST_F(EncodeBrowser, PlainFolderDoesNotNameItsFilesSeries) {
    noEncoder();
    touch(path("bad/Truncated S01E02.mkv"));
    touch(path("bad/s01e03.mkv"));
    touch(path("bad/Season 1/e04.mkv"));
    touch(path("The Wire/the.wire.s01e05.mkv"));
    load({path("bad"), path("The Wire")});
    ASSERT_EQ(list->size(), 4);
    QStringList got;
    for (int i = 0; i < list->size(); ++i) got << item(i)->series() + " " + item(i)->name() + " " + item(i)->episode();
    EXPECT_EQ(got, (QStringList{"bad bad s01e04", "Truncated Truncated s01e02", "bad bad s01e03",
                                "The Wire The Wire s01e05"}))
        << got.join("\n").toStdString();
}

TEST_F(EncodeBrowser, FolderWithoutEpisodesSaysSo) {
    noEncoder();
    touch(path("bad/notes.txt"));
    touch(path("bad/movie.mkv"));
    QDir().mkpath(path("empty"));
    touch(path("good/Good s01e01.mkv"));
    load({path("bad"), path("empty"), path("good")});
    waitUntil([&] { return window.noEpisodes.size() == 2; });
    EXPECT_EQ(window.noEpisodes, (QStringList{path("bad"), path("empty")}));
    EXPECT_EQ(list->size(), 1);
    EXPECT_TRUE(window.allOnMainThread);
}

TEST_F(EncodeBrowser, DroppedFolderIsWalkedOffTheMainThread) {
    noEncoder();
    touch(path("Drop/Season 1/e01.mkv"));
    touch(path("Drop/Pilot.mkv"));  // lies in the folder: no marks, skipped
    touch(path("Single.mkv"));      // a dropped file without marks: the panel, from the main thread
    window.episodeDone = true;
    browser().loadFilesInBackground({path("Drop"), path("Single.mkv")});
    EXPECT_FALSE(window.dropbox);  // at once, before the walk has ended
    waitUntil([&] { return list->size() == 2; });
    EXPECT_TRUE(window.allOnMainThread);
    EXPECT_EQ(window.episodeAsks, 1);
    EXPECT_EQ(item(0)->episode(), "s01e01");
    EXPECT_EQ(item(1)->episode(), "s01e01");
    EXPECT_EQ(item(1)->series(), "Single");
}

// A drop larger than a hand-over and a turn: the items keep the walk's order, come in
// bounded turns, and a file that needs the episode panel stops the walk with everything
// found before it already handed over (and nothing found after it).
TEST_F(EncodeBrowser, LargeDropIsHandedOverInOrderAroundTheEpisodePanel) {
    noEncoder();
    const int first = 70, second = 60;  // more than a hand-over batch and than one turn
    for (int e = 1; e <= first; ++e) touch(path(QString("Big/Season 1/e%1.mkv").arg(e, 3, 10, QLatin1Char('0'))));
    for (int e = 1; e <= second; ++e) touch(path(QString("Big/Season 2/e%1.mkv").arg(e, 3, 10, QLatin1Char('0'))));
    touch(path("Pilot.mkv"));
    touch(path("Other/Other s01e01.mkv"));
    touch(path("Other/Other s01e02.mkv"));
    ASSERT_GT(first + second, int(EncodeBrowserController::ItemsPerTurn));
    ASSERT_GT(first, int(EncodeBrowserController::HandOverBatch));
    window.episodeDone = true;
    window.episodeEdit = [](QString& series, QList<EpisodeRow>& rows) {
        series = "Pilot Show";
        rows[0].season = 5;
        rows[0].episode = 5;
    };
    qsizetype beforePanel = -1;
    window.onEpisodePanel = [&] { beforePanel = browser().cells().size() + browser().pending().size(); };
    browser().loadFilesInBackground({path("Big"), path("Pilot.mkv"), path("Other")});
    const int total = first + second + 3;
    waitUntil([&] { return list->size() == total && browser().pending().isEmpty(); });
    EXPECT_EQ(beforePanel, first + second);
    EXPECT_TRUE(window.allOnMainThread);
    QStringList expected, got;
    for (int e = 1; e <= first; ++e) expected << QString::asprintf("Big s01e%02d", e);
    for (int e = 1; e <= second; ++e) expected << QString::asprintf("Big s02e%02d", e);
    expected << "Pilot Show s05e05"
             << "Other s01e01"
             << "Other s01e02";
    for (int i = 0; i < list->size(); ++i) got << item(i)->series() + " " + item(i)->episode();
    EXPECT_EQ(got, expected);
    ASSERT_EQ(browser().cells().size(), total);
    for (int i = 0; i < total; ++i) EXPECT_EQ(browser().cells()[i]->path, item(i)->inPath()) << i;
    // Every item with its settings: devices, region and an output in the folder.
    EXPECT_EQ(item(total - 1)->languageRegion(), "en-US");
    EXPECT_EQ(item(total - 1)->outPath(), path("out/Other s01e02.m4v"));
    EXPECT_EQ(item(first)->outPath(), path("out/e001.m4v"));
    int sum = 0;
    for (int n : std::as_const(window.appended)) {
        EXPECT_LE(n, EncodeBrowserController::ItemsPerTurn);
        sum += n;
    }
    EXPECT_EQ(sum, total);
}

// A shutdown while a walk waits for the main thread (here from inside the episode panel
// the walk asked for, the tightest spot): the walk is let go at once, without its answer
// and without the files after it, and the wait serves no queued call. Destroying the
// controller afterwards waits for nothing.
TEST_F(EncodeBrowser, ShutdownLetsAWaitingWalkGoAndServesNoQueuedCall) {
    noEncoder();
    touch(path("Drop/Pilot.mkv"));
    touch(path("Second.mkv"));  // also without marks: never asked for
    window.episodeDone = true;
    bool queuedCallRan = false, shutDown = false;
    window.onEpisodePanel = [&] {
        MainQueue::async([&] { queuedCallRan = true; });
        browser().shutdown();
        shutDown = true;
        EXPECT_FALSE(queuedCallRan);
    };
    browser().loadFilesInBackground({path("Drop/Pilot.mkv"), path("Second.mkv")});
    waitUntil([&] { return shutDown; });
    settle();
    EXPECT_TRUE(queuedCallRan);
    EXPECT_EQ(window.episodeAsks, 1);
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(browser().pending().isEmpty());
    // Nothing starts any more.
    load({path("Second.mkv")});
    EXPECT_EQ(window.episodeAsks, 1);
    EXPECT_TRUE(list->isEmpty());
    window.onEpisodePanel = nullptr;
    controller.reset();
    EXPECT_TRUE(window.allOnMainThread);
}

// ------------------------------------------------------------------ scan chain

TEST_F(EncodeBrowser, ScansRunOneAtATimeInListOrderAndFailuresMoveOn) {
    set("Skip Tagging", true);
    set("Decomb", true);
    copyVideo(path("Show/Show s01e01.mkv"));
    touch(path("Show/Show s01e02.mkv"), "not a video at all");
    copyVideo(path("Show/Show s01e03.mkv"));
    touch(path("Show/Show s01e04.mkv"), "");
    load({path("Show")});
    ASSERT_EQ(list->size(), 4);
    waitUntil([&] { return idle(); });
    EXPECT_EQ(item(0)->status(), 9);
    EXPECT_EQ(item(1)->status(), 0);
    EXPECT_EQ(item(2)->status(), 9);
    EXPECT_EQ(item(3)->status(), 0);
    // A failed source is labelled and warned about by its own file, not by the series.
    for (const int i : {1, 3}) {
        const QString file = QString("Show s01e0%1.mkv").arg(i + 1);
        EXPECT_EQ(browser().cells()[i]->episodeName, file);
        EXPECT_TRUE(item(i)->warnings().contains("\u201c" + file + "\u201d")) << item(i)->warnings().toStdString();
        EXPECT_FALSE(item(i)->warnings().contains("!.")) << item(i)->warnings().toStdString();
    }
    EXPECT_EQ(browser().cells()[0]->episodeName, "Show");
    EXPECT_TRUE(window.allOnMainThread);
    // Never two scans at once, and each scan starts after the previous one ended.
    for (const auto& s : window.statusLog) EXPECT_LE(std::count(s.begin(), s.end(), 4), 1);
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 9}));
    EXPECT_EQ(window.history(1), (QList<int>{3, 4, 5, 0}));  // the parser found no title
    EXPECT_EQ(window.history(2), (QList<int>{3, 4, 5, 9}));
    int firstScanOf2 = -1, lastScanOf0 = -1;
    for (int k = 0; k < window.statusLog.size(); ++k) {
        if (window.statusLog[k][0] == 4) lastScanOf0 = k;
        if (window.statusLog[k][2] == 4 && firstScanOf2 < 0) firstScanOf2 = k;
    }
    EXPECT_LT(lastScanOf0, firstScanOf2);
    // The item has its titles; a progressive source with "Decomb" set ends with decomb on.
    EXPECT_FALSE(item(0)->getTitles().isEmpty());
    EXPECT_TRUE(item(0)->decomb());
    EXPECT_TRUE(window.scanTexts.contains("Show: Scanning..."));
    EXPECT_GE(window.stateChanges, 2);
}

// A stand-in transcoder that prints a canned JSON title set of the given disc type.
class DiscScan : public EncodeBrowser {
protected:
    void fakeEncoder(int type) {
        const handbrake::Run scan =
            handbrake::run({"-i", QString::fromStdString(handbrake::source()), "-t", "0", "--json"});
        ASSERT_TRUE(scan.out.contains("JSON Title Set:"));
        QString report = scan.out;
        report.replace(QRegularExpression("\"Type\":\\s*\\d+"), QString("\"Type\": %1").arg(type));
        const QString dir = path(QString("fake%1").arg(type));
        touch(dir + "/report.txt", report.toUtf8());
        touch(dir + "/Kelvane_Zorv_Encoder", QString("#!/bin/sh\ncat '%1/report.txt'\n").arg(dir).toUtf8());
        QFile::setPermissions(dir + "/Kelvane_Zorv_Encoder", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KELVANE_LIBEXEC_DIR", dir.toUtf8());
    }
};

TEST_F(DiscScan, NoticesAndTheEpisodePanelAfterADiscScan) {
    set("Skip Tagging", true);
    touch(path("DVD/VIDEO_TS/VIDEO_TS.IFO"));
    touch(path("BD/BDMV/index.bdmv"));
    const int dvdNotice = EncodeBrowserController::hasDvdcss() ? 0 : 1;

    fakeEncoder(0);
    window.episodeDone = true;
    window.episodeEdit = [](QString& series, QList<EpisodeRow>& rows) {
        series = "Disc Show";
        rows[0].season = 3;
    };
    load({path("DVD")});
    waitUntil([&] { return idle(); });
    EXPECT_EQ(window.dvdNotices, dvdNotice);
    EXPECT_EQ(window.blurayNotices, 0);
    EXPECT_EQ(window.episodeAsks, 1);
    EXPECT_EQ(item(0)->series(), "Disc Show");
    EXPECT_EQ(item(0)->episode(), "s03e01");
    EXPECT_EQ(item(0)->status(), 9);

    set("Hide DVD Instructions", true);
    load({path("DVD")});
    waitUntil([&] { return idle(); });
    EXPECT_EQ(window.dvdNotices, dvdNotice);

    fakeEncoder(1);
    window.episodeDone = false;  // Cancel: the item keeps its names
    load({path("BD")});
    waitUntil([&] { return idle(); });
    EXPECT_EQ(window.blurayNotices, 1);
    EXPECT_EQ(item(2)->series(), "BD");
    EXPECT_EQ(item(2)->status(), 9);
    set("Hide Bluray Instructions", true);
    load({path("BD")});
    waitUntil([&] { return idle(); });
    EXPECT_EQ(window.blurayNotices, 1);
}

// ------------------------------------------------------------------ look-up chain

TEST_F(EncodeBrowser, LookUpMakesTheItemReady) {
    copyVideo(path("in/Show.Name.S01E02.mkv"));
    load({path("in/Show.Name.S01E02.mkv")});
    waitUntil([&] { return idle(); });
    settle();
    ASSERT_EQ(item(0)->status(), 9);
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(item(0)->outPath(), path("out/Show Name.s01e02.m4v"));
    EXPECT_EQ(item(0)->name(), "The Second One");
    EXPECT_EQ(tag(0, "Genre"), "Family Drama");
    EXPECT_NE(tag(0, "Sort Name"), "<none>");
    EXPECT_TRUE(item(0)->hasPoster());
    EXPECT_EQ(browser().cells()[0]->episodeName, "The Second One");
    EXPECT_GT(browser().cells()[0]->version, 1u);
    EXPECT_TRUE(window.scanTexts.contains("Show Name: Querying..."));
    EXPECT_EQ(browser().workMovie(), nullptr);
    EXPECT_EQ(window.searchAsks, 0);
}

// A cell shows the chosen poster: the local copy of the thumbnail at the artwork index,
// found by its name (a thumbnail that could not be copied leaves the copies' positions
// behind the thumbnails'), else that thumbnail's address.
TEST_F(EncodeBrowser, CellShowsTheChosenPoster) {
    const QList<QUrl> web{QUrl("http://127.0.0.1:1/w92/a.jpg"), QUrl("http://127.0.0.1:1/w92/b.jpg"),
                          QUrl("http://127.0.0.1:1/w92/c.jpg")};
    const auto copy = [&](const char* name) { return QUrl::fromLocalFile(path(QString("tmp/") + name)); };
    const QUrl a = copy("a.jpg"), b = copy("b.jpg"), c = copy("c.jpg");
    const QUrl ticket = QUrl::fromLocalFile(MDB_Resources::pathForResource("MovieTicket", "png"));
    const struct Case {
        const char* what;
        QList<QUrl> thumbnails, local;
        qint64 index;
        QUrl shown;
    } cases[] = {
        {"first chosen", web, {a, b, c}, 0, a},  {"third chosen", web, {a, b, c}, 2, c},
        {"first not copied", web, {b, c}, 1, b}, {"chosen not copied", web, {a, b}, 2, web[2]},
        {"no copies", web, {}, 1, web[1]},       {"addresses as copies", web, web, 1, web[1]},
        {"none chosen", web, {a, b, c}, -1, a},  {"no thumbnails", {}, {}, -1, ticket},
    };
    for (const Case& c : cases) {
        MDI_TvShow item;
        MDB_Metadata& meta = item.getMetadata();
        meta.setArtworkThumbURLs(c.thumbnails);
        QList<QUrl> full;
        for (qsizetype i = 0; i < c.thumbnails.size(); ++i)
            full << QUrl::fromLocalFile(path(QString("full/%1.jpg").arg(i)));
        meta.setArtworkFullsizeURLs(full);
        meta.setArtworkFromIndex(c.index);
        ASSERT_EQ(meta.getArtworkIndex(), c.index) << c.what;
        item.setThumbnails(c.local);
        EXPECT_EQ(EncodeBrowserController::cellPicture(item), c.shown) << c.what;
    }
}

// The genre lists come with the look-ups: a failed fetch is asked for again by the next
// look-up, and lists of other database settings or of another language are fetched anew.
TEST_F(EncodeBrowser, GenreListsAreAskedAgainAfterAFailureAndAfterTheSettingsChange) {
    set("Genre Native", false);
    web.set("/3/genre/tv/list", {500, "{}", TestWebServer::Kind::Normal});
    int looked = 0;
    // One episode file more in the queue, looked up; the genre lists fetched meanwhile.
    const auto lookUp = [&] {
        const QString file = path(QString("in/%1/Show.Name.S01E02.mkv").arg(++looked));
        copyVideo(file);
        const int before = web.count("/3/genre/tv/list");
        load({file});
        waitUntil([&] { return idle(); });
        settle();
        EXPECT_EQ(item(looked - 1)->status(), 9) << looked;
        // Untranslated when the lists failed, the same name through them.
        EXPECT_EQ(tag(looked - 1, "Genre"), "Family Drama") << looked;
        return web.count("/3/genre/tv/list") - before;
    };
    const int refused = MDB_WebRequest::mainThreadLoads();
    // Both lists failed: both are asked for again, and kept once they come.
    EXPECT_EQ(lookUp(), 2);
    web.json("/3/genre/tv/list", R"({"genres": [{"id": 1, "name": "Drama"}]})");
    EXPECT_EQ(lookUp(), 2);
    EXPECT_EQ(lookUp(), 0);
    // Another key, another language, another address.
    set("TMDb API Key", "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(lookUp(), 2);
    set("Language Region", "de-DE");
    EXPECT_EQ(lookUp(), 1);
    EXPECT_TRUE(web.requests().filter("/3/genre/tv/list").last().endsWith("language=de"));
    set("TMDb Base URL", web.url("/3/").toString());
    EXPECT_EQ(lookUp(), 2);
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), refused);
}

TEST_F(EncodeBrowser, SlowPicturesComeWithTheAnswerAndTheMainThreadNeverWaits) {
    QByteArray series = showSeriesReply;
    series.replace(R"("backdrops": [])", R"("backdrops": [{"file_path": "/b1.png"}])");
    web.json("/3/tv/100", series);
    set("Backdrop Art", true);
    web.set("/img/original/b1.png", {200, pngReply(), TestWebServer::Kind::Normal});
    // The full-size poster answers only when the test lets it.
    web.set("/img/original/p1.png", {200, pngReply(), TestWebServer::Kind::Held});
    const int mainThreadWaits = MDB_WebRequest::mainThreadLoads();
    copyVideo(path("in/Show.Name.S01E02.mkv"));
    copyVideo(path("in/Show.Name.S01E03.mkv"));
    load({path("in/Show.Name.S01E02.mkv"), path("in/Show.Name.S01E03.mkv")});

    // While the poster is on its way the main thread goes on (a timer on it ticks), and
    // the item waits at 8 for its answer, which brings the poster.
    waitUntil([&] { return web.count("/img/original/p1.png") > 0; });
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(1);
    waitUntil([&] { return ticks >= 5; });
    EXPECT_EQ(item(0)->status(), 8);
    EXPECT_FALSE(item(0)->hasPoster());
    web.release("/img/original/p1.png");

    waitUntil([&] { return idle() && list->size() == 2 && item(1)->status() == 9; });
    settle();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(window.history(i), (QList<int>{3, 4, 5, 6, 7, 8, 9})) << i;
        EXPECT_EQ(item(i)->getPoster().size(), QSize(40, 60)) << i;
        EXPECT_FALSE(item(i)->getMetadata().backdrop().isNull()) << i;
    }
    // Every picture was fetched once per item, none by the main thread; the
    // configuration once for both items.
    EXPECT_EQ(web.count("/img/original/p1.png"), 2);
    EXPECT_EQ(web.count("/img/original/b1.png"), 2);
    EXPECT_EQ(MDB_WebRequest::mainThreadLoads(), mainThreadWaits);
    EXPECT_EQ(web.count("/3/configuration"), 1);
}

TEST_F(EncodeBrowser, EmptyAnswersAreRetriedThenTheSearchPanelAsks) {
    web.json("/3/search/tv", noResults);
    copyVideo(path("in/Show.Name.S01E02.mkv"));
    copyVideo(path("in/Show.Name.S01E03.mkv"));
    // First item: skipped in the panel. Second: searched under another name, found.
    window.searchAnswer = [&](QString& name) {
        if (window.searchAsks == 1) return false;
        web.json("/3/search/tv", searchShowReply);
        name = "Other Name";
        return true;
    };
    load({path("in/Show.Name.S01E02.mkv"), path("in/Show.Name.S01E03.mkv")});
    waitUntil([&] { return idle() && list->size() == 2 && item(1)->status() == 9; });
    settle();
    EXPECT_EQ(window.searchAsks, 2);
    EXPECT_EQ(item(0)->status(), 9);
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 6, 9}));
    EXPECT_EQ(item(0)->outPath(), path("out/Show Name.s01e02.m4v"));
    EXPECT_EQ(tag(0, "Genre"), "");  // skipped: no placeholder genre
    EXPECT_EQ(tag(0, "TV Show"), "Show Name");
    // Four searches per panel: the first and three repeats.
    EXPECT_EQ(web.count("/3/search/tv"), 4 + 4 + 1);
    EXPECT_EQ(item(1)->status(), 9);
    EXPECT_EQ(item(1)->series(), "Other Name");
    EXPECT_EQ(item(1)->outPath(), path("out/Other Name.s01e03.m4v"));
    EXPECT_EQ(browser().searchCount(), 0u);
}

TEST_F(EncodeBrowser, FailedLookUpsAreToldAsTheyAreAtOnce) {
    const QByteArray html = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";
    const QString address = web.url("/3").toString();
    const struct Case {
        const char* what;
        std::function<void()> set;
        MDB_LookupFailure::Kind kind;
        int searches;
        const char* told;
    } cases[] = {
        {"no key", [&] { set("TMDb API Key", QVariant()); }, MDB_LookupFailure::NoKey, 0,
         "The movie database has no usable API key: set its \"API key\" in the Preferences (Web database)."},
        {"error page",
         [&] {
             web.set("/3/search/tv", {502, html, TestWebServer::Kind::Normal});
         },
         MDB_LookupFailure::NotDatabase, 1, "does not answer as the movie database does"},
        {"nothing found", [&] { web.json("/3/search/tv", noResults); }, MDB_LookupFailure::None, 4,
         "The web database found nothing under this name."},
    };
    int n = 0;
    for (const Case& c : cases) {
        set("TMDb API Key", webTestKey);
        c.set();
        const int before = web.count("/3/search/tv");
        const QString file = path(QString("in/Show.Name.S01E0%1.mkv").arg(n + 2));
        copyVideo(file);
        load({file});
        waitUntil([&] { return idle() && list->size() == n + 1 && item(n)->status() == 9; });
        settle();
        ASSERT_EQ(window.failures.size(), n + 1) << c.what;
        EXPECT_EQ(window.failures.last().kind, c.kind) << c.what;
        EXPECT_EQ(web.count("/3/search/tv") - before, c.searches) << c.what;
        EXPECT_TRUE(item(n)->warnings().contains(c.told)) << item(n)->warnings().toStdString();
        if (c.kind == MDB_LookupFailure::NotDatabase) {
            EXPECT_TRUE(item(n)->warnings().contains(address));
        }
        EXPECT_FALSE(item(n)->warnings().contains(webTestKey));
        ++n;
    }
    // A new search that finds takes the failure's warning away.
    web.json("/3/search/tv", noResults);
    window.searchAnswer = [&](QString& name) {
        web.json("/3/search/tv", searchShowReply);
        name = "Show Name";
        return true;
    };
    copyVideo(path("in/Show.Name.S01E07.mkv"));
    load({path("in/Show.Name.S01E07.mkv")});
    waitUntil([&] { return idle() && list->size() == 4 && item(3)->status() == 9; });
    EXPECT_EQ(item(3)->warnings(), "");
}

// Every way a look-up of an item ends leaves the item in one defined state. An answer:
// ready with it. Skip after an empty answer or a database that answers HTML, and Cancel
// of a search the database never answers: ready (9, so that Start encodes it) with what
// the file's name told, named alike (no episode title of its own; the output file
// "Show Name.s01e02"). The item removed, or the browser quitting, while its search
// hangs: nothing of the search arrives, the chain is idle. Search again then Cancel of the
// sheet: everything the new search changed is put back.
TEST_F(EncodeBrowser, EveryEndOfALookUpLeavesADefinedItem) {
    const QByteArray html = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";
    const auto hang = [&] { web.set("/3/search/tv", {200, "", TestWebServer::Kind::Hang}); };
    const auto searching = [&] {
        ASSERT_TRUE(web.waitForRequest("/3/search/tv"));
        waitUntil([&] { return item(0)->status() == MDI_Media::Searching; });
        ASSERT_TRUE(browser().isScanning());
    };
    enum class End { Ready, Gone };
    const struct Case {
        const char* what;
        std::function<void()> server;
        // What the user does once the item is searched for (nothing: the chain runs on).
        std::function<void(std::shared_ptr<MDI_TvShow>)> act;
        End end;
        const char* name;  // the "Name" tag; empty for none
        int searchAsks;
    } cases[] = {
        {"answer", [] {}, nullptr, End::Ready, "The Second One", 0},
        {"empty answer, Skip", [&] { web.json("/3/search/tv", noResults); }, nullptr, End::Ready, "", 1},
        {"HTML answer, Skip",
         [&] {
             web.set("/3/search/tv", {502, html, TestWebServer::Kind::Normal});
         },
         nullptr, End::Ready, "", 1},
        {"Cancel of the chain", hang,
         [&](std::shared_ptr<MDI_TvShow>) {
             searching();
             browser().stopScanning();
         },
         End::Ready, "", 0},
        {"the item removed", hang,
         [&](std::shared_ptr<MDI_TvShow>) {
             searching();
             browser().removeIndexes({0});
         },
         End::Gone, "", 0},
        {"quit", hang,
         [&](std::shared_ptr<MDI_TvShow>) {
             searching();
             browser().shutdown();
         },
         End::Gone, "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller.reset();
        list->clear();
        window.searchAsks = 0;
        web.json("/3/search/tv", searchShowReply);
        c.server();
        const QString file = path(QString("in/%1/Show.Name.S01E02.mkv").arg(n++));
        copyVideo(file);
        load({file});
        const auto looked = item(0);
        if (c.act) c.act(looked);
        if (c.end == End::Ready) waitUntil([&] { return idle() && looked->status() == MDI_Media::Ready; });
        // Nothing more arrives: the aborted requests have freed their threads.
        MDB_WebLookup::waitForIdle();
        settle();
        EXPECT_FALSE(browser().isScanning());
        EXPECT_EQ(window.searchAsks, c.searchAsks);
        const MDB_Metadata& m = looked->getMetadata();
        EXPECT_EQ(m.getTag("Name").value_or(""), QString(c.name));
        if (c.end == End::Gone) {
            EXPECT_EQ(looked->status(), MDI_Media::Searching);  // left as it was, and nothing came
            EXPECT_EQ(looked->outPath(), path("out/Show.Name.S01E02.m4v"));
            continue;
        }
        EXPECT_EQ(looked->status(), MDI_Media::Ready);
        EXPECT_EQ(looked->outPath(), path("out/Show Name.s01e02.m4v"));
        EXPECT_EQ(m.getTag("TV Show"), "Show Name");
        EXPECT_EQ(m.getTag("TV Season"), "1");
        EXPECT_EQ(m.getTag("TV Episode #"), "2");
        EXPECT_EQ(looked->name(), QString(c.name).isEmpty() ? "Show Name" : c.name);
    }
    controller.reset();
    list->clear();

    // Cancel of the sheet: a search again under another name, answered or still running,
    // leaves nothing of it behind.
    web.json("/3/search/tv", searchShowReply);
    copyVideo(path("in/again/Show.Name.S01E02.mkv"));
    load({path("in/again/Show.Name.S01E02.mkv")});
    waitUntil([&] { return idle() && item(0)->status() == MDI_Media::Ready; });
    const auto ready = item(0);
    const QString name = ready->name(), out = ready->outPath();
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "running");
        if (answered)
            web.json("/3/search/tv", R"({"page": 1, "results": [{"id": 7, "name": "Harbour Lights"}]})");
        else
            hang();
        ASSERT_TRUE(browser().searchAgain().start(ready, "Harbour Lights", true));
        EXPECT_EQ(ready->outPath(), path("out/Harbour Lights.s01e02.m4v"));
        if (answered) waitUntil([&] { return ready->status() == MDI_Media::SearchDone; });
        browser().searchAgain().finish(false);
        EXPECT_EQ(ready->status(), MDI_Media::Ready);
        EXPECT_EQ(ready->name(), name);
        EXPECT_EQ(ready->series(), "Show Name");
        EXPECT_EQ(ready->outPath(), out);
        EXPECT_EQ(ready->searchList().size(), 1);
        EXPECT_EQ(ready->searchList()[0]->getTag("TV Show"), "Show Name");
    }
    MDB_WebLookup::waitForIdle();
    settle();
    EXPECT_EQ(ready->status(), MDI_Media::Ready);
}

TEST_F(EncodeBrowser, SkipTaggingMakesScannedItemsReady) {
    set("Skip Tagging", true);
    copyVideo(path("in/Show.Name.S01E02.mkv"));
    load({path("in/Show.Name.S01E02.mkv")});
    waitUntil([&] { return idle(); });
    EXPECT_EQ(window.history(0), (QList<int>{3, 4, 5, 9}));
    EXPECT_EQ(web.count("/3/search/tv"), 0);
    EXPECT_EQ(item(0)->outPath(), path("out/Show Name.s01e02.m4v"));
    // What the file's name told is kept, and nothing is made up.
    const MDB_Metadata& m = item(0)->getMetadata();
    EXPECT_EQ(m.getTag("TV Show"), "Show Name");
    EXPECT_EQ(m.getTag("TV Season"), "1");
    EXPECT_EQ(m.getTag("TV Episode #"), "2");
    EXPECT_EQ(m.getTag("Genre").value_or(""), "");
}

TEST_F(EncodeBrowser, PickedResultWhileBusyIsQueriedOnceIdle) {
    copyVideo(path("in/Show.Name.S01E02.mkv"));
    copyVideo(path("in/Show.Name.S01E03.mkv"));
    load({path("in/Show.Name.S01E02.mkv")});
    waitUntil([&] { return idle(); });
    ASSERT_EQ(item(0)->status(), 9);
    const int queries = web.count("/3/tv/100");

    // While the second item is scanned, the user picks a result for the first.
    load({path("in/Show.Name.S01E03.mkv")});
    ASSERT_EQ(item(1)->status(), 4);
    browser().setCurMovie(item(0));
    NotificationCenter::defaultCenter().post("metadataSearchUpdate", nullptr,
                                             {{"search", 0}, {"episode", "Show Name.s01e02"}});
    EXPECT_EQ(item(0)->status(), 8);
    waitUntil([&] { return idle(); });
    settle();
    EXPECT_EQ(item(0)->status(), 9);
    EXPECT_EQ(item(1)->status(), 9);
    EXPECT_EQ(web.count("/3/tv/100"), queries + 2);

    // A cancelled results search (no row) of an item left at 7 makes it ready again; a
    // row beyond the list changes nothing else.
    item(0)->setStatus(7);
    NotificationCenter::defaultCenter().post("metadataSearchUpdate", nullptr, {{"search", -1}});
    EXPECT_EQ(item(0)->status(), 9);
    NotificationCenter::defaultCenter().post("metadataSearchUpdate", nullptr, {{"search", 5}});
    EXPECT_EQ(item(0)->status(), 9);
}

}  // namespace
