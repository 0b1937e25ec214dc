// The movie editor on an item that is still to be encoded (titles from a scan): the
// video line and the HD/SD controls by title size and device, the track tables' rules
// (the last audio track stays, burning includes, excluding clears the burn), a title
// with combing, the release date, TV ratings, a poster dropped on the well, and the
// window-height button; and the sheets it opens: the poster chooser and the quick view
// (through EditorSheets, as the information pane binds them) and the search request.
#include "EditorSheets.h"
#include "PosterPanelController.h"
#include "PosterQuickViewController.h"
#include "SearchResultsPanelController.h"
#include "freshHome.h"
#include "iTunesMetadataController.h"
#include "testsupport.h"
#include "uiTestSupport.h"
#include "posterTestSupport.h"
#include "ui_PosterPanelController.h"
#include "ui_iTunesMetadataController.h"

#include <MDB_Defaults.h>
#include <MDI_Movie.h>
#include <NotificationCenter.h>

#include <QApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane::uitest;

namespace {

std::string stdString(const QString& s) { return s.toStdString(); }

std::shared_ptr<Title> makeTitle(qint64 number, const QString& size, bool combing = false) {
    auto title = std::make_shared<Title>();
    title->setID(number);
    title->setSize(size);
    title->setDuration("01:52:03");
    title->setCombing(combing);
    auto audio = std::make_shared<AudioTrack>();
    audio->setName("English");
    audio->setCodec("AC3");
    audio->setChannels("5.1");
    audio->setIsoType("iso639-2");
    audio->setIsoName("eng");
    audio->setInclude(true);
    title->setAudioTracks({audio});
    auto bitmap = std::make_shared<SubtitleTrack>();
    bitmap->setName("French");
    bitmap->setIsoType("iso639-2");
    bitmap->setIsoName("fre");
    bitmap->setType("(Bitmap)(VOBSUB)");
    auto text = std::make_shared<SubtitleTrack>();
    text->setName("English");
    text->setIsoType("iso639-2");
    text->setIsoName("eng");
    text->setType("(Text)(SSA)");
    title->setSubtitleTracks({bitmap, text});
    return title;
}

class MovieEditorPage : public FreshHome {
protected:
    std::unique_ptr<QMainWindow> window;
    iTunesMetadataController* editor = nullptr;
    std::unique_ptr<MDI_Movie> movie;
    void SetUp() override {
        FreshHome::SetUp();
        window = std::make_unique<QMainWindow>();
        window->resize(980, 704);
        // The editor in a window of its own over the main window, as the movies browser shows it.
        editor = new iTunesMetadataController(window.get());
        editor->setWindowFlag(Qt::Window);
        editor->setWindow(window.get());
        window->show();
        editor->show();
        movie = std::make_unique<MDI_Movie>();
        movie->setName("A Film");
        movie->setOutPath(home + "/A Film.m4v");
        movie->setPrimaryDevice("Apple TV HD");
        movie->setSecondaryDevice("SD Rendition");
        movie->AddTitle(makeTitle(1, "1920x800"));
        movie->AddTitle(makeTitle(2, "1280x544", true));
        movie->setMainTitle(0);
        movie->setTag("2015-03-09", tag::releaseDate);
        movie->setRatings({"mpaa|PG|200|", "us-tv|TV-14|500|"});
        movie->setRatingNames({"PG", "TV-14"});
        movie->setRatingCode("us-tv|TV-14|500|");
    }
    void TearDown() override { window.reset(); }
    // Space on a cell toggles its check box, as a keyboard user does.
    void toggle(QTableView* table, int row, int column) {
        table->setFocus();
        table->setCurrentIndex(table->model()->index(row, column));
        QTest::keyClick(table, Qt::Key_Space);
        QApplication::processEvents();
    }
};

TEST_F(MovieEditorPage, VideoLineAndRenditionsFollowTitleAndDevice) {
    editor->updateFields(movie.get());
    Ui::iTunesMetadataController* ui = editor->ui;
    EXPECT_TRUE(ui->encodeGroup->isEnabled());
    EXPECT_EQ(stdString(ui->runTime->text()), "01:52:03");
    EXPECT_EQ(stdString(ui->videoInput->text()), "HD 1080p");
    EXPECT_TRUE(ui->makeHDSD->isEnabled());
    EXPECT_FALSE(ui->secondaryDevice->isEnabled());
    QTest::mouseClick(ui->makeHDSD, Qt::LeftButton);
    EXPECT_TRUE(movie->createHDSD());
    EXPECT_TRUE(ui->secondaryDevice->isEnabled());
    EXPECT_EQ(stdString(ui->rating->itemText(0)), "PG");
    EXPECT_EQ(stdString(ui->rating->itemText(1)), "TV: TV-14");
    EXPECT_EQ(ui->rating->currentIndex(), 1);
    EXPECT_EQ(ui->releaseDate->date(), QDate(2015, 3, 9));
    screenshot(editor, "movie_editor_encode_settings");

    // The second title reports combing: decomb and detelecine come on. 1280x544 is HD
    // but not 1080p; with an SD primary device there are no two renditions.
    movie->setPrimaryDevice("SD Rendition");
    ui->titleSelect->setFocus();
    QTest::keyClick(ui->titleSelect, Qt::Key_Down);
    EXPECT_EQ(movie->mainTitle(), 1);
    EXPECT_EQ(stdString(ui->videoInput->text()), "HD");
    EXPECT_FALSE(ui->makeHDSD->isEnabled());
    EXPECT_FALSE(ui->makeHDSD->isChecked());
    EXPECT_FALSE(ui->secondaryDevice->isEnabled());
    EXPECT_TRUE(movie->decomb() && movie->detelecine());
    EXPECT_TRUE(ui->filterDecomb->isChecked() && ui->filterDetelecine->isChecked());

    // Picking a date stores the calendar day.
    ui->releaseDate->setFocus();
    ui->releaseDate->setDate(QDate(2014, 5, 1));
    EXPECT_EQ(movie->getMetadata().getTag("Release Date").value_or("").toStdString(), "2014-05-01");
}

// A date tag of a year alone, as many files have: the field shows the year, and an edit
// keeps it a year; a full date shows as one again.
TEST_F(MovieEditorPage, ADateTagOfAYearAloneShowsTheYear) {
    movie->setTag("1999", tag::releaseDate);
    editor->updateFields(movie.get());
    Ui::iTunesMetadataController* ui = editor->ui;
    EXPECT_EQ(stdString(ui->releaseDate->text()), "1999");
    EXPECT_EQ(movie->getMetadata().getTag("Release Date").value_or("").toStdString(), "1999");  // as it was
    screenshot(editor, "movie_editor_year_only");
    ui->releaseDate->setFocus();
    QTest::keyClick(ui->releaseDate, Qt::Key_Up);
    EXPECT_EQ(stdString(ui->releaseDate->text()), "2000");
    EXPECT_EQ(movie->getMetadata().getTag("Release Date").value_or("").toStdString(), "2000");

    movie->setTag("2015-03-09", tag::releaseDate);
    editor->updateFields(movie.get());
    EXPECT_EQ(stdString(ui->releaseDate->text()), "2015-03-09");
}

TEST_F(MovieEditorPage, TrackTablesKeepOneAudioTrackAndBurnOnlyBitmaps) {
    editor->updateFields(movie.get());
    Ui::iTunesMetadataController* ui = editor->ui;
    const std::shared_ptr<Title> title = movie->getMainTitle();
    const QAbstractItemModel* audio = ui->audioTracks->model();
    const QAbstractItemModel* subtitles = ui->subtitleTracks->model();
    ASSERT_EQ(audio->rowCount(), 1);
    EXPECT_EQ(stdString(audio->index(0, 3).data().toString()), "AC3, 5.1");
    toggle(ui->audioTracks, 0, 2);  // the only included audio track stays
    EXPECT_TRUE(title->audioTrackIncluded(0));
    EXPECT_EQ(audio->index(0, 2).data(Qt::CheckStateRole), Qt::Checked);

    ASSERT_EQ(subtitles->rowCount(), 2);
    EXPECT_FALSE(subtitles->index(1, 3).flags() & Qt::ItemIsUserCheckable);  // text: no burn box
    toggle(ui->subtitleTracks, 0, 3);                                        // burn the bitmap track: it is included
    EXPECT_TRUE(title->subtitleBurnState(0));
    EXPECT_TRUE(title->subtitleTrackIncluded(0));
    EXPECT_FALSE(movie->searchForeign());
    toggle(ui->subtitleTracks, 0, 2);  // excluded: no longer burned
    EXPECT_FALSE(title->subtitleTrackIncluded(0));
    EXPECT_FALSE(title->subtitleBurnState(0));
    EXPECT_EQ(subtitles->index(0, 3).data(Qt::CheckStateRole), Qt::Unchecked);
    toggle(ui->subtitleTracks, 1, 3);  // nothing to burn on a text track
    EXPECT_FALSE(title->subtitleBurnState(1));

    // A finished file: inclusion is fixed.
    editor->setFinishedFile(true);
    toggle(ui->subtitleTracks, 1, 2);
    EXPECT_FALSE(title->subtitleTrackIncluded(1));
}

TEST_F(MovieEditorPage, DroppedPosterBecomesTheArtworkAndIsAnnounced) {
    editor->updateFields(movie.get());
    Ui::iTunesMetadataController* ui = editor->ui;
    EXPECT_EQ(stdString(ui->posterRes->text()), "");  // the ticket stands in
    QVariantMap announced;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, "metadataViewUpdate", nullptr,
                                                    [&](const Notification& n) { announced = n.userInfo; });
    const QUrl poster = QUrl::fromLocalFile(QString::fromStdString(kelvane::test::media::coverPng()));
    QMimeData data;
    data.setUrls({poster});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ui->posterWell, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ui->posterWell, &drop);
    EXPECT_EQ(movie->getPoster().size(), QSize(96, 96));
    EXPECT_EQ(stdString(ui->posterRes->text()), "96x96");
    EXPECT_EQ(announced.value("url").toUrl(), poster);
}

