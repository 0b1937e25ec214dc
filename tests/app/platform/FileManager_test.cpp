#include "FileManager.h"

#include "fileBytes.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

namespace kt = kelvane::test;

QString scratch() { return QString::fromStdString(kelvane::test::scratchDir()); }

}  // namespace

// Moving a finished file into a folder, and moving a file aside under a new name.
TEST(FileManager, MovesFilesAndFolders) {
    const QString base = scratch();
    ASSERT_TRUE(kt::writeAll(base + "/out/Show - s01e02.m4v", "movie"));
    ASSERT_TRUE(QDir().mkpath(base + "/iTunes/Automatically Add to iTunes"));
    QString error;
    EXPECT_TRUE(FileManager::moveItem(base + "/out/Show - s01e02.m4v",
                                      base + "/iTunes/Automatically Add to iTunes/Show - s01e02.m4v", &error))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(base + "/out/Show - s01e02.m4v"));
    EXPECT_EQ(kt::readAll(base + "/iTunes/Automatically Add to iTunes/Show - s01e02.m4v"), "movie");

    ASSERT_TRUE(kt::writeAll(base + "/dir/inner.txt", "x"));
    EXPECT_TRUE(FileManager::moveItem(base + "/dir", base + "/moved"));
    EXPECT_EQ(kt::readAll(base + "/moved/inner.txt"), "x");
}

// A move never replaces what is at the destination, and fails for a missing source.
TEST(FileManager, MoveNeverReplaces) {
    const QString base = scratch();
    ASSERT_TRUE(kt::writeAll(base + "/a.m4v", "new"));
    ASSERT_TRUE(kt::writeAll(base + "/b.m4v", "old"));
    ASSERT_TRUE(QDir().mkpath(base + "/folder"));
    ASSERT_TRUE(QFile::link(base + "/nowhere", base + "/dangling"));
    for (const QString& dest : {base + "/b.m4v", base + "/folder", base + "/dangling"}) {
        QString error;
        EXPECT_FALSE(FileManager::moveItem(base + "/a.m4v", dest, &error)) << dest.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(kt::readAll(base + "/a.m4v"), "new");
    EXPECT_EQ(kt::readAll(base + "/b.m4v"), "old");
    EXPECT_FALSE(FileManager::moveItem(base + "/missing.m4v", base + "/c.m4v"));
    EXPECT_FALSE(FileManager::moveItem(base + "/a.m4v", base + "/no-such-folder/a.m4v"));
    EXPECT_EQ(kt::readAll(base + "/a.m4v"), "new");
}

// Across file systems (/dev/shm is a tmpfs here) the file is copied whole, keeps its
// permissions, leaves no temporary file, and the source goes.
TEST(FileManager, MovesAFileAcrossFileSystems) {
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) GTEST_SKIP() << "no writable /dev/shm";
    const QString base = scratch();
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    ASSERT_TRUE(kt::writeAll(base + "/big.m4v", bytes));
    QFile(base + "/big.m4v").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QDir shm(QStringLiteral("/dev/shm"));
    const QString folder = shm.filePath(QStringLiteral("kelvane-fm-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dest = folder + "/big.m4v";
    QString error;
    const bool moved = FileManager::moveItem(base + "/big.m4v", dest, &error);
    EXPECT_TRUE(moved) << error.toStdString();
    EXPECT_FALSE(QFile::exists(base + "/big.m4v"));
    EXPECT_EQ(kt::readAll(dest), bytes);
    EXPECT_EQ(QFile(dest).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"big.m4v"}));

    // Back again onto an existing file: refused, nothing left behind.
    ASSERT_TRUE(kt::writeAll(base + "/big.m4v", "other"));
    EXPECT_FALSE(FileManager::moveItem(dest, base + "/big.m4v"));
    EXPECT_EQ(kt::readAll(base + "/big.m4v"), "other");
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"big.m4v"}));
    QDir(folder).removeRecursively();
}

// Removal of a file, a whole folder, and a link (not its target); nothing to remove fails.
TEST(FileManager, Removes) {
    const QString base = scratch();
    ASSERT_TRUE(kt::writeAll(base + "/x.tmp.m4v", "t"));
    ASSERT_TRUE(kt::writeAll(base + "/tree/a/b.txt", "b"));
    ASSERT_TRUE(kt::writeAll(base + "/target/keep.txt", "k"));
    ASSERT_TRUE(QFile::link(base + "/target", base + "/link"));
    EXPECT_TRUE(FileManager::removeItem(base + "/x.tmp.m4v"));
    EXPECT_TRUE(FileManager::removeItem(base + "/tree"));
    EXPECT_TRUE(FileManager::removeItem(base + "/link"));
    EXPECT_EQ(kt::readAll(base + "/target/keep.txt"), "k");
    EXPECT_FALSE(FileManager::itemExists(base + "/x.tmp.m4v"));
    EXPECT_FALSE(FileManager::itemExists(base + "/tree"));
    EXPECT_FALSE(FileManager::itemExists(base + "/link"));
    QString error;
    EXPECT_FALSE(FileManager::removeItem(base + "/x.markers.csv", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FileManager::removeItem(QString()));
}

// The listing leaves hidden entries out and is sorted bytewise.
TEST(FileManager, ListsVisibleEntriesSorted) {
    const QString base = scratch();
    ASSERT_TRUE(kt::writeAll(base + "/iTunes Media/.hidden", ""));
    ASSERT_TRUE(kt::writeAll(base + "/iTunes Media/Movies/a.m4v", ""));
    ASSERT_TRUE(kt::writeAll(base + "/iTunes Media/Automatically Add to iTunes/.keep", ""));
    ASSERT_TRUE(kt::writeAll(base + "/iTunes Media/automatic", ""));
    ASSERT_TRUE(QDir().mkpath(base + "/iTunes Media/.Trash"));
    EXPECT_EQ(FileManager::contentsOfDirectory(base + "/iTunes Media"),
              QStringList({"Automatically Add to iTunes", "Movies", "automatic"}));
    EXPECT_TRUE(FileManager::contentsOfDirectory(base + "/missing").isEmpty());
    EXPECT_TRUE(FileManager::contentsOfDirectory(QString()).isEmpty());
}

// A folder is writable when a file can be made in it; the answer says why not in words
// that follow the folder's name. sysfs refuses new files even to root, which is how the
// tests (run as root) see a read-only folder.
TEST(FileManager, SaysWhyNoFileCanBeMadeInAFolder) {
    const QString base = scratch();
    ASSERT_TRUE(kt::writeAll(base + "/notes.txt", "n"));
    ASSERT_TRUE(QDir().mkpath(base + "/Finished"));
    const struct {
        QString folder;
        const char* why;  // empty: writable
    } cases[] = {
        {base + "/Finished", ""},
        {base + "/Missing", "does not exist"},
        {base + "/notes.txt/below", "does not exist"},
        {QString(), "does not exist"},
        {base + "/notes.txt", "is not a folder"},
        {QStringLiteral("/sys/fs"), "is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const std::optional<QString> why = FileManager::whyNotWritable(c.folder);
        EXPECT_EQ(why.value_or(QString()).toStdString(), c.why);
    }
    // The check leaves nothing behind.
    EXPECT_EQ(QDir(base + "/Finished").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}
