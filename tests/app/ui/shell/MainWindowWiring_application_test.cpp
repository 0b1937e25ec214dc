// The whole application as main() composes it (MainWindowWiring::compose), on the
// offscreen platform, used as a user uses it: an ffmpeg-made episode opened through
// the File menu's Open, scanned by HandBrakeCLI, looked up on our web database on
// 127.0.0.1, its sort name typed in the information pane's episode editor, Start; the
// finished file read back with ffprobe (streams, languages) and the MP4 library (title,
// show, season, episode, sort name, cover). Then a second, longer episode stopped in
// the middle of its transcode leaves nothing in the destination folder and no
// HandBrakeCLI folder ("hb.<pid>") in the system's temporary folder, and the quit takes
// the run's own temporary folder with it. A file already at the output path is asked
// about at Start ("Keep Both"), and two items of one episode make two files.
#include "AppDelegate.h"
#include "EncodeBrowser.h"
#include "EncodeQueue.h"
#include "EncodeStatusView.h"
#include "EncoderController.h"
#include "EpisodeController.h"
#include "FolderBookmark.h"
#include "InformationController.h"
#include "ItemList.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "MoviesBrowser.h"
#include "PresentationController.h"
#include "StatusLine.h"
#include "Transcoder.h"
#include "ReplaceQuestion.h"
#include "iTunesMetadataController.h"
#include "TestWebServer.h"
#include "eventLoop.h"
#include "fileHandle.h"
#include "scratchHome.h"
#include "showDatabase.h"
#include "taggedFiles.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "ui_EpisodeController.h"
#include "ui_iTunesMetadataController.h"
#include "uiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <optional>

using namespace kelvane::uitest;

namespace {

namespace kt = kelvane::test;
using Command = MainWindow::Command;
using kt::waitUntil;

// `seconds` of 160x120 H.264 with AAC audio marked French, in Matroska.
QString episodeSource(int seconds) {
    return QString::fromStdString(kt::fixture(
        "application_episode_" + std::to_string(seconds) + "s.mkv",
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" + std::to_string(seconds) +
            " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -metadata:s:a:0 language=fre -f matroska "
            "{out}"));
}

class ApplicationTest : public ::testing::Test {
protected:
    std::optional<kt::ScratchHome> scratch;
    QString home, tmp, out;
    TestWebServer web;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowWiring::Application> app;

    void SetUp() override {
        for (const char* tool : {"HandBrakeCLI", "ffprobe", "ffmpeg"})
            if (!kt::haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        // The system's temporary folder, as the application and its children see it.
        tmp = home + "/tmp";
        QDir().mkpath(tmp);
        scratch->environment().set("TMPDIR", tmp.toStdString());
        qputenv("KELVANE_LIBEXEC_DIR", KELVANE_BUILD_LIBEXEC_DIR);
        useQuickDevice();
        out = home + "/out";
        QDir().mkpath(out);
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(out));
        serveShowName(web);
        EncodeList::setInstance();

        window = std::make_unique<MainWindow>();
        app = MainWindowWiring::compose(*window);
        window->show();
        ASSERT_TRUE(waitForExposed(window.get()));
    }
    void TearDown() override {
        app.reset();
        window.reset();
        EncodeList::setInstance();
        qunsetenv("KELVANE_LIBEXEC_DIR");
    }

