// The transcode driver: a queue of ready items run by the real HandBrakeCLI (through
// the encoder wrapper) and by a fake transcoder for the cases the real one cannot
// make: the order of statuses, the count line, outputs checked with ffprobe and
// AtomicParsley, frame counts, the HD and SD renditions, completeness, failures, tag
// write failures, stop (the stopped transcode's files removed), pause and resume, the
// shutdown at quit, and the progress and ETA lines.
#include "drivertest.h"
#include "OutputPlan.h"
#include "Transcoder.h"
#include "ZuShellWrapper.h"

#include "AuxiliaryExecutables.h"
#include "PipelineTagWriter.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <csignal>

namespace {

namespace kt = kelvane::test;

const QList<int> plainRoad{9, 10, 11, 12, 13, 20};

bool fileHasTag(const QString& file, const std::string& line) {
    const auto tags = kt::atomicParsleyTags(file.toStdString());
    return std::find(tags.begin(), tags.end(), line) != tags.end();
}

// The file's "hdvd" item; "0" when there is none (the tag writer leaves standard
// definition out, as iTunes reads a missing item).
std::string hdVideo(const QString& file) {
    for (const std::string& line : kt::atomicParsleyTags(file.toStdString()))
        if (line.rfind("Atom \"hdvd\" contains: ", 0) == 0) return line.substr(line.size() - 1);
    return "0";
}

void writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The state letter of a process ("R", "S", "T", ...) from /proc, or "" when it is gone.
QString stateOfProcess(qint64 pid) {
    const QByteArray status = readBytes(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("State:");
    if (at < 0) return {};
    return QString::fromLatin1(status.mid(at + 6, 10)).trimmed().left(1);
}

class Encoder : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    }
};

}  // namespace

// ---- With HandBrakeCLI ----------------------------------------------------------------

TEST_F(Encoder, ThreeItemsRunInListOrder) {
    const QString source = smallSource();
    for (int e = 1; e <= 3; ++e) items << readyItem(source, "320x240", e, out);
    runQueue();

    EXPECT_EQ(runsEnded, 1);
    EXPECT_EQ(counts, (QStringList{"[1 of 3]", "[2 of 3]", "[3 of 3]"}));
    for (const auto& item : items) {
        EXPECT_EQ(history.value(item.get()), plainRoad) << item->name().toStdString();
        EXPECT_TRUE(item->warnings().isEmpty()) << item->warnings().toStdString();
        // HandBrakeCLI's own count: 2 s at 25 fps.
        EXPECT_EQ(item->frameCount(), 50);
        EXPECT_EQ(item->frameTotal(), 50);
        const std::string file = item->outPath().toStdString();
        EXPECT_EQ(kt::streamField(file, "codec_name"), "h264");
        EXPECT_EQ(kt::decodeErrors(file), "");
        EXPECT_TRUE(fileHasTag(item->outPath(), "Atom \"tvsh\" contains: Show"));
        EXPECT_EQ(hdVideo(item->outPath()), "0");
        EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(item->outPath())));
    }
    // One at a time, in list order: each item was complete before the next one started.
    EXPECT_EQ(titles.filter("Show: ").first(), "Show: Episode 1 - s01e01");
    EXPECT_EQ(titles.filter("Show: ").last(), "Show: Episode 3 - s01e03");
    EXPECT_TRUE(statuses.contains("(Transcoding)"));
    EXPECT_TRUE(times.contains("(Transcoding Complete)"));
    EXPECT_FALSE(fieldsShown);
    EXPECT_FALSE(itemShown);
    EXPECT_FALSE(encoder.isEncoding());
}

