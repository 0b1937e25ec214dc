// The mux step: a passthrough item transcoded by HandBrakeCLI and muxed by
// Kelvane_Zorv_Muxer with the source's own video; with a fake tool, the arguments, the
// progress lines and the other lines of its standard error, a failed tool, a stop, the
// shutdown, and a transcoded file that cannot be moved aside.
#include "drivertest.h"

#include "MDI_TvShow.h"
#include "MuxingTool.h"
#include "TagFileReader.h"
#include "Transcoder.h"
#include "matroskaLayout.h"
#include "syncMeasure.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

namespace kt = kelvane::test;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

bool hasTag(const QString& file, const std::string& line) {
    const auto tags = kt::atomicParsleyTags(file.toStdString());
    return std::find(tags.begin(), tags.end(), line) != tags.end();
}

QString tmpPath(const QString& out) { return MDI_Media::replaceM4vSuffix(out, ".tmp.m4v"); }

class Muxer : public DriverTest {
protected:
    std::shared_ptr<MDI_TvShow> passthruItem(int episode) {
        auto item = readyItem(smallSource(), "320x240", episode, out);
        item->setPassthruVideo(true);
        EXPECT_TRUE(item->canPassthru());
        return item;
    }

    // Queues one passthrough item whose muxing tool reports 5 %, writes part of the
    // file and then runs until it is stopped; starts it and waits for that 5 %. The
    // item's output path goes to `file`.
    void startHangingMux(QString& file) {
        fakeLibexec(true);
        items << passthruItem(1);
        file = items[0]->outPath();
        writeFile(file + ".muxfake", "echo 'Muxing:5%' >&2; echo partial > \"$2\"; while :; do sleep 0.05; done\n");
        note();
        ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
        waitUntil([&] { return times.contains("(5%)"); });
    }
};

}  // namespace

TEST_F(Muxer, ArgumentsOfTheTool) {
    auto item = readyItem("/media/Source.mkv", "320x240", 2, "/out");
    EXPECT_EQ(MuxingTool::arguments(*item, "/libexec/Kelvane_Zorv_Muxer"),
              (QStringList{"/libexec/Kelvane_Zorv_Muxer", "-dest", "/out/Show - s01e02.m4v", "-source",
                           "/out/Show - s01e02.tmp.m4v", "-video", "/media/Source.mkv", "-optimize"}));
    // A title that is a stream of its own gives its stream file; the folders of the
    // output path are left alone, even when they look like output names.
    item->getMainTitle()->setStream("/media/BDMV/STREAM/00001.m2ts");
    item->setOutPath("/out.m4v/a.m4v.d/Show.m4v");
    EXPECT_EQ(MuxingTool::arguments(*item, "/t").mid(1),
              (QStringList{"-dest", "/out.m4v/a.m4v.d/Show.m4v", "-source", "/out.m4v/a.m4v.d/Show.tmp.m4v", "-video",
                           "/media/BDMV/STREAM/00001.m2ts", "-optimize"}));
    item->getMainTitle()->setIsStreaming(false);
    EXPECT_EQ(MuxingTool::arguments(*item, "/t").at(6), "/media/Source.mkv");
}

TEST_F(Muxer, PassthroughKeepsTheSourceVideo) {
    if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    auto item = passthruItem(1);
    // Tags the tool does not carry itself.
    item->getMetadata().setTag("A show.", "Series Description");
    item->getMetadata().setTag("4242", "TMDb ID");
    items << item;
    runQueue();

    const QString file = item->outPath();
    EXPECT_EQ(history.value(item.get()), (QList<int>{9, 10, 11, 12, 13, 14, 15, 20}));
    EXPECT_TRUE(item->warnings().isEmpty()) << item->warnings().toStdString();
    // The video is the source's, packet for packet; the item's tags are all there.
    EXPECT_EQ(kt::streamHash(file.toStdString(), "-map 0:V"), kt::streamHash(smallSource().toStdString(), "-map 0:V"));
    EXPECT_EQ(kt::streamField(file.toStdString(), "codec_name", "a:0"), "aac");
    EXPECT_TRUE(hasTag(file, "Atom \"tvsh\" contains: Show"));
    EXPECT_TRUE(hasTag(file, "Atom \"sdes\" contains: A show."));
    MDI_TvShow read;
    read.setOutPath(file);
    TagFileReader::read(read, true);
    EXPECT_EQ(read.getMetadata().getTag("TMDb ID").value_or(""), "4242");
    EXPECT_EQ(kt::decodeErrors(file.toStdString()), "");
    EXPECT_FALSE(QFile::exists(tmpPath(file)));
    EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(file)));
    // The tool's "Name:NN%" lines reached the status area.
    EXPECT_TRUE(statuses.contains("(Muxing)"));
    EXPECT_TRUE(statuses.contains("(Optimizing)"));
    EXPECT_FALSE(times.filter(QRegularExpression("^\\(\\d+%\\)$")).isEmpty()) << times.join(' ').toStdString();
    EXPECT_TRUE(times.contains("(Muxer Started...)"));
    EXPECT_TRUE(times.contains("(Muxing Complete)"));
    EXPECT_EQ(runsEnded, 1);
    EXPECT_FALSE(fieldsShown);
}

