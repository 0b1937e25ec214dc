// The ledger of a run's files, step by step and ending by ending: whatever happens to an
// item (its transcode, its tags, its muxing, its move into the library folder, its
// second rendition; completed, failed, stopped, quit, killed and started again, or out
// of disk space), the output folder holds exactly the files it should afterwards, and
// the user's own files are byte for byte as they were. With the fake transcoder and the
// fake muxing tool of the drivers' bench.
//
// Tags and the move into the library folder are written by the application itself, in
// one go: they cannot be stopped or quit in the middle, so those cells of the table are
// the ones that can happen (complete, failure, a full disk).
#include "../drivertest.h"

#include "EncoderController.h"
#include "FileLedger.h"
#include "FolderBookmark.h"
#include "LibraryFolder.h"
#include "fileBytes.h"
#include "RunFolder.h"

#include "scopedEnvironment.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace ledgertest {

namespace kt = kelvane::test;

enum class Step { Transcode, Tags, Mux, Move, SecondRendition };
enum class Ending { Complete, Failure, Stop, Quit, KillThenRestart, FullDisk };

const char* name(Step s) {
    static const char* names[] = {"transcode", "tags", "mux", "move", "second rendition"};
    return names[int(s)];
}
const char* name(Ending e) {
    static const char* names[] = {"complete", "failure", "stop", "quit", "kill then restart", "full disk"};
    return names[int(e)];
}

const QByteArray hang = "echo 'Encoding: task 1 of 1, 10.00 %'\nwhile :; do sleep 0.05; done\n";
const QByteArray muxHang = "echo 'Muxing:5%' >&2; echo partial > \"$2\"; while :; do sleep 0.05; done\n";

class Ledger : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        QDir().mkpath(path("tmp"));
        env.set("TMPDIR", path("tmp").toStdString());
        ASSERT_FALSE(RunFolder::settle(QString()).isEmpty());
        fakeLibexec(true);
        library = path("Music/iTunes Media");
        importFolder = library + "/Automatically Add to iTunes";
        QDir().mkpath(importFolder);
        set("iTunes Path Bookmark", FolderBookmark::create(library));
    }
    void TearDown() override {
        RunFolder::remove(RunFolder::current());
        DriverTest::TearDown();
    }

    // What the output folder holds, without the bench's own files.
    QStringList outputFolder() const {
        QStringList names;
        for (const QString& entry : QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!entry.endsWith(".fake") && !entry.endsWith(".muxfake") && !entry.endsWith(".args")) names << entry;
        names.sort();
        return names;
    }

    // A kill -9 of the application at this moment, and its next start: the files stay
    // as they are on the disk, with the run folder's ledger; the run's own clean-up
    // never happens. The files are kept aside (hard links) while this process's encoder
    // is ended, put back, and the run folder is handed to a process that has ended.
    void killThenRestart() {
        const QString run = RunFolder::current();
        const QStringList ledger = RunFolder::partialFiles(run);
        ASSERT_FALSE(ledger.isEmpty());
        const QString aside = path("aside");
        QDir().mkpath(aside);
        QStringList kept;
        for (const QString& file : ledger) {
            const QString copy = aside + "/" + QString::number(kept.size());
            if (::link(QFile::encodeName(file).constData(), QFile::encodeName(copy).constData()) == 0) kept << file;
        }
        encoder.shutdown();
        for (qsizetype i = 0; i < kept.size(); ++i)
            ::link(QFile::encodeName(aside + "/" + QString::number(i)).constData(),
                   QFile::encodeName(kept[i]).constData());
        QDir(aside).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(startAfterKill(ledger));
    }

    // The next start after a kill of a run whose ledger was `ledger`: the run folder
    // is handed to a process that has ended, and the start's sweep cleans it up.
    void startAfterKill(const QStringList& ledger) {
        // The killed run's folder: its ledger, its owner gone.
        QProcess ended;
        ended.start("true", {});
        ended.waitForFinished();
        const QString dead = path("tmp/Kelvane.Killed");
        QDir().mkpath(dead);
        ASSERT_TRUE(kt::writeAll(dead + "/owner", QByteArray::number(ended.processId()) + " 1\n"));
        QByteArray data;
        for (const QString& file : ledger) data += QFile::encodeName(file) + '\0';
        ASSERT_TRUE(kt::writeAll(dead + "/partial-files", data));
        RunFolder::sweepDeadRuns();
        EXPECT_FALSE(QFileInfo::exists(dead));
    }

    kt::ScopedEnvironment env;
    QString library, importFolder;
};

}  // namespace ledgertest

using namespace ledgertest;