TEST_F(Encoder, HdSourceMakesHdThenSdRendition) {
    set("HD-SD", true);
    auto item = readyItem(hdSource(), "1280x720", 2, out);
    item->setPrimaryDevice("TestHD");
    item->assignIfHD();
    ASSERT_TRUE(item->createHDSD());
    items << item;
    runQueue();

    const QString hdFile = out + "/Show - s01e02(HD).m4v";
    const QString sdFile = out + "/Show - s01e02.m4v";
    EXPECT_EQ(history.value(item.get()), (QList<int>{9, 10, 11, 12, 13, 10, 11, 12, 13, 20}));
    EXPECT_EQ(item->outPath(), sdFile);
    EXPECT_TRUE(item->createdHD());
    EXPECT_TRUE(item->createdSD());
    EXPECT_EQ(hdVideo(hdFile), "1");
    EXPECT_EQ(hdVideo(sdFile), "0");
    EXPECT_TRUE(fileHasTag(hdFile, "Atom \"tvsh\" contains: Show"));
    EXPECT_TRUE(fileHasTag(sdFile, "Atom \"tvsh\" contains: Show"));
    EXPECT_EQ(hdsd, (QStringList{"HD-SD", "SD"}));
    EXPECT_TRUE(statuses.contains("(Transcoding HD)"));
    EXPECT_TRUE(statuses.contains("(Transcoding SD)"));
    EXPECT_EQ(runsEnded, 1);
    EXPECT_EQ(QDir(out).entryList({"*.m4v"}).size(), 2) << QDir(out).entryList().join(',').toStdString();
}

// ---- With a fake transcoder -------------------------------------------------------------

TEST_F(DriverTest, CompletenessFromTheFrameCounts) {
    fakeLibexec(false);
    struct Case {
        const char* lines;  // what the transcoder prints on standard error
        int code;
        int status;
        const char* warning;  // a piece of the warning, "" for none
    } cases[] = {
        {"echo '[1] sync: got 2475 frames, 2500 expected' >&2", 0, 20, ""},
        {"echo '[1] sync: got 2474 frames, 2500 expected' >&2", 0, 0, "only 99% of the episode"},
        {"echo '[1] sync: got 2000 frames, 2500 expected' >&2", 0, 0, "only 80% of the episode"},
        {"echo 'no counts at all' >&2", 0, 0, "only 0% of the episode"},
        // Only the last count of a run counts.
        {"echo '[1] sync: got 10 frames, 2500 expected' >&2; echo '[2] sync: got 2500 frames, 2500 expected' >&2", 0,
         20, ""},
        {"echo '[1] sync: got 2500 frames, 2500 expected' >&2", 1, 0, "error has occurred during the conversion"},
    };
    int episode = 0;
    for (size_t i = 0; i < std::size(cases); ++i) items << readyItem(smallSource(), "320x240", ++episode, out);
    for (int i = 0; i < items.size(); ++i)
        writeBytes(items[i]->outPath() + ".fake",
                   QByteArray(cases[i].lines) + "\ncode=" + QByteArray::number(cases[i].code) + "\n");
    runQueue();

    EXPECT_EQ(runsEnded, 1);
    for (int i = 0; i < items.size(); ++i) {
        const Case& c = cases[i];
        const MDI_Media& item = *items[i];
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(item.status(), c.status);
        if (*c.warning)
            EXPECT_TRUE(item.warnings().contains(c.warning)) << item.warnings().toStdString();
        else
            EXPECT_TRUE(item.warnings().isEmpty()) << item.warnings().toStdString();
        // Only a complete output takes its final name; an unfinished one keeps its
        // partial name, which the warning gives. No marker file stays.
        const bool done = c.status == MDI_Media::Complete;
        const QString partial = Transcoder::partialPath(item.outPath());
        EXPECT_EQ(QFile::exists(item.outPath()), done);
        EXPECT_EQ(QFile::exists(partial), !done);
        if (!done) {
            EXPECT_TRUE(item.warnings().contains(partial)) << item.warnings().toStdString();
        }
        EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(item.outPath())));
        // Complete and incomplete outputs are tagged; a failed one is not.
        EXPECT_EQ(fileHasTag(done ? item.outPath() : partial, "Atom \"tvsh\" contains: Show"), c.code == 0);
    }
    EXPECT_EQ(history.value(items[1].get()), (QList<int>{9, 10, 11, 12, 13, 0}));
    EXPECT_EQ(history.value(items[5].get()), (QList<int>{9, 10, 0}));
}

