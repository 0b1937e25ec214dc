// The pipeline's clean-up: what is there goes; a removal that fails is a log line that
// names what, where and why, never a silent false.
#include "MediaLog.h"

#include "mediatest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The message handler is a plain function without state of its own, so the lines it catches land
// here; SetUp empties the list before each test.
QStringList mediaLogLines;

void makeLeftover(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

void captureMediaLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // Lines of other categories are dropped, or a message from Qt itself would upset the counts
    // below. The category may be null, hence the first check.
    if (context.category && QLatin1String(context.category) == QLatin1String("kelvane.media"))
        mediaLogLines.append(message);
}

class MediaLogTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        mediaLogLines.clear();
        qInstallMessageHandler(captureMediaLog);
    }
    // Null puts Qt's default handler back.
    void TearDown() override { qInstallMessageHandler(nullptr); }
};

TEST_F(MediaLogTest, LeftoversGoAndAFailedRemovalSaysWhy) {
    QDir().mkpath(path("folder/inner"));
    makeLeftover(path("folder/inner/file"));
    makeLeftover(path("file.markers.csv"));
    // The link's target does not exist, so QFileInfo::exists, which follows links, is false even
    // while the link stands; the loop therefore asks isSymLink too.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    for (const QString& gone : {path("missing"), path("folder"), path("file.markers.csv"), path("dangling")}) {
        EXPECT_TRUE(removeLeftover(gone, "chapter markers")) << gone.toStdString();
        EXPECT_FALSE(QFileInfo::exists(gone) || QFileInfo(gone).isSymLink()) << gone.toStdString();
    }
    EXPECT_TRUE(mediaLogLines.isEmpty()) << mediaLogLines.join('\n').toStdString();

    // Not even root may unlink a file of /proc.
    const QString stays = QStringLiteral("/proc/self/status");
    EXPECT_FALSE(removeLeftover(stays, "chapter markers"));
    // Must stop the test on failure, as the lines below read element 0.
    ASSERT_EQ(mediaLogLines.size(), 1);
    EXPECT_TRUE(mediaLogLines[0].startsWith("The chapter markers /proc/self/status could not be removed ("))
        << mediaLogLines[0].toStdString();
    // The brackets must hold a reason, not a bare question mark.
    EXPECT_FALSE(mediaLogLines[0].endsWith("(?).")) << mediaLogLines[0].toStdString();
}

}  // namespace
