// The device-preset editor as a person uses it: adding, deleting, renaming, editing
// arguments, restoring one and all, all straight into the user's preset file; damaged
// preset files; refused output options; and every preset the editor can make from the
// shipped ones run through the transcoder.
#include "DevicesPanelController.h"
#include "eventLoop.h"
#include "freshHome.h"
#include "uiTestSupport.h"

#include <MDB_Defaults.h>
#include <MDB_Devices.h>
#include <PropertyList.h>
#include <WebBrowser.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using kelvane::uitest::editCell;
using kelvane::uitest::FreshHome;
using kelvane::uitest::openMessage;
using kelvane::uitest::screenshot;
using kelvane::uitest::typeInto;

class DeviceEditor : public FreshHome {
protected:
    QWidget parent;
    std::unique_ptr<DevicesPanelController> sheet;
    QComboBox* devices = nullptr;
    QTableWidget* table = nullptr;

    void openSheet() {
        sheet = std::make_unique<DevicesPanelController>();
        parent.resize(800, 500);
        parent.show();
        sheet->begin(&parent);
        ASSERT_TRUE(kelvane::uitest::waitForExposed(sheet.get()));
        devices = sheet->findChild<QComboBox*>("devices");
        table = sheet->findChild<QTableWidget*>("deviceParams");
        ASSERT_TRUE(devices && table);
    }
    void click(const char* button) {
        auto* b = sheet->findChild<QPushButton*>(button);
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    int rowOf(const QString& section) const {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == section) return r;
        return -1;
    }
    QString shown(const QString& section) const { return table->item(rowOf(section), 1)->text(); }
    QStringList fileNames() const {
        return PropertyList::readDictionary(MDB_Devices::userFilePath()).value("Devices").toStringList();
    }
    QVariantMap filePreset(const QString& name) const {
        return PropertyList::readDictionary(MDB_Devices::userFilePath()).value(name).toMap();
    }
    void choose(const QString& name) {
        const int at = devices->findText(name);
        ASSERT_GE(at, 0) << name.toStdString();
        devices->setCurrentIndex(at);
        emit devices->activated(at);
    }
};

TEST_F(DeviceEditor, AddRenameEditDeleteAndResetGoIntoThePresetFileAndSurviveARestart) {
    const QStringList shipped = MDB_Devices::defaultDeviceNames();
    ASSERT_GE(shipped.size(), 3);
    openSheet();
    EXPECT_EQ(devices->currentText(), MDB_Defaults::stringValue("Primary Device"));
    EXPECT_EQ(table->rowCount(), MDB_Devices::sections().size());
    EXPECT_TRUE(sheet->findChild<QPushButton*>("resetDev")->isEnabled());

    // Rename the preset on show to "Custom 7": adding then makes 8 and 9 after the shipped ones.
    const QString renamed = devices->currentText();
    typeInto(devices->lineEdit(), "Custom 7");
    EXPECT_EQ(sheet->currentDevice(), "Custom 7");
    EXPECT_FALSE(fileNames().contains(renamed));
    EXPECT_FALSE(sheet->findChild<QPushButton*>("resetDev")->isEnabled()) << "no shipped preset of that name";
    EXPECT_EQ(sheet->findChild<QPushButton*>("resetDev")->toolTip().toStdString(),
              "A preset of your own has no shipped settings to reset to.");
    click("addDevice");
    click("addDevice");
    QStringList expected = shipped;
    expected[expected.indexOf(renamed)] = "Custom 7";
    expected << "Custom 8"
             << "Custom 9";
    EXPECT_EQ(fileNames(), expected);
    EXPECT_EQ(devices->currentText(), "Custom 9");
    EXPECT_EQ(filePreset("Custom 9"), filePreset("Custom 7")) << "a copy of the preset on show";

    // Edit an argument string of the new preset: stored with single blanks between words.
    editCell(table, rowOf("video encoder"), 1, "--encoder x264   --vb 900");
    EXPECT_EQ(filePreset("Custom 9").value("video encoder").toString(), "--encoder x264 --vb 900");
    EXPECT_EQ(shown("video encoder"), "--encoder x264 --vb 900");
    screenshot(sheet.get(), "device-editor-custom");

    // Deleting the last row shows the one before it; deleting the first shows the new first.
    click("deleteDevice");
    EXPECT_FALSE(fileNames().contains("Custom 9"));
    EXPECT_EQ(devices->currentText(), "Custom 8");
    choose(fileNames().first());
    const QString first = fileNames().first();
    click("deleteDevice");
    EXPECT_EQ(devices->currentText(), fileNames().first());
    EXPECT_FALSE(fileNames().contains(first));

    // Restoring one: a custom preset does nothing, a shipped one gets its shipped texts back.
    const QString kept = fileNames().first();
    editCell(table, rowOf("picture"), 1, "--maxWidth 640");
    EXPECT_EQ(filePreset(kept).value("picture").toString(), "--maxWidth 640");
    click("resetDev");
    EXPECT_EQ(filePreset(kept), MDB_Devices::defaultDevices().value(kept).toMap());
    EXPECT_EQ(shown("picture"), MDB_Devices::defaultDevices().value(kept).toMap().value("picture").toString());
    choose("Custom 8");
    const QVariantMap custom = filePreset("Custom 8");
    click("resetDev");
    EXPECT_EQ(filePreset("Custom 8"), custom);

    // An edit survives closing the sheet and a restart (a new editor reading the file).
    choose("Custom 8");
    editCell(table, rowOf("misc"), 1, "--align-av --markers");
    click("closeButton");
    EXPECT_FALSE(sheet->isVisible());
    openSheet();
    choose("Custom 8");
    EXPECT_EQ(shown("misc"), "--align-av --markers");

    // Restoring all brings back the shipped list: deleted presets back, custom ones gone.
    click("resetAll");
    EXPECT_EQ(fileNames(), shipped);
    EXPECT_EQ(PropertyList::readDictionary(MDB_Devices::userFilePath()), MDB_Devices::defaultDevices());
    EXPECT_EQ(devices->currentText(), MDB_Defaults::stringValue("Primary Device"));
}

