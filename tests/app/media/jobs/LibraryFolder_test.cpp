// The move of finished files into the iTunes import folder: a transcoded and a muxed
// file move, a file of that name there is overwritten only when the user agreed at
// Start (whose question lists it, and whose Keep Both avoids its name), and without an
// import folder the file stays in the output folder with a warning that names the folder.
#include "drivertest.h"

#include "FolderBookmark.h"
#include "LibraryFolder.h"
#include "fileBytes.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace libraryfoldertest {

namespace kt = kelvane::test;

bool hasTag(const QString& file, const std::string& line) {
    const auto tags = kt::atomicParsleyTags(file.toStdString());
    return std::find(tags.begin(), tags.end(), line) != tags.end();
}

class ITunes : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        fakeLibexec(false);
        root = path("Music/iTunes Media");
        importFolder = root + "/Automatically Add to iTunes";
        for (const char* folder : {"Automatically Add to iTunes", "Movies", ".iTunes hidden", "Music"})
            QDir().mkpath(root + "/" + folder);
        set("Add iTunes", true);
        set("iTunes Path Bookmark", FolderBookmark::create(root));
    }
    QString root, importFolder;
};

TEST_F(ITunes, FinishedFileMovesIntoTheImportFolder) {
    items << readyItem(smallSource(), "320x240", 1, out);
    runQueue();
    const QString name = "/Show - s01e01.m4v";
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 16, 17, 20}));
    EXPECT_TRUE(hasTag(importFolder + name, "Atom \"tvsh\" contains: Show"));
    EXPECT_FALSE(QFile::exists(out + name));
    EXPECT_TRUE(statuses.contains("(Moving to iTunes)"));
}

TEST_F(ITunes, FileOfThatNameIsNeverOverwritten) {
    const QString name = "/Show - s01e01.m4v";
    ASSERT_TRUE(kt::writeAll(importFolder + name, "already in iTunes\n"));
    items << readyItem(smallSource(), "320x240", 1, out) << readyItem(smallSource(), "320x240", 2, out);
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 16, 20}));
    EXPECT_EQ(kt::readAll(importFolder + name), "already in iTunes\n");
    EXPECT_TRUE(hasTag(out + name, "Atom \"tvsh\" contains: Show"));
    EXPECT_TRUE(items[0]->warnings().contains("could not be moved into iTunes")) << items[0]->warnings().toStdString();
    // The next item moves as usual.
    EXPECT_EQ(history.value(items[1].get()), (QList<int>{9, 10, 11, 12, 13, 16, 17, 20}));
}

// With the move into iTunes on, Start's question lists the files of the import folder a
// finished file would meet too, and Keep Both picks a name free in both folders.
TEST_F(ITunes, StartAsksAboutTheImportFolderAndKeepBothAvoidsItsNames) {
    const QString earlier = importFolder + "/Show - s01e01.m4v";
    ASSERT_TRUE(kt::writeAll(earlier, "already in iTunes\n"));
    ASSERT_TRUE(kt::writeAll(out + "/Show - s01e01 (2).m4v", "an earlier copy\n"));
    ASSERT_TRUE(kt::writeAll(importFolder + "/Show - s01e01 (3).m4v", "another in iTunes\n"));
    items << readyItem(smallSource(), "320x240", 1, out) << readyItem(smallSource(), "320x240", 2, out);
    set("Add iTunes", false);
    EXPECT_EQ(encoder.settleOutputs(), QStringList());
    set("Add iTunes", true);
    EXPECT_EQ(encoder.settleOutputs(), QStringList{earlier});

    encoder.keepBothFiles();
    EXPECT_EQ(items[0]->outPath(), out + "/Show - s01e01 (4).m4v");
    EXPECT_EQ(items[1]->outPath(), out + "/Show - s01e02.m4v");
    EXPECT_EQ(encoder.settleOutputs(), QStringList());
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 16, 17, 20}));
    EXPECT_TRUE(items[0]->warnings().isEmpty()) << items[0]->warnings().toStdString();
    EXPECT_TRUE(hasTag(importFolder + "/Show - s01e01 (4).m4v", "Atom \"tvsh\" contains: Show"));
    EXPECT_EQ(kt::readAll(earlier), "already in iTunes\n");
    EXPECT_EQ(kt::readAll(importFolder + "/Show - s01e01 (3).m4v"), "another in iTunes\n");
    EXPECT_EQ(kt::readAll(out + "/Show - s01e01 (2).m4v"), "an earlier copy\n");
}

// Replace, for a file of the import folder: the finished file takes its place there, and
// nothing is left beside it.
TEST_F(ITunes, ReplaceTakesThePlaceOfTheFileInTheImportFolder) {
    const QString earlier = importFolder + "/Show - s01e01.m4v";
    ASSERT_TRUE(kt::writeAll(earlier, "already in iTunes\n"));
    items << readyItem(smallSource(), "320x240", 1, out);
    const QStringList files = encoder.settleOutputs();
    ASSERT_EQ(files, QStringList{earlier});
    encoder.setReplaceable(files);
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 16, 17, 20}));
    EXPECT_TRUE(items[0]->warnings().isEmpty()) << items[0]->warnings().toStdString();
    EXPECT_TRUE(hasTag(earlier, "Atom \"tvsh\" contains: Show"));
    EXPECT_EQ(QDir(importFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Show - s01e01.m4v"});
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).filter(".m4v").isEmpty());
}

TEST_F(ITunes, NoImportFolderLeavesTheFileInTheOutputFolder) {
    QDir(importFolder).removeRecursively();
    items << readyItem(smallSource(), "320x240", 1, out);
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 16, 20}));
    EXPECT_TRUE(QFile::exists(items[0]->outPath()));
    // The item says why, naming the folder.
    EXPECT_EQ(items[0]->warnings(), "The file could not be moved into iTunes (" + root +
                                        " holds no \u201cAutomatically Add to iTunes\u201d folder); it stays in the "
                                        "output folder.");
    EXPECT_EQ(LibraryFolder::importFolder(root), std::nullopt);
    QDir().mkpath(importFolder);
    EXPECT_EQ(LibraryFolder::importFolder(root), importFolder);
}

TEST_F(ITunes, MuxedFileMovesToo) {
    if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    qputenv("KELVANE_LIBEXEC_DIR", realLibexec().toUtf8());
    auto item = readyItem(smallSource(), "320x240", 3, out);
    item->setPassthruVideo(true);
    items << item;
    runQueue();
    EXPECT_EQ(history.value(item.get()), (QList<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 20}));
    EXPECT_TRUE(hasTag(importFolder + "/Show - s01e03.m4v", "Atom \"tvsh\" contains: Show"));
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).filter(".m4v").isEmpty())
        << QDir(out).entryList().join(',').toStdString();
}

}  // namespace libraryfoldertest
