#include "ZuShellWrapper.h"

#include "eventLoop.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <source_location>

namespace {

// Records every callback as one event: "started", "out:<text>", "err:<text>",
// "outline:<line>", "errline:<line>", "finished <status>".
class WrapperRecorder : public ZuShellWrapperController {
public:
    QStringList events;
    int status = 0;
    int finishedCount = 0;
    bool offMainThread = false;
    std::function<void(const QString& event)> onEvent;  // runs after each event is recorded

    void stdOutput(const QString& text) override { add("out:" + text); }
    void stdError(const QString& text) override { add("err:" + text); }
    void stdOutputLine(const QString& line) override { add("outline:" + line); }
    void stdErrorLine(const QString& line) override { add("errline:" + line); }
    void processStarted(ZuShellWrapper*) override { add("started"); }
    void processFinished(ZuShellWrapper*, int s) override {
        status = s;
        ++finishedCount;
        add(QStringLiteral("finished %1").arg(s));
    }

    // Events whose text begins with `prefix`, without it.
    QStringList with(const QString& prefix) const {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(prefix)) out << e.mid(prefix.size());
        return out;
    }
    QString joined(const QString& prefix) const { return with(prefix).join(QString()); }
    qsizetype indexOf(const QString& event) const { return events.indexOf(event); }

private:
    void add(const QString& event) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
        events << event;
        if (onEvent) onEvent(event);
    }
};

// Runs the event loop until `condition` holds (checked after every millisecond tick).
void runUntil(const std::function<bool()>& condition, std::source_location where = std::source_location::current()) {
    kelvane::test::waitUntil(condition, "the child's output", where);
}

void runUntilFinished(const WrapperRecorder& r, std::source_location where = std::source_location::current()) {
    kelvane::test::waitUntil([&] { return r.finishedCount > 0; }, "the child to finish", where);
}

QStringList sh(const QString& script) { return {"/bin/sh", "-c", script}; }

// The scheduler state of a process ('T' stopped, 'S' sleeping ...), or 0 when it is gone.
char processState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() ? line[close + 2] : 0;
}

// Signal delivery is asynchronous: waits for a state.
bool waitForState(qint64 pid, const std::function<bool(char)>& wanted,
                  std::source_location where = std::source_location::current()) {
    return kelvane::test::waitUntil([&] { return wanted(processState(pid)); }, "a scheduler state of the child", where);
}

}  // namespace

// started first; the chunks; the unfinished last line before "finished"; finished once, last.
TEST(ZuShellWrapper, CallbackOrder) {
    WrapperRecorder r;
    ZuShellWrapper runner(&r, sh("printf 'out 1\\n'; printf 'err 1\\n' >&2; printf 'out 2'; exit 3"));
    runner.setOutputStringEncoding(1);
    runner.startProcess();
    ASSERT_EQ(r.events.value(0), "started");
    runUntilFinished(r);
    EXPECT_EQ(r.events.last(), "finished 3");
    EXPECT_EQ(r.finishedCount, 1);
    EXPECT_EQ(r.joined("out:"), "out 1\nout 2");
    EXPECT_EQ(r.joined("err:"), "err 1\n");
    EXPECT_EQ(r.with("outline:"), QStringList({"out 1", "out 2"}));
    EXPECT_EQ(r.with("errline:"), QStringList({"err 1"}));
    // Each line follows the chunk that completed it.
    EXPECT_LT(r.indexOf("outline:out 1"), r.indexOf("outline:out 2"));
    EXPECT_FALSE(r.offMainThread);
    EXPECT_FALSE(runner.isRunning());
    // Nothing more arrives after "finished".
    QCoreApplication::processEvents();
    EXPECT_EQ(r.finishedCount, 1);
}

// The status as the controller sees it: exit codes as they are, a signal as its number.
TEST(ZuShellWrapper, ExitStatuses) {
    struct Case {
        const char* script;
        int status;
    } cases[] = {
        {"exit 0", 0},        {"exit 1", 1}, {"exit 255", 255}, {"kill -SEGV $$", 11},  // a crash is never 0
        {"kill -KILL $$", 9},
    };
    for (const Case& c : cases) {
        WrapperRecorder r;
        ZuShellWrapper runner(&r, sh(c.script));
        runner.startProcess();
        runUntilFinished(r);
        EXPECT_EQ(r.events, QStringList({"started", QStringLiteral("finished %1").arg(c.status)})) << c.script;
    }
}

