// The season and series editors in the information pane: the shared tags of the item
// on show, their edits, Update All over the encode list (only ready items of exactly
// that series, and season), the notification's pairs, and the posters' notifications.
#include "MetadataController.h"
#include "SeasonController.h"
#include "SeriesController.h"
#include "editorTestItems.h"
#include "ui_MetadataPanel.h"
#include "ui_ShowEditorController.h"
#include "uiTestSupport.h"

#include <QImage>

using namespace kelvane::uitest;

namespace {

// Puts the information pane in a window, with an encode list whose items each probe one condition
// of Update All. Against the shown item, Alpha season 2 episode 5, sameSeason should match,
// otherSeason differs in season, otherCase only in the case of the show name, and transcoding in
// its status.
class ShowEditors : public FreshHome {
protected:
    std::unique_ptr<PaneWindow> shell;
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    std::shared_ptr<MDI_TvShow> shown, sameSeason, otherSeason, otherCase, transcoding;
    QString out;
    void SetUp() override {
        FreshHome::SetUp();
        out = home + "/out";
        QDir().mkpath(out);
        shell = std::make_unique<PaneWindow>();
        shown = alphaEpisode(out, "Alpha", 2, 5);
        sameSeason = alphaEpisode(out, "Alpha", 2, 6);
        otherSeason = alphaEpisode(out, "Alpha", 3, 1);
        otherCase = alphaEpisode(out, "alpha", 2, 7);
        transcoding = alphaEpisode(out, "Alpha", 2, 8);
        transcoding->setStatus(MDI_Media::Transcoding);
        *list << shown << sameSeason << otherSeason << otherCase << transcoding;
        // The callback reads the list member when it is called, so a test may still replace the
        // list's contents after SetUp. Both editors get it here, before either segment has been
        // opened.
        for (ShowEditorController* editor : {editorOf(1), editorOf(2)}) editor->encodeList = [this] { return list; };
        shell->pane->refreshView(shown, InformationController::EncodeTab);
    }
    // The shell is declared before the list and the items, so by default it would be destroyed
    // after them. Resetting it here ends the window while everything the encodeList callbacks
    // reach through this is still alive.
    void TearDown() override { shell.reset(); }
    // Segment 1 is the season editor and any other number gives the series editor. The casts bring
    // both branches to the common base type, which the conditional needs.
    ShowEditorController* editorOf(int segment) {
        MetadataController* page = shell->pane->metadataController();
        return segment == 1 ? static_cast<ShowEditorController*>(page->seasonController())
                            : static_cast<ShowEditorController*>(page->seriesController());
    }
    // Chooses the segment as a person does and answers its editor.
    ShowEditorController* open(int segment) {
        MetadataController* page = shell->pane->metadataController();
        QTest::mouseClick(segment == 1 ? page->ui->seasonSegment : page->ui->seriesSegment, Qt::LeftButton);
        QApplication::processEvents();
        return editorOf(segment);
    }
    // A tag that was never set reads as an empty string, so comparing with "" covers both a
    // missing and an empty tag.
    static QString tag(const std::shared_ptr<MDI_TvShow>& item, const char* name) {
        return item->getMetadata().getTag(QLatin1String(name)).value_or(QString());
    }
};

}  // namespace

