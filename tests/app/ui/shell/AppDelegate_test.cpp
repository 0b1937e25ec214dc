// Start-up and quit: the program run with a fresh home (device presets, temporary
// folder, language region), the temporary folder kept to our own, and the
// instructions window.
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncoderControl.h"
#include "InstructionsWindow.h"
#include "MainWindow.h"
#include "eventLoop.h"
#include "scratchHome.h"
#include "testsupport.h"
#include "uiTestSupport.h"

#include <MDB_Defaults.h>
#include <MDB_Devices.h>
#include <RunFolder.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

const QString kTemp = QStringLiteral("Temp Directory");

// A fresh home, settings and temporary folder for each test; the shipped resources
// come from the source tree.
class StartUp : public ::testing::Test {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home, tmp;
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        tmp = home + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        scratch->environment().set("TMPDIR", tmp.toStdString());
    }
    QProcessEnvironment programEnvironment(const QString& lang) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), lang);
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" KELVANE_LSAN_SUPPRESSIONS));
        return env;
    }
};

TEST_F(StartUp, FirstRunMakesDevicesTemporaryFolderAndLanguageRegion) {
    struct Case {
        const char* lang;
        const char* region;
    };
    // A locale whose region is offered gives its own; one that is not gives "en-US".
    for (const Case& c : {Case{"de_DE.UTF-8", "de-DE"}, Case{"C.UTF-8", "en-US"}}) {
        SetUp();
        ASSERT_FALSE(QFile::exists(MDB_Devices::userFilePath()));
        QProcess program;
        program.setProcessEnvironment(programEnvironment(QString::fromLatin1(c.lang)));
        const QString shot = QStringLiteral(KELVANE_SCREENSHOT_DIR "/main-window-first-start.png");
        QDir().mkpath(QStringLiteral(KELVANE_SCREENSHOT_DIR));
        QFile::remove(shot);
        program.start(QStringLiteral(KELVANE_PROGRAM), {QStringLiteral("--screenshot"), shot});
        ASSERT_TRUE(kelvane::test::waitForExit(program, "the program to quit")) << "the program did not quit";
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo(shot).size() > 0);

        // The user's presets are the shipped ones.
        ASSERT_TRUE(QFile::exists(MDB_Devices::userFilePath()));
        ASSERT_TRUE(MDB_Devices::userDevices().has_value());
        EXPECT_EQ(*MDB_Devices::userDevices(), MDB_Devices::defaultDevices());
        EXPECT_EQ(MDB_Defaults::stringValue(QStringLiteral("Language Region")), QString::fromLatin1(c.region))
            << c.lang;
        // The run's folder was made in the temporary folder, stored, and removed at quit.
        const QString folder = MDB_Defaults::stringValue(kTemp);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kelvane\\.[A-Za-z0-9]{6}$"))
                        .match(QFileInfo(folder).fileName())
                        .hasMatch())
            << folder.toStdString();
        EXPECT_EQ(QFileInfo(QFileInfo(folder).absolutePath()).canonicalFilePath(), QFileInfo(tmp).canonicalFilePath());
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

