// The program as a Linux desktop knows it: the install of component "desktop" (part of
// `make install`) puts a desktop entry that desktop-file-validate accepts, naming the
// installed program, and the program's icon, the drawing every window shows, into the
// prefix.
#include "AppDelegate.h"
#include "UiResources.h"
#include "testsupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

// Runs `program` to its end; its exit status, -1 when it did not start or crashed.
int run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) return -1;
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The keys of the entry's "[Desktop Entry]" group.
QMap<QString, QString> entryKeys(const QString& path) {
    QFile file(path);
    QMap<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly)) return keys;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

TEST(DesktopEntry, InstallPutsAValidEntryAndTheProgramsIconInThePrefix) {
    // A prefix with a space: the entry's Exec line quotes the program's path.
    const QString prefix = QString::fromStdString(kelvane::test::scratchDir()) + QStringLiteral("/the prefix");
    QString said;
    ASSERT_EQ(run(QStringLiteral(KELVANE_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(KELVANE_BUILD_DIR), QStringLiteral("--component"),
                   QStringLiteral("desktop"), QStringLiteral("--prefix"), prefix},
                  &said),
              0)
        << said.toStdString();

    AppDelegate::identifyApplication();
    const QString share = prefix + QStringLiteral("/" KELVANE_INSTALL_DATADIR);
    // Named as the application tells the desktop its windows' entry.
    const QString entry =
        share + QStringLiteral("/applications/") + QGuiApplication::desktopFileName() + QStringLiteral(".desktop");
    ASSERT_TRUE(QFile::exists(entry)) << entry.toStdString();
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {entry}, &said), 0) << said.toStdString();
    EXPECT_EQ(said.toStdString(), "");  // not a warning or a hint

    const QMap<QString, QString> keys = entryKeys(entry);
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_EQ(keys.value("Name"), "Kelvane");
    EXPECT_FALSE(keys.value("Comment").isEmpty());
    EXPECT_TRUE(keys.value("Categories").split(';').contains("AudioVideo")) << keys.value("Categories").toStdString();
    EXPECT_TRUE(keys.value("Categories").split(';').contains("Video"));
    EXPECT_EQ(keys.value("Exec"), "\"" + prefix + "/" KELVANE_INSTALL_BINDIR "/Kelvane\"");
    EXPECT_EQ(keys.value("StartupWMClass"), QGuiApplication::applicationName());
    EXPECT_EQ(keys.value("Icon"), "kelvane");

    // The icon theme's scalable icon of that name: our drawing, the windows' own.
    QFile icon(share + QStringLiteral("/icons/hicolor/scalable/apps/kelvane.svg"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly)) << icon.fileName().toStdString();
    const QByteArray installed = icon.readAll();
    UiResources::initialize();
    QFile drawn(QStringLiteral(":/images/Kelvane"));
    ASSERT_TRUE(drawn.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed, drawn.readAll());
    QSvgRenderer renderer(installed);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize().width(), renderer.defaultSize().height());
}

}  // namespace
