#include "AuxiliaryExecutables.h"

#include "eventLoop.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

class AuxiliaryExecutablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = qgetenv("KELVANE_LIBEXEC_DIR");
        hadValue = qEnvironmentVariableIsSet("KELVANE_LIBEXEC_DIR");
    }
    void TearDown() override {
        if (hadValue)
            qputenv("KELVANE_LIBEXEC_DIR", saved);
        else
            qunsetenv("KELVANE_LIBEXEC_DIR");
    }
    static void writeProgram(const QString& path, const QByteArray& text, bool executable = true) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner | QFile::WriteOwner);
    }
    QByteArray saved;
    bool hadValue = false;
};

}  // namespace

// Without the variable: "../libexec" beside the program's folder (the install layout).
TEST_F(AuxiliaryExecutablesTest, DefaultFolderIsBesideTheProgram) {
    qunsetenv("KELVANE_LIBEXEC_DIR");
    EXPECT_EQ(AuxiliaryExecutables::directory(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../libexec"));
}

// With the variable: found only when an executable file of a plain name is there.
TEST_F(AuxiliaryExecutablesTest, FindsOnlyExecutableFilesOfPlainNames) {
    const QString folder = QString::fromStdString(kelvane::test::scratchDir());
    qputenv("KELVANE_LIBEXEC_DIR", folder.toUtf8());
    writeProgram(folder + "/Kelvane_Zorv_Muxer", "#!/bin/sh\n");
    writeProgram(folder + "/not-executable", "#!/bin/sh\n", false);
    ASSERT_TRUE(QDir().mkpath(folder + "/Kelvane_Zorv_Encoder"));  // a folder of that name

    EXPECT_EQ(AuxiliaryExecutables::directory(), folder);
    EXPECT_EQ(AuxiliaryExecutables::path(AuxiliaryExecutables::muxerName), folder + "/Kelvane_Zorv_Muxer");
    for (const QString& name :
         {QString(AuxiliaryExecutables::encoderName), QString("not-executable"), QString("missing"), QString(),
          QString("."), QString(".."), QString("../") + QFileInfo(folder).fileName() + "/Kelvane_Zorv_Muxer"})
        EXPECT_TRUE(AuxiliaryExecutables::path(name).isEmpty()) << name.toStdString();
}

// The build folder's libexec holds both tools; the encoder wrapper becomes the
// transcoder in its own process (same process id), with the arguments unchanged, so
// signals sent to the child reach the transcoder.
TEST_F(AuxiliaryExecutablesTest, BuildFolderEncoderWrapperExecsTheTranscoder) {
    qputenv("KELVANE_LIBEXEC_DIR", KELVANE_BUILD_LIBEXEC_DIR);
    const QString encoder = AuxiliaryExecutables::path(AuxiliaryExecutables::encoderName);
    ASSERT_FALSE(encoder.isEmpty());
    EXPECT_FALSE(AuxiliaryExecutables::path(AuxiliaryExecutables::muxerName).isEmpty());

    const QString fake = QString::fromStdString(kelvane::test::scratchPath("FakeHandBrakeCLI"));
    writeProgram(fake, "#!/bin/sh\necho \"$$\"; for a in \"$@\"; do echo \"[$a]\"; done\n");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HANDBRAKECLI", fake);
    process.setProcessEnvironment(env);
    process.start(encoder, {"-i", "/media/Fïlm one.mkv", "--scan", ""});
    // The process id is read between its start and its end: a blocking wait for the start
    // (no time limit), then the shared wait for the end.
    ASSERT_TRUE(process.waitForStarted(-1));
    const qint64 pid = process.processId();
    ASSERT_TRUE(kelvane::test::waitForExit(process, "the encoder wrapper to end"));
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].toLongLong(), pid);
    EXPECT_EQ(lines.mid(1), QStringList({"[-i]", "[/media/Fïlm one.mkv]", "[--scan]", "[]"}));
}

// Without HANDBRAKECLI the wrapper runs the real transcoder from the PATH.
TEST_F(AuxiliaryExecutablesTest, EncoderWrapperRunsHandBrakeCLI) {
    if (!kelvane::test::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    qputenv("KELVANE_LIBEXEC_DIR", KELVANE_BUILD_LIBEXEC_DIR);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("HANDBRAKECLI");
    process.setProcessEnvironment(env);
    process.start(AuxiliaryExecutables::path(AuxiliaryExecutables::encoderName), {"--version"});
    ASSERT_TRUE(kelvane::test::waitForExit(process, "HandBrakeCLI --version to end"));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAll().contains("HandBrake") || process.readAllStandardError().contains("HandBrake"));
}