// One pass-through item from a broadcast recording (a transport stream of 192-byte
// packets whose times start at 11.4 s, its sound starting 0.52 s before its picture),
// through the queue with HandBrakeCLI under a shipped device's words (--align-av among
// them) and the real muxing tool: the output's sound plays with its picture as the
// source's does, within a frame, measured on a flash and a beep at the same moments.
TEST_F(Muxer, PassthroughOfARecordingKeepsItsSoundWithItsPicture) {
    if (!kt::haveTool("HandBrakeCLI")) GTEST_SKIP() << "HandBrakeCLI is not installed";
    const kt::SyncFilm film;
    const std::string source = kt::fixture("drivers_sync_recording.m2ts", kt::syncFilmRecipe(film));
    auto item = readyItem(QString::fromStdString(source), "320x240", 1, out);
    item->setPrimaryDevice("Universal");
    item->setPassthruVideo(true);
    ASSERT_TRUE(item->canPassthru()) << item->whyNoPassthru().toStdString();
    items << item;
    runQueue();

    ASSERT_EQ(item->status(), MDI_Media::Complete) << item->warnings().toStdString();
    const std::string file = item->outPath().toStdString();
    EXPECT_EQ(kt::packetCount(file, "v:0"), kt::packetCount(source, "v:0"));
    const int events = int(film.events.size());
    const std::optional<kt::SyncOffset> before = kt::beepMinusFlash(kt::syncMarks(source));
    const std::optional<kt::SyncOffset> after = kt::beepMinusFlash(kt::syncMarks(file));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->matched, events);
    EXPECT_EQ(after->matched, events);
    EXPECT_NEAR(after->beepMinusFlash, before->beepMinusFlash, 1.0 / film.rate)
        << "beep minus flash: " << before->beepMinusFlash << " s in the source, " << after->beepMinusFlash
        << " s in the output";
}

TEST_F(Muxer, FailedToolLeavesNoPlaceholderBehind) {
    fakeLibexec(true);
    items << passthruItem(1) << readyItem(smallSource(), "320x240", 2, out);
    const QString file = items[0]->outPath();
    // Progress lines of every form: only well-formed ones change the area.
    writeFile(file + ".muxfake",
              "echo '   ' >&2; echo 'no colon here' >&2; echo ':7%' >&2\n"
              "echo 'Optimizing:37%' >&2\n");
    runQueue();

    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 14, 0}));
    EXPECT_EQ(items[0]->warnings(), MuxingTool::failedWarning);
    EXPECT_EQ(readFile(file + ".args").split('\n').mid(0, 7),
              (QList<QByteArray>{"-dest", file.toUtf8(), "-source", tmpPath(file).toUtf8(), "-video",
                                 smallSource().toUtf8(), "-optimize"}));
    // Neither the partial output nor the transcoded file, a tagged file whose video is
    // only a placeholder, stands in the output folder as a finished episode.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(tmpPath(file)));
    EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(file)));
    // The lines: "Optimizing:37%", then "Muxing:Started", then "Muxing:40%".
    EXPECT_TRUE(statuses.contains("(Optimizing)"));
    EXPECT_TRUE(times.contains("(37%)"));
    EXPECT_TRUE(times.contains("(40%)"));
    EXPECT_TRUE(progress.contains(37.0));
    EXPECT_FALSE(progress.contains(7.0));
    EXPECT_TRUE(times.contains("(Starting...)"));
    // The next item runs.
    EXPECT_EQ(items[1]->status(), MDI_Media::Complete);
}