    QAction* action(Command command) const { return window->action(command); }
    void press(Command command) {
        QWidget* button = window->toolBarButton(action(command));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Opens `source` through the File menu's Open, the open panel answering with it.
    void openThroughTheFileMenu(const QString& source) {
        app->delegate->chooseSources = [this, source](QWidget* parent) {
            EXPECT_EQ(parent, window.get());
            return QStringList{source};
        };
        QAction* open = nullptr;
        for (QAction* entry : window->menuBar()->actions())
            if (entry->menu() && entry->menu()->title() == QStringLiteral("&File"))
                for (QAction* item : entry->menu()->actions())
                    if (item == action(Command::Open)) open = item;
        ASSERT_NE(open, nullptr);
        open->trigger();
    }
    EncodeBrowser& browser() const { return *app->encodeBrowser; }
    EncodeStatusView* area() const { return app->encodeQueue->statusArea(); }
    // The item at `row` is ready and the chain's end has reached the window.
    bool readyAt(int row) const {
        return browser().count() > row && browser().statusAt(row) == MDI_Media::Ready && !browser().isScanning() &&
               action(Command::Scan)->text() == QStringLiteral("Scan");
    }
    void click(int row) {
        MovieBrowserView* grid = window->browser(0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
    }
    QStringList entries(const QString& folder, const QStringList& names = {}) const {
        return QDir(folder).entryList(names, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(ApplicationTest, AnEpisodeFromOpenToItsTaggedFileAndAStoppedOneLeavesNothing) {
    const QString first = home + "/in/Show Name S01E01.mkv";
    QDir().mkpath(home + "/in");
    ASSERT_TRUE(QFile::copy(episodeSource(2), first));
    openThroughTheFileMenu(first);
    waitUntil([&] { return readyAt(0); }, "the scanned and looked-up episode");
    const auto item = browser().controller().itemAt(0);
    EXPECT_EQ(item->name(), "The First One");
    screenshot(window.get(), "application-ready");

    // One field edited in the pane, as a user does.
    click(0);
    InformationController* pane = app->pane;
    waitUntil([&] { return pane->currentMovie() == item; }, "the clicked episode in the pane");
    ASSERT_EQ(pane->visiblePage(), pane->metadataController());
    QLineEdit* sortName = pane->metadataController()->episodeController()->ui->sortName;
    sortName->setFocus();
    sortName->selectAll();
    QTest::keyClicks(sortName, "First One, The");
    QTest::keyClick(sortName, Qt::Key_Return);
    EXPECT_EQ(item->tag(tag::sortName), "First One, The");
    screenshot(window.get(), "application-edited");

    press(Command::Start);
    waitUntil([&] { return browser().statusAt(0) == MDI_Media::Complete && action(Command::Start)->isEnabled(); },
              "the finished episode");
    EXPECT_EQ(pane->visiblePage(), pane->presentationController());
    screenshot(window.get(), "application-finished");

    const QString file = item->outPath();
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_EQ(QFileInfo(file).absolutePath(), out);
    EXPECT_EQ(kt::tool("ffprobe -v error -show_entries stream=codec_name,codec_type:stream_tags=language -of "
                       "csv=p=0 " +
                       kt::quote(file.toStdString())),
              "h264,video,und\naac,audio,fra\npng,video\n");  // the cover shows as a picture stream
    {
        kt::Handle h = kt::readHandle(file.toStdString());
        ASSERT_TRUE(h);
        const MP4Tags* tags = MP4TagsAlloc();
        MP4TagsFetch(tags, h.get());
        EXPECT_STREQ(tags->name, "The First One");
        EXPECT_STREQ(tags->tvShow, "Show Name");
        ASSERT_TRUE(tags->tvSeason && tags->tvEpisode);
        EXPECT_EQ(*tags->tvSeason, 1u);
        EXPECT_EQ(*tags->tvEpisode, 1u);
        EXPECT_STREQ(tags->sortName, "First One, The");
        ASSERT_EQ(tags->artworkCount, 1u);
        const QImage cover =
            QImage::fromData(static_cast<const uchar*>(tags->artwork[0].data), int(tags->artwork[0].size));
        ASSERT_FALSE(cover.isNull());
        EXPECT_EQ(cover.pixelColor(cover.width() / 2, cover.height() / 2), posterColour);
        MP4TagsFree(tags);
    }

    // A second, longer episode, stopped while HandBrakeCLI writes it.
    const QString second = home + "/in/Show Name S01E02.mkv";
    ASSERT_TRUE(QFile::copy(episodeSource(240), second));
    openThroughTheFileMenu(second);
    waitUntil([&] { return readyAt(1); }, "the second episode ready");
    const auto stopped = browser().controller().itemAt(1);
    press(Command::Start);
    const QString partial = Transcoder::partialPath(stopped->outPath());
    waitUntil(
        [&] {
            return browser().statusAt(1) == MDI_Media::Transcoding && area()->progress() > 0 && QFile::exists(partial);
        },
        "the second episode's transcode under way");
    // Until HandBrakeCLI has ended, nothing stands under the episode's own name.
    EXPECT_FALSE(QFile::exists(stopped->outPath()));
    screenshot(window.get(), "application-second-transcoding");
    press(Command::Stop);
    waitUntil([&] { return browser().statusAt(1) == MDI_Media::Ready && !area()->isVisible(); },
              "the stopped run's end");
    screenshot(window.get(), "application-stopped");
    EXPECT_EQ(entries(out), QStringList{QFileInfo(file).fileName()});
    EXPECT_EQ(entries(tmp, {"hb.*"}), QStringList());

    // The quit takes the run's temporary folder, and what the children left in it.
    EXPECT_EQ(entries(tmp, {"Kelvane.*"}).size(), 1);
    app->delegate->applicationWillTerminate();
    EXPECT_EQ(entries(tmp), QStringList());
}

// A search that the web database accepts and never answers, cancelled with the
// toolbar's Cancel: the item is ready with what its file's name told (as after Skip),
// Start encodes it, and the file is named and tagged as Skip names and tags it.
TEST_F(ApplicationTest, ACancelledLookUpLeavesAnItemThatStartEncodes) {
    web.set("/3/search/tv", {200, "", TestWebServer::Kind::Hang});
    const QString source = home + "/in/Show Name S01E01.mkv";
    QDir().mkpath(home + "/in");
    ASSERT_TRUE(QFile::copy(episodeSource(2), source));
    openThroughTheFileMenu(source);
    ASSERT_TRUE(web.waitForRequest("/3/search/tv"));
    waitUntil(
        [&] {
            return browser().count() == 1 && browser().statusAt(0) == MDI_Media::Searching &&
                   action(Command::Scan)->text() == QStringLiteral("Cancel");
        },
        "the search that never answers");
    screenshot(window.get(), "application-searching-forever");
    press(Command::Scan);  // the toolbar's Cancel
    waitUntil([&] { return readyAt(0); }, "the cancelled item ready");
    const auto item = browser().controller().itemAt(0);
    EXPECT_EQ(QFileInfo(item->outPath()).fileName(), "Show Name.s01e01.m4v");
    screenshot(window.get(), "application-lookup-cancelled");

    click(0);
    press(Command::Start);
    waitUntil([&] { return browser().statusAt(0) == MDI_Media::Complete && action(Command::Start)->isEnabled(); },
              "the finished episode");
    screenshot(window.get(), "application-cancelled-lookup-encoded");
    const QString file = item->outPath();
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_EQ(QFileInfo(file).fileName(), "Show Name.s01e01.m4v");
    kt::Handle h = kt::readHandle(file.toStdString());
    ASSERT_TRUE(h);
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, h.get());
    EXPECT_STREQ(tags->tvShow, "Show Name");
    ASSERT_TRUE(tags->tvSeason && tags->tvEpisode);
    EXPECT_EQ(*tags->tvSeason, 1u);
    EXPECT_EQ(*tags->tvEpisode, 1u);
    MP4TagsFree(tags);
}

// A destination folder where no file can be made (sysfs refuses new files even to
// root): Start right after Open says the episode is not ready yet; once it is, Start
// names the folder and why, and the item fails alone, claiming no file. With another
// destination, a new episode runs at the next Start ("[1 of 1]") and the failed item
// stays in the queue for the user to remove.
TEST_F(ApplicationTest, AReadOnlyDestinationFailsItsItemAloneAndTheNextStartRuns) {
    MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create("/sys/fs"));
    const QString source = home + "/in/Show Name S01E01.mkv";
    QDir().mkpath(home + "/in");
    ASSERT_TRUE(QFile::copy(episodeSource(2), source));
    openThroughTheFileMenu(source);
    waitUntil([&] { return browser().count() == 1; }, "the opened episode");
    if (browser().statusAt(0) != MDI_Media::Ready) {
        press(Command::Start);
        EXPECT_TRUE(action(Command::Start)->isEnabled());
        EXPECT_TRUE(window->statusLine()->text().startsWith("Nothing is ready to encode yet"))
            << window->statusLine()->text().toStdString();
    }
    waitUntil([&] { return readyAt(0); }, "the scanned and looked-up episode");
    const auto item = browser().controller().itemAt(0);
    ASSERT_EQ(QFileInfo(item->outPath()).absolutePath(), "/sys/fs");

    QString said;
    whenModalOpens([&said, this](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        said = box->informativeText();
        screenshot(box, "application-read-only-destination");
        box->button(QMessageBox::Close)->click();
    });
    press(Command::Start);
    EXPECT_TRUE(said.startsWith("The destination folder \u201c/sys/fs\u201d is read-only.")) << said.toStdString();
    EXPECT_EQ(browser().statusAt(0), MDI_Media::Error);
    EXPECT_TRUE(item->warnings().contains("the destination folder \u201c/sys/fs\u201d is read-only"))
        << item->warnings().toStdString();
    EXPECT_TRUE(action(Command::Start)->isEnabled());
    EXPECT_FALSE(action(Command::Stop)->isEnabled());
    EXPECT_FALSE(area()->isVisible());
    EXPECT_FALSE(QFile::exists(item->outPath()));
    screenshot(window.get(), "application-read-only-item-failed");

    // Another destination, a new episode: Start runs it, and only it.
    MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(out));
    const QString next = home + "/in/Show Name S01E02.mkv";
    ASSERT_TRUE(QFile::copy(episodeSource(2), next));
    openThroughTheFileMenu(next);
    waitUntil([&] { return readyAt(1); }, "the second episode ready");
    QStringList counts;
    QObject::connect(area(), &EncodeStatusView::summaryChanged, area(), [&] {
        if (!area()->count().isEmpty() && !counts.contains(area()->count())) counts << area()->count();
    });
    press(Command::Start);
    waitUntil([&] { return browser().statusAt(1) == MDI_Media::Complete && action(Command::Start)->isEnabled(); },
              "the second episode finished");
    EXPECT_EQ(counts, QStringList{"[1 of 1]"});
    EXPECT_EQ(browser().statusAt(0), MDI_Media::Error);
    EXPECT_EQ(QFileInfo(browser().controller().itemAt(1)->outPath()).absolutePath(), out);
    EXPECT_TRUE(QFileInfo(browser().controller().itemAt(1)->outPath()).isFile());
    screenshot(window.get(), "application-read-only-then-next-run");
}

// Files the queue would write over are asked about at Start, once: "Keep Both" leaves
// the earlier file byte for byte and gives the new one a name of its own. Two items of
// one episode (two copies of the source) never write one file either: both finished
// files are there, each item naming its own.
TEST_F(ApplicationTest, AnEarlierFileIsAskedAboutAndTwoItemsOfOneEpisodeMakeTwoFiles) {
    QDir().mkpath(home + "/in");
    const QStringList sources = {home + "/in/Show Name S01E01.mkv", home + "/in/Show.Name.S01E01.mkv"};
    for (const QString& source : sources) ASSERT_TRUE(QFile::copy(episodeSource(2), source));
    app->delegate->chooseSources = [&](QWidget*) { return sources; };
    action(Command::Open)->trigger();
    waitUntil([&] { return readyAt(0) && readyAt(1); }, "both copies scanned and looked up");
    const auto first = browser().controller().itemAt(0), second = browser().controller().itemAt(1);
    ASSERT_EQ(first->outPath(), second->outPath());
    const QString earlier = first->outPath();
    const QByteArray earlierBytes = "the user's earlier episode\n";
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlierBytes);
    }