// A child that ends with much output still unread (more than a pipe holds, on both
// streams): every byte reaches the controller before "finished".
TEST(ZuShellWrapper, OutputStillBufferedAtExitIsDelivered) {
    WrapperRecorder r;
    ZuShellWrapper runner(&r, sh("head -c 300000 /dev/zero | tr '\\0' o; head -c 200000 /dev/zero | tr '\\0' e >&2; "
                                 "printf 'last' >&2; exit 4"));
    runner.startProcess();
    runUntilFinished(r);
    EXPECT_EQ(r.events.last(), "finished 4");
    EXPECT_EQ(r.joined("out:"), QString(300000, 'o'));
    EXPECT_EQ(r.joined("err:"), QString(200000, 'e') + "last");
    EXPECT_EQ(r.with("errline:"), QStringList({QString(200000, 'e') + "last"}));
}

// A child that closes both output streams but keeps running is not finished; it is
// when it ends.
TEST(ZuShellWrapper, StreamsClosedWhileRunning) {
    WrapperRecorder r;
    ZuShellWrapper runner(&r, sh("echo early; exec 1>&- 2>&-; read x; exit 7"));
    runner.startProcess();
    runUntil([&] { return r.with("outline:").contains("early"); });
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(r.finishedCount, 0);
    EXPECT_TRUE(runner.isRunning());
    runner.stdInput("go\n");
    runUntilFinished(r);
    EXPECT_EQ(r.events, QStringList({"started", "out:early\n", "outline:early", "finished 7"}));
}

// Suspend and resume reach the child; the child then goes on where it was.
TEST(ZuShellWrapper, SuspendAndResume) {
    WrapperRecorder r;
    ZuShellWrapper runner(&r, sh("echo ready; read x; echo \"got $x\""));
    runner.startProcess();
    runUntil([&] { return r.with("outline:").contains("ready"); });
    const qint64 pid = runner.processId();
    ASSERT_GT(pid, 0);
    runner.suspendProcess();
    EXPECT_TRUE(waitForState(pid, [](char s) { return s == 'T'; }));
    runner.resumeProcess();
    EXPECT_TRUE(waitForState(pid, [](char s) { return s != 'T'; }));
    runner.stdInput(QString::fromUtf8("go \xc3\xbc\n"));
    runUntilFinished(r);
    EXPECT_EQ(r.with("outline:"), QStringList({"ready", QString::fromUtf8("got go \xc3\xbc")}));
    EXPECT_EQ(r.status, 0);
}

// Stop while suspended ends the child (SIGTERM, status 15) with or without a resume.
TEST(ZuShellWrapper, StopWhileSuspended) {
    for (bool resumeAfterStop : {false, true}) {
        WrapperRecorder r;
        ZuShellWrapper runner(&r, sh("echo ready; read x; echo never"));
        runner.startProcess();
        runUntil([&] { return r.with("outline:").contains("ready"); });
        runner.suspendProcess();
        ASSERT_TRUE(waitForState(runner.processId(), [](char s) { return s == 'T'; }));
        runner.stopProcess();
        if (resumeAfterStop) runner.resumeProcess();
        runUntilFinished(r);
        EXPECT_EQ(r.events.last(), "finished 15") << resumeAfterStop;
        EXPECT_FALSE(r.events.contains("outline:never"));
    }
}

// Non-ASCII text (a path) and bytes that are not UTF-8 come through with the drivers'
// "ASCII" setting; nothing is dropped; a character split between two writes of the
// child arrives whole.
TEST(ZuShellWrapper, NonAsciiAndInvalidBytes) {
    WrapperRecorder r;
    ZuShellWrapper runner(&r,
                          sh("printf '+ Title 1: /media/F\\303\\257lm.mkv\\n\\377\\376 bad\\nsync: got 25 frames\\n'; "
                             "printf 'a\\303'; read x; printf '\\251b\\n'"));
    runner.setOutputStringEncoding(1);
    bool sent = false;
    r.onEvent = [&](const QString& e) {
        // The first part has been read whole (in one chunk or more): let the child go on.
        if (!sent && e.startsWith("out:") && r.joined("out:").endsWith("frames\na")) {
            sent = true;
            runner.stdInput("go\n");
        }
    };
    runner.startProcess();
    runUntilFinished(r);
    const QChar bad(0xFFFD);
    EXPECT_EQ(r.with("outline:"), QStringList({QString::fromUtf8("+ Title 1: /media/F\xc3\xaflm.mkv"),
                                               QString(bad) + bad + " bad", "sync: got 25 frames",
                                               QString::fromUtf8("a\xc3\xa9"
                                                                 "b")}));
    EXPECT_TRUE(
        r.events.contains(QString::fromUtf8("out:\xc3\xa9"
                                            "b\n")));
}