TEST_F(ShowEditors, SeasonUpdateAllTouchesOnlyReadyItemsOfThatSeason) {
    ShowEditorController* editor = open(1);
    ASSERT_EQ(shell->pane->metadataController()->currentSegment(), 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->ui->tvShow->text(), "Alpha");
    EXPECT_EQ(editor->ui->tvSeason->text(), "2");
    EXPECT_EQ(editor->ui->genre->currentText(), "Drama");
    typeInto(editor->ui->tvNetwork, "Channel 9");
    typeInto(editor->ui->cast, "Ann Lee, Bo Chen");
    typeInto(editor->ui->identifier, "4242");
    // The edit is already in the shown item's tags here, before Update All is clicked.
    EXPECT_EQ(tag(shown, "playlistID"), "4242");
    choose(editor->ui->genre, int(MDB_Defaults::value("Genre List").toStringList().indexOf("Crime")));
    // This takes a row, not a stored value: row 2 is expected to come back below as content rating
    // 4. The media type goes the other way, with indexOfKey turning the stored kind 9 into its
    // row.
    choose(editor->ui->contentRating, 2);
    choose(editor->ui->mediaTypes, int(MDB_Metadata::mediaTypes().indexOfKey(9)));
    screenshot(shell->window.get(), "SeasonEditor");

    // Recording starts after the edits, so the count below covers the click alone. Listening for
    // metadataViewUpdate as well makes that count show that the season editor does not post it.
    Recorder notes({"metadataSeriesUpdate", "metadataViewUpdate"});
    QTest::mouseClick(editor->ui->updateAllButton, Qt::LeftButton);
    EXPECT_EQ(tag(sameSeason, "TV Network"), "Channel 9");
    EXPECT_EQ(tag(sameSeason, "Cast"), "Ann Lee, Bo Chen");
    EXPECT_EQ(tag(sameSeason, "Genre"), "Crime");
    EXPECT_EQ(sameSeason->getMetadata().contentRating(), 4);
    EXPECT_EQ(sameSeason->getMetadata().mediaKind(), 9);
    EXPECT_EQ(tag(sameSeason, "playlistID"), "");  // the identifier is not copied
    EXPECT_EQ(tag(sameSeason, "TV Season"), "2");
    EXPECT_EQ(tag(sameSeason, "Name"), "Pilot");
    // Each of these fails a different condition: season, case of the name, status. Drama is the
    // genre they started with, so a wrong copy would show up as Crime.
    for (const auto& untouched : {otherSeason, otherCase, transcoding}) {
        EXPECT_EQ(tag(untouched, "TV Network"), "") << untouched->getEpisodeNum();
        EXPECT_EQ(tag(untouched, "Genre"), "Drama") << untouched->getEpisodeNum();
    }
    // Without artwork address the notification holds the name alone.
    ASSERT_EQ(notes.seen.size(), 1);
    EXPECT_EQ(notes.seen[0].name, "metadataSeriesUpdate");
    EXPECT_EQ(notes.seen[0].object, editor);
    EXPECT_EQ(notes.seen[0].userInfo, (QVariantMap{{"name", "Alpha"}}));

    // After the season is edited to 3, the season-3 item is the one that matches.
    typeInto(editor->ui->tvSeason, "3");
    typeInto(editor->ui->tvNetwork, "Channel 3");
    QTest::mouseClick(editor->ui->updateAllButton, Qt::LeftButton);
    EXPECT_EQ(tag(otherSeason, "TV Network"), "Channel 3");
    // Still the value from the first click, which shows that matching follows the edited season
    // tag and not the season the item had when it was opened.
    EXPECT_EQ(tag(sameSeason, "TV Network"), "Channel 9");
}

TEST_F(ShowEditors, SeriesUpdateAllCarriesThePairs) {
    // The item on show has artwork from an address.
    QImage poster(200, 300, QImage::Format_RGB32);
    // A QImage made from a size has uninitialised pixels, so it is filled before it is saved.
    poster.fill(Qt::darkRed);
    const QString file = home + "/alpha.png";
    ASSERT_TRUE(poster.save(file));
    ASSERT_TRUE(shown->setArtworkFromURL(QUrl::fromLocalFile(file)));
    ShowEditorController* editor = open(2);
    EXPECT_EQ(editor->ui->posterRes->text(), "200x300");
    typeInto(editor->ui->seriesDescription, "Two cities.");
    screenshot(shell->window.get(), "SeriesEditor");

    Recorder notes({"metadataSeriesUpdate"});
    QTest::mouseClick(editor->ui->updateAllButton, Qt::LeftButton);
    // Seasons 2 and 3 are both updated, since the series editor matches on the show alone, and the
    // poster is copied along with the tags.
    for (const auto& updated : {sameSeason, otherSeason}) {
        EXPECT_EQ(tag(updated, "Series Description"), "Two cities.");
        EXPECT_TRUE(updated->hasPoster());
    }
    for (const auto& untouched : {otherCase, transcoding}) {
        EXPECT_EQ(tag(untouched, "Series Description"), "");
        EXPECT_FALSE(untouched->hasPoster());
    }
    ASSERT_EQ(notes.seen.size(), 1);
    // With an artwork address the url, series and season pairs join the name. The season is -1
    // although the shown item is in season 2, because the update is for the whole series.
    EXPECT_EQ(
        notes.seen[0].userInfo,
        (QVariantMap{{"name", "Alpha"}, {"url", QUrl::fromLocalFile(file)}, {"series", "Alpha"}, {"season", -1}}));
}