TEST_F(Ledger, EveryStepAndEveryEndingLeavesExactlyTheFilesItShould) {
    const QString show = "Show - s01e01";
    struct Case {
        Step step;
        Ending ending;
        QStringList files;  // the output folder afterwards, besides the user's "mine.m4v"
        int status;
        const char* warning;  // a piece of it, "" for none
    } cases[] = {
        {Step::Transcode, Ending::Complete, {show + ".m4v"}, 20, ""},
        {Step::Transcode, Ending::Failure, {show + ".part.m4v"}, 0, "kept as"},
        {Step::Transcode, Ending::Stop, {}, 9, ""},
        {Step::Transcode, Ending::Quit, {}, 9, ""},
        {Step::Transcode, Ending::KillThenRestart, {}, 9, ""},
        {Step::Transcode, Ending::FullDisk, {show + ".part.m4v"}, 0, "The disk is full"},
        {Step::Tags, Ending::Complete, {show + ".m4v"}, 20, ""},
        {Step::Tags, Ending::Failure, {show + ".part.m4v"}, 0, "kept as"},
        {Step::Mux, Ending::Complete, {show + ".m4v"}, 20, ""},
        {Step::Mux, Ending::Failure, {}, 0, "during the muxing"},
        {Step::Mux, Ending::Stop, {}, 9, ""},
        {Step::Mux, Ending::Quit, {}, 9, ""},
        {Step::Mux, Ending::KillThenRestart, {}, 9, ""},
        {Step::Mux, Ending::FullDisk, {}, 0, "The disk is full"},
        {Step::Move, Ending::Complete, {}, 20, ""},
        {Step::Move, Ending::Failure, {show + ".m4v"}, 20, "could not be moved into iTunes"},
        {Step::SecondRendition, Ending::Complete, {show + "(HD).m4v", show + ".m4v"}, 20, ""},
        {Step::SecondRendition, Ending::Failure, {show + "(HD).m4v", show + ".part.m4v"}, 0, "kept as"},
        {Step::SecondRendition, Ending::Stop, {show + "(HD).m4v"}, 9, ""},
        {Step::SecondRendition, Ending::Quit, {show + "(HD).m4v"}, 9, ""},
        {Step::SecondRendition, Ending::KillThenRestart, {show + "(HD).m4v"}, 9, ""},
        {Step::SecondRendition, Ending::FullDisk, {show + "(HD).m4v", show + ".part.m4v"}, 0, "The disk is full"},
    };
    const QByteArray mine = "the user's own episode\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.step)) + ", " + name(c.ending));
        QDir(out).removeRecursively();
        QDir(importFolder).removeRecursively();
        QDir().mkpath(out);
        QDir().mkpath(importFolder);
        ASSERT_TRUE(kt::writeAll(out + "/mine.m4v", mine));
        items.clear();
        runsEnded = 0;
        progress.clear();
        times.clear();
        set("HD-SD", c.step == Step::SecondRendition);
        set("Add iTunes", c.step == Step::Move);

        auto item = c.step == Step::SecondRendition ? readyItem(hdSource(), "1280x720", 1, out)
                                                    : readyItem(smallSource(), "320x240", 1, out);
        if (c.step == Step::SecondRendition) {
            item->setPrimaryDevice("TestHD");
            item->assignIfHD();
        }
        if (c.step == Step::Mux) item->setPassthruVideo(true);
        items << item;
        const QString file = out + "/" + show + ".m4v";
        // The script of the transcode the ending happens in (the SD one for the second
        // rendition, whose fake is named after the SD file).
        QByteArray script;
        QByteArray muxScript;
        bool waitForTranscode = false, waitForMux = false;
        if (c.step == Step::Transcode || c.step == Step::SecondRendition) {
            switch (c.ending) {
            case Ending::Failure: script = "code=1\n"; break;
            case Ending::FullDisk: script = "code=28\n"; break;
            case Ending::Stop:
            case Ending::Quit:
            case Ending::KillThenRestart:
                script = hang;
                waitForTranscode = true;
                break;
            default: break;
            }
        } else if (c.step == Step::Tags && c.ending == Ending::Failure) {
            script = "echo 'not an mp4 file' > \"$out\"; echo '[1] sync: got 50 frames, 50 expected' >&2\n";
        } else if (c.step == Step::Mux) {
            switch (c.ending) {
            case Ending::Complete: muxScript = "echo Muxing:Complete >&2; cp \"$4\" \"$2\"; exit 0\n"; break;
            case Ending::Failure: break;  // the fake tool writes part of the file and fails
            case Ending::FullDisk: muxScript = "echo partial > \"$2\"; exit 28\n"; break;
            default: muxScript = muxHang; waitForMux = true;
            }
        } else if (c.step == Step::Move && c.ending == Ending::Failure) {
            ASSERT_TRUE(kt::writeAll(importFolder + "/" + show + ".m4v", "already in the library\n"));
        }
        if (!script.isEmpty()) {
            ASSERT_TRUE(kt::writeAll(file + ".fake", script));
        }
        if (!muxScript.isEmpty()) {
            ASSERT_TRUE(kt::writeAll(file + ".muxfake", muxScript));
        }

        note();
        ASSERT_TRUE(encoder.startMovieEncoding(item));
        if (waitForTranscode) waitUntil([&] { return progress.contains(10.0); });
        if (waitForMux) waitUntil([&] { return times.contains("(5%)"); });
        if (c.ending == Ending::Stop && (waitForTranscode || waitForMux)) encoder.stopEncoding();
        if (c.ending == Ending::Quit) encoder.shutdown();
        if (c.ending == Ending::KillThenRestart) {
            ASSERT_NO_FATAL_FAILURE(killThenRestart());
        }
        waitUntil([&] { return runsEnded == 1; });

        QStringList expected = c.files;
        expected << "mine.m4v";
        expected.sort();
        EXPECT_EQ(outputFolder(), expected);
        EXPECT_EQ(kt::readAll(out + "/mine.m4v"), mine);
        EXPECT_EQ(item->status(), c.status);
        if (*c.warning) {
            EXPECT_TRUE(item->warnings().contains(c.warning)) << item->warnings().toStdString();
        } else {
            EXPECT_TRUE(item->warnings().isEmpty()) << item->warnings().toStdString();
        }
        if (c.step == Step::Move && c.ending == Ending::Failure) {
            EXPECT_EQ(kt::readAll(importFolder + "/" + show + ".m4v"), "already in the library\n");
        }
        if (c.step == Step::Move && c.ending == Ending::Complete) {
            EXPECT_GT(QFileInfo(importFolder + "/" + show + ".m4v").size(), 1000);
        }
        // Nothing is left for a later start to clean up.
        EXPECT_TRUE(RunFolder::partialFiles(RunFolder::current()).isEmpty());
        for (const QString& f : QDir(out).entryList({"*.fake", "*.muxfake", "*.args"}, QDir::Files))
            QFile::remove(out + "/" + f);
    }
}