TEST_F(DriverTest, RenditionPathsChangeOnlyTheFileName) {
    fakeLibexec(false);
    set("HD-SD", true);
    // Folders whose names look like output names stay as they are.
    const QString folder = out + "/Season.m4v/Extras(HD).m4v";
    QDir().mkpath(folder);
    auto item = readyItem(hdSource(), "1280x720", 1, folder);
    item->setPrimaryDevice("TestHD");
    item->assignIfHD();
    items << item;
    runQueue();
    EXPECT_EQ(item->status(), MDI_Media::Complete);
    EXPECT_EQ(QDir(folder).entryList({"*.m4v"}, QDir::Files),
              (QStringList{"Show - s01e01(HD).m4v", "Show - s01e01.m4v"}));
    EXPECT_EQ(item->outPath(), folder + "/Show - s01e01.m4v");
}

TEST_F(DriverTest, SdRenditionIsJudgedByItsOwnFrames) {
    fakeLibexec(false);
    set("HD-SD", true);
    auto item = readyItem(hdSource(), "1280x720", 1, out);
    item->setPrimaryDevice("TestHD");
    item->assignIfHD();
    items << item;
    // The HD run counts all its frames; the SD run prints no count at all.
    writeBytes(out + "/Show - s01e01(HD).m4v.fake", "echo '[1] sync: got 50 frames, 50 expected' >&2\n");
    writeBytes(out + "/Show - s01e01.m4v.fake", "echo 'nothing' >&2\n");
    runQueue();
    EXPECT_EQ(item->status(), 0);
    EXPECT_TRUE(item->warnings().contains("only 0% of the episode")) << item->warnings().toStdString();
    EXPECT_TRUE(item->createdHD());
    EXPECT_FALSE(item->createdSD());
}

TEST_F(DriverTest, FailedTagWriteEndsTheItem) {
    fakeLibexec(false);
    items << readyItem(smallSource(), "320x240", 1, out) << readyItem(smallSource(), "320x240", 2, out);
    // The first output is no MP4 file: the tags cannot be written.
    writeBytes(items[0]->outPath() + ".fake",
               "echo 'not an mp4 file' > \"$out\"; echo '[1] sync: got 50 frames, 50 expected' >&2\n");
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 0}));
    // A file that takes no tags is no finished episode: it keeps its partial name.
    const QString partial = Transcoder::partialPath(items[0]->outPath());
    EXPECT_EQ(items[0]->warnings(),
              QString(PipelineTagWriter::writeFailure) + " " + QString(Transcoder::keptFile).arg(partial));
    EXPECT_EQ(readBytes(partial), "not an mp4 file\n");
    EXPECT_FALSE(QFile::exists(items[0]->outPath()));
    EXPECT_EQ(history.value(items[1].get()), plainRoad);
}

TEST_F(DriverTest, ProgressAndEtaReachTheStatusArea) {
    fakeLibexec(false);
    items << readyItem(smallSource(), "320x240", 1, out);
    writeBytes(items[0]->outPath() + ".fake",
               "printf 'Encoding: task 1 of 1, 45.67 %% (24.10 fps, avg 23.88 fps, ETA 00h12m05s)\\r'\n"
               "printf 'junk Encoding: task 1 of 1, 77.00 %%\\r'\n"
               "printf 'Encoding: task 1 of 1, 99.50 %%\\n'\n"
               "echo '[1] sync: got 50 frames, 50 expected' >&2\n");
    runQueue();
    EXPECT_TRUE(progress.contains(45.67));
    EXPECT_TRUE(progress.contains(99.5));
    EXPECT_FALSE(progress.contains(77.0));
    EXPECT_TRUE(times.contains("(00h 12m 05s remaining)"));
    EXPECT_EQ(times.mid(0, 3), (QStringList{"(Starting...)", "(Estimating...)", "(Transcoder Started...)"}));
}

