// The information pane as the main window shows it: the page for the item (metadata
// editors below status 10, the presentation page from 10, the warnings at status 0, the
// introduction with none) on each browser tab, the backdrops and their opacity, the
// extra-tag list, the presentation page's fields, and episode pictures that are broken,
// not images or huge.
#include "InstructionsWindow.h"
#include "IntroductionController.h"
#include "MDI_Movie.h"
#include "MetadataController.h"
#include "PresentationController.h"
#include "WarningsController.h"
#include "ExtraMetadataModel.h"
#include "ImageCache.h"
#include "ThreadHandOver.h"
#include "editorTestItems.h"
#include "eventLoop.h"
#include "ui_Introduction.h"
#include "ui_InformationController.h"
#include "ui_Presentation.h"
#include "uiTestSupport.h"

#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QThreadPool>
#include <QTableView>

using namespace kelvane::uitest;

namespace {

// A page that another browser owns (the tag editor, the movie editor), as the pane sees it.
struct FakePage : InfoPage {
    QList<std::shared_ptr<MDI_Media>> shown;
    void updateFields(const std::shared_ptr<MDI_Media>& item) override { shown << item; }
};

// Lets the pane's picture reads, away from the main thread, end and hand over what they
// read: a check that a picture is not put up then needs no waiting for time to pass.
void settlePictureReads() {
    ThreadHandOver::waitForDone(*QThreadPool::globalInstance());
    ImageCache::shared().waitForIdle();
    QApplication::processEvents();
}

class Pane : public FreshHome {
protected:
    std::unique_ptr<PaneWindow> shell;
    InformationController* pane = nullptr;
    FakePage* tagPage = new FakePage;
    FakePage* moviesPage = new FakePage;
    std::shared_ptr<MDI_TvShow> item;
    void SetUp() override {
        FreshHome::SetUp();
        QDir().mkpath(home + "/out");
        shell = std::make_unique<PaneWindow>();
        pane = shell->pane;
        pane->setTagController(tagPage);
        pane->setMoviesController(moviesPage);
        item = alphaEpisode(home + "/out");
    }
    void TearDown() override { shell.reset(); }
    int visibleCount() const {
        int n = 0;
        for (InfoPage* page : pane->findChildren<InfoPage*>())
            if (page->parentWidget() == pane->ui->infoView && !page->isHidden()) ++n;
        return n;
    }
};

}  // namespace

TEST_F(Pane, PageFollowsTheItem) {
    struct Case {
        const char* what;
        int tab;
        int status;  // -1: no item
        std::function<InfoPage*()> page;
        double opacity;
    } cases[] = {
        {"encode-none", 0, -1, [&] { return pane->introductionController(); }, 1.0},
        {"encode-failed", 0, MDI_Media::Error, [&] { return pane->warningsController(); }, 0.4},
        {"encode-queued", 0, MDI_Media::Queued, [&] { return pane->metadataController(); }, 0.4},
        {"encode-ready", 0, MDI_Media::Ready, [&] { return pane->metadataController(); }, 0.4},
        {"encode-transcoding", 0, MDI_Media::Transcoding, [&] { return pane->presentationController(); }, 0.4},
        {"encode-complete", 0, MDI_Media::Complete, [&] { return pane->presentationController(); }, 0.4},
        {"retag-failed", 1, MDI_Media::Error, [&] { return pane->warningsController(); }, 0.4},
        {"retag-ready", 1, MDI_Media::Ready, [&] { return tagPage; }, 0.4},
        {"movies-none", 2, -1, [&] { return pane->introductionController(); }, 1.0},
        {"movies-ready", 2, MDI_Media::Complete, [&] { return moviesPage; }, 0.4},
    };
    item->setWarnings("Unable to access the movie file!");
    for (const Case& c : cases) {
        if (c.status >= 0) item->setStatus(c.status);
        pane->refreshView(c.status >= 0 ? item : nullptr, c.tab);
        QApplication::processEvents();
        EXPECT_EQ(pane->visiblePage(), c.page()) << c.what;
        EXPECT_EQ(visibleCount(), 1) << c.what;
        EXPECT_DOUBLE_EQ(pane->backdropOpacity(), c.opacity) << c.what;
        EXPECT_EQ(pane->currentMovie(), c.status >= 0 ? item : nullptr) << c.what;
        if (c.status == MDI_Media::Error) {
            EXPECT_EQ(pane->warningsController()->text(), item->warnings()) << c.what;
        }
    }
    // The movies tab without an item clears its editor.
    EXPECT_TRUE(moviesPage->shown.contains(nullptr));
    EXPECT_EQ(tagPage->shown.last(), item);
}