TEST_F(DeviceEditor, RenamingToAnEmptyOrTakenNameAndDeletingTheOnlyPresetAreRefused) {
    openSheet();
    const QString current = devices->currentText();
    const QString other = MDB_Devices::defaultDeviceNames().last();
    // An empty name renames nothing; ending such an edit is refused with a message.
    typeInto(devices->lineEdit(), QString());
    if (QMessageBox* cleared = openMessage(sheet.get())) cleared->close();
    EXPECT_EQ(PropertyList::readDictionary(MDB_Devices::userFilePath()), MDB_Devices::defaultDevices());
    sheet->renameCurrent(QString());
    QMessageBox* box = openMessage(sheet.get());
    ASSERT_TRUE(box) << "no message for an empty name";
    box->close();
    EXPECT_EQ(devices->currentText(), current);
    EXPECT_EQ(fileNames(), MDB_Devices::defaultDeviceNames());
    // Another preset's name: either refused or taken as a choice of that preset, but
    // never a rename that would merge two presets.
    typeInto(devices->lineEdit(), other);
    if (QMessageBox* taken = openMessage(sheet.get())) taken->close();
    EXPECT_EQ(PropertyList::readDictionary(MDB_Devices::userFilePath()), MDB_Devices::defaultDevices());
    sheet->renameCurrent(other);
    EXPECT_EQ(PropertyList::readDictionary(MDB_Devices::userFilePath()), MDB_Devices::defaultDevices());
    // Down to one preset: Delete is disabled and the store keeps it.
    QVariantMap one = MDB_Devices::defaultDevices();
    one.insert("Devices", QStringList{current});
    MDB_Devices::writeToUserFile(one);
    openSheet();
    EXPECT_FALSE(sheet->findChild<QPushButton*>("deleteDevice")->isEnabled());
    sheet->onDeleteDevice();
    EXPECT_EQ(fileNames(), QStringList{current});
}

TEST_F(DeviceEditor, ADamagedPresetFileShowsTheShippedPresetsAndIsKeptAsideOnlyWhenTheUserChangesSomething) {
    QVariantMap wrongTypes = MDB_Devices::defaultDevices();
    wrongTypes.insert("Devices", QStringLiteral("Universal"));
    QVariantMap noArguments = MDB_Devices::defaultDevices();
    QVariantMap bare = noArguments.value("Universal").toMap();
    bare.remove("video encoder");
    bare.remove("audio track");
    noArguments.insert("Universal", bare);
    QVariantMap numberArgument = MDB_Devices::defaultDevices();
    QVariantMap numeric = numberArgument.value("Universal").toMap();
    numeric.insert("picture", 1280);
    numberArgument.insert("Universal", numeric);
    const struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not a property list", QByteArray("this is not a property list\0\x01", 30)},
        {"wrong types", PropertyList::toXml(wrongTypes)},
        {"preset without arguments", PropertyList::toXml(noArguments)},
        {"argument that is a number", PropertyList::toXml(numberArgument)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QString path = MDB_Devices::userFilePath();
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        openSheet();
        auto* warning = sheet->findChild<QLabel*>("warning");
        EXPECT_TRUE(warning->isVisible());
        EXPECT_TRUE(warning->text().contains("User-Devices.plist.damaged")) << warning->text().toStdString();
        EXPECT_EQ(devices->count(), MDB_Devices::defaultDeviceNames().size());
        choose("Universal");
        EXPECT_EQ(shown("video encoder"),
                  MDB_Devices::defaultDevices().value("Universal").toMap().value("video encoder").toString());
        if (std::string(c.name) == "preset without arguments") screenshot(sheet.get(), "device-editor-damaged");
        // Looking is not changing: the damaged file stays as it was.
        click("closeButton");
        openSheet();
        choose("Universal");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.bytes);
        }
        EXPECT_FALSE(QFile::exists(path + ".damaged"));
        // The first change keeps the damaged file aside and writes a good one with the change.
        editCell(table, rowOf("misc"), 1, "--align-av --markers");
        QFile kept(path + ".damaged");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        const QVariantMap written = PropertyList::readDictionary(path);
        EXPECT_EQ(DevicesPanelController::storeDamage(written), QString());
        EXPECT_EQ(written.value("Universal").toMap().value("misc").toString(), "--align-av --markers");
        EXPECT_EQ(written.value("Devices").toStringList(), MDB_Devices::defaultDeviceNames());
        EXPECT_FALSE(sheet->findChild<QLabel*>("warning")->isVisible());
    }
}