TEST_F(DriverTest, StopPauseAndResume) {
    fakeLibexec(false);
    items << readyItem(smallSource(), "320x240", 1, out) << readyItem(smallSource(), "320x240", 2, out);
    // A transcoder that reports progress and then works until it is stopped.
    writeBytes(items[0]->outPath() + ".fake",
               "echo 'Encoding: task 1 of 1, 10.00 %'\n"
               "while :; do sleep 0.05; done\n");
    note();
    ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
    waitUntil([&] { return progress.contains(10.0); });
    const qint64 pid = encoder.shellWrapper()->processId();
    ASSERT_GT(pid, 0);

    encoder.suspendProcess();
    waitUntil([&] { return stateOfProcess(pid) == "T"; });
    EXPECT_EQ(statuses.last(), "(Paused)");
    encoder.resumeProcess();
    waitUntil([&] { return stateOfProcess(pid) != "T"; });
    EXPECT_EQ(statuses.last(), "(Transcoding)");

    encoder.stopEncoding();
    EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
    waitUntil([&] { return runsEnded == 1; });
    EXPECT_EQ(stateOfProcess(pid), "");
    EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
    EXPECT_TRUE(items[0]->warnings().isEmpty());
    // A stop ends the run: the next item does not start.
    EXPECT_EQ(items[1]->status(), MDI_Media::Ready);
    EXPECT_FALSE(fieldsShown);
    EXPECT_FALSE(encoder.isEncoding());
}

// A stopped item goes back to ready, so what its transcoder made has no use: the
// partial output and the marker file go once the transcoder has ended, while files
// that were there before the transcode stay. The transcoder runs with the children's
// temporary folder that the application set.
TEST_F(DriverTest, StopRemovesWhatTheStoppedTranscodeMade) {
    fakeLibexec(false);
    const QString childTemp = path("children");
    QDir().mkpath(childTemp);
    AuxiliaryExecutables::setTemporaryFolder(childTemp);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "files there before" : "new files");
        items.clear();
        runsEnded = 0;
        progress.clear();
        items << readyItem(smallSource(), "320x240", existed ? 2 : 1, out);
        const QString file = items[0]->outPath();
        const QString partial = Transcoder::partialPath(file);
        const QString marker = MDI_Media::markerPath(file);
        if (existed) {
            writeBytes(file, "the user's file\n");
            writeBytes(marker, "1,Theirs\n");
        }
        writeBytes(file + ".fake",
                   "echo \"$TMPDIR\" > \"$item.tmpdir\"\n"
                   "echo 'Encoding: task 1 of 1, 10.00 %'\n"
                   "while :; do sleep 0.05; done\n");
        note();
        ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
        waitUntil([&] { return progress.contains(10.0); });
        ASSERT_TRUE(QFile::exists(partial));
        ASSERT_TRUE(QFile::exists(marker));
        encoder.stopEncoding();
        waitUntil([&] { return runsEnded == 1; });
        EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
        EXPECT_FALSE(QFile::exists(partial));
        EXPECT_EQ(QFile::exists(file), existed);
        EXPECT_EQ(QFile::exists(marker), existed);
        EXPECT_EQ(readBytes(file + ".tmpdir"), (childTemp + "\n").toUtf8());
    }
}