TEST_F(Pane, ScreenshotsOfEachPage) {
    pane->refreshView(nullptr, 0);
    QApplication::processEvents();
    EXPECT_TRUE(pane->introductionController()->isVisible());
    screenshot(shell->window.get(), "Pane-introduction");

    item->setStatus(MDI_Media::Error);
    item->setWarnings(
        "Unable to write the tags to the movie file! The file was either missing or unable to be opened.");
    pane->refreshView(item, 0);
    QApplication::processEvents();
    EXPECT_TRUE(pane->warningsController()->isVisible());
    screenshot(shell->window.get(), "Pane-warnings");

    item->setStatus(MDI_Media::Ready);
    pane->refreshView(item, 0);
    QApplication::processEvents();
    EXPECT_TRUE(pane->metadataController()->isVisible());
    screenshot(shell->window.get(), "Pane-metadata");

    item->setStatus(MDI_Media::Transcoding);
    item->setOutputHD(true);
    item->setCreateHDSD(true);
    item->getMetadata().setTagLine("Two cities, one night.");
    item->getMetadata().setRating("7.5");
    item->getMetadata().setVotes("250");
    item->setTag("Ann Lee", tag::director);
    item->setTag("Studio North,Studio South", tag::studio);
    pane->refreshView(item, 0);
    QApplication::processEvents();
    EXPECT_TRUE(pane->presentationController()->isVisible());
    screenshot(shell->window.get(), "Pane-presentation");
}

// An item that went on after a step failed in part (the move into iTunes) shows its
// warning under the presentation page; a failed item's warning is its page.
TEST_F(Pane, WarningOfAFinishedItemShowsUnderThePage) {
    QLabel* line = pane->ui->itemWarnings;
    item->setStatus(MDI_Media::Ready);
    pane->refreshView(item, 0);
    EXPECT_TRUE(line->isHidden());
    const QString warning =
        "The file could not be moved into iTunes (/m holds no \u201cAutomatically Add to iTunes\u201d "
        "folder); it stays in the output folder.";
    item->setWarnings(warning);
    item->setStatus(MDI_Media::Complete);
    pane->refreshView(item, 0);
    QApplication::processEvents();
    EXPECT_EQ(pane->visiblePage(), pane->presentationController());
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text(), warning);
    screenshot(shell->window.get(), "Pane-finished-with-warning");
    item->setStatus(MDI_Media::Error);
    pane->refreshView(item, 0);
    EXPECT_EQ(pane->visiblePage(), pane->warningsController());
    EXPECT_TRUE(line->isHidden());
    pane->refreshView(nullptr, 0);
    EXPECT_TRUE(line->isHidden());
}

TEST_F(Pane, IntroductionCheckBoxIsTheHideSetting) {
    pane->refreshView(nullptr, 0);
    QApplication::processEvents();
    QCheckBox* box = pane->introductionController()->ui->showBtn;
    EXPECT_EQ(box->isChecked(), !MDB_Defaults::boolValue("Hide Instructions"));
    const bool before = box->isChecked();
    clickBox(box);
    EXPECT_EQ(MDB_Defaults::boolValue("Hide Instructions"), before);
}