// A laptop's screen of 1280 x 900: the first window fits it (the window and its pane are
// designed wider); the next start opens at the size the user gave it.
TEST_F(StartUp, TheFirstWindowFitsTheScreenItOpensOn) {
    const QString screen = home + QStringLiteral("/screen.json");
    {
        QFile config(screen);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1280, "height": 900,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    auto start = [&](const QString& name) {
        QProcess program;
        QProcessEnvironment env = programEnvironment(QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
        program.setProcessEnvironment(env);
        const QString shot = QStringLiteral(KELVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
        QDir().mkpath(QStringLiteral(KELVANE_SCREENSHOT_DIR));
        QFile::remove(shot);
        program.start(QStringLiteral(KELVANE_PROGRAM), {QStringLiteral("--screenshot"), shot});
        EXPECT_TRUE(kelvane::test::waitForExit(program, "the program to quit")) << "the program did not quit";
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return QImage(shot).size();
    };
    MDB_Defaults::setValue(QStringLiteral("Hide Instructions"), true);
    const QSize first = start(QStringLiteral("main-window-laptop-screen"));
    EXPECT_TRUE(first.isValid());
    EXPECT_LE(first.width(), 1280);
    EXPECT_LE(first.height(), 900);
    MDB_Defaults::setValue(QStringLiteral("Main Window Size"), QVariantMap{{"Width", 1100}, {"Height", 760}});
    EXPECT_EQ(start(QStringLiteral("main-window-kept-size")), QSize(1100, 760));
}

TEST_F(StartUp, TemporaryFolderIsOwnPrivateAndRemovedAtQuit) {
    const QString made = AppDelegate::settleTemporaryFolder();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(MDB_Defaults::stringValue(kTemp), made);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Reused while it exists, with what others put there; gone with all of it at quit.
    QDir(made).mkpath(QStringLiteral("art/posters"));
    QFile(made + "/art/posters/p.png").open(QIODevice::WriteOnly);
    EXPECT_EQ(AppDelegate::settleTemporaryFolder(), made);
    AppDelegate::removeTemporaryFolder();
    EXPECT_FALSE(QFileInfo::exists(made));
    // The next start makes a new one.
    const QString next = AppDelegate::settleTemporaryFolder();
    EXPECT_NE(next, made);
    EXPECT_TRUE(QFileInfo(next).isDir());
    // Quit with nothing stored, or a folder already gone: nothing happens.
    QDir(next).removeRecursively();
    AppDelegate::removeTemporaryFolder();
    MDB_Defaults::setValue(kTemp, QVariant());
    AppDelegate::removeTemporaryFolder();
}

TEST_F(StartUp, StoredFolderThatIsNotOursIsNeitherReusedNorDeleted) {
    // Each of these holds a file of the user's that must survive a start and a quit.
    auto withFile = [](const QString& folder) {
        QDir().mkpath(folder);
        QFile f(folder + "/keep.txt");
        f.open(QIODevice::WriteOnly);
        f.write("user data");
        return folder + "/keep.txt";
    };
    const QString other = tmp + "/Kelvane.Other1";
    QDir().mkpath(other);
    const QString linked = tmp + "/Kelvane.Link01";
    QFile::link(home + "/Documents", linked);
    const QStringList stored = {
        home,                              // a damaged setting: the home folder
        home + "/Documents",               // any folder of the user's
        tmp,                               // the temporary folder itself
        tmp + "/work/Kelvane.Deeper",      // the right name, but not directly in it
        tmp + "/Kelvane.TooLong7",         // seven characters
        linked,                            // a link to a folder of the user's
        QStringLiteral("Kelvane.Rel123"),  // a relative path
        other,                             // another user's (changed below)
    };
    QStringList kept;
    for (const QString& folder : stored)
        if (folder != linked && !folder.startsWith(QLatin1String("Kelvane."))) kept << withFile(folder);
    kept << withFile(home + "/Documents");
    ASSERT_EQ(chown(QFile::encodeName(other).constData(), 65534, 65534), 0);  // nobody

    for (const QString& folder : stored) {
        MDB_Defaults::setValue(kTemp, folder);
        AppDelegate::removeTemporaryFolder();  // a quit with this setting deletes nothing
        const QString settled = AppDelegate::settleTemporaryFolder();
        EXPECT_NE(settled, folder) << folder.toStdString();
        EXPECT_TRUE(RunFolder::isOwn(settled)) << settled.toStdString();
        EXPECT_EQ(MDB_Defaults::stringValue(kTemp), settled);
        AppDelegate::removeTemporaryFolder();
        EXPECT_FALSE(QFileInfo::exists(settled));
        for (const QString& file : kept) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_TRUE(QFileInfo(other).isDir());
    }
}

TEST_F(StartUp, LanguageRegionIsSettledOnlyWhenTheUserHasNone) {
    struct Case {
        QVariant stored;
        const char* locale;
        const char* result;
    };
    const Case cases[] = {
        {QVariant(), "de_DE", "de-DE"},
        {QString(), "fr_CA", "fr-CA"},
        {QVariant(), "xx_YY", "en-US"},  // not offered
        {QVariant(), "C", "en-US"},
        {QStringLiteral("es-MX"), "de_DE", "es-MX"},
        {QStringLiteral("zz-ZZ"), "de_DE", "zz-ZZ"},  // not offered, but the user's: left alone
    };
    for (const Case& c : cases) {
        MDB_Defaults::setValue(QStringLiteral("Language Region"), c.stored);
        AppDelegate::settleLanguageRegion(QString::fromLatin1(c.locale));
        EXPECT_EQ(MDB_Defaults::stringValue(QStringLiteral("Language Region")), QString::fromLatin1(c.result))
            << c.locale;
    }
}

TEST_F(StartUp, InstructionsShowUnlessHidden) {
    IdleEncoder encoder;
    EmptyBrowser encode, retag;
    {
        MainWindow window;
        AppDelegate delegate(&window, &encoder, &encode, &retag);
        delegate.awakeFromNib();
        window.show();
        delegate.applicationWillFinishLaunching();
        InstructionsWindow* instructions = delegate.instructions();
        ASSERT_TRUE(instructions->isVisible());
        kelvane::uitest::screenshot(instructions, QStringLiteral("instructions"));
        // Its check box is the setting.
        auto* box = instructions->findChild<QCheckBox*>(QStringLiteral("hideBox"));
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        EXPECT_TRUE(MDB_Defaults::boolValue(QStringLiteral("Hide Instructions")));
        auto* close = instructions->findChild<QPushButton*>(QStringLiteral("closeButton"));
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(instructions->isVisible());
    }
    {
        MainWindow window;
        AppDelegate delegate(&window, &encoder, &encode, &retag);
        delegate.awakeFromNib();
        window.show();
        delegate.applicationWillFinishLaunching();
        EXPECT_FALSE(delegate.instructions()->isVisible());
    }
}

}  // namespace