// A source the muxing tool does not read (a transport stream named ".ts") is not kept
// as it is: an item that asks for pass-through is transcoded whole, as if it had not
// asked, instead of failing at the mux after the whole transcode.
TEST_F(Muxer, SourceTheToolDoesNotReadIsTranscodedWhole) {
    fakeLibexec(false);
    const QString source = path("Recording.ts");
    ASSERT_TRUE(QFile::copy(smallSource(), source));
    auto item = readyItem(source, "320x240", 1, out);
    item->setPassthruVideo(true);
    EXPECT_FALSE(item->canPassthru());
    items << item;
    runQueue();

    EXPECT_EQ(history.value(item.get()), (QList<int>{9, 10, 11, 12, 13, 20}));
    EXPECT_TRUE(item->warnings().isEmpty()) << item->warnings().toStdString();
    // The transcode is the file: the transcoder's video, not a mux's.
    EXPECT_EQ(kt::streamHash(item->outPath().toStdString(), "-map 0:V"),
              kt::streamHash(templateMp4().toStdString(), "-map 0:V"));
    EXPECT_FALSE(QFile::exists(tmpPath(item->outPath())));
}

namespace {

// The media log's lines (category "kelvane.media") while it lives.
struct MediaLogLines {
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
    MediaLogLines() {
        lines.clear();
        previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (context.category && QLatin1String(context.category) == QLatin1String("kelvane.media"))
                    lines << message;
                else if (previous)
                    previous(type, context, message);
            });
    }
    ~MediaLogLines() { qInstallMessageHandler(previous); }
};

}  // namespace

// The tool's standard error holds more than its progress lines: its warnings about the
// item's sources and the MP4 library's log lines, colons and all. Only the progress
// lines reach the status area; every other line goes to the media log, and the warnings
// about the sources stay with the finished item, in the tool's words, so that it shows
// them.
TEST_F(Muxer, OnlyProgressLinesReachTheStatusAreaAndSourceWarningsStayWithTheItem) {
    fakeLibexec(true);
    items << passthruItem(1);
    const QString file = items[0]->outPath();
    const QStringList sourceWarnings = {
        "Warning: " + smallSource() +
            ": the block of track 2 (AAC) at 1.000 s is dropped: its lace sizes do not fit it (lace 3 overruns it).",
        "Skipping track 3 (tx3g): no output format takes it",
        "Shortened tag \"Name\" of " + tmpPath(file) + ": 300 bytes, of which the first 255 are kept.",
    };
    const QStringList otherLines = {
        "ReadAtom: \"moov\": invalid atom size 12",
        "Warning: the user defaults in /nowhere/defaults.plist cannot be read; using the built-in defaults",
        "No chapter preview: a chapter got no picture",
    };
    writeFile(file + ".muxfake",
              "echo Muxing:Started >&2\ncat >&2 <<'LINES'\n" +
                  (sourceWarnings.mid(0, 1) + otherLines + sourceWarnings.mid(1)).join('\n').toUtf8() +
                  "\nLINES\necho Muxing:50% >&2\ncp \"$4\" \"$2\"\necho Optimizing:90% >&2\n"
                  "echo Muxing:Complete >&2\nexit 0\n");
    MediaLogLines log;
    runQueue();

    EXPECT_EQ(history.value(items[0].get()).last(), MDI_Media::Complete);
    for (const QString& status : std::as_const(statuses))
        EXPECT_TRUE(status.startsWith("(Muxing)") || status.startsWith("(Optimizing)") ||
                    status.startsWith("(Transcoding") || status == "(Tagging)")
            << status.toStdString();
    EXPECT_TRUE(times.contains("(50%)"));
    EXPECT_TRUE(times.contains("(90%)"));
    EXPECT_EQ(times.last(), "(Muxing Complete)");
    EXPECT_EQ(items[0]->warnings(), sourceWarnings.join('\n'));
    for (const QString& line : sourceWarnings + otherLines)
        EXPECT_EQ(log.lines.filter(line).size(), 1) << line.toStdString() << "\n" << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines.filter("Muxing:").isEmpty()) << log.lines.join('\n').toStdString();
}

