/*
 * Captures log lines through a Qt message handler that SetUp installs and TearDown removes,
 * keeping one category in a global list that is emptied before each test. It also supplies the
 * file helpers and the main function.
 */
#include "metadatatest.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

#include <cstdlib>

namespace {

QStringList capturedLines;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QLatin1String(context.category) == QLatin1String("kelvane.metadata"))
        capturedLines.append(message);
}

}  // namespace

void MetadataTest::SetUp() {
    capturedLines.clear();
    qInstallMessageHandler(capture);
}

void MetadataTest::TearDown() { qInstallMessageHandler(nullptr); }

void MetadataTest::writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE returns from this function only, so the calling test goes on after the failure
    // is recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray MetadataTest::readFile(const QString& path) {
    QFile f(path);
    // An unreadable file gives the same result as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList MetadataTest::logLines() { return capturedLines; }

// Image plug-ins (JPEG) are found through the application object; no display is needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