// Start again right after a stop, before the stopped transcoder has ended (it takes its
// time over SIGTERM): it is ended first and its files removed before the new transcode
// writes them again under the same names, which stay. At quit, shutdown ends a running
// transcode before it returns, with its files removed.
TEST_F(DriverTest, StartAfterStopAndShutdown) {
    fakeLibexec(false);
    items << readyItem(smallSource(), "320x240", 1, out);
    const QString file = items[0]->outPath();
    const QString marker = MDI_Media::markerPath(file);
    writeBytes(file + ".fake",
               "trap '' TERM\n"
               "echo 'Encoding: task 1 of 1, 10.00 %'\n"
               "while :; do sleep 0.05; done\n");
    note();
    ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
    waitUntil([&] { return progress.contains(10.0); });
    const qint64 first = encoder.shellWrapper()->processId();
    encoder.stopEncoding();
    EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
    progress.clear();
    ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
    EXPECT_EQ(stateOfProcess(first), "");
    waitUntil([&] { return progress.contains(10.0); });
    EXPECT_EQ(items[0]->status(), MDI_Media::Transcoding);
    EXPECT_TRUE(QFile::exists(Transcoder::partialPath(file)));
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(runsEnded, 0);

    const qint64 second = encoder.shellWrapper()->processId();
    encoder.shutdown();
    EXPECT_EQ(stateOfProcess(second), "");
    EXPECT_FALSE(QFile::exists(Transcoder::partialPath(file)));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
    EXPECT_EQ(runsEnded, 1);
    EXPECT_FALSE(encoder.runningItem());
}

// A file at the output path (an earlier encode of the item, or the user's own file of
// that name) is replaced only by a complete transcode, and only when the user agreed at
// Start: the transcoder writes beside it; without the agreement the new file takes a
// free name ("... (2).m4v", which the item then shows). A failed, stopped or incomplete
// transcode, or a rename that fails (a folder at the output path), leaves it byte for
// byte as it was. The marker file keeps the output path's name and goes in each case.
TEST_F(DriverTest, EarlierFileIsReplacedOnlyByACompleteTranscodeTheUserAgreedTo) {
    fakeLibexec(false);
    const QByteArray earlierBytes = "the user's earlier file\n";
    const std::string showTag = "Atom \"tvsh\" contains: Show";
    const char* complete = "echo '[1] sync: got 50 frames, 50 expected' >&2";
    enum NewFile { Nowhere, Replaces, Numbered };
    struct Case {
        const char* name;
        const char* script;  // the transcoder's run once it has written its output
        bool folder;         // the output path is a folder holding the earlier file
        bool stop;           // stopped once it reports progress
        bool agreed;         // the user agreed to replace the earlier file
        int status;
        const char* warning;  // a piece of it, "" for none
        NewFile newFile;      // where the new, tagged output is
        bool partialLeft;     // what the transcoder wrote stays under its own name
        bool partialTagged;
    } cases[] = {
        {"fails", "code=1", false, false, true, 0, "error has occurred during the conversion", Nowhere, true, false},
        {"stopped", "echo 'Encoding: task 1 of 1, 10.00 %'\nwhile :; do sleep 0.05; done", false, true, true,
         MDI_Media::Ready, "", Nowhere, false, false},
        {"incomplete", "echo '[1] sync: got 10 frames, 50 expected' >&2", false, false, true, 0,
         "only 20% of the episode has been converted. There may be a problem with the source media.", Nowhere, true,
         true},
        {"complete, agreed", complete, false, false, true, MDI_Media::Complete, "", Replaces, false, false},
        {"complete, not agreed", complete, false, false, false, MDI_Media::Complete, "", Numbered, false, false},
        {"rename fails", complete, true, false, true, 0, "could not take the place of the earlier file", Nowhere, true,
         true},
    };
    int episode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items.clear();
        runsEnded = 0;
        progress.clear();
        items << readyItem(smallSource(), "320x240", ++episode, out);
        const QString file = items[0]->outPath();
        const QString partial = Transcoder::partialPath(file);
        const QString numbered = OutputPlan::numbered(file, 2);
        const QString earlier = c.folder ? file + "/mine.m4v" : file;
        if (c.folder) QDir().mkpath(file);
        writeBytes(earlier, earlierBytes);
        encoder.setReplaceable(c.agreed ? QStringList{file} : QStringList{});
        // What the earlier file holds while the transcoder runs, its output written.
        writeBytes(file + ".fake", "cp \"" + earlier.toUtf8() + "\" \"$item.during\"\n" + QByteArray(c.script) + "\n");
        note();
        ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
        if (c.stop) {
            waitUntil([&] { return progress.contains(10.0); });
            encoder.stopEncoding();
        }
        waitUntil([&] { return runsEnded == 1; });

        EXPECT_EQ(items[0]->status(), c.status);
        if (*c.warning)
            EXPECT_TRUE(items[0]->warnings().contains(c.warning)) << items[0]->warnings().toStdString();
        else
            EXPECT_TRUE(items[0]->warnings().isEmpty()) << items[0]->warnings().toStdString();
        EXPECT_EQ(readBytes(file + ".during"), earlierBytes);
        if (c.newFile == Replaces) {
            EXPECT_EQ(kt::streamField(file.toStdString(), "codec_name"), "h264");
            EXPECT_TRUE(fileHasTag(file, showTag));
        } else {
            EXPECT_EQ(readBytes(earlier), earlierBytes);
        }
        EXPECT_EQ(QFile::exists(numbered), c.newFile == Numbered);
        if (c.newFile == Numbered) {
            EXPECT_TRUE(fileHasTag(numbered, showTag));
            EXPECT_EQ(items[0]->outPath(), numbered);
        }
        EXPECT_EQ(QFile::exists(partial), c.partialLeft);
        if (c.partialLeft) {
            EXPECT_EQ(fileHasTag(partial, showTag), c.partialTagged);
        }
        EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(file)));
        EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(partial)));
    }
    encoder.setReplaceable({});
}