// The instructions window and the introduction show one setting side by side: a click
// in either box shows at once in the other.
TEST_F(Pane, IntroductionAndInstructionsBoxesAgree) {
    pane->refreshView(nullptr, 0);
    MDB_Defaults::setValue("Hide Instructions", false);
    InstructionsWindow instructions;
    instructions.withParentWindow(shell->window.get());
    QApplication::processEvents();
    QCheckBox* show = pane->introductionController()->ui->showBtn;
    auto* hide = instructions.findChild<QCheckBox*>(QStringLiteral("hideBox"));
    ASSERT_NE(hide, nullptr);
    for (QCheckBox* clicked : {hide, show, show, hide}) {
        clickBox(clicked);
        const bool hidden = MDB_Defaults::boolValue("Hide Instructions");
        EXPECT_EQ(hide->isChecked(), hidden) << clicked->objectName().toStdString();
        EXPECT_EQ(show->isChecked(), !hidden) << clicked->objectName().toStdString();
    }
    screenshot(&instructions, "Pane-instructions-beside-the-introduction");
}

TEST_F(Pane, BackdropOfTheItem) {
    QImage backdrop(64, 36, QImage::Format_RGB32);
    backdrop.fill(Qt::blue);
    const QString file = home + "/backdrop.png";
    ASSERT_TRUE(backdrop.save(file));
    ASSERT_TRUE(item->setBackdropFromPath(file));
    pane->refreshView(item, 0);
    EXPECT_EQ(pane->backdropImage().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_DOUBLE_EQ(pane->backdropOpacity(), 0.4);
    // An unreadable address leaves the picture as it was.
    QSignalSpy none(pane, &QObject::destroyed);
    pane->assignBackdropFromURL(QUrl::fromLocalFile(home + "/missing.png"));
    settlePictureReads();
    EXPECT_EQ(pane->backdropImage().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(Pane, ExtraTagsIncludeAndDescribe) {
    MDB_Defaults::setValue("Default Metadata List", QVariantMap{{"Composer", "Ann Lee"}});
    MDI_Media::TagStates states;
    states.setObject(false, "Composer");
    states.setObject(false, "Copyright");
    item->setTagStates(states);
    item->setExtraTags({});
    pane->refreshView(item, 0);
    QTableView* list = pane->ui->metadataList;
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "Composer");

    toggleCell(list, 0, 0);  // included: the default becomes the value
    EXPECT_TRUE(item->tagStates().value("Composer"));
    EXPECT_EQ(item->extraTags().value("Composer"), "Ann Lee");
    EXPECT_EQ(list->model()->index(0, 2).data().toString(), "Ann Lee");
    toggleCell(list, 0, 0);  // excluded: the value goes
    EXPECT_FALSE(item->tagStates().value("Composer"));
    EXPECT_FALSE(item->extraTags().contains("Composer"));
    toggleCell(list, 1, 0);  // no default: included without a value
    EXPECT_TRUE(item->tagStates().value("Copyright"));
    EXPECT_FALSE(item->extraTags().contains("Copyright"));

    // A description typed in includes the tag.
    toggleCell(list, 1, 0);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 2));
    QTest::keyClick(list, Qt::Key_F2);
    QLineEdit* editor = list->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "2014 North");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(item->extraTags().value("Copyright"), "2014 North");
    EXPECT_TRUE(item->tagStates().value("Copyright"));

    // A web answer's value, kept in the metadata until the transcode, shows too.
    states = item->tagStates();
    states.setObject(true, "Series Description");
    item->setTagStates(states);
    item->getMetadata().setTag("A family and its farm.", "Series Description");
    pane->refreshView(item, 0);
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(2, 1).data().toString(), "Series Description");
    EXPECT_EQ(list->model()->index(2, 2).data().toString(), "A family and its farm.");
    screenshot(shell->window.get(), "Pane-extra-tags");

    pane->refreshView(nullptr, 0);
    EXPECT_EQ(list->model()->rowCount(), 0);
}

