#include "RunFolder.h"

#include "AuxiliaryExecutables.h"
#include "fileBytes.h"
#include "scopedEnvironment.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

namespace kt = kelvane::test;

// The start time field of a running process, as /proc gives it.
QByteArray startTime(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 1).simplified().split(' ').value(19);
}

class RunFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = QString::fromStdString(kelvane::test::scratchDir());
        tmp = base + "/tmp";
        QDir().mkpath(tmp);
        env.set("TMPDIR", tmp.toStdString());
    }
    void TearDown() override { RunFolder::remove(RunFolder::current()); }

    // A run folder as another run leaves it: its owner line and its ledger.
    QString runFolder(const QString& name, const QByteArray& owner, const QStringList& ledger) {
        const QString folder = tmp + "/" + name;
        QDir().mkpath(folder + "/tmp");
        if (!owner.isNull()) {
            EXPECT_TRUE(kt::writeAll(folder + "/owner", owner));
        }
        QByteArray data;
        for (const QString& file : ledger) data += QFile::encodeName(file) + '\0';
        EXPECT_TRUE(kt::writeAll(folder + "/partial-files", data));
        EXPECT_TRUE(kt::writeAll(folder + "/tmp/hb.123/scan.txt", "left by a transcoder"));
        return folder;
    }
    // The number of a process that has ended.
    static qint64 endedProcess() {
        QProcess p;
        p.start(QStringLiteral("true"), {});
        p.waitForFinished();
        return p.processId() ? p.processId() : 999999;
    }

    kelvane::test::ScopedEnvironment env;
    QString base, tmp;
};

}  // namespace

// A killed run's partial files go at the next start, with its folder; a live run's, a
// folder of no known run and whatever the ledger names that is not a plain file stay.
TEST_F(RunFolderTest, NextStartRemovesWhatAKilledRunLeft) {
    const QString out = base + "/out";
    ASSERT_TRUE(kt::writeAll(out + "/Show - s01e01.part.m4v", "partial"));
    ASSERT_TRUE(kt::writeAll(out + "/Show - s01e01.markers.csv", "1,Intro"));
    ASSERT_TRUE(kt::writeAll(out + "/Show - s01e01.m4v", "the user's"));
    ASSERT_TRUE(kt::writeAll(out + "/Keep\nme.part.m4v", "odd name"));
    QDir().mkpath(out + "/folder.part.m4v");
    ASSERT_TRUE(kt::writeAll(out + "/target.m4v", "linked to"));
    QFile::link(out + "/target.m4v", out + "/link.part.m4v");
    ASSERT_TRUE(kt::writeAll(out + "/live.part.m4v", "a live run's"));

    // Killed: its process number ended (a later process given the same number starts later).
    const QString dead =
        runFolder("Kelvane.Dead01", QByteArray::number(endedProcess()) + " 1\n",
                  {out + "/Show - s01e01.part.m4v", out + "/Show - s01e01.markers.csv", out + "/Keep\nme.part.m4v",
                   out + "/folder.part.m4v", out + "/link.part.m4v", out + "/gone.part.m4v", "relative.part.m4v"});
    const QString live = runFolder("Kelvane.Live01", "1 " + startTime(1) + "\n", {out + "/live.part.m4v"});
    const QString unknown = runFolder("Kelvane.NoOwn1", QByteArray(), {out + "/live.part.m4v"});

    const QString made = RunFolder::settle(QString());
    ASSERT_FALSE(made.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(out + "/Show - s01e01.part.m4v"));
    EXPECT_FALSE(QFileInfo::exists(out + "/Show - s01e01.markers.csv"));
    EXPECT_FALSE(QFileInfo::exists(out + "/Keep\nme.part.m4v"));
    EXPECT_EQ(kt::readAll(out + "/Show - s01e01.m4v"), "the user's");
    EXPECT_TRUE(QFileInfo(out + "/folder.part.m4v").isDir());
    EXPECT_TRUE(QFileInfo(out + "/link.part.m4v").isSymLink());
    EXPECT_EQ(kt::readAll(out + "/target.m4v"), "linked to");
    EXPECT_EQ(kt::readAll(out + "/live.part.m4v"), "a live run's");
    EXPECT_TRUE(QFileInfo(live + "/partial-files").exists());
    EXPECT_TRUE(QFileInfo(unknown + "/partial-files").exists());
}

// This run's folder: private, claimed by this process, with the children's folder; its
// ledger kept current; reused by a later settle of this run; removed at quit.
TEST_F(RunFolderTest, OwnFolderHoldsTheLedgerAndGoesAtQuit) {
    const QString made = RunFolder::settle(QString());
    ASSERT_TRUE(RunFolder::isOwn(made)) << made.toStdString();
    EXPECT_EQ(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(RunFolder::isHeldByLiveRun(made));
    EXPECT_EQ(AuxiliaryExecutables::temporaryFolder(), made + "/tmp");
    EXPECT_TRUE(QFileInfo(made + "/tmp").isDir());

    const QStringList files = {base + "/out/a.part.m4v", base + "/out/line\nbreak.tmp.m4v"};
    RunFolder::setPartialFiles(files);
    EXPECT_EQ(RunFolder::partialFiles(made), files);
    // Not swept while this run lives, and reused by it.
    EXPECT_TRUE(RunFolder::sweepDeadRuns().isEmpty());
    EXPECT_EQ(RunFolder::settle(made), made);

    // Another live run's stored folder is never taken over.
    const QString other = runFolder("Kelvane.Other1", "1 " + startTime(1) + "\n", {});
    RunFolder::remove(made);
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_TRUE(AuxiliaryExecutables::temporaryFolder().isEmpty());
    const QString next = RunFolder::settle(other);
    EXPECT_NE(next, other);
    EXPECT_TRUE(QFileInfo(other).isDir());
}