// With nothing at the output path, no file of that name stands there while the
// transcoder writes (nor when the application is killed meanwhile): the transcoder
// writes the partial name, and the output path appears once a complete transcode has
// ended. An incomplete (tagged) or failed one keeps the partial name.
TEST_F(DriverTest, NewOutputTakesItsNameOnlyWhenTheTranscoderHasEnded) {
    fakeLibexec(false);
    const std::string showTag = "Atom \"tvsh\" contains: Show";
    struct Case {
        const char* name;
        const char* script;
        int status;
        bool tagged;
    } cases[] = {
        {"complete", "echo '[1] sync: got 50 frames, 50 expected' >&2", MDI_Media::Complete, true},
        {"incomplete", "echo '[1] sync: got 10 frames, 50 expected' >&2", 0, true},
        {"fails", "code=1", 0, false},
    };
    int episode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items.clear();
        runsEnded = 0;
        items << readyItem(smallSource(), "320x240", ++episode, out);
        const QString file = items[0]->outPath();
        writeBytes(file + ".fake",
                   "[ -e \"$item\" ] && echo there > \"$item.during\"\n"
                   "echo \"$out\" > \"$item.written\"\n" +
                       QByteArray(c.script) + "\n");
        note();
        ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
        waitUntil([&] { return runsEnded == 1; });

        EXPECT_EQ(items[0]->status(), c.status);
        EXPECT_FALSE(QFile::exists(file + ".during"));
        EXPECT_EQ(readBytes(file + ".written"), (Transcoder::partialPath(file) + "\n").toUtf8());
        const QString partial = Transcoder::partialPath(file);
        const bool done = c.status == MDI_Media::Complete;
        const QString kept = done ? file : partial;
        EXPECT_EQ(kt::streamField(kept.toStdString(), "codec_name"), "h264");
        EXPECT_EQ(fileHasTag(kept, showTag), c.tagged);
        EXPECT_EQ(QFile::exists(file), done);
        EXPECT_EQ(QFile::exists(partial), !done);
    }
}

TEST_F(DriverTest, StartWithoutItemDoesNothing) {
    EXPECT_FALSE(encoder.startMovieEncoding(nullptr));
    EXPECT_TRUE(counts.isEmpty());
}