// The extra tags of the item's kind: the TV list's tags for an episode, not for a movie
// or for an item that failed; a tick without a value outlasts the writing of the tags.
TEST_F(Pane, ExtraTagsOfTheItemsKindKeepTheirTicks) {
    MDB_Defaults::setValue("Metadata List", QVariantMap{{"TV Metadata List", true}, {"Extra Metadata List", true}});
    MDB_Defaults::setValue("TV Metadata List", QVariantMap{{"Sort TV Show", true}, {"TV Episode #", true}});
    MDB_Defaults::setValue("Extra Metadata List", QVariantMap{{"Studio", true}});
    auto tagsShown = [&] {
        QStringList tags;
        const QAbstractItemModel* list = pane->ui->metadataList->model();
        for (int row = 0; row < list->rowCount(); ++row) tags << list->index(row, 1).data().toString();
        return tags;
    };
    auto episode = alphaEpisode(home + "/out");
    pane->refreshView(episode, 0);
    EXPECT_EQ(tagsShown(), (QStringList{"Sort TV Show", "TV Episode #", "Studio"}));
    auto movie = std::make_shared<MDI_Movie>();
    movie->AddTitle(episode->getMainTitle());
    movie->setName("Night Film");
    movie->setStatus(MDI_Media::Ready);
    pane->refreshView(movie, 2);
    EXPECT_EQ(tagsShown(), QStringList{"Studio"});
    screenshot(shell->window.get(), "Pane-extra-tags-movie");
    auto failed = alphaEpisode(home + "/out");
    failed->setStatus(MDI_Media::Error);
    pane->refreshView(failed, 0);
    EXPECT_EQ(tagsShown(), QStringList{});

    // Ticked, and no value: still ticked once the tags are written and taken apart again.
    ASSERT_TRUE(episode->tagStates().value("Sort TV Show"));
    episode->assignExtraMetadata();
    episode->extractExtraMetadata();
    episode->setStatus(MDI_Media::Complete);
    pane->refreshView(episode, 0);
    EXPECT_TRUE(episode->tagStates().value("Sort TV Show"));
    EXPECT_EQ(pane->ui->metadataList->model()->index(0, 0).data(Qt::CheckStateRole), Qt::Checked);
}