// A Replace in the import folder killed between the move of the finished file beside
// the user's earlier one, under a hidden name, and the rename over it: the ledger lists
// the hidden file by then, so the next start removes it, and only it.
TEST_F(Ledger, AReplaceInTheImportFolderKilledBeforeItsRenameLeavesTheNextStartItsHiddenFile) {
    set("Add iTunes", true);
    const QString earlier = importFolder + "/Show - s01e01.m4v";
    const QByteArray users = "already in the library\n";
    ASSERT_TRUE(kt::writeAll(earlier, users));
    auto item = readyItem(smallSource(), "320x240", 1, out);
    items << item;
    const QStringList replaceable = encoder.settleOutputs();
    ASSERT_EQ(replaceable, QStringList{earlier});
    encoder.setReplaceable(replaceable);
    // The moment of the kill: the run's ledger as its folder has it, and the hidden
    // file kept aside (a hard link) for the disk as the kill would leave it.
    QStringList ledger, hidden;
    const QString aside = path("aside");
    QDir().mkpath(aside);
    LibraryFolder::setBetweenMoveAndRename([&] {
        ledger = RunFolder::partialFiles(RunFolder::current());
        hidden = QDir(importFolder).entryList(QDir::Files | QDir::Hidden).filter(".kelvane-");
        for (const QString& name : hidden)
            ::link(QFile::encodeName(importFolder + "/" + name).constData(),
                   QFile::encodeName(aside + "/" + name).constData());
    });
    note();
    ASSERT_TRUE(encoder.startMovieEncoding(item));
    waitUntil([&] { return runsEnded == 1; });
    LibraryFolder::setBetweenMoveAndRename({});
    ASSERT_EQ(hidden.size(), 1) << hidden.join(',').toStdString();
    EXPECT_TRUE(ledger.contains(importFolder + "/" + hidden[0])) << ledger.join(',').toStdString();
    EXPECT_FALSE(ledger.contains(earlier));

    // The disk as the kill left it: the user's file in its place, the hidden one beside it.
    ASSERT_TRUE(kt::writeAll(earlier, users));
    ASSERT_EQ(::link(QFile::encodeName(aside + "/" + hidden[0]).constData(),
                     QFile::encodeName(importFolder + "/" + hidden[0]).constData()),
              0);
    QDir(aside).removeRecursively();
    ASSERT_NO_FATAL_FAILURE(startAfterKill(ledger));
    EXPECT_EQ(QDir(importFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Show - s01e01.m4v"});
    EXPECT_EQ(kt::readAll(earlier), users);
}