    // The question comes over the window when Start is pressed.
    QStringList asked;
    int questions = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* question = qobject_cast<ReplaceQuestion*>(QApplication::activeModalWidget());
        if (!question || !question->isVisible()) return;
        ++questions;
        asked << question->informativeText();
        screenshot(question, "application-replace-question");
        QTest::mouseClick(question->keepBothButton(), Qt::LeftButton);
    });
    answer.start(20);
    press(Command::Start);
    waitUntil(
        [&] {
            return browser().statusAt(0) == MDI_Media::Complete && browser().statusAt(1) == MDI_Media::Complete &&
                   action(Command::Start)->isEnabled();
        },
        "both episodes finished");
    answer.stop();
    screenshot(window.get(), "application-kept-both");

    EXPECT_EQ(questions, 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QDir::toNativeSeparators(earlier))) << asked[0].toStdString();
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), earlierBytes);
    EXPECT_NE(first->outPath(), earlier);
    EXPECT_NE(second->outPath(), earlier);
    EXPECT_NE(first->outPath(), second->outPath());
    for (const auto& item : {first, second}) {
        EXPECT_EQ(QFileInfo(item->outPath()).absolutePath(), out);
        EXPECT_EQ(kt::tool("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                           kt::quote(item->outPath().toStdString())),
                  "h264\n");
    }
    EXPECT_EQ(entries(out).size(), 3) << entries(out).join(", ").toStdString();
}

