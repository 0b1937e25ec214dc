// The episode editor as a user meets it in the information pane: the fields of a ready
// episode, name and file-name edits, the release date as a UTC day, the audio,
// subtitle and chapter tables (check cells with Space, the language pop-up cell), the
// main title, devices and filters, the window-height button, the poster drop, the
// search sheet's answer, and an item that failed.
#include "EpisodeController.h"
#include "MetadataController.h"
#include "SearchResultsPanelController.h"
#include "TestWebServer.h"
#include "TrackTableModel.h"
#include "editorTestItems.h"
#include "ui_EpisodeController.h"
#include "uiTestSupport.h"

#include <QBuffer>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

using namespace kelvane::uitest;

namespace {

class EpisodeEditor : public FreshHome {
protected:
    std::unique_ptr<PaneWindow> shell;
    std::shared_ptr<MDI_TvShow> item;
    EpisodeController* editor = nullptr;
    QString out;
    void SetUp() override {
        FreshHome::SetUp();
        out = home + "/out";
        QDir().mkpath(out);
        shell = std::make_unique<PaneWindow>();
        item = alphaEpisode(out);
        shell->pane->refreshView(item, InformationController::EncodeTab);
        editor = shell->pane->metadataController()->episodeController();
        QApplication::processEvents();
    }
    void TearDown() override { shell.reset(); }
    Ui::EpisodeController& ui() { return *editor->ui; }
    void showTab(QWidget* page) {
        ui().detailTabs->setCurrentWidget(page);
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(EpisodeEditor, ShowsTheReadyEpisode) {
    ASSERT_EQ(shell->pane->visiblePage(), shell->pane->metadataController());
    EXPECT_EQ(ui().movieTitle->text(), "Pilot");
    EXPECT_EQ(ui().tvShow->text(), "Alpha");
    EXPECT_EQ(ui().tvSeason->text(), "2");
    EXPECT_EQ(ui().tvEpisode->text(), "5");
    EXPECT_EQ(ui().fileName->text(), "Alpha.s02e05");
    EXPECT_EQ(ui().cast->text(), "A, B,C");
    EXPECT_EQ(ui().genre->currentText(), "Drama");
    // The genre pop-up stands in its own row, beside its label.
    auto* genreLabel = qobject_cast<QLabel*>(ui().mainForm->labelForField(ui().genre));
    ASSERT_TRUE(genreLabel);
    EXPECT_EQ(genreLabel->text(), "Genre");
    // The tag's day shows as noon UTC of that day.
    EXPECT_EQ(ui().releaseDate->dateTime(), QDateTime(QDate(2014, 3, 5), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(ui().titleSelect->count(), 2);
    EXPECT_EQ(ui().titleSelect->currentText(), "1");
    EXPECT_EQ(ui().runTime->text(), "00:44:10");
    EXPECT_EQ(ui().videoInput->text(), "HD 1080p");
    EXPECT_EQ(ui().videoOutput->text(), "HD 1080p");
    EXPECT_TRUE(ui().makeHDSD->isEnabled());
    EXPECT_FALSE(ui().imdbButton->isEnabled());
    EXPECT_EQ(ui().posterRes->text(), "");  // no picture, no size
    // US TV ratings carry the prefix; the item's code is selected.
    bool prefixed = false;
    for (int i = 0; i < ui().rating->count(); ++i) prefixed |= ui().rating->itemText(i).startsWith("TV: ");
    EXPECT_TRUE(prefixed);
    EXPECT_EQ(item->ratings().value(ui().rating->currentIndex()), item->ratingCode());
    screenshot(shell->window.get(), "EpisodeEditor");
    showTab(ui().videoTab);
    screenshot(shell->window.get(), "EpisodeEditor-video");
}

// Another item without a release date, genre or poster (as a skipped look-up leaves
// it) shows none of the previous item's values, and showing it writes nothing into it.
TEST_F(EpisodeEditor, AnotherItemShowsNothingOfThePrevious) {
    ASSERT_EQ(ui().releaseDate->date(), QDate(2014, 3, 5));
    auto bare = alphaEpisode(out, "Beta", 1, 1);
    bare->getMetadata().deleteTag("Release Date");
    bare->getMetadata().setTag("", "Genre");
    bare->getMetadata().setTag("", "Cast");
    shell->pane->refreshView(bare, InformationController::EncodeTab);
    QApplication::processEvents();
    ASSERT_EQ(editor->currentMovie(), bare);
    EXPECT_EQ(ui().releaseDate->date(), ui().releaseDate->minimumDate());
    EXPECT_EQ(ui().releaseDate->text().trimmed(), "");
    EXPECT_EQ(ui().genre->currentIndex(), -1);
    EXPECT_EQ(ui().cast->text(), "");
    EXPECT_EQ(ui().posterRes->text(), "");
    EXPECT_EQ(ui().tvShow->text(), "Beta");
    EXPECT_FALSE(bare->getMetadata().getTag("Release Date").has_value());
    screenshot(shell->window.get(), "EpisodeEditor-bare-item");
}

TEST_F(EpisodeEditor, NameAndFileNameEdits) {
    Recorder names({"metadataNameUpdate"});
    typeInto(ui().movieTitle, "The Long Night");
    EXPECT_EQ(item->getMetadata().getTag("Name"), "The Long Night");
    ASSERT_EQ(names.seen.size(), 1);
    EXPECT_EQ(names.seen[0].userInfo.value("name").toString(), "The Long Night");
    EXPECT_EQ(names.seen[0].object, editor);

    // Only the last component changes, cleaned as a file name; the folder stays.
    typeInto(ui().fileName, "Alpha/Night");
    EXPECT_EQ(item->outPath(), out + "/Alpha-Night.m4v");
    EXPECT_EQ(ui().fileName->text(), "Alpha-Night");
    for (const char* refused : {"..", ".", ""}) {
        typeInto(ui().fileName, refused);
        EXPECT_EQ(item->outPath(), out + "/Alpha-Night.m4v") << refused;
        EXPECT_EQ(ui().fileName->text(), "Alpha-Night") << refused;
    }
    // Credits keep the names as typed.
    showTab(ui().descriptionTab);
    typeInto(ui().directors, "Ann Lee, Bo Chen");
    EXPECT_EQ(item->getMetadata().getTag("Director"), "Ann Lee, Bo Chen");
    typeInto(ui().tvSeason, "03");
    EXPECT_EQ(item->getMetadata().getTag("TV Season"), "03");
}

TEST_F(EpisodeEditor, ReleaseDateIsStoredAsTheUtcDay) {
    QDateTimeEdit* date = ui().releaseDate;
    date->setFocus();
    date->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(date, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(item->getMetadata().getTag("Release Date"), "2014-03-06");
    // Late in the evening UTC is still that day.
    editor->releaseDateChanged(QDateTime(QDate(2014, 3, 5), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(item->getMetadata().getTag("Release Date"), "2014-03-05");
    // A local time east of UTC just after midnight is the previous UTC day.
    editor->releaseDateChanged(QDateTime(QDate(2014, 3, 6), QTime(0, 30), Qt::OffsetFromUTC, 3600));
    EXPECT_EQ(item->getMetadata().getTag("Release Date"), "2014-03-05");
}

TEST_F(EpisodeEditor, PopupsWriteTheItem) {
    const int comedy = int(MDB_Defaults::value("Genre List").toStringList().indexOf("Comedy"));
    choose(ui().genre, comedy);
    EXPECT_EQ(item->getMetadata().getTag("Genre"), "Comedy");
    choose(ui().mediaTypes, int(MDB_Metadata::mediaTypes().indexOfKey(10)));
    EXPECT_EQ(item->getMetadata().mediaKind(), 10);
    choose(ui().contentRating, 2);
    EXPECT_EQ(item->getMetadata().contentRating(), 4);
    choose(ui().rating, 2);
    EXPECT_EQ(item->ratingCode(), item->ratings().value(2));
}

TEST_F(EpisodeEditor, AudioTableKeepsTheLastIncludedTrack) {
    showTab(ui().audioTab);
    QTableView* table = ui().audioTracks;
    const int state = editor->audioModel()->column("State");
    const auto main = item->getMainTitle();
    EXPECT_EQ(table->model()->index(0, editor->audioModel()->column("Format")).data().toString(), "AC3, 5.1 ch");
    toggleCell(table, 1, state);
    EXPECT_FALSE(main->audioTrackIncluded(1));
    toggleCell(table, 0, state);  // the last one stays
    EXPECT_TRUE(main->audioTrackIncluded(0));
    EXPECT_EQ(table->model()->index(0, state).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    toggleCell(table, 1, state);
    EXPECT_TRUE(main->audioTrackIncluded(1));
    screenshot(shell->window.get(), "EpisodeEditor-audio");
}

TEST_F(EpisodeEditor, LanguagePopupCell) {
    showTab(ui().audioTab);
    QTableView* table = ui().audioTracks;
    const int language = editor->audioModel()->column("Language");
    const QModelIndex cell = table->model()->index(1, language);
    EXPECT_EQ(cell.data().toString(), TrackTableModel::languageName("iso639-2", "fra"));
    table->setFocus();
    table->setCurrentIndex(cell);
    QTest::keyClick(table, Qt::Key_F2);
    QApplication::processEvents();
    auto* box = table->findChild<QComboBox*>();
    ASSERT_TRUE(box);
    const QStringList codes = TrackTableModel::languageCodes("iso639-2");
    EXPECT_EQ(box->count(), codes.size());
    EXPECT_EQ(box->itemText(box->count() - 1), "Other/Unknown");
    EXPECT_EQ(box->currentText(), TrackTableModel::languageName("iso639-2", "fra"));
    screenshot(shell->window.get(), "EpisodeEditor-language");
    const int german = int(codes.indexOf("deu") >= 0 ? codes.indexOf("deu") : codes.indexOf("ger"));
    ASSERT_GE(german, 0);
    pickFromPopup(box, german);
    EXPECT_EQ(item->getMainTitle()->audioTrackIsoName(1), codes[german]);
    EXPECT_EQ(table->model()->index(1, language).data().toString(),
              TrackTableModel::languageName("iso639-2", codes[german]));
    // The last entry (a code without a name) changes nothing.
    EXPECT_FALSE(table->model()->setData(table->model()->index(1, language), int(codes.size() - 1), Qt::EditRole));
    EXPECT_EQ(item->getMainTitle()->audioTrackIsoName(1), codes[german]);
}

TEST_F(EpisodeEditor, BurningASubtitleClearsTheForeignSearch) {
    showTab(ui().subtitleTab);
    QTableView* table = ui().subtitleTracks;
    const int burn = editor->subtitleModel()->column("Burn");
    const int state = editor->subtitleModel()->column("State");
    const auto main = item->getMainTitle();

    clickBox(ui().burnForeign);
    EXPECT_TRUE(item->searchForeign());
    // The bitmap track, excluded first, is burned: it comes back included and the
    // foreign-audio search goes off, in the item and in the box.
    toggleCell(table, 1, state);
    EXPECT_FALSE(main->subtitleTrackIncluded(1));
    toggleCell(table, 1, burn);
    EXPECT_TRUE(main->subtitleBurnState(1));
    EXPECT_TRUE(main->subtitleTrackIncluded(1));
    EXPECT_FALSE(item->searchForeign());
    EXPECT_FALSE(ui().burnForeign->isChecked());
    screenshot(shell->window.get(), "EpisodeEditor-subtitles");
    // A text track cannot be burned: its cell is disabled and empty.
    EXPECT_FALSE(table->model()->flags(table->model()->index(0, burn)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(table->model()->index(0, burn).data(Qt::CheckStateRole).isValid());
    toggleCell(table, 0, burn);
    EXPECT_FALSE(main->subtitleBurnState(0));
    // The foreign-subtitle box clears every burn flag.
    clickBox(ui().burnForeign);
    EXPECT_TRUE(item->searchForeign());
    EXPECT_FALSE(main->subtitleBurnState(1));
    EXPECT_EQ(table->model()->index(1, burn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Excluding a burned track unburns it.
    toggleCell(table, 1, burn);
    toggleCell(table, 1, state);
    EXPECT_FALSE(main->subtitleBurnState(1));
}

TEST_F(EpisodeEditor, ChaptersAndMarkers) {
    showTab(ui().chapterTab);
    QTableView* table = ui().chapterTracks;
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(1, 0).data().toInt(), 2);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), "Act 1");
    ASSERT_TRUE(table->model()->setData(table->model()->index(1, 1), "Act One", Qt::EditRole));
    EXPECT_EQ(item->getMainTitle()->chapterMarkers().value(1), "Act One");
    // The box shows the main title's flag and writes it.
    EXPECT_FALSE(ui().includeMarkers->isChecked());
    clickBox(ui().includeMarkers);
    EXPECT_TRUE(item->getMainTitle()->includeMarkers());
    editor->updateFields(item);
    EXPECT_TRUE(ui().includeMarkers->isChecked());
    clickBox(ui().includeMarkers);
    EXPECT_FALSE(item->getMainTitle()->includeMarkers());
}

TEST_F(EpisodeEditor, CombedTitleSetsDecombAndDevicesDecideTheOutput) {
    showTab(ui().videoTab);
    choose(ui().titleSelect, 1);
    EXPECT_EQ(item->mainTitle(), 1);
    EXPECT_TRUE(item->decomb());
    EXPECT_TRUE(item->detelecine());
    EXPECT_TRUE(ui().filterDecomb->isChecked());
    EXPECT_TRUE(ui().filterDetelecine->isChecked());
    EXPECT_EQ(ui().runTime->text(), "00:22:00");
    EXPECT_EQ(ui().videoInput->text(), "SD");
    EXPECT_EQ(ui().videoOutput->text(), "SD");
    EXPECT_FALSE(ui().makeHDSD->isEnabled());
    EXPECT_FALSE(ui().passthruVideo->isEnabled());  // filters on: the video cannot be kept
    EXPECT_FALSE(item->whyNoPassthru().isEmpty());
    EXPECT_EQ(ui().passthruVideo->toolTip(), item->whyNoPassthru());  // and says why
    // It and the filters are whole in the tab as it opens.
    for (QWidget* row : {static_cast<QWidget*>(ui().passthruVideo), static_cast<QWidget*>(ui().filterDeblock)})
        EXPECT_EQ(row->visibleRegion().boundingRect().size(), row->size()) << row->objectName().toStdString();
    screenshot(shell->window.get(), "EpisodeEditor-combed");

    // Back to the 1080-line title: HD on an HD device; an SD device makes SD of it.
    choose(ui().titleSelect, 0);
    EXPECT_EQ(ui().videoOutput->text(), "HD 1080p");
    if (!ui().makeHDSD->isChecked()) clickBox(ui().makeHDSD);
    EXPECT_TRUE(item->createHDSD());
    EXPECT_TRUE(ui().secondaryDevice->isEnabled());
    choose(ui().primaryDevice, ui().primaryDevice->findText("SD Rendition"));
    EXPECT_EQ(item->primaryDevice(), "SD Rendition");
    EXPECT_EQ(ui().videoInput->text(), "HD 1080p");
    EXPECT_EQ(ui().videoOutput->text(), "SD");
    EXPECT_FALSE(ui().makeHDSD->isEnabled());
    EXPECT_FALSE(ui().secondaryDevice->isEnabled());
    EXPECT_TRUE(item->createHDSD());  // only the controls change

    // The secondary pop-up offers only presets that are not HD.
    for (int i = 0; i < ui().secondaryDevice->count(); ++i)
        EXPECT_FALSE(MDB_Devices::isHD(ui().secondaryDevice->itemText(i)))
            << ui().secondaryDevice->itemText(i).toStdString();

    // Filters off again on a device as wide as the title: the source video may be kept.
    choose(ui().primaryDevice, ui().primaryDevice->findText("HD Rendition"));
    for (QCheckBox* box : {ui().filterDecomb, ui().filterDetelecine})
        if (box->isChecked()) clickBox(box);
    EXPECT_FALSE(item->decomb());
    EXPECT_TRUE(ui().passthruVideo->isEnabled());
    EXPECT_TRUE(item->whyNoPassthru().isEmpty());
    EXPECT_TRUE(ui().passthruVideo->toolTip().contains("as it is")) << ui().passthruVideo->toolTip().toStdString();
    clickBox(ui().passthruVideo);
    EXPECT_TRUE(item->passthruVideo());
    clickBox(ui().filterDenoise);
    EXPECT_FALSE(item->passthruVideo());
    EXPECT_FALSE(ui().passthruVideo->isChecked());
}

// A recording from a transport stream named ".ts", which the muxing tool does not
// read: the box that keeps the source's video is greyed out, a click on it keeps
// nothing, and its tool tip says why. The same episode from a ".m2ts" file, which the
// tool reads, may keep its video.
TEST_F(EpisodeEditor, PassthroughIsRefusedForASourceTheToolDoesNotRead) {
    const QString why = "The muxing tool cannot read .ts files, so the source's video cannot be kept.";
    for (const QString& source :
         {QStringLiteral("/media/Alpha/Alpha.s02e05.ts"), QStringLiteral("/media/Alpha/Alpha.s02e05.m2ts")}) {
        SCOPED_TRACE(source.toStdString());
        const bool refused = source.endsWith(".ts");
        auto recording = alphaEpisode(out);
        recording->setPrimaryDevice("HD Rendition");  // as wide as the picture
        recording->setInPath(source);
        recording->getMainTitle()->setStream(source);
        shell->pane->refreshView(recording, InformationController::EncodeTab);
        QApplication::processEvents();
        ASSERT_EQ(editor->currentMovie(), recording);
        showTab(ui().videoTab);
        QCheckBox* keep = ui().passthruVideo;
        EXPECT_EQ(keep->isEnabled(), !refused);
        const bool before = keep->isChecked();
        clickBox(keep);
        EXPECT_EQ(keep->isChecked(), refused ? false : !before);
        EXPECT_EQ(recording->passthruVideo(), keep->isChecked());
        if (!refused) continue;

        // The pointer rests on the box: its tip shows the reason.
        const QPoint at = checkBoxPoint(keep);
        QTest::mouseMove(keep, at);
        QHelpEvent hover(QEvent::ToolTip, at, keep->mapToGlobal(at));
        QApplication::sendEvent(keep, &hover);
        ASSERT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), why);
        EXPECT_EQ(recording->whyNoPassthru(), why);
        // The window with the tip where it shows.
        QWidget* window = shell->window.get();
        QPixmap shot = window->grab();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) {
                QPainter painter(&shot);
                painter.drawPixmap(window->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->grab());
            }
        QDir().mkpath(QStringLiteral(KELVANE_SCREENSHOT_DIR));
        EXPECT_TRUE(shot.save(QStringLiteral(KELVANE_SCREENSHOT_DIR "/EpisodeEditor-ts-source.png")));
        QToolTip::hideText();
    }
}

TEST_F(EpisodeEditor, WindowHeightButton) {
    QWidget* window = shell->window.get();
    struct Case {
        int before, after;
        bool on;
    } cases[] = {{704, 768, true}, {768, 704, false}, {705, 704, false}, {600, 768, true}};
    for (const Case& c : cases) {
        window->resize(window->width(), c.before);
        QApplication::processEvents();
        QTest::mouseClick(ui().resizeButton, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(window->height(), c.after) << c.before;
        EXPECT_EQ(ui().resizeButton->isChecked(), c.on) << c.before;
    }
    // A resize that ends elsewhere refreshes the button when it is announced.
    window->resize(window->width(), 740);
    NotificationCenter::defaultCenter().post("cWINDOW_DID_RESIZE");
    EXPECT_TRUE(ui().resizeButton->isChecked());
    window->resize(window->width(), 704);
    NotificationCenter::defaultCenter().post("cWINDOW_DID_RESIZE");
    EXPECT_FALSE(ui().resizeButton->isChecked());
}

// A picture dropped from a web page is read away from the window's thread: the window
// goes on while it comes, and the page shows and announces it once the item took it.
TEST_F(EpisodeEditor, AWebPosterDropIsReadAwayFromTheWindow) {
    TestWebServer web;
    QImage poster(200, 300, QImage::Format_RGB32);
    poster.fill(Qt::darkMagenta);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && poster.save(&buffer, "PNG"));
    web.set("/drop/poster.png", {200, png, TestWebServer::Kind::Held});
    Recorder views({"metadataViewUpdate"});
    const QUrl address = web.url("/drop/poster.png");
    editor->imageViewDrop(address);
    ASSERT_TRUE(web.waitForRequest("/drop/poster.png"));
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(1);
    kelvane::test::waitUntil([&] { return ticks >= 5; });
    EXPECT_FALSE(item->hasPoster());
    EXPECT_TRUE(views.seen.isEmpty());
    web.release("/drop/poster.png");
    kelvane::test::waitUntil([&] { return item->hasPoster() && views.seen.size() == 1; });
    EXPECT_EQ(item->getPoster().size(), QSize(200, 300));
    EXPECT_EQ(ui().posterRes->text(), "200x300");
    EXPECT_EQ(views.seen[0].userInfo.value("url").toUrl(), address);
    screenshot(shell->window.get(), "EpisodeEditor-webPoster");
}

TEST_F(EpisodeEditor, PosterDropAndChoice) {
    Recorder views({"metadataViewUpdate"});
    QImage poster(300, 450, QImage::Format_RGB32);
    poster.fill(Qt::darkCyan);
    const QString file = home + "/poster.png";
    ASSERT_TRUE(poster.save(file));
    editor->imageViewDrop(QUrl::fromLocalFile(file));
    EXPECT_TRUE(item->hasPoster());
    EXPECT_EQ(ui().posterRes->text(), "300x450");
    ASSERT_EQ(views.seen.size(), 1);
    EXPECT_EQ(views.seen[0].userInfo.value("url").toUrl(), QUrl::fromLocalFile(file));
    screenshot(shell->window.get(), "EpisodeEditor-poster");

    // No thumbnails: a click asks for nothing.
    int asked = 0;
    QObject::connect(editor, &EditorPage::posterChooserRequested, editor,
                     [&](QWidget*, std::shared_ptr<MDI_Media>) { ++asked; });
    QTest::mouseClick(ui().posterWell, Qt::LeftButton);
    EXPECT_EQ(asked, 0);
    // With thumbnails the chooser is asked for; its choice is announced with the local copy.
    item->getMetadata().setArtworkThumbURLs({QUrl("http://127.0.0.1:1/w92/a.jpg")});
    item->setThumbnails({QUrl::fromLocalFile(file)});
    QTest::mouseClick(ui().posterWell, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    editor->posterChosen(0);
    ASSERT_EQ(views.seen.size(), 2);
    EXPECT_EQ(views.seen[1].userInfo.value("url").toUrl(), QUrl::fromLocalFile(file));
    editor->posterChosen(1);  // past the local thumbnails: nothing announced
    editor->posterChosen(-1);
    EXPECT_EQ(views.seen.size(), 2);
}

TEST_F(EpisodeEditor, SearchSheetAnswer) {
    Recorder searches({"metadataSearchUpdate"});
    int asked = 0;
    QObject::connect(editor, &EditorPage::searchRequested, editor,
                     [&](QWidget*, std::shared_ptr<MDI_Media> m, bool replace) {
                         ++asked;
                         EXPECT_EQ(m, item);
                         EXPECT_TRUE(replace);
                     });
    QTest::mouseClick(ui().searchButton, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    // The same episode on an item that was ready while the sheet was open: nothing; on
    // one with the results of a new search (7 while open, whatever it is now), or
    // another episode: announced.
    editor->searchFinished({0, "Alpha.s02e05", MDI_Media::Ready});
    EXPECT_TRUE(searches.seen.isEmpty());
    editor->searchFinished({0, "Alpha.s02e05", MDI_Media::SearchDone});
    editor->searchFinished({-1, "Alpha.s02e06", MDI_Media::Ready});
    ASSERT_EQ(searches.seen.size(), 2);
    EXPECT_EQ(searches.seen[0].userInfo, (QVariantMap{{"search", 0}, {"episode", "Alpha.s02e05"}}));
    EXPECT_EQ(searches.seen[1].userInfo, (QVariantMap{{"search", -1}, {"episode", "Alpha.s02e06"}}));
}

TEST_F(EpisodeEditor, FailedItemIsNotEdited) {
    item->setStatus(MDI_Media::Error);
    item->setWarnings("No title found.");
    editor->updateFields(item);
    EXPECT_EQ(ui().movieTitle->text(), "Has no valid Title!");
    EXPECT_FALSE(editor->currentMovie());
    EXPECT_EQ(editor->audioModel()->rowCount(), 0);
    typeInto(ui().movieTitle, "Changed");
    EXPECT_EQ(item->getMetadata().getTag("Name"), "Pilot");
    editor->updateFields(nullptr);
    EXPECT_EQ(ui().movieTitle->text(), "");
}

// The wheel turned while the pointer rests on the tab bar scrolls the page instead of
// switching tabs, and turned over a language pop-up the audio table opened (and left
// without the focus) changes nothing.
TEST_F(EpisodeEditor, TheWheelScrollsThePageOverTheTabsAndChangesNoTrack) {
    auto* scroll = shell->window->findChild<QScrollArea*>("editorScroll");
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);  // the page is taller than the pane
    showTab(ui().descriptionTab);
    ui().movieTitle->setFocus();
    QTabBar* tabs = ui().detailTabs->tabBar();
    ASSERT_TRUE(tabs->isVisible());
    const int page = bar->value();
    turnWheel(tabs, 2, tabs->tabRect(0).center());
    EXPECT_EQ(ui().detailTabs->currentWidget(), ui().descriptionTab);
    EXPECT_GT(bar->value(), page);
    screenshot(shell->window.get(), "EpisodeEditor-wheel-over-tabs");

    showTab(ui().audioTab);
    QTableView* audio = ui().audioTracks;
    const QModelIndex language = audio->model()->index(0, 1);
    const QString shown = language.data().toString();
    audio->openPersistentEditor(language);
    auto* popup = audio->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    ui().movieTitle->setFocus();
    turnWheel(popup, 3);
    EXPECT_FALSE(popup->hasFocus());
    EXPECT_EQ(language.data().toString(), shown);
    EXPECT_EQ(item->getMainTitle()->audioTrackIsoName(0), "eng");
    audio->closePersistentEditor(language);
}

// A new name takes the sort name along in the field too, unless the user set the sort
// name apart; a name still being typed when another item is shown is the first item's.
TEST_F(EpisodeEditor, TheSortNameFollowsAndATypedEditStaysWithItsItem) {
    typeInto(ui().sortName, "Pilot");
    typeInto(ui().movieTitle, "Harbour Ghosts");
    EXPECT_EQ(ui().sortName->text(), "Harbour Ghosts");
    EXPECT_EQ(item->getMetadata().getTag("Sort Name"), "Harbour Ghosts");
    typeInto(ui().sortName, "Ghosts, Harbour");
    typeInto(ui().movieTitle, "The Harbour Ghosts");
    EXPECT_EQ(ui().sortName->text(), "Ghosts, Harbour");

    ui().shortDescription->setFocus();
    QTest::keyClicks(ui().shortDescription, "Typed, not finished.");
    auto other = alphaEpisode(out, "Beta", 1, 1);
    shell->pane->refreshView(other, InformationController::EncodeTab);
    QApplication::processEvents();
    EXPECT_EQ(item->getMetadata().getTag("Description"), "Typed, not finished.");
    EXPECT_EQ(other->getMetadata().getTag("Description").value_or(""), "");
}