// "[n of m]" counts the items of this run: not the finished, failed or unready items
// the list still holds, nor those of an earlier run; an item that becomes ready while
// the run goes joins it.
TEST_F(DriverTest, CountLineCountsTheItemsOfThisRun) {
    fakeLibexec(false);
    for (int e = 1; e <= 5; ++e) items << readyItem(smallSource(), "320x240", e, out);
    items[0]->setStatus(MDI_Media::Complete);
    items[1]->setStatus(MDI_Media::Queued);
    items[3]->setStatus(MDI_Media::Error);
    runQueue();
    EXPECT_EQ(counts, (QStringList{"[1 of 2]", "[2 of 2]"}));
    EXPECT_EQ(items[2]->status(), MDI_Media::Complete);
    EXPECT_EQ(items[4]->status(), MDI_Media::Complete);
    EXPECT_EQ(items[1]->status(), MDI_Media::Queued);

    // A run after a finished one: its one item only.
    counts.clear();
    items << readyItem(smallSource(), "320x240", 6, out);
    runQueue();
    EXPECT_EQ(counts, QStringList{"[1 of 1]"});

    // The scan of an item ends while a run goes: it joins the run.
    counts.clear();
    items << readyItem(smallSource(), "320x240", 7, out);
    const int before = runsEnded;
    ASSERT_TRUE(encoder.startMovieEncoding(items[6]));
    items[1]->setStatus(MDI_Media::Ready);
    waitUntil([&] { return runsEnded > before; });
    EXPECT_EQ(counts, (QStringList{"[1 of 1]", "[2 of 2]"}));
    EXPECT_EQ(items[1]->status(), MDI_Media::Complete);
}

// Two queue items of one source would write one file: the later one takes a free name,
// so both finished files are there and each item names its own.
TEST_F(DriverTest, TwoItemsOfOneSourceMakeTwoFiles) {
    fakeLibexec(false);
    items << readyItem(smallSource(), "320x240", 1, out) << readyItem(smallSource(), "320x240", 1, out);
    const QString file = items[0]->outPath();
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), plainRoad);
    EXPECT_EQ(history.value(items[1].get()), plainRoad);
    EXPECT_EQ(items[0]->outPath(), file);
    EXPECT_EQ(items[1]->outPath(), OutputPlan::numbered(file, 2));
    EXPECT_TRUE(fileHasTag(items[0]->outPath(), "Atom \"tvsh\" contains: Show"));
    EXPECT_TRUE(fileHasTag(items[1]->outPath(), "Atom \"tvsh\" contains: Show"));
    EXPECT_EQ(QDir(out).entryList({"*.m4v"}, QDir::Files), (QStringList{"Show - s01e01 (2).m4v", "Show - s01e01.m4v"}));
}

// The status area names the item one way in every step of every rendition: the SD
// rendition and the muxing tool show the title the HD rendition showed, whatever changes
// on the item meanwhile.
TEST_F(DriverTest, OneTitleForEveryStep) {
    fakeLibexec(true);
    set("HD-SD", true);
    auto item = readyItem(hdSource(), "1280x720", 1, out);
    item->setPrimaryDevice("TestHD");
    item->assignIfHD();
    item->setPassthruVideo(true);
    item->setTag("Harbour Lights", tag::tvShow);
    items << item;
    // The muxing tool succeeds; once the HD rendition has run, the show's tag changes.
    writeBytes(out + "/Show - s01e01(HD).m4v.muxfake", "echo Muxing:Complete >&2; cp \"$4\" \"$2\"; exit 0\n");
    writeBytes(out + "/Show - s01e01.m4v.muxfake", "echo Muxing:Complete >&2; cp \"$4\" \"$2\"; exit 0\n");
    note();
    ASSERT_TRUE(encoder.startMovieEncoding(item));
    waitUntil([&] { return item->createdHD() || runsEnded > 0; });
    item->setTag("Long Show", tag::tvShow);
    waitUntil([&] { return runsEnded > 0; });
    EXPECT_EQ(item->status(), MDI_Media::Complete) << item->warnings().toStdString();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.removeDuplicates(), titles.size() - 1) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.first(), "Harbour Lights: Episode 1 - s01e01");
}

// ---- Reliability -------------------------------------------------------------------------