// The shown item stays in the list, so this also checks that it does not count as a match for
// itself.
TEST_F(ShowEditors, NoMatchingItemWritesAndPostsNothing) {
    *list = {shown, otherCase, transcoding};
    ShowEditorController* editor = open(2);
    Recorder notes({"metadataSeriesUpdate"});
    // QLineEdit::setText does not emit editingFinished, so the text stays in the field only.
    editor->ui->tvNetwork->setText("Unsaved");  // typed but not ended: not in the tags
    QTest::mouseClick(editor->ui->updateAllButton, Qt::LeftButton);
    EXPECT_TRUE(notes.seen.isEmpty());
    EXPECT_EQ(tag(shown, "TV Network"), "");
}

TEST_F(ShowEditors, PostersAnnouncedOnlyByTheSeriesEditor) {
    QImage poster(100, 150, QImage::Format_RGB32);
    poster.fill(Qt::darkGreen);
    const QString file = home + "/drop.png";
    ASSERT_TRUE(poster.save(file));
    shown->getMetadata().setArtworkThumbURLs({QUrl("http://127.0.0.1:1/w92/a.jpg")});
    shown->setThumbnails({QUrl::fromLocalFile(file)});
    // One recorder serves both editors. It must still be empty after the season editor's part, so
    // the two notifications counted later come from the series editor.
    Recorder notes({"metadataViewUpdate"});

    ShowEditorController* season = open(1);
    season->imageViewDrop(QUrl::fromLocalFile(file));
    season->posterChosen(0);
    EXPECT_TRUE(notes.seen.isEmpty());
    // The season editor does take the poster and shows its size; it just announces nothing.
    EXPECT_EQ(season->ui->posterRes->text(), "100x150");

    ShowEditorController* series = open(2);
    series->imageViewDrop(QUrl::fromLocalFile(file));
    series->posterChosen(0);
    ASSERT_EQ(notes.seen.size(), 2);
    // A dropped poster is announced by its address alone, while one chosen from the thumbnails
    // also names the series.
    EXPECT_EQ(notes.seen[0].userInfo, (QVariantMap{{"url", QUrl::fromLocalFile(file)}}));
    EXPECT_EQ(notes.seen[1].userInfo, (QVariantMap{{"url", QUrl::fromLocalFile(file)}, {"series", "Alpha"}}));
}

TEST_F(ShowEditors, WebPagesAndWindowHeight) {
    shown->getMetadata().setTmdbSeason(QUrl("https://example.org/tv/1/season/2"));
    shown->getMetadata().setTmdbSeries(QUrl("https://example.org/tv/1"));
    QList<QUrl> opened;
    for (int segment : {1, 2}) {
        ShowEditorController* editor = open(segment);
        // Collects the addresses instead of opening them, in loop order, so the season page comes
        // first.
        editor->openUrl = [&](const QUrl& url) { opened << url; };
        QTest::mouseClick(editor->ui->tmdbButton, Qt::LeftButton);
        EXPECT_FALSE(editor->ui->imdbButton->isEnabled());
        // The height is set back on each pass; otherwise the second editor would find the window
        // already at 768 and its button would prove nothing.
        shell->window->resize(shell->window->width(), 704);
        QTest::mouseClick(editor->ui->resizeButton, Qt::LeftButton);
        EXPECT_EQ(shell->window->height(), 768);
        EXPECT_TRUE(editor->ui->resizeButton->isChecked());
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.org/tv/1/season/2"), QUrl("https://example.org/tv/1")}));
}
