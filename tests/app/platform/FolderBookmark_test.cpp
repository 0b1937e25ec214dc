#include "FolderBookmark.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

QString scratch() { return QString::fromStdString(kelvane::test::scratchDir()); }

}  // namespace

// A bookmark made of a folder resolves to the same folder, cleaned; relative names are
// taken against the current folder; non-ASCII names survive.
TEST(FolderBookmark, RoundTrip) {
    const QString base = scratch();
    const QString folder = base + "/Fïlme — Ausgabe";
    ASSERT_TRUE(QDir().mkpath(folder));

    const QByteArray bookmark = FolderBookmark::create(folder + "/./", 512);
    ASSERT_FALSE(bookmark.isEmpty());
    EXPECT_EQ(FolderBookmark::resolve(bookmark, 256), folder);

    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));
    const QByteArray relative = FolderBookmark::create("Fïlme — Ausgabe");
    QDir::setCurrent(saved);
    EXPECT_EQ(FolderBookmark::resolve(relative), folder);
    EXPECT_TRUE(FolderBookmark::startAccessing(folder));
    FolderBookmark::stopAccessing(folder);
}

// Only an existing folder gives a bookmark.
TEST(FolderBookmark, CreateRefusesWhatIsNotAFolder) {
    const QString base = scratch();
    QFile file(base + "/plain.m4v");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path : {base + "/plain.m4v", base + "/missing", QString(), QString("a") + QChar(0) + "b"})
        EXPECT_TRUE(FolderBookmark::create(path).isEmpty()) << path.toStdString();
}

// Bookmark data from the settings is outside input.
TEST(FolderBookmark, ResolveRefusesBadData) {
    const QString base = scratch();
    const QString folder = base + "/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(base + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray bad[] = {
        QByteArray(),
        QByteArray("out"),                       // relative
        (folder + "/../missing").toUtf8(),       // gone
        (base + "/file").toUtf8(),               // a file, not a folder
        folder.toUtf8() + QByteArray("\0x", 2),  // NUL inside
        folder.toUtf8() + "/\xff\xfe",           // not UTF-8
        QByteArray(":/resources"),               // Qt resource path
        QByteArray("bplist00\xd1\x01\x02"),      // a macOS bookmark blob
    };
    for (const QByteArray& data : bad) EXPECT_FALSE(FolderBookmark::resolve(data).has_value()) << data.toStdString();
    // A folder deleted after its bookmark was made no longer resolves.
    const QByteArray bookmark = FolderBookmark::create(folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(FolderBookmark::resolve(bookmark).has_value());
    EXPECT_FALSE(FolderBookmark::startAccessing(folder));
}