namespace {

// An output folder on a small file system of its own (tmpfs), unmounted at the end.
class SmallFileSystem : public Encoder {
protected:
    void SetUp() override {
        Encoder::SetUp();
        if (IsSkipped()) return;
        mountPoint = path("small");
        QDir().mkpath(mountPoint);
        const kt::CommandResult r = kt::run("mount -t tmpfs -o size=16k tmpfs " + kt::quote(mountPoint.toStdString()));
        if (r.status != 0) GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
        mounted = true;
    }
    void TearDown() override {
        if (mounted) kt::run("umount " + kt::quote(mountPoint.toStdString()));
        Encoder::TearDown();
    }
    QString mountPoint;
    bool mounted = false;
};

}  // namespace

TEST_F(DriverTest, KilledTranscoderFailsTheItemAndTheQueueGoesOn) {
    fakeLibexec(false);
    items << readyItem(smallSource(), "320x240", 1, out) << readyItem(smallSource(), "320x240", 2, out);
    writeBytes(items[0]->outPath() + ".fake", "echo 'Encoding: task 1 of 1, 10.00 %'\nwhile :; do sleep 0.05; done\n");
    note();
    ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
    waitUntil([&] { return progress.contains(10.0); });
    ASSERT_EQ(::kill(pid_t(encoder.shellWrapper()->processId()), SIGKILL), 0);
    waitUntil([&] { return runsEnded == 1; });
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 0}));
    // A failure keeps its file under its partial name, as the warning says.
    const QString partial = Transcoder::partialPath(items[0]->outPath());
    EXPECT_EQ(items[0]->warnings(),
              QString(Transcoder::failedWarning) + " " + QString(Transcoder::keptFile).arg(partial));
    EXPECT_TRUE(QFile::exists(partial));
    EXPECT_FALSE(QFile::exists(items[0]->outPath()));
    EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(items[0]->outPath())));
    EXPECT_EQ(history.value(items[1].get()), plainRoad);
}

TEST_F(SmallFileSystem, FullOutputFolder) {
    writeBytes(mountPoint + "/mine.txt", "the user's file\n");
    const QString elsewhere = out;
    items << readyItem(smallSource(), "320x240", 1, mountPoint) << readyItem(smallSource(), "320x240", 2, elsewhere);
    runQueue();
    // The transcoder cannot finish its file (it may not even say so): the item ends with
    // a warning that says the disk is full, never as complete, no file stands under the
    // final name, and the next item runs.
    EXPECT_EQ(items[0]->status(), MDI_Media::Error);
    EXPECT_TRUE(items[0]->warnings().startsWith("The disk is full")) << items[0]->warnings().toStdString();
    EXPECT_FALSE(QFile::exists(items[0]->outPath()));
    EXPECT_EQ(readBytes(mountPoint + "/mine.txt"), "the user's file\n");
    EXPECT_EQ(history.value(items[1].get()), plainRoad);
}

TEST_F(SmallFileSystem, ReadOnlyOutputFolder) {
    writeBytes(mountPoint + "/Show - s01e01.m4v", "the user's file\n");
    ASSERT_EQ(kt::run("mount -o remount,ro " + kt::quote(mountPoint.toStdString())).status, 0);
    auto blocked = readyItem(smallSource(), "320x240", 1, mountPoint);
    items << blocked << readyItem(smallSource(), "320x240", 2, out);
    runQueue();
    EXPECT_EQ(blocked->status(), MDI_Media::Error);
    // Nothing was made: the warning claims no file, and names the folder's fault.
    EXPECT_EQ(blocked->warnings().toStdString(), std::string(Transcoder::failedNothingKeptWarning) +
                                                     " The destination folder \u201c" + mountPoint.toStdString() +
                                                     "\u201d is read-only.");
    EXPECT_EQ(readBytes(mountPoint + "/Show - s01e01.m4v"), "the user's file\n");
    EXPECT_EQ(history.value(items[1].get()), plainRoad);
}