// A child that cannot start: "started", then "finished" with -1, nothing else.
TEST(ZuShellWrapper, ChildThatCannotStartFinishesWithMinusOne) {
    const QString notExecutable = QString::fromStdString(kelvane::test::scratchPath("plain.txt"));
    QFile(notExecutable).open(QIODevice::WriteOnly);
    const QStringList cases[] = {
        {"/nonexistent/Kelvane_Zorv_Encoder", "-i", "x"},
        {notExecutable},
        {QDir::tempPath()},  // a folder
        {},
        {""},
    };
    for (const QStringList& args : cases) {
        WrapperRecorder r;
        ZuShellWrapper runner(&r, args);
        runner.startProcess();
        runUntilFinished(r);
        EXPECT_EQ(r.events, QStringList({"started", "finished -1"})) << args.join(' ').toStdString();
    }
    // Stopped before it was started: the same, and nothing is launched.
    WrapperRecorder r;
    ZuShellWrapper runner(&r, sh("echo launched"));
    runner.stopProcess();
    runner.startProcess();
    runUntilFinished(r);
    EXPECT_EQ(r.events, QStringList({"started", "finished -1"}));
}

// Working directory, environment and standard input reach the child.
TEST(ZuShellWrapper, WorkingDirectoryEnvironmentAndInput) {
    const QString folder = QString::fromStdString(kelvane::test::scratchDir());
    QProcessEnvironment env;
    env.insert("KELVANE_X", QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    env.insert("PATH", "/usr/bin:/bin");
    WrapperRecorder r;
    ZuShellWrapper runner(&r, folder, env, sh("pwd; echo \"$KELVANE_X\"; echo \"${HOME:-nohome}\"; cat"));
    runner.startProcess();
    runner.stdInput(QString::fromUtf8("in\xc3\xbft\n"));
    runner.closeStdInput();
    runUntilFinished(r);
    EXPECT_EQ(r.with("outline:"), QStringList({QDir(folder).canonicalPath(), QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                                               "nohome", QString::fromUtf8("in\xc3\xbft")}));
}

// The controller may destroy its runner inside a callback: nothing more arrives, and a
// child still running is killed.
TEST(ZuShellWrapper, ControllerDestroysRunnerInCallback) {
    for (const QString& at : {QString("outline:ready"), QString("finished 0"), QString("started")}) {
        WrapperRecorder r;
        auto runner = std::make_unique<ZuShellWrapper>(&r, sh("echo ready; read x; echo more"));
        qint64 pid = 0;
        bool destroyed = false;
        r.onEvent = [&](const QString& e) {
            if (e == "outline:ready") pid = runner->processId();
            if (e == at) {
                runner.reset();
                destroyed = true;
            } else if (e == "outline:ready") {
                runner->stdInput("go\n");
            }
        };
        runner->startProcess();
        runUntil([&] { return destroyed; });
        const QStringList seen = r.events;
        for (int i = 0; i < 100; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(r.events, seen) << at.toStdString();
        EXPECT_EQ(r.events.last(), at);
        if (pid > 0 && at != "finished 0")  // killed, and reaped from the event loop
            runUntil([&] { return processState(pid) == 0; });
    }
}

// A runner destroyed while its child runs (at quit, say) kills the child, suspended or
// not, and sends no callback.
TEST(ZuShellWrapper, DestroyingARunningRunnerKillsTheChild) {
    for (bool suspended : {false, true}) {
        WrapperRecorder r;
        auto runner = std::make_unique<ZuShellWrapper>(&r, sh("echo ready; read x"));
        runner->startProcess();
        runUntil([&] { return r.with("outline:").contains("ready"); });
        const qint64 pid = runner->processId();
        if (suspended) {
            runner->suspendProcess();
            ASSERT_TRUE(waitForState(pid, [](char s) { return s == 'T'; }));
        }
        runner.reset();
        EXPECT_EQ(processState(pid), 0) << suspended;  // gone and reaped
        EXPECT_EQ(r.finishedCount, 0);
    }
}

// Built and started on another thread (as the scan chain does): the start is handed to
// the main thread, and every callback runs there.
TEST(ZuShellWrapper, StartFromAnotherThreadRunsOnTheMainThread) {
    WrapperRecorder r;
    std::unique_ptr<ZuShellWrapper> runner;
    QThread* worker = QThread::create([&] {
        runner = std::make_unique<ZuShellWrapper>(&r, sh("echo hello"));
        runner->setOutputStringEncoding(1);
        runner->startProcess();
    });
    worker->start();
    worker->wait();
    delete worker;
    runUntilFinished(r);
    EXPECT_EQ(r.events, QStringList({"started", "out:hello\n", "outline:hello", "finished 0"}));
    EXPECT_FALSE(r.offMainThread);
}

// 100 MiB of output: every byte arrives, in many chunks, while the event loop keeps
// turning (a zero timer runs between the chunks), so the main thread is never blocked
// for the whole stream.
TEST(ZuShellWrapper, HundredMegabytesWithoutBlockingTheMainThread) {
    const qint64 total = qint64(100) << 20;
    const QString line = "Encoding: task 1 of 1, 42.17 % (130.52 fps, avg 128.90 fps, ETA 00h01m02s)";
    struct Counter : ZuShellWrapperController {
        qint64 bytes = 0;
        qint64 chunks = 0;
        qint64 lines = 0;
        qint64 badLines = 0;
        QString expected;
        int finished = 0;
        int status = -2;
        void stdOutput(const QString& text) override {
            bytes += text.size();
            ++chunks;
        }
        void stdOutputLine(const QString& l) override {
            ++lines;
            if (l != expected) ++badLines;
        }
        void stdError(const QString&) override {}
        void processStarted(ZuShellWrapper*) override {}
        void processFinished(ZuShellWrapper*, int s) override {
            ++finished;
            status = s;
        }
    } counter;
    counter.expected = line;
    ZuShellWrapper runner(&counter, sh(QStringLiteral("yes '%1' | head -c %2").arg(line).arg(total)));
    qint64 ticksDuringOutput = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (counter.chunks > 0 && counter.finished == 0) ++ticksDuringOutput;
    });
    heartbeat.start(0);
    runner.startProcess();
    runUntil([&] { return counter.finished > 0; });
    EXPECT_EQ(counter.status, 0);
    EXPECT_EQ(counter.bytes, total);
    const qint64 lineBytes = line.size() + 1;
    EXPECT_EQ(counter.lines, total / lineBytes + (total % lineBytes ? 1 : 0));
    EXPECT_EQ(counter.badLines, total % lineBytes ? 1 : 0);  // the last one is cut short
    EXPECT_GT(counter.chunks, 100);
    EXPECT_GT(ticksDuringOutput, 0);
}