// A source two of whose pictures cannot be read (stored zlib-compressed, their
// bytes broken), muxed by the real tool: the tool muxes the rest and says, in
// one line, how many of which track it lost and when; the item completes and
// keeps that line with its warnings, so that the user sees the film is not whole.
TEST_F(Muxer, FramesTheToolCouldNotReadStayWithTheItem) {
    fakeLibexec(false);
    const std::string zlib = kt::fixture("drivers_zlib.mkv",
                                         "mkvmerge -q -o {out} --disable-lacing --compression "
                                         "0:zlib " +
                                             kt::quote(smallSource().toStdString()));
    std::vector<uint8_t> bytes = kt::readFile(zlib);
    std::vector<kt::MatroskaBlock> pictures;
    for (const kt::MatroskaCluster& cluster : kt::matroskaClusters(bytes))
        for (const kt::MatroskaBlock& block : cluster.blocks)
            if (block.track == 1) pictures.push_back(block);
    ASSERT_GT(pictures.size(), 20u);
    for (const kt::MatroskaBlock& block : {pictures[10], pictures[11]}) {
        ASSERT_EQ(bytes[block.flags + 1], 0x78) << "a zlib stream, unlaced";
        bytes[block.flags + 1] = 0x12;
    }
    const QString source = path("broken pictures.mkv");
    kt::writeFile(source.toStdString(), bytes);
    auto item = readyItem(source, "320x240", 1, out);
    item->setPassthruVideo(true);
    // The transcode holds the film's sound, as a transcoder's would: the
    // tool finds where the kept picture goes from it.
    const std::string transcode = kt::fixture(
        "drivers_small_transcode.mp4",
        "ffmpeg -nostdin -v error -y -i " + kt::quote(smallSource().toStdString()) + " -c copy -f mp4 {out}");
    writeFile(
        item->outPath() + ".fake",
        ("cp " + kt::quote(transcode) + " \"$out\"\necho '[10:00:00] sync: got 50 frames, 50 expected' >&2\n").c_str());
    items << item;
    runQueue();

    EXPECT_EQ(history.value(item.get()).last(), MDI_Media::Complete);
    const auto seconds = [](const kt::MatroskaBlock& block) {
        return QString::asprintf("%.3f s", block.timeMs / 1000.0);
    };
    // (FFmpeg reads the film no further than the broken pictures: the tool may
    // say too that their content does not tell where the kept picture goes.)
    QStringList warnings = item->warnings().split('\n');
    warnings.removeIf([&source](const QString& line) {
        return line.startsWith("Warning: " + source + ": where its picture lies against ");
    });
    EXPECT_EQ(warnings,
              QStringList{"Warning: " + source + ": 2 frames of track 1 (H.264) from " + seconds(pictures[10]) +
                          " to " + seconds(pictures[11]) + " could not be read and are left out (ZLib error.)."});
    EXPECT_EQ(kt::packetCount(item->outPath().toStdString(), "v:0"), int(pictures.size()) - 2);
}

// The tool succeeded but its output takes no tags: the output stays, and the item ends
// complete with a warning that says what the file lacks.
TEST_F(Muxer, OutputThatTakesNoTagsIsKeptWithAWarning) {
    fakeLibexec(true);
    items << passthruItem(1);
    const QString file = items[0]->outPath();
    writeFile(file + ".muxfake", "echo 'not an MPEG-4 file' > \"$2\"; exit 0\n");
    runQueue();
    EXPECT_EQ(history.value(items[0].get()).last(), MDI_Media::Complete);
    EXPECT_EQ(items[0]->warnings(), MuxingTool::retagFailure);
    EXPECT_EQ(readFile(file), "not an MPEG-4 file\n");
    EXPECT_FALSE(QFile::exists(tmpPath(file)));
}

TEST_F(Muxer, FileThatCannotBeMovedAsideIsNotMuxed) {
    fakeLibexec(true);
    items << passthruItem(1) << readyItem(smallSource(), "320x240", 2, out);
    const QString file = items[0]->outPath();
    // The user's own file sits where the transcoded file would go.
    writeFile(tmpPath(file), "the user's file\n");
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 12, 13, 0}));
    EXPECT_EQ(items[0]->warnings(), MuxingTool::failedWarning);
    EXPECT_FALSE(QFile::exists(file + ".args"));  // the tool never ran
    EXPECT_EQ(readFile(tmpPath(file)), "the user's file\n");
    // The placeholder transcode stands nowhere as a finished episode.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(Transcoder::partialPath(file)));
    EXPECT_EQ(items[1]->status(), MDI_Media::Complete);
}

TEST_F(Muxer, StopWhileMuxingReturnsTheItemToReady) {
    QString file;
    ASSERT_NO_FATAL_FAILURE(startHangingMux(file));
    ASSERT_TRUE(encoder.isMuxing());
    encoder.suspendProcess();
    EXPECT_EQ(statuses.last(), "(Paused)");
    encoder.resumeProcess();
    EXPECT_EQ(statuses.last(), "(Muxing)");
    encoder.stopEncoding();
    EXPECT_FALSE(encoder.isMuxing());
    waitUntil([&] { return runsEnded == 1; });
    EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
    EXPECT_TRUE(items[0]->warnings().isEmpty());
    // A stopped item is transcoded again: nothing of this run stays.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(tmpPath(file)));
    EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(file)));
    EXPECT_FALSE(fieldsShown);
    EXPECT_FALSE(itemShown);
}

