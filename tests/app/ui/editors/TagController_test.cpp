// The tag editor as a user meets it: a retag item's fields filled in, the release date
// shown and stored as the UTC day whatever the local zone, the genre and rating
// pop-ups, the video type, the poster placeholder, Save while a field is still being
// edited, and a file with hostile tags.
#include "MDB_Defaults.h"
#include "MDI_TvShow.h"
#include "RetagBrowserController.h"
#include "SearchResultsPanelController.h"
#include "TagController.h"
#include "TagFileWriter.h"
#include "UiResources.h"
#include "scratchHome.h"
#include "testsupport.h"
#include "toolOutput.h"
#include "uiTestSupport.h"
#include "ui_TagController.h"
#include "writeTags.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace kelvane::uitest;
namespace kt = kelvane::test;

namespace {

class TagControllerTest : public ::testing::Test {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    QByteArray oldTz;
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        QDir().mkpath(home + "/tmp");
        MDB_Defaults::setValue("Temp Directory", home + "/tmp");
        MDB_Defaults::setValue("Genre List", QStringList{"Comedy", "Drama", "Sci-Fi"});
        // Fourteen hours ahead of UTC: a local day would differ from the UTC day at noon.
        oldTz = qgetenv("TZ");
        qputenv("TZ", "Etc/GMT-14");
        tzset();
    }
    void TearDown() override {
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }
    QString copy(const std::string& fixture, const QString& name) {
        const QString file = home + "/" + name;
        EXPECT_TRUE(QFile::copy(QString::fromStdString(fixture), file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        return file;
    }
    // The retag browser's side of a save: each item's file stamped when its tags were read.
    struct StampedSaves : TagViewDelegate {
        QHash<const MDI_TvShow*, TagFileWriter::Stamp> stamps;
        bool saveItem(const std::shared_ptr<MDI_TvShow>& item) override {
            auto stamp = stamps.find(item.get());
            return stamp != stamps.end() && TagFileWriter::save(*item, *stamp);
        }
    } saves;
    std::shared_ptr<MDI_TvShow> itemFor(const QString& file) {
        auto item = std::make_shared<MDI_TvShow>();
        item->setName(QFileInfo(file).completeBaseName());
        item->setInPath(file);
        item->setOutPath(file);
        saves.stamps.insert(item.get(), TagFileWriter::stampOf(file));
        RetagBrowserController::readTags(*item);
        item->setRating("en-US");
        item->setStatus(9);
        return item;
    }
};

TEST_F(TagControllerTest, FilledEditorEditsAndSaves) {
    const QString file = copy(kt::media::h264Aac(), "Pilot.m4v");
    {
        MDB_TvMetadata m;
        m.setTag("Pilot", "Name");
        m.setTag("Pilot, The", "Sort Name");
        m.setTag("The crew meets.", "Description");
        m.setTag("The crew meets for the first time, on a ship far from home.", "Long Description");
        m.setTag("A ship and its crew.", "Series Description");
        m.setTag("Ann Actor, Bob Actor", "Cast");
        m.setTag("Dee Director", "Director");
        m.setTag("Will Writer", "Screenwriters");
        m.setTag("Sci-Fi", "Genre");
        m.setTag("2020-01-08", "Release Date");
        m.setTag("12345", "contentID");
        m.setRatingForCountry("US", QString("us-tv|TV-14|500|"));
        ASSERT_TRUE(kelvane::test::writeTags(m, file, true));
    }
    auto item = itemFor(file);
    TagController editor;
    editor.setMetadataDelegate(&saves);
    editor.resize(460, 820);
    editor.show();
    editor.updateFields(item);
    QApplication::processEvents();

    EXPECT_EQ(editor.ui->movieTitle->text(), "Pilot");
    EXPECT_EQ(editor.ui->cast->text().toStdString(), "Ann Actor, Bob Actor");  // a list of names
    EXPECT_EQ(editor.ui->releaseDate->date(), QDate(2020, 1, 8));              // the UTC day, at noon UTC
    // The genre pop-up offers the user's "Genre List"; the rating pop-up the country's ratings.
    QStringList genres;
    for (int i = 0; i < editor.ui->genre->count(); ++i) genres << editor.ui->genre->itemText(i);
    EXPECT_EQ(genres, (QStringList{"Comedy", "Drama", "Sci-Fi"}));
    EXPECT_EQ(editor.ui->genre->currentText(), "Sci-Fi");
    ASSERT_EQ(editor.ui->rating->count(), item->ratings().size());
    EXPECT_GT(editor.ui->rating->count(), 5);
    EXPECT_TRUE(editor.ui->rating->currentText().startsWith("TV: ")) << editor.ui->rating->currentText().toStdString();
    EXPECT_EQ(item->ratings().value(editor.ui->rating->currentIndex()), "us-tv|TV-14|500|");
    EXPECT_EQ(editor.ui->mediaTypes->currentText(), "TV Show");
    // No cover: the poster shows "MovieTicket".
    EXPECT_FALSE(item->hasPoster());
    EXPECT_EQ(editor.ui->posterWell->pixmap().toImage(), TagController::movieTicket().toImage());
    EXPECT_FALSE(TagController::movieTicket().isNull());
    screenshot(&editor, "tag-editor-filled");

    // Another day stored as year-month-day; HD 1080p as "2"; another genre and rating.
    editor.ui->releaseDate->setFocus();
    editor.ui->releaseDate->setDate(QDate(2021, 3, 4));
    EXPECT_EQ(item->getMetadata().getTag("Release Date"), "2021-03-04");
    editor.ui->videoType->setCurrentIndex(2);
    emit editor.ui->videoType->activated(2);
    EXPECT_EQ(item->getMetadata().hdVideo(), 2);
    emit editor.ui->genre->activated(0);
    EXPECT_EQ(item->getMetadata().getTag("Genre"), "Comedy");

    // A credit (one of the user's extra tags) edited goes where the write takes it from.
    editor.ui->cast->setText("Cy Actor");
    emit editor.ui->cast->editingFinished();
    EXPECT_EQ(item->extraTags().value("Cast"), "Cy Actor");

    // The title typed and saved without leaving the field.
    editor.ui->movieTitle->setFocus();
    editor.ui->movieTitle->selectAll();
    QTest::keyClicks(editor.ui->movieTitle, "Second Pilot");
    editor.ui->saveButton->click();
    EXPECT_EQ(item->status(), 13) << item->warnings().toStdString();
    std::map<std::string, std::string> tags = kt::atomicParsleyAtoms(file.toStdString());
    EXPECT_EQ(tags["\xC2\xA9nam"], "Second Pilot");
    EXPECT_EQ(tags["\xC2\xA9gen"], "Comedy");
    EXPECT_EQ(tags["\xC2\xA9"
                   "day"]
                  .substr(0, 10),
              "2021-03-04");
    EXPECT_EQ(tags["hdvd"], "2");
    EXPECT_EQ(item->extraTags().value("Cast"), "Cy Actor");  // read back after the write

    // Nothing shown: the placeholder, and the actions do nothing.
    editor.updateFields(nullptr);
    EXPECT_EQ(editor.ui->posterWell->pixmap().toImage(), TagController::movieTicket().toImage());
    EXPECT_EQ(editor.ui->releaseDate->date(), editor.ui->releaseDate->minimumDate());  // shown blank
    editor.ui->saveButton->click();
    emit editor.ui->genre->activated(1);
}

TEST_F(TagControllerTest, HostileTagsOpenWithoutHarm) {
    const QString file = copy(kt::media::h264Aac(), "Hostile.m4v");
    {
        MP4FileRef f = MP4Modify(QFile::encodeName(file).constData(), 0);
        ASSERT_TRUE(f);
        const MP4Tags* tags = MP4TagsAlloc();
        MP4TagsFetch(tags, f);
        const std::string longText(300000, 'y');
        MP4TagsSetName(tags, ("\xF0\x28\x8C\xBC broken " + longText).c_str());
        MP4TagsSetLongDescription(tags, longText.c_str());
        MP4TagsSetReleaseDate(tags, "not a date at all");
        const std::string notImage(4000, '\x7f');
        MP4TagArtwork art{const_cast<char*>(notImage.data()), uint32_t(notImage.size()), MP4_ART_PNG};
        MP4TagsAddArtwork(tags, &art);
        MP4TagsStore(tags, f);
        MP4TagsFree(tags);
        ASSERT_TRUE(MP4Close(f, 0));
    }
    auto item = itemFor(file);
    TagController editor;
    editor.resize(460, 820);
    editor.show();
    editor.updateFields(item);
    QApplication::processEvents();
    EXPECT_LE(editor.ui->movieTitle->text().size(), RetagBrowserController::maxTagLength);
    EXPECT_LE(editor.ui->longDescription->text().size(), RetagBrowserController::maxTagLength);
    EXPECT_TRUE(editor.ui->movieTitle->text().isValidUtf16());
    EXPECT_EQ(editor.ui->posterWell->pixmap().toImage(), TagController::movieTicket().toImage());
    screenshot(&editor, "tag-editor-hostile");
}

}  // namespace

namespace {

struct RecordingDelegate : TagViewDelegate {
    QList<quint64> picked;
    void tagSearchUpdate(quint64 index, const QString&) override { picked << index; }
};

// Search hands the chosen row to the browser (none when the sheet is closed without
// one); Reset returns the item to the file's own tags and to status 3.
TEST_F(TagControllerTest, SearchHandsOverTheRowAndResetReadsTheFile) {
    const QString file = copy(kt::media::h264Aac(), "Reset.m4v");
    {
        MDB_TvMetadata m;
        m.setTag("File Name", "Name");
        ASSERT_TRUE(kelvane::test::writeTags(m, file, true));
    }
    auto item = itemFor(file);
    auto first = std::make_shared<MDB_TvMetadata>(), second = std::make_shared<MDB_TvMetadata>();
    first->setTag("First Result", "Name");
    second->setTag("Second Result", "Name");
    item->setSearchList({first, second});
    item->setTag("Web Name", tag::name);

    TagController editor;
    RecordingDelegate delegate;
    editor.setMetadataDelegate(&delegate);
    editor.updateFields(item);
    // The sheet is asked for the item, without name replacement; its answer goes on.
    QStringList offered;
    qint64 answer = 1;
    QObject::connect(&editor, &TagController::searchRequested, &editor,
                     [&](QWidget*, std::shared_ptr<MDI_Media> shown, bool replaceName) {
                         EXPECT_EQ(shown, item);
                         EXPECT_FALSE(replaceName);
                         for (const auto& result : shown->searchList()) offered << *result->getTag("Name");
                         editor.searchFinished({answer, "Show.s01e01", MDI_Media::Ready});
                     });
    QTest::mouseClick(editor.ui->searchButton, Qt::LeftButton);
    EXPECT_EQ(offered, (QStringList{"First Result", "Second Result"}));
    EXPECT_EQ(delegate.picked, QList<quint64>{1});
    answer = -1;
    QTest::mouseClick(editor.ui->searchButton, Qt::LeftButton);  // closed without a row
    EXPECT_EQ(delegate.picked, QList<quint64>{1});

    // Reset, with the delegate's default: straight on the item.
    editor.setMetadataDelegate(nullptr);
    QTest::mouseClick(editor.ui->resetButton, Qt::LeftButton);
    EXPECT_EQ(item->status(), 3);
    EXPECT_EQ(item->name(), "File Name");
    EXPECT_EQ(editor.ui->movieTitle->text(), "File Name");
    EXPECT_TRUE(item->searchList().isEmpty());
}

}  // namespace