// The transcoder's scan of a source whose path is not ASCII, through the encoder
// wrapper of the build folder's libexec/ (as the scan chain starts it, with the
// "ASCII" setting): the report's lines arrive whole, the path intact, even where the
// transcoder ends a progress line with "\r" and goes on in the same read.
TEST(ZuShellWrapper, TranscoderScanOfANonAsciiPath) {
    if (!kelvane::test::haveTool("HandBrakeCLI") || !kelvane::test::haveTool("ffmpeg"))
        GTEST_SKIP() << "HandBrakeCLI or ffmpeg is not installed";
    // <build>/tests/app/media/media_tests -> <build>/libexec
    const QString encoder =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../libexec/Kelvane_Zorv_Encoder");
    if (!QFileInfo(encoder).isExecutable()) GTEST_SKIP() << "no encoder wrapper in the build folder's libexec/";
    const std::string made = kelvane::test::fixture(
        "runner_scan_source.mkv",
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -t 1 "
        "-c:v libx264 -c:a aac {out}");
    const QString source = QString::fromStdString(kelvane::test::scratchCopy(made, "Fïlm été — 1.mkv"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("HANDBRAKECLI");
    WrapperRecorder r;
    ZuShellWrapper runner(&r, "./", env, {encoder, "-i", source, "-t", "0", "--scan"});
    runner.setOutputStringEncoding(1);
    runner.startProcess();
    runUntilFinished(r);
    EXPECT_EQ(r.status, 0);
    const QStringList lines = r.with("errline:");
    EXPECT_TRUE(lines.contains("+ title 1:")) << r.joined("err:").toStdString();
    EXPECT_TRUE(lines.contains("  + stream: " + source)) << r.joined("err:").toStdString();
    EXPECT_FALSE(r.joined("err:").contains(QChar(0xFFFD)));
    EXPECT_EQ(r.joined("errline:"),
              r.joined("err:").remove('\n').remove('\r'));  // nothing lost between chunks and lines
}