// At quit the running tool is stopped and its end handled before shutdown returns.
TEST_F(Muxer, ShutdownEndsTheMuxingFirst) {
    QString file;
    ASSERT_NO_FATAL_FAILURE(startHangingMux(file));
    EXPECT_EQ(encoder.runningItem(), items[0]);
    encoder.shutdown();
    EXPECT_FALSE(encoder.runningItem());
    EXPECT_EQ(runsEnded, 1);
    EXPECT_EQ(items[0]->status(), MDI_Media::Ready);
    for (const QString& left : {file, tmpPath(file), MDI_Media::markerPath(file)})
        EXPECT_FALSE(QFile::exists(left)) << left.toStdString();
}

// A file already at the output path (an earlier encode, or the user's own) that the
// user agreed to replace is replaced only by the muxing tool's complete output: the
// placeholder transcode is written and tagged beside it, and a failed, stopped or quit
// muxing leaves it byte for byte (and the placeholder nowhere).
TEST_F(Muxer, EarlierFileIsReplacedOnlyByACompleteMuxing) {
    fakeLibexec(true);
    const QByteArray earlierBytes = "the user's earlier file\n";
    enum class End { Complete, Failure, Stop, Quit };
    struct Case {
        const char* name;
        End end;
        const char* tool;  // the fake tool's run
        int status;
        bool replaced;  // the output path holds the tool's output
    } cases[] = {
        // Like the real tool: the destination appears only at the end of a success.
        {"complete", End::Complete, "echo Muxing:Complete >&2; cp \"$4\" \"$2\"; exit 0", MDI_Media::Complete, true},
        {"failure", End::Failure, "echo 'Muxing:5%' >&2; exit 255", MDI_Media::Error, false},
        {"stop", End::Stop, "echo 'Muxing:5%' >&2; while :; do sleep 0.05; done", MDI_Media::Ready, false},
        {"quit", End::Quit, "echo 'Muxing:5%' >&2; while :; do sleep 0.05; done", MDI_Media::Ready, false},
    };
    int episode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items.clear();
        runsEnded = 0;
        times.clear();
        items << passthruItem(++episode);
        const QString file = items[0]->outPath();
        const QString partial = Transcoder::partialPath(file);
        writeFile(file, earlierBytes);
        encoder.setReplaceable({file});
        // What the earlier file holds while the tool runs.
        writeFile(file + ".muxfake", "cp \"$2\" \"$2.during\"\n" + QByteArray(c.tool) + "\n");
        note();
        ASSERT_TRUE(encoder.startMovieEncoding(items[0]));
        if (c.end == End::Stop || c.end == End::Quit) {
            waitUntil([&] { return times.contains("(5%)"); });
            if (c.end == End::Stop)
                encoder.stopEncoding();
            else
                encoder.shutdown();
        }
        waitUntil([&] { return runsEnded == 1; });

        EXPECT_EQ(items[0]->status(), c.status);
        EXPECT_EQ(readFile(file + ".args").split('\n').value(3), tmpPath(file).toUtf8());
        EXPECT_EQ(readFile(file + ".during"), earlierBytes);
        if (c.replaced) {
            EXPECT_TRUE(hasTag(file, "Atom \"tvsh\" contains: Show"));
        } else {
            EXPECT_EQ(readFile(file), earlierBytes);
        }
        EXPECT_FALSE(QFile::exists(partial));
        EXPECT_FALSE(QFile::exists(tmpPath(file)));
        EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(file)));
    }
}

TEST_F(Muxer, IncompletePassthroughTranscodeIsRemovedAndNotMuxed) {
    fakeLibexec(true);
    items << passthruItem(1);
    const QString file = items[0]->outPath();
    writeFile(file + ".fake", "echo '[1] sync: got 2000 frames, 2500 expected' >&2\n");
    runQueue();
    EXPECT_EQ(history.value(items[0].get()), (QList<int>{9, 10, 11, 0}));
    EXPECT_TRUE(items[0]->warnings().contains("only 80% of the episode")) << items[0]->warnings().toStdString();
    EXPECT_TRUE(items[0]->warnings().contains("was removed"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(MDI_Media::markerPath(file)));
    EXPECT_FALSE(QFile::exists(file + ".args"));
}