TEST_F(DeviceEditor, ArgumentsThatNameAnOutputAreRefusedWithAMessage) {
    const struct Case {
        const char* text;
        bool refused;
    } cases[] = {
        {"--encoder x264 --vb 900", false},
        {"--optimize --format av_mp4", false},
        {"--two-pass", false},
        {"-o /tmp/elsewhere.m4v", true},
        {"--output /tmp/elsewhere.m4v", true},
        {"--output=/tmp/elsewhere.m4v", true},
        {"--outp /tmp/x.m4v", true},  // an abbreviation the transcoder takes
        {"-2o /tmp/x.m4v", true},     // run-together short options
        {"-o/tmp/x.m4v", true},
        {"--vb 900\t-o\t/tmp/x.m4v", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!DevicesPanelController::argumentProblem(QString::fromUtf8(c.text)).isEmpty(), c.refused) << c.text;

    openSheet();
    const QVariantMap before = filePreset(devices->currentText());
    const QString old = shown("misc");
    editCell(table, rowOf("misc"), 1, "--align-av -o /tmp/elsewhere.m4v");
    QMessageBox* box = openMessage(sheet.get());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains("-o")) << box->text().toStdString();
    screenshot(sheet.get(), "device-editor-refused-output");
    box->close();
    EXPECT_EQ(filePreset(devices->currentText()), before);
    EXPECT_EQ(shown("misc"), old);
    // The description texts are not arguments: a "-o" in them is just text.
    editCell(table, rowOf("usage"), 1, "Plays on a phone -o no matter");
    EXPECT_EQ(filePreset(devices->currentText()).value("usage").toString(), "Plays on a phone -o no matter");
}

// The Command-Line Guide opens in the web browser; when none opens it, a message says so.
TEST_F(DeviceEditor, CommandLineGuideWithoutAWebBrowserSaysSo) {
    QList<QUrl> opened;
    bool browserWorks = true;
    WebBrowser::setOpener([&](const QUrl& address) {
        opened << address;
        return browserWorks;
    });
    openSheet();
    click("cliGuide");
    EXPECT_EQ(opened, QList<QUrl>{QUrl(DevicesPanelController::cliGuideAddress())});
    EXPECT_EQ(sheet->findChild<QMessageBox*>("refusal"), nullptr);
    browserWorks = false;
    click("cliGuide");
    QMessageBox* box = openMessage(sheet.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(),
              "Kelvane could not open the Command-Line Guide.\n\nNo web browser could open " +
                  DevicesPanelController::cliGuideAddress().toStdString() + ".");
    screenshot(sheet.get(), "device-editor-no-browser");
    screenshot(box, "device-editor-no-browser-message");
    box->close();
    WebBrowser::setOpener({});
}

// Every preset the editor makes from the shipped ones is a shipped preset or a copy of
// one, so each shipped preset must be taken by the transcoder as the pipeline builds it:
// one word per argument, no shell, the pipeline's own output and input.
TEST_F(DeviceEditor, EveryShippedPresetIsAcceptedByTheTranscoder) {
    if (!kelvane::test::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    const QString source = QString::fromStdString(kelvane::test::fixture(
        "prefs_320x180.mp4",
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i sine=frequency=440 -t 2 "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac {out}"));
    static const QRegularExpression rejected(
        QStringLiteral("unknown option|invalid|^ERROR|\\[error\\]|unrecognized"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    for (const QString& name : MDB_Devices::defaultDeviceNames()) {
        SCOPED_TRACE(name.toStdString());
        QStringList args = MDB_Devices::videoCmdArgs(name, false, "320x180").split(' ', Qt::SkipEmptyParts);
        args += MDB_Devices::audioCmdArgs(name, {1}, nullptr);
        MDB_Devices::removeUnsupportedArgs(args);
        const QString out = home + "/" + QString(name).replace(' ', '_') + ".m4v";
        QProcess transcoder;
        transcoder.setProcessChannelMode(QProcess::MergedChannels);
        transcoder.start("HandBrakeCLI", QStringList{"-i", source, "-o", out} + args);
        ASSERT_TRUE(kelvane::test::waitForExit(transcoder, "HandBrakeCLI to end"));
        const QString log = QString::fromUtf8(transcoder.readAll());
        QStringList complaints;
        for (const QString& line : log.split('\n'))
            if (rejected.match(line).hasMatch() && !line.contains("BDMV") && !line.contains("udfread"))
                complaints << line;
        EXPECT_EQ(transcoder.exitCode(), 0) << log.right(2000).toStdString();
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
        EXPECT_GT(QFileInfo(out).size(), 0);
    }
}

}  // namespace