// A movie edited and not saved is asked about at quit, as when another movie is chosen:
// a save that fails (a read-only file) keeps the window open with the edits, "Save"
// writes them into the file before the quit, "Don't Save" quits and leaves the file,
// Cancel keeps the application open with the edits. One quit asks once.
TEST_F(ApplicationTest, UnsavedMovieEditsAreAskedAboutAtQuit) {
    const kt::ITunesFolder itunes(home);
    const QString movie = kt::taggedMovie(itunes.movies + "/Kelvane Movie.m4v");
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(window->segmentButton(2), Qt::LeftButton);
    MoviesBrowser* movies = app->moviesBrowser;
    waitUntil([&] { return movies->listed() && movies->count() == 1; }, "the movies listing");
    MovieBrowserView* grid = window->browser(2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    auto* editor = window->findChild<iTunesMetadataController*>("movieEditor");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->ui->movieTitle->text(), "Kelvane Movie");
    const auto askedInABox = movies->askToSave;
    QStringList asked;
    using Answer = MoviesBrowser::SaveAnswer;
    Answer answer = Answer::Save;
    movies->askToSave = [&](const QString& name) {
        asked << name;
        return answer;
    };
    const auto edit = [&](const QString& title) {
        editor->ui->movieTitle->setFocus();
        editor->ui->movieTitle->selectAll();
        QTest::keyClicks(editor->ui->movieTitle, title);
        QTest::keyClick(editor->ui->movieTitle, Qt::Key_Return);
    };
    const std::string savedTitle = "Atom \"\u00a9nam\" contains: Edited Movie";
    const auto fileHas = [&](const std::string& line) {
        const auto tags = kt::atomicParsleyTags(movie.toStdString());
        return std::find(tags.begin(), tags.end(), line) != tags.end();
    };

    edit("Edited Movie");
    // The question as the user sees it: Save, Don't Save, or Cancel, the way back.
    {
        const auto asking = std::exchange(movies->askToSave, askedInABox);
        QString buttons;
        whenModalOpens([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            QStringList names;
            for (QAbstractButton* b : box->buttons()) names << b->text();
            names.sort();
            buttons = names.join(QLatin1Char('|'));
            screenshot(box, "application-quit-unsaved-question");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
            if (box->isVisible()) box->done(QDialog::Rejected);  // no Cancel: a failure, not a hang
        });
        EXPECT_FALSE(window->close());
        EXPECT_EQ(buttons.toStdString(), "Cancel|Don't Save|Save");
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(editor->ui->movieTitle->text(), "Edited Movie");
        movies->askToSave = asking;
    }
    QFile::setPermissions(movie, QFile::ReadOwner);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(asked, QStringList{"Edited Movie"});
    EXPECT_TRUE(editor->ui->saveStatus->text().contains("could not be saved"))
        << editor->ui->saveStatus->text().toStdString();
    EXPECT_EQ(editor->ui->movieTitle->text(), "Edited Movie");
    EXPECT_FALSE(fileHas(savedTitle));
    screenshot(window.get(), "application-quit-save-failed");

    QFile::setPermissions(movie, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(app->delegate->applicationShouldTerminate());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(fileHas(savedTitle));

    // Saved: nothing to ask. Then an edit answered with "Don't Save".
    EXPECT_TRUE(app->delegate->applicationShouldTerminate());
    EXPECT_EQ(asked.size(), 2);
    edit("Never Written");
    answer = Answer::DontSave;
    EXPECT_TRUE(app->delegate->applicationShouldTerminate());
    EXPECT_EQ(asked.size(), 3);
    EXPECT_TRUE(fileHas(savedTitle));

    // Cancel is the way back: the application stays, with the edits.
    answer = Answer::Cancel;
    EXPECT_FALSE(app->delegate->applicationShouldTerminate());
    EXPECT_EQ(asked.size(), 4);
    EXPECT_EQ(editor->ui->movieTitle->text(), "Never Written");

    // The Quit command, "Don't Save": asked once; the quit then closes the window
    // without asking again.
    answer = Answer::DontSave;
    int terminated = 0;
    app->delegate->terminate = [&] { ++terminated; };
    action(Command::Quit)->trigger();
    EXPECT_EQ(asked.size(), 5);
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked.size(), 5);
    EXPECT_TRUE(fileHas(savedTitle));
}

}  // namespace
