// Start's settling of output paths: free numbered names, two queue items never sharing a
// file, the files on the disk a run would write over (both renditions of an HD and SD
// pair), and Keep Both.
#include "OutputPlan.h"

#include "MDI_TvShow.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace outputplantest {

std::shared_ptr<MDI_Media> item(const QString& outPath, bool hdsd = false, int status = MDI_Media::Ready) {
    auto i = std::make_shared<MDI_TvShow>();
    i->setOutPath(outPath);
    i->setCreateHDSD(hdsd);
    i->setStatus(status);
    return i;
}

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier\n");
}

}  // namespace outputplantest

using namespace outputplantest;

TEST(OutputPlan, NumberedNamesKeepTheRenditionSuffix) {
    EXPECT_EQ(OutputPlan::numbered("/out/Show - s01e01.m4v", 2), "/out/Show - s01e01 (2).m4v");
    EXPECT_EQ(OutputPlan::numbered("/out/Show - s01e01(HD).m4v", 3), "/out/Show - s01e01 (3)(HD).m4v");
    EXPECT_EQ(OutputPlan::numbered("/out.m4v/Show", 2), "/out.m4v/Show (2)");
    const QStringList taken = {"/o/a.m4v", "/o/a (2).m4v"};
    EXPECT_EQ(OutputPlan::freePath("/o/a.m4v", [&](const QString& p) { return taken.contains(p); }), "/o/a (3).m4v");
    EXPECT_EQ(OutputPlan::freePath("/o/b.m4v", [&](const QString& p) { return taken.contains(p); }), "/o/b.m4v");
}

TEST(OutputPlan, QueueItemsNeverShareAFileAndEarlierFilesAreAskedAbout) {
    const QString out = QString::fromStdString(kelvane::test::scratchDir());
    const QString a = out + "/Show - s01e01.m4v";
    // Two items of one source, a third already complete with the same path, and an HD and
    // SD pair whose SD file is already on the disk.
    auto first = item(a), second = item(a), done = item(a, false, MDI_Media::Complete);
    auto pair = item(out + "/Show - s01e02.m4v", true);
    touch(out + "/Show - s01e02.m4v");
    touch(out + "/Show - s01e01 (2).m4v");  // the second item's first free name is taken
    const OutputPlan::Items items{first, second, done, pair};

    EXPECT_EQ(OutputPlan::separate(items), (OutputPlan::Items{second}));
    EXPECT_EQ(first->outPath(), a);
    EXPECT_EQ(second->outPath(), out + "/Show - s01e01 (3).m4v");
    EXPECT_EQ(done->outPath(), a);
    EXPECT_EQ(OutputPlan::renditionPaths(*pair),
              (QStringList{out + "/Show - s01e02(HD).m4v", out + "/Show - s01e02.m4v"}));
    EXPECT_EQ(OutputPlan::existingFiles(items), QStringList{out + "/Show - s01e02.m4v"});

    // Keep Both: the pair moves as a pair, to names free of files and of other items.
    touch(a);
    EXPECT_EQ(OutputPlan::existingFiles(items), (QStringList{a, out + "/Show - s01e02.m4v"}));
    EXPECT_EQ(OutputPlan::keepBoth(items), (OutputPlan::Items{first, pair}));
    EXPECT_EQ(first->outPath(), out + "/Show - s01e01 (4).m4v");
    EXPECT_EQ(pair->outPath(), out + "/Show - s01e02 (2).m4v");
    EXPECT_EQ(OutputPlan::renditionPaths(*pair),
              (QStringList{out + "/Show - s01e02 (2)(HD).m4v", out + "/Show - s01e02 (2).m4v"}));
    EXPECT_TRUE(OutputPlan::existingFiles(items).isEmpty());
}