TEST_F(MovieEditorPage, ResizeButtonSwitchesTheWindowHeight) {
    Ui::iTunesMetadataController* ui = editor->ui;
    EXPECT_FALSE(ui->resizeButton->isChecked());
    QTest::mouseClick(ui->resizeButton, Qt::LeftButton);
    EXPECT_EQ(window->height(), 768);
    EXPECT_TRUE(ui->resizeButton->isChecked());
    QTest::mouseClick(ui->resizeButton, Qt::LeftButton);
    EXPECT_EQ(window->height(), 704);
    EXPECT_FALSE(ui->resizeButton->isChecked());
    // A resize by the user is followed when it ends.
    window->resize(980, 800);
    NotificationCenter::defaultCenter().post("cWINDOW_DID_RESIZE");
    EXPECT_TRUE(ui->resizeButton->isChecked());
    // No item: actions change nothing, the page shows the ticket.
    editor->updateFields(nullptr);
    EXPECT_FALSE(ui->posterWell->image().isNull());
    EXPECT_FALSE(ui->saveButton->isEnabled());
}

// The poster opens the chooser when the item has candidates (the chosen one is shown and
// announced), the View button the quick view, Search asks for the search sheet with the
// name to be replaced; without candidates a click opens nothing.
TEST_F(PosterTest, TheMovieEditorOpensTheChooserTheQuickViewAndAsksForTheSearch) {
    auto item = itemWithPosters(3);
    item->setStatus(MDI_Media::Ready);
    item->setThumbnails(item->getMetadata().artworkThumbURLs());
    QWidget window;
    window.resize(980, 740);
    iTunesMetadataController editor(&window);
    editor.setWindow(&window);
    EditorSheets sheets(&window);
    sheets.bind(&editor);
    window.show();
    editor.updateFields(std::shared_ptr<MDI_Media>(item));
    QApplication::processEvents();
    Ui::iTunesMetadataController* ui = editor.ui;
    QVariantMap announced;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, "metadataViewUpdate", nullptr,
                                                    [&](const Notification& n) { announced = n.userInfo; });

    EXPECT_TRUE(choosePoster(sheets, ui->posterWell, 1, "movie-editor-poster-chooser"));
    ASSERT_TRUE(item->hasPoster());
    EXPECT_EQ(item->getPoster().size(), QSize(400, 600));
    EXPECT_EQ(ui->posterWell->image().size(), QSize(400, 600));
    EXPECT_EQ(ui->posterRes->text().toStdString(), "400x600");
    EXPECT_EQ(announced.value("url").toUrl(), item->getThumbnails().value(1));
    screenshot(&window, "movie-editor-poster-chosen");

    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheets.quickView();
        screenshot(modal, "movie-editor-quick-view");
        sheets.quickView()->end();
    });
    QTest::mouseClick(ui->quickViewButton, Qt::LeftButton);
    EXPECT_TRUE(opened);

    struct Asked {
        QWidget* window;
        std::shared_ptr<MDI_Media> item;
        bool replaceName;
    };
    std::vector<Asked> searches;
    QObject::connect(&editor, &iTunesMetadataController::searchRequested, &editor,
                     [&](QWidget* w, std::shared_ptr<MDI_Media> i, bool replace) {
                         searches.push_back({w, i, replace});
                     });
    ASSERT_TRUE(ui->searchButton->isEnabled());
    // The search-results sheet opens over the window; cancelled here.
    opened = false;
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheets.searchResults();
        sheets.searchResults()->onCancelBtn();
    });
    QTest::mouseClick(ui->searchButton, Qt::LeftButton);
    EXPECT_TRUE(opened);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].window, &window);
    EXPECT_EQ(searches[0].item, std::shared_ptr<MDI_Media>(item));
    EXPECT_TRUE(searches[0].replaceName);
    // After the sheet the page shows what the search gave the item.
    item->setTag("Found Name", tag::name);
    editor.searchFinished();
    EXPECT_EQ(ui->movieTitle->text().toStdString(), "Found Name");

    // An item without candidates: the click opens nothing; no item: no search.
    auto plain = std::make_shared<MDI_TvShow>();
    plain->setName("Plain");
    editor.updateFields(std::shared_ptr<MDI_Media>(plain));
    int chooserAsked = 0;
    QObject::connect(&editor, &iTunesMetadataController::posterChooserRequested, &editor, [&] { ++chooserAsked; });
    QTest::mouseClick(ui->posterWell, Qt::LeftButton);
    EXPECT_EQ(chooserAsked, 0);
    editor.updateFields(std::shared_ptr<MDI_Media>());
    EXPECT_FALSE(ui->searchButton->isEnabled());
}

}  // namespace