TEST_F(Pane, PresentationFields) {
    PresentationController* page = pane->presentationController();
    Ui::PresentationController& ui = *page->ui;
    item->setStatus(MDI_Media::Complete);
    item->getMainTitle()->setDuration("01:32:10");
    item->getMetadata().setVotes("1");
    item->getMetadata().setBudget("1500000");
    item->getMetadata().setHomepage(QUrl("https://example.org/alpha"));
    item->setRatingCode(item->ratings().value(1));
    pane->refreshView(item, 0);
    EXPECT_EQ(ui.runTime->text(), "01h 32m 10s");
    EXPECT_EQ(ui.votes->text(), "(1 vote)");
    EXPECT_EQ(ui.budget->text(), "1500000");
    EXPECT_EQ(ui.seriesName->text().toStdString(), "Alpha");
    EXPECT_EQ(ui.movieTitle->text().toStdString(), "Pilot");
    EXPECT_EQ(ui.rating->text(), item->ratingNames().value(1));
    EXPECT_EQ(ui.hdsdTag->accessibleName(), "SD-icon");
    ASSERT_EQ(ui.cast->count(), 3);
    EXPECT_EQ(ui.cast->item(1)->text(), "B");
    EXPECT_EQ(ui.cast->item(2)->text(), "C");
    EXPECT_EQ(ui.directors->count(), 0);
    EXPECT_TRUE(ui.homepageBtn->isEnabled());
    EXPECT_FALSE(ui.trailerBtn->isEnabled());
    QList<QUrl> opened;
    page->openUrl = [&](const QUrl& url) { opened << url; };
    QTest::mouseClick(ui.homepageBtn, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/alpha")});

    item->getMainTitle()->setDuration("92:10");
    item->getMetadata().setVotes("250");
    item->setOutputHD(true);
    pane->refreshView(item, 0);
    EXPECT_EQ(ui.runTime->text(), "-- h -- m -- s");
    EXPECT_EQ(ui.votes->text(), "(250 votes)");
    EXPECT_EQ(ui.hdsdTag->accessibleName(), "HD-icon");
    EXPECT_FALSE(ui.ratingScale->isHidden());

    // Without votes (never looked up) no score is shown, not "0.0/10 (0 votes)"; votes
    // bring it back.
    for (const char* votes : {"", "0"}) {
        item->getMetadata().setVotes(votes);
        item->getMetadata().setRating("");
        pane->refreshView(item, 0);
        for (const QWidget* part :
             std::initializer_list<const QWidget*>{ui.factsForm_l5, ui.ratingScale, ui.ratingValue, ui.votes})
            EXPECT_TRUE(part->isHidden()) << votes << " " << part->objectName().toStdString();
    }
    screenshot(shell->window.get(), "Pane-presentation-without-votes");
    item->getMetadata().setVotes("3");
    item->getMetadata().setRating("7.5");
    pane->refreshView(item, 0);
    EXPECT_FALSE(ui.ratingValue->isHidden());
    EXPECT_EQ(ui.ratingValue->text(), "7.5/10");
}

// The names of a list, as the page shows them.
std::vector<std::string> rows(const QListWidget* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
    return names;
}

// An episode as it stands once its tags are written: the tags of the extra-tag lists
// (season, episode, show, credits) are the item's extras then, no longer in its
// metadata. The page shows them all, only the labels an episode has, its landscape
// artwork in its own aspect, and the window keeps its size.
TEST_F(Pane, PresentationOfAnEpisodeWithCastAndCrew) {
    PresentationController* page = pane->presentationController();
    Ui::PresentationController& ui = *page->ui;
    item->setTag("Alice Actor, Bob Player, Gina Guest", tag::cast);
    item->setTag("Dee Director", tag::director);
    item->setTag("Wes Writer, Wren Writer", tag::screenwriters);
    item->setTag("Studio North", tag::studio);
    item->getMetadata().setBudget("1500000");  // a movie's, not an episode's
    item->getMetadata().setRevenue("9000000");
    QImage landscape(400, 225, QImage::Format_RGB32);
    landscape.fill(QColor(40, 120, 200));
    item->getMetadata().setArtwork(landscape);
    QImage still(320, 180, QImage::Format_RGB32);
    still.fill(QColor(200, 160, 40));
    ASSERT_TRUE(still.save(home + "/still.png"));
    static_cast<MDB_TvMetadata&>(item->getMetadata()).setArtworkEpisodeURL(QUrl::fromLocalFile(home + "/still.png"));
    item->setStatus(MDI_Media::Complete);
    item->extractExtraMetadata();
    ASSERT_FALSE(item->getMetadata().getTag("TV Season").has_value());  // the case at hand

    pane->refreshView(nullptr, 0);
    QApplication::processEvents();
    const QSize before = shell->window->size();
    QSignalSpy settled(page, &PresentationController::episodeImageSettled);
    pane->refreshView(item, 0);
    ASSERT_TRUE(kelvane::test::waitUntil([&] { return !settled.isEmpty(); }, "the episode picture to settle"));
    QApplication::processEvents();
    ASSERT_TRUE(ui.episodeImage->isVisible());
    // All of it within the pane, without scrolling.
    EXPECT_FALSE(ui.scroller->verticalScrollBar()->isVisible());
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(shell->window->size(), before);
    EXPECT_EQ(ui.seriesName->text().toStdString(), "Alpha");
    EXPECT_EQ(ui.movieTitle->text().toStdString(), "Pilot");
    EXPECT_EQ(ui.seasonNum->text().toStdString(), "2");
    EXPECT_EQ(ui.episodeNum->text().toStdString(), "5");
    using Names = std::vector<std::string>;
    EXPECT_EQ(rows(ui.cast), (Names{"Alice Actor", "Bob Player", "Gina Guest"}));
    EXPECT_EQ(rows(ui.directors), Names{"Dee Director"});
    EXPECT_EQ(rows(ui.writers), (Names{"Wes Writer", "Wren Writer"}));
    EXPECT_EQ(rows(ui.studio), Names{"Studio North"});
    EXPECT_TRUE(ui.seasonNum->isVisible());
    EXPECT_TRUE(ui.episodeLabel->isVisible());
    for (QLabel* movieOnly : {ui.budget, ui.revenue, ui.revenueLabel})
        EXPECT_FALSE(movieOnly->isVisible()) << movieOnly->objectName().toStdString();
    // The artwork keeps its aspect within the poster's frame.
    const QPixmap shown = ui.posterWell->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_NEAR(double(shown.width()) / shown.height(), 400.0 / 225.0, 0.02);
    EXPECT_LE(shown.width(), ui.posterWell->width());
    screenshot(shell->window.get(), "Pane-presentation-episode");

    // A movie has a budget and revenue and no season or episode.
    auto movie = std::make_shared<MDI_Movie>();
    movie->AddTitle(item->getMainTitle());
    movie->setName("Night Film");
    movie->setTag("Night Film", tag::name);
    movie->getMetadata().setBudget("1500000");
    movie->getMetadata().setRevenue("9000000");
    movie->setStatus(MDI_Media::Complete);
    pane->refreshView(movie, 0);
    QApplication::processEvents();
    EXPECT_EQ(shell->window->size(), before);
    EXPECT_EQ(ui.budget->text(), "1500000");
    EXPECT_EQ(ui.revenue->text(), "9000000");
    for (QLabel* shown : {ui.budget, ui.revenue, ui.revenueLabel}) EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(ui.seasonNum->isVisible());
    EXPECT_FALSE(ui.episodeNum->isVisible());
    EXPECT_FALSE(ui.episodeLabel->isVisible());
    EXPECT_FALSE(ui.seriesName->isVisible());                    // no show: the movie's name heads the page
    EXPECT_EQ(ui.posterWell->pixmap().size(), QSize(120, 180));  // the placeholder, a portrait
    screenshot(shell->window.get(), "Pane-presentation-movie");
}

TEST_F(Pane, EpisodePicturesThatAreNoImages) {
    PresentationController* page = pane->presentationController();
    item->setStatus(MDI_Media::Complete);
    const QString broken = home + "/broken.jpg";
    const QString text = home + "/page.html";
    const QString huge = home + "/huge.jpg";
    const QString good = home + "/still.png";
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(broken, QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(300, 'x'));
    write(text, "<html><body>Not found</body></html>");
    {  // 50 MB: a JPEG start followed by nothing useful
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xff\xd8\xff\xe0", 4));
        f.resize(50 * 1024 * 1024);
    }
    QImage still(160, 90, QImage::Format_RGB32);
    still.fill(Qt::yellow);
    ASSERT_TRUE(still.save(good));

    struct Case {
        QString path;
        bool shown;
    } cases[] = {{broken, false}, {text, false}, {huge, false}, {good, true}, {home + "/missing.png", false}};
    for (const Case& c : cases) {
        static_cast<MDB_TvMetadata&>(item->getMetadata()).setArtworkEpisodeURL(QUrl::fromLocalFile(c.path));
        QSignalSpy settled(page, &PresentationController::episodeImageSettled);
        pane->refreshView(item, 0);
        ASSERT_TRUE(kelvane::test::waitUntil([&] { return !settled.isEmpty(); }, "the episode picture to settle"))
            << c.path.toStdString();
        EXPECT_EQ(page->ui->episodeImage->isVisible(), c.shown) << c.path.toStdString();
        EXPECT_TRUE(page->isVisible());
    }
    screenshot(shell->window.get(), "Pane-presentation-still");
    // A picture that arrives after another item was shown is not put up.
    pane->refreshView(item, 0);
    pane->refreshView(nullptr, 0);
    settlePictureReads();
    EXPECT_FALSE(page->ui->episodeImage->isVisible());
}

TEST_F(Pane, FollowsTheGridSelection) {
    auto second = alphaEpisode(home + "/out", "Beta", 1, 1);
    second->setStatus(MDI_Media::Complete);
    QList<std::shared_ptr<MDI_Media>> items{item, second};
    QAbstractItemView* grid = shell->window->browser(0);
    QStringListModel names({"Alpha", "Beta"});
    grid->setModel(&names);
    pane->followSelection(
        grid, [&](int row) { return row < items.size() ? items[row] : nullptr; }, InformationController::EncodeTab);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(names.index(1)).center());
    EXPECT_EQ(pane->currentMovie(), second);
    EXPECT_EQ(pane->visiblePage(), pane->presentationController());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(names.index(0)).center());
    EXPECT_EQ(pane->currentMovie(), item);
    EXPECT_EQ(pane->visiblePage(), pane->metadataController());
    grid->clearSelection();
    EXPECT_EQ(pane->visiblePage(), pane->introductionController());
    grid->setModel(nullptr);
}
