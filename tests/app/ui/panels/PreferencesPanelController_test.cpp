// The preferences sheet as a person uses it: check boxes and pop-ups write their
// settings at once, the destination alert, the folder choosers, HD-SD following the
// primary preset, language and country, the extra-tag groups, and Reset.
#include "PreferencesPanelController.h"
#include "TestWebServer.h"
#include "eventLoop.h"
#include "freshHome.h"
#include "uiTestSupport.h"

#include <FolderBookmark.h>
#include <MDB_Defaults.h>
#include <MDB_Metadata.h>
#include <MDB_Utility.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace {

using kelvane::uitest::FreshHome;
using kelvane::uitest::openMessage;
using kelvane::uitest::screenshot;

class Preferences : public FreshHome {
protected:
    QWidget parent;
    std::unique_ptr<PreferencesPanelController> sheet;
    QString destination;

    void SetUp() override {
        FreshHome::SetUp();
        destination = home + "/Finished";
        QDir().mkpath(destination);
    }
    void withDestination() { MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(destination)); }
    void openSheet() {
        sheet = std::make_unique<PreferencesPanelController>();
        parent.resize(960, 700);
        parent.show();
        sheet->begin(&parent);
        ASSERT_TRUE(kelvane::uitest::waitForExposed(sheet.get()));
    }
    template <typename T>
    T* w(const char* name) {
        T* widget = sheet->findChild<T*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    void choose(const char* combo, const QString& text) {
        auto* box = w<QComboBox>(combo);
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
        emit box->activated(at);
    }
    // Picks `folder` in the chooser that `button` opens, as the user would.
    void pickFolder(const char* button, const QString& folder, QString* startedIn = nullptr) {
        QTest::mouseClick(w<QPushButton>(button), Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        for (QFileDialog* d : sheet->findChildren<QFileDialog*>())
            if (d->isVisible()) dialog = d;
        ASSERT_TRUE(dialog) << "no folder chooser";
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        if (startedIn) *startedIn = dialog->directory().absolutePath();
        dialog->setDirectory(QFileInfo(folder).absolutePath());
        dialog->selectFile(folder);
        QMetaObject::invokeMethod(dialog, "accept");  // the dialog's Choose button
        QApplication::processEvents();
    }
};

TEST_F(Preferences, EveryCheckBoxAndTheContentSourceWriteTheirOwnSetting) {
    withDestination();
    openSheet();
    EXPECT_FALSE(openMessage(sheet.get()));
    screenshot(sheet.get(), "preferences");
    // Each box of the left column is as tall as its rows need, not as its neighbour.
    for (const char* name : {"foldersBox", "languageBox"}) {
        auto* box = w<QGroupBox>(name);
        EXPECT_LE(box->height(), box->sizeHint().height()) << name;
    }
    const std::pair<const char*, const char*> boxes[] = {
        {"onlyNative", "Only Native"},   {"genreNative", "Genre Native"},     {"defaultNative", "Default Native"},
        {"noSubtitles", "No Subtitles"}, {"textSubtitles", "Text Subtitles"}, {"burnNative", "Burn Foreign"},
        {"skipTagging", "Skip Tagging"}, {"adultSearch", "Adult Search"},     {"chapterMarkers", "Chapter Markers"},
        {"filterDecomb", "Decomb"},      {"filterDenoise", "Denoise"},        {"filterDetelecine", "Detelecine"},
        {"filterDeblock", "Deblock"},    {"passthruVideo", "Passthru Video"}, {"nativeFramerate", "Native Framerate"},
        {"appendAudio", "Append Audio"}, {"backdropArt", "Backdrop Art"},     {"generateHD_SD", "HD-SD"},
    };
    for (const auto& [name, key] : boxes) {
        SCOPED_TRACE(name);
        auto* box = w<QCheckBox>(name);
        ASSERT_TRUE(box->isEnabled());
        EXPECT_EQ(box->isChecked(), MDB_Defaults::boolValue(key)) << "shown from the setting";
        QVariantMap others = MDB_Defaults::userValues();
        // Clicked where a person clicks: on its box, then on its label.
        for (const bool onLabel : {false, true}) {
            const bool was = box->isChecked();
            QTest::mouseClick(box, Qt::LeftButton, {}, kelvane::uitest::checkBoxPoint(box, onLabel));
            EXPECT_NE(box->isChecked(), was) << "toggled by the click" << (onLabel ? " on its label" : " on its box");
            EXPECT_EQ(MDB_Defaults::value(key), QVariant(box->isChecked()));
        }
        // Nothing else changed ("Text Subtitles" does not touch "No Subtitles").
        QVariantMap now = MDB_Defaults::userValues();
        now.remove(key);
        others.remove(key);
        EXPECT_EQ(now, others);
    }
    QTest::mouseClick(w<QRadioButton>("contentImdb"), Qt::LeftButton);
    EXPECT_EQ(MDB_Defaults::value("ContentID Source").toLongLong(), 1);
    QTest::mouseClick(w<QRadioButton>("contentTmdb"), Qt::LeftButton);
    EXPECT_EQ(MDB_Defaults::value("ContentID Source").toLongLong(), 0);
    // A stored value that is neither 0 nor 1 selects no row.
    MDB_Defaults::setValue("ContentID Source", 7);
    openSheet();
    EXPECT_FALSE(w<QRadioButton>("contentTmdb")->isChecked());
    EXPECT_FALSE(w<QRadioButton>("contentImdb")->isChecked());
}

// "Keep the source video" with a filter on (Decomb is on by default) keeps nothing: a
// kept video cannot be filtered. The line under the box says so where the user ticks
// it, naming the filters, and goes once they are off or the box is not ticked.
TEST_F(Preferences, KeepTheSourceVideoSaysWhichFiltersOverruleIt) {
    withDestination();
    for (const char* key : {"Denoise", "Detelecine", "Deblock", "Burn Foreign"}) MDB_Defaults::setValue(key, false);
    MDB_Defaults::setValue("Decomb", true);
    MDB_Defaults::setValue("Passthru Video", true);
    openSheet();
    auto* note = w<QLabel>("passthruNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(),
              "Not kept while Decomb is on: a kept video cannot be filtered, so every item is transcoded. Turn it "
              "off to keep the source video.");
    screenshot(sheet.get(), "preferences-keep-video-with-decomb");

    // On the box itself: a wide check box takes clicks on its box and text only.
    const auto click = [&](const char* name) {
        auto* box = w<QCheckBox>(name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    click("filterDeblock");
    click("burnNative");
    EXPECT_EQ(note->text().toStdString(),
              "Not kept while Decomb, Deblock and Burn in foreign-audio subtitles are on: a kept video cannot be "
              "filtered, so every item is transcoded. Turn them off to keep the source video.");
    for (const char* name : {"filterDecomb", "filterDeblock", "burnNative"}) click(name);
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(MDB_Defaults::boolValue("Decomb"));
    screenshot(sheet.get(), "preferences-keep-video");
    click("filterDenoise");
    EXPECT_TRUE(note->isVisible());
    click("passthruVideo");
    EXPECT_FALSE(note->isVisible());

    // As stored, when the sheet opens again.
    openSheet();
    EXPECT_FALSE(w<QLabel>("passthruNote")->isVisible());
    MDB_Defaults::setValue("Passthru Video", true);
    openSheet();
    EXPECT_TRUE(w<QLabel>("passthruNote")->text().startsWith("Not kept while Denoise is on"));
}

TEST_F(Preferences, WithoutADestinationThatResolvesTheAlertComesUpAndTheSheetStaysOpen) {
    // A bookmark of a folder that is gone does not resolve.
    const QString gone = home + "/Gone";
    QDir().mkpath(gone);
    MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(gone));
    QDir(gone).removeRecursively();
    openSheet();
    QMessageBox* alert = openMessage(sheet.get());
    ASSERT_TRUE(alert) << "no alert at opening";
    EXPECT_EQ(alert->text(), "Choose a Destination folder before any item can be transcoded.");
    EXPECT_EQ(alert->standardButtons(), QMessageBox::Close);
    screenshot(sheet.get(), "preferences-no-destination");
    screenshot(alert, "preferences-destination-alert");
    QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(MDB_Defaults::value("Destination Path Bookmark").isValid());

    QTest::mouseClick(w<QPushButton>("closeButton"), Qt::LeftButton);
    alert = openMessage(sheet.get());
    ASSERT_TRUE(alert) << "no alert at Close";
    alert->close();
    EXPECT_TRUE(sheet->isVisible());

    // Choosing a folder (the chooser starts in the Movies folder) stores its bookmark.
    QString startedIn;
    pickFolder("destinationChoose", destination, &startedIn);
    EXPECT_EQ(startedIn, home) << "no Videos folder yet: the home folder";
    EXPECT_EQ(FolderBookmark::resolve(MDB_Defaults::value("Destination Path Bookmark").toByteArray()), destination);
    EXPECT_EQ(w<QLineEdit>("destinationPath")->text(), destination);
    QTest::mouseClick(w<QPushButton>("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(openMessage(sheet.get()));
    EXPECT_FALSE(sheet->isVisible());
}

// Escape and the window's close button are Close: without a destination they bring the
// alert and the sheet stays; with one they close it.
TEST_F(Preferences, EscapeAndTheCloseButtonOfTheWindowAreClose) {
    openSheet();
    QMessageBox* alert = openMessage(sheet.get());
    ASSERT_TRUE(alert) << "no alert at opening";
    QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
    QApplication::processEvents();
    const std::pair<const char*, std::function<void()>> leaves[] = {
        {"Escape", [&] { QTest::keyClick(sheet.get(), Qt::Key_Escape); }},
        {"the window's close button", [&] { sheet->close(); }},
    };
    for (const auto& [how, leave] : leaves) {
        SCOPED_TRACE(how);
        leave();
        QApplication::processEvents();
        EXPECT_TRUE(sheet->isVisible()) << "left without a destination";
        alert = openMessage(sheet.get());
        ASSERT_TRUE(alert) << "nothing said";
        EXPECT_EQ(alert->text(), "Choose a Destination folder before any item can be transcoded.");
        screenshot(sheet.get(), "preferences-escape-without-destination");
        QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(sheet->isVisible());
    }
    pickFolder("destinationChoose", destination);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(openMessage(sheet.get()));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    // Opened again with the folder: the close button closes it.
    openSheet();
    EXPECT_FALSE(openMessage(sheet.get()));
    EXPECT_TRUE(sheet->close());
    EXPECT_FALSE(sheet->isVisible());
}

// A destination where no file can be made (a read-only folder) is no destination: the
// alert names the folder and why, at the opening and at Close, and the sheet stays
// open until a folder that takes files is chosen.
TEST_F(Preferences, AReadOnlyDestinationIsSaidWithItsReason) {
    MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create("/sys/fs"));
    openSheet();
    QMessageBox* alert = openMessage(sheet.get());
    ASSERT_TRUE(alert) << "nothing said at opening";
    EXPECT_EQ(alert->informativeText().toStdString(), "The destination folder \u201c/sys/fs\u201d is read-only.");
    screenshot(alert, "preferences-destination-read-only-alert");
    QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(w<QPushButton>("closeButton"), Qt::LeftButton);
    alert = openMessage(sheet.get());
    ASSERT_TRUE(alert) << "nothing said at Close";
    EXPECT_TRUE(alert->informativeText().contains("is read-only"));
    QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    pickFolder("destinationChoose", destination);
    QTest::mouseClick(w<QPushButton>("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(openMessage(sheet.get()));
    EXPECT_FALSE(sheet->isVisible());
}

// A path typed into the destination chooser and taken with Return, as people type
// paths: a folder is taken with or without "/" at its end, from "~" or relative to the
// folder shown; a file or a missing folder is said and changes nothing.
TEST_F(Preferences, ATypedDestinationIsTakenOrSaidToBeNoFolder) {
    withDestination();
    openSheet();
    const QString other = home + "/Other Finished";
    QDir().mkpath(other);
    kelvane::test::writeFile((home + "/notes.txt").toStdString(), "not a folder");
    const struct {
        QString typed;
        QString taken;  // empty: not a folder, the chooser says so and stays open
    } cases[] = {
        {other, other},
        {destination + "/", destination},
        {"~/Other Finished", other},
        {"../Finished", destination},
        {home + "/notes.txt", ""},
        {home + "/Not There", ""},
        {"/sys/fs", ""},  // no file can be made there, even by root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::optional<QString> before =
            FolderBookmark::resolve(MDB_Defaults::value("Destination Path Bookmark").toByteArray());
        QTest::mouseClick(w<QPushButton>("destinationChoose"), Qt::LeftButton);
        const QPointer<QFileDialog> dialog = sheet->findChild<QFileDialog*>("destinationChooser");
        ASSERT_TRUE(dialog && dialog->isVisible());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        // The user clicks into the name field of the chooser in front, and types.
        QApplication::setActiveWindow(dialog);
        QTest::mouseClick(name, Qt::LeftButton);
        ASSERT_TRUE(name->hasFocus());
        name->selectAll();
        QTest::keyClicks(name, c.typed);
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
        const QString stored =
            FolderBookmark::resolve(MDB_Defaults::value("Destination Path Bookmark").toByteArray()).value_or("none");
        if (!c.taken.isEmpty()) {
            EXPECT_TRUE(!dialog || !dialog->isVisible());
            EXPECT_EQ(stored.toStdString(), c.taken.toStdString());
            EXPECT_EQ(w<QLineEdit>("destinationPath")->text().toStdString(), c.taken.toStdString());
            continue;
        }
        ASSERT_TRUE(dialog && dialog->isVisible()) << "the chooser stays open";
        QMessageBox* alert = openMessage(dialog);
        ASSERT_TRUE(alert) << "nothing said";
        EXPECT_TRUE(alert->text().contains(QDir::cleanPath(c.typed))) << alert->text().toStdString();
        if (c.typed.startsWith("/sys")) {
            EXPECT_EQ(alert->text().toStdString(), "The folder \u201c/sys/fs\u201d is read-only.");
            screenshot(alert, "preferences-destination-read-only");
        }
        EXPECT_EQ(stored, before.value_or("none"));
        screenshot(alert, "preferences-destination-not-a-folder");
        QTest::mouseClick(alert->button(QMessageBox::Close), Qt::LeftButton);
        dialog->reject();
        QApplication::processEvents();
    }
}

TEST_F(Preferences, TheITunesFolderIsChosenByTheUserAndSwitchesAddITunesOn) {
    withDestination();
    MDB_Defaults::setValue("Add iTunes", true);
    openSheet();
    // No iTunes library on this system: the check box is off and disabled until a folder is chosen.
    EXPECT_FALSE(w<QCheckBox>("addToItunes")->isEnabled());
    EXPECT_FALSE(MDB_Defaults::boolValue("Add iTunes"));
    const QString media = home + "/Music/iTunes/iTunes Media";
    QDir().mkpath(media + "/Movies");
    QString startedIn;
    // A folder without an import folder: chosen, it says so and leaves "Add iTunes" off.
    pickFolder("iTunesChoose", media, &startedIn);
    EXPECT_EQ(startedIn, home);
    EXPECT_EQ(FolderBookmark::resolve(MDB_Defaults::value("iTunes Path Bookmark").toByteArray()), media);
    EXPECT_FALSE(MDB_Defaults::boolValue("Add iTunes"));
    EXPECT_FALSE(w<QCheckBox>("addToItunes")->isChecked());
    EXPECT_TRUE(w<QLabel>("iTunesNote")->isVisible());
    EXPECT_TRUE(w<QLabel>("iTunesNote")->text().contains(u"\u201cAutomatically Add to iTunes\u201d"));
    screenshot(sheet.get(), "preferences-no-itunes-import-folder");
    QDir().mkpath(media + "/Automatically Add to iTunes");
    pickFolder("iTunesChoose", media, &startedIn);
    EXPECT_FALSE(w<QLabel>("iTunesNote")->isVisible());
    EXPECT_EQ(FolderBookmark::resolve(MDB_Defaults::value("iTunes Path Bookmark").toByteArray()), media);
    EXPECT_TRUE(MDB_Defaults::boolValue("Add iTunes"));
    EXPECT_TRUE(w<QCheckBox>("addToItunes")->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("addToItunes")->isChecked());
    // A choice that is not a folder stores nothing.
    sheet->itunesPathChanged(home + "/no such folder");
    EXPECT_EQ(FolderBookmark::resolve(MDB_Defaults::value("iTunes Path Bookmark").toByteArray()), media);
    screenshot(sheet.get(), "preferences-folders");
}

// The note of a missing import folder is judged again each time the same sheet opens:
// made meanwhile, the note is gone; removed again, it is back.
TEST_F(Preferences, TheITunesNoteSaysWhatIsSoAtEachOpening) {
    withDestination();
    const QString media = home + "/Music/iTunes/iTunes Media";
    QDir().mkpath(media);
    openSheet();
    pickFolder("iTunesChoose", media);
    auto* note = w<QLabel>("iTunesNote");
    EXPECT_TRUE(note->isVisible());
    const QString import = media + "/Automatically Add to iTunes";
    for (const bool made : {true, false, true}) {
        sheet->onClose();
        ASSERT_FALSE(sheet->isVisible());
        if (made)
            QDir().mkpath(import);
        else
            QDir(import).removeRecursively();
        sheet->begin(&parent);
        ASSERT_TRUE(kelvane::uitest::waitForExposed(sheet.get()));
        EXPECT_EQ(note->isVisible(), !made) << (made ? "made" : "removed");
    }
    screenshot(sheet.get(), "preferences-itunes-import-folder-made");
}

TEST_F(Preferences, ANonHDPrimaryPresetSwitchesHDSDOffAndAnHDOneEnablesItAgain) {
    withDestination();
    MDB_Defaults::setValue("HD-SD", true);
    openSheet();
    auto* hdsd = w<QCheckBox>("generateHD_SD");
    EXPECT_TRUE(hdsd->isChecked());
    EXPECT_TRUE(hdsd->isEnabled());
    // Only presets that are not HD are offered as the secondary one.
    auto* secondary = w<QComboBox>("secondaryDevice");
    for (int i = 0; i < secondary->count(); ++i) EXPECT_FALSE(MDB_Devices::isHD(secondary->itemText(i)));
    EXPECT_EQ(secondary->currentText(), MDB_Defaults::stringValue("Secondary Device"));

    choose("primaryDevice", "SD Rendition");
    EXPECT_EQ(MDB_Defaults::stringValue("Primary Device"), "SD Rendition");
    EXPECT_FALSE(hdsd->isChecked());
    EXPECT_FALSE(hdsd->isEnabled());
    EXPECT_EQ(MDB_Defaults::value("HD-SD"), QVariant(false));
    EXPECT_FALSE(w<QLabel>("secondaryUsage")->isVisible());
    EXPECT_EQ(w<QLabel>("primaryResolution")->text(),
              MDB_Devices::device("SD Rendition")->value("resolution").toString());

    choose("primaryDevice", "Universal");
    EXPECT_TRUE(hdsd->isEnabled());
    EXPECT_FALSE(hdsd->isChecked());
    EXPECT_TRUE(w<QLabel>("secondaryUsage")->isVisible());
    choose("secondaryDevice", "SD Rendition");
    EXPECT_EQ(MDB_Defaults::stringValue("Secondary Device"), "SD Rendition");
}

TEST_F(Preferences, LanguageAndCountryReplaceOnlyTheirOwnPartOfTheLanguageRegion) {
    withDestination();
    MDB_Defaults::setValue("Language Region", "en-US");
    openSheet();
    const QString german = MDB_Utility::iso639_1Languages().value("de");
    ASSERT_FALSE(german.isEmpty());
    choose("nativeLanguage", german);
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "de-US");
    choose("certCountry", QLocale::territoryToString(QLocale::Germany));
    EXPECT_EQ(MDB_Defaults::stringValue("Language Region"), "de-DE");
    openSheet();
    EXPECT_EQ(w<QComboBox>("nativeLanguage")->currentText(), german);
    EXPECT_EQ(w<QComboBox>("certCountry")->currentText(), QLocale::territoryToString(QLocale::Germany));
}

TEST_F(Preferences, MetadataGroupsAndTheExtraTagTable) {
    withDestination();
    openSheet();
    auto* table = w<QTableWidget>("secondMetadata");
    const int rows = table->rowCount();
    ASSERT_GT(rows, 0);
    const bool music = MDB_Defaults::dictionaryValue("Metadata List").value("Music Metadata List").toBool();
    QTest::mouseClick(w<QPushButton>("musicSeg"), Qt::LeftButton);
    EXPECT_EQ(MDB_Defaults::dictionaryValue("Metadata List").value("Music Metadata List").toBool(), !music);
    EXPECT_NE(table->rowCount(), rows);
    QTest::mouseClick(w<QPushButton>("musicSeg"), Qt::LeftButton);
    EXPECT_EQ(MDB_Defaults::dictionaryValue("Metadata List").value("Music Metadata List").toBool(), music);
    EXPECT_EQ(table->rowCount(), rows);

    // The include box flips the tag's flag; the default column stores a default value.
    const QString tag = table->item(0, 1)->text();
    const bool included = MDB_Metadata::orderedMetadataList().value(tag);
    table->item(0, 0)->setCheckState(included ? Qt::Unchecked : Qt::Checked);
    QApplication::processEvents();
    EXPECT_EQ(MDB_Metadata::orderedMetadataList().value(tag), !included);
    kelvane::uitest::editCell(table, 0, 2, "Kelvane");
    EXPECT_EQ(MDB_Defaults::dictionaryValue("Default Metadata List").value(tag).toString(), "Kelvane");
    EXPECT_EQ(table->item(0, 2)->text(), "Kelvane");
}

TEST_F(Preferences, ResetRestoresTheRegisteredValuesAndShowsTheNoticesAgain) {
    withDestination();
    const QVariantMap shipped = MDB_Defaults::registeredDefaults();
    for (const char* key : {"Backdrop Art", "Decomb", "Chapter Markers", "Default Native", "Hide DVD Instructions",
                            "Hide Bluray Instructions", "Skip Tagging"})
        MDB_Defaults::setValue(key, !shipped.value(key).toBool());
    MDB_Defaults::setValue("Primary Device", "iPad");
    MDB_Defaults::setValue("ContentID Source", 1);
    MDB_Defaults::setValue("Language Region", "fr-FR");
    const QVariantMap groups{{"TV Metadata List", false}};
    MDB_Defaults::setValue("Metadata List", groups);
    MDB_Defaults::setValue("Genre List", QStringList{"Mine"});
    openSheet();
    QTest::mouseClick(w<QPushButton>("resetButton"), Qt::LeftButton);
    for (const char* key : {"Backdrop Art", "Decomb", "Chapter Markers", "Default Native", "Skip Tagging"})
        EXPECT_EQ(MDB_Defaults::boolValue(key), shipped.value(key).toBool()) << key;
    EXPECT_FALSE(MDB_Defaults::boolValue("Hide DVD Instructions"));
    EXPECT_FALSE(MDB_Defaults::boolValue("Hide Bluray Instructions"));
    EXPECT_EQ(MDB_Defaults::stringValue("Primary Device"), shipped.value("Primary Device").toString());
    EXPECT_EQ(MDB_Defaults::value("ContentID Source").toLongLong(), shipped.value("ContentID Source").toLongLong());
    EXPECT_TRUE(MDB_Utility::languageRegions().contains(MDB_Defaults::stringValue("Language Region")) ||
                MDB_Defaults::stringValue("Language Region") == "en-US");
    EXPECT_EQ(w<QCheckBox>("backdropArt")->isChecked(), shipped.value("Backdrop Art").toBool());
    EXPECT_EQ(w<QComboBox>("primaryDevice")->currentText(), shipped.value("Primary Device").toString());
    // Folders, tag groups and genres are not reset.
    EXPECT_EQ(FolderBookmark::resolve(MDB_Defaults::value("Destination Path Bookmark").toByteArray()), destination);
    EXPECT_EQ(MDB_Defaults::dictionaryValue("Metadata List"), groups);
    EXPECT_EQ(MDB_Defaults::value("Genre List").toStringList(), QStringList{"Mine"});
}

TEST_F(Preferences, WebDatabaseFieldsAndTheirTest) {
    TestWebServer web;
    web.json("/3/configuration", R"({"images": {"secure_base_url": "https://image.test/"}})");
    // The XML TV database, which no look-up asks, set up and answering: the sheet
    // neither shows nor tests it.
    const QString tvLanguages = "/api/ABCDEF0123456789/languages.xml";
    web.set(tvLanguages, {200, "<?xml version=\"1.0\"?><Languages/>", TestWebServer::Kind::Normal});
    MDB_Defaults::setValue("TVDb Base URL", web.url().toString());
    MDB_Defaults::setValue("TVDb API Key", "ABCDEF0123456789");
    withDestination();
    openSheet();
    auto* base = w<QLineEdit>("tmdbBase");
    auto* key = w<QLineEdit>("tmdbKey");
    auto* test = w<QPushButton>("webTest");
    auto* result = w<QLabel>("webTestResult");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    for (const QLineEdit* field : sheet->findChildren<QLineEdit*>())
        EXPECT_NE(field->text(), "ABCDEF0123456789") << field->objectName().toStdString();
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("TV database")) << label->objectName().toStdString();
    EXPECT_EQ(base->placeholderText(), "https://api.themoviedb.org/3");

    // Each answer, as the user gets it: the key typed in (kept in the setting, shown
    // masked), a key removed again, a server there that is no database, and nothing
    // listening at the address.
    const QString address = web.url("/3").toString();
    const struct Case {
        const char* shot;
        std::function<void()> edit;
        const char* says;
    } cases[] = {
        {"preferences-web-works",
         [&] {
             base->clear();
             QTest::keyClicks(base, address);
             QTest::keyClicks(key, "0123456789abcdef");
         },
         "answers: look-ups work"},
        {"preferences-web-no-key",
         [&] {
             key->selectAll();
             QTest::keyClick(key, Qt::Key_Delete);
         },
         "The movie database has no usable API key: set its \"API key\" in the Preferences (Web database)."},
        {"preferences-web-not-database",
         [&] {
             QTest::keyClicks(key, "0123456789abcdef");
             web.set("/3/configuration", {502, "<html><h1>Bad Gateway</h1></html>", TestWebServer::Kind::Normal});
         },
         "does not answer as the movie database does"},
        {"preferences-web-unreachable",
         [&] {
             base->selectAll();
             QTest::keyClicks(base, "http://127.0.0.1:9/3");
         },
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        c.edit();
        QTest::mouseClick(test, Qt::LeftButton);
        EXPECT_FALSE(test->isEnabled());
        kelvane::test::waitUntil([&] { return test->isEnabled(); });
        EXPECT_TRUE(result->text().contains(c.says)) << c.shot << ": " << result->text().toStdString();
        EXPECT_FALSE(result->text().contains("0123456789abcdef"));
        EXPECT_FALSE(result->text().contains("TV database")) << c.shot;
        // The whole answer shows: its lines are not cut off at the sheet's bottom.
        kelvane::test::waitUntil([&] { return result->height() >= result->heightForWidth(result->width()); });
        EXPECT_GE(result->height(), result->heightForWidth(result->width())) << c.shot;
        screenshot(sheet.get(), c.shot);
    }
    EXPECT_EQ(MDB_Defaults::stringValue("TMDb Base URL"), "http://127.0.0.1:9/3");
    EXPECT_EQ(MDB_Defaults::stringValue("TMDb API Key"), "0123456789abcdef");
    // An emptied address field goes back to the built-in address.
    base->selectAll();
    QTest::keyClick(base, Qt::Key_Delete);
    EXPECT_NE(MDB_Defaults::stringValue("TMDb Base URL"), "http://127.0.0.1:9/3");
    EXPECT_EQ(web.count("/3/configuration"), 2);
    EXPECT_EQ(web.count(tvLanguages), 0);
}

// The line under Test says what holds for the keys as they are, and a missing key is
// asked for under the label the field has ("API key" on the database's row).
TEST_F(Preferences, TheWebDatabaseLineSaysWhatHoldsForTheKeys) {
    withDestination();
    const char* missing = "Without the movie database's API key no metadata is looked up.";
    const struct {
        const char* movieKey;
        const char* tvKey;
        const char* says;
    } cases[] = {
        {"", "", missing},
        {"", "0123456789abcdef", missing},
        {"0123456789abcdef", "", ""},
        {"0123456789abcdef", "0123456789abcdef", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.movieKey) + " / " + c.tvKey);
        MDB_Defaults::setValue("TMDb API Key", *c.movieKey ? QVariant(c.movieKey) : QVariant());
        MDB_Defaults::setValue("TVDb API Key", *c.tvKey ? QVariant(c.tvKey) : QVariant());
        openSheet();
        EXPECT_EQ(w<QLabel>("webTestResult")->text().toStdString(), c.says);
        if (*c.movieKey && *c.tvKey) screenshot(sheet.get(), "preferences-web-both-keys");
    }
    // Typing the key and taking it away again.
    auto* key = w<QLineEdit>("tmdbKey");
    key->selectAll();
    QTest::keyClick(key, Qt::Key_Delete);
    EXPECT_EQ(w<QLabel>("webTestResult")->text().toStdString(), missing);
    screenshot(sheet.get(), "preferences-web-no-movie-key");
    QTest::keyClicks(key, "0123456789abcdef");
    EXPECT_EQ(w<QLabel>("webTestResult")->text().toStdString(), "");
    // The sentence names the field as it is labelled, not the setting behind it.
    EXPECT_EQ(w<QLabel>("tmdbKeyLabel")->text().toStdString(), "API key:");
}

}  // namespace
