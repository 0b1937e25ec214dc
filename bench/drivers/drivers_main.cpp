// The encode queue's own cost: 20 ready items (or the count given as the first
// argument) run through the transcode driver by a stand-in transcoder that prints
// progress lines for 2 s and copies a small MP4 to its output, which the driver then
// tags. Each child writes its own start and end times; the driver's overhead per item
// is the queue's wall time minus the children's run times, divided by the items. A 1 ms
// timer measures how long the main thread's event loop is held.
//
// What holds the loop is told apart: every event the main thread handles is timed (wall
// and the thread's own CPU time), and a control thread that only sleeps 1 ms at a time
// measures how late the machine itself wakes a sleeping thread (on a loaded machine,
// often 100 ms and more, with no work of ours involved). Targets: at most 0.2 s of
// overhead per item; no handler on the main thread running 50 ms or more; and no
// event-loop gap of 50 ms or more beyond what the control thread saw of the machine.
#include "EncodeStatusArea.h"
#include "EncoderController.h"
#include "MDI_TvShow.h"
#include "scratchHome.h"

#include "MDB_Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <cstdio>
#include <vector>

namespace {

struct Area : EncodeStatusArea, EncodeStatusDelegate {
    qint64 lines = 0;
    bool ended = false;
    bool transcoding = false;  // between the transcoder's start and the handling of its end
    void setTitle(const QString&) override {}
    void setTime(const QString& text) override {
        ++lines;
        if (text == QLatin1String("(Transcoder Started...)")) transcoding = true;
        if (text == QLatin1String("(Transcoding Complete)")) transcoding = false;
    }
    void setStatus(const QString&) override {}
    void setCount(const QString&) override {}
    void setHDSD(const QString&) override {}
    void setProgress(double) override { ++lines; }
    void setThumbnail(const QImage&) override {}
    void showFields(bool) override {}
    void showItem(bool) override {}
    void encodeComplete() override {
        ended = true;
        QCoreApplication::quit();
    }
};

bool writeExecutable(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return false;
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times each event the main thread handles (the outermost delivery only): the longest
// by wall time and by the thread's own CPU time, with the receiver's class.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    struct Longest {
        qint64 us = 0;
        QByteArray what;
    };
    Longest byWall, byCpu;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) return QCoreApplication::notify(receiver, event);
        ++m_depth;
        // The receiver may be gone after the event (deleteLater): name it first.
        const QByteArray what =
            QByteArray(receiver->metaObject()->className()) + " event " + QByteArray::number(int(event->type()));
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNs();
        const bool result = QCoreApplication::notify(receiver, event);
        const qint64 wallUs = wall.nsecsElapsed() / 1000, cpuUs = (threadCpuNs() - cpu) / 1000;
        if (wallUs > byWall.us) byWall = {wallUs, what};
        if (cpuUs > byCpu.us) byCpu = {cpuUs, what};
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    const QString home = scratch.path();
    kelvane::test::ScratchHome scratchHome(home.toStdString());
    qputenv("KELVANE_LIBEXEC_DIR", (home + "/libexec").toUtf8());
    TimedApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QDir().mkpath(home + "/libexec");
    QDir().mkpath(home + "/out");
    QDir().mkpath(home + "/tmp");
    MDB_Defaults::setValue("Temp Directory", home + "/tmp");
    const QString templateFile = home + "/template.mp4";
    const int made = QProcess::execute(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                   "-c:v", "libx264", "-preset", "ultrafast", templateFile});
    if (made != 0) {
        std::printf("drivers: FAILED (ffmpeg could not make the template)\n");
        return 1;
    }
    const QString log = home + "/children.log";
    const QByteArray script =
        "#!/bin/sh\n"
        "s=$(date +%s%N)\n"
        "out=\n"
        "while [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=$2; shift; done\n"
        "cp '" +
        templateFile.toUtf8() +
        "' \"$out\"\n"
        "i=0\n"
        "while [ $i -lt 40 ]; do\n"
        "  printf 'Encoding: task 1 of 1, %d.00 %% (130.52 fps, avg 128.90 fps, ETA 00h00m%02ds)\\r' $((i * 5 / 2)) $((2 - i / 20))\n"
        "  sleep 0.05; i=$((i + 1))\n"
        "done\n"
        "echo '[00:00:00] sync: got 50 frames, 50 expected' >&2\n"
        "echo \"$s $(date +%s%N)\" >> '" +
        log.toUtf8() + "'\n";
    if (!writeExecutable(home + "/libexec/Kelvane_Zorv_Encoder", script)) return 1;

    QList<std::shared_ptr<MDI_Media>> items;
    for (int i = 1; i <= count; ++i) {
        auto item = std::make_shared<MDI_TvShow>();
        auto title = std::make_shared<Title>();
        title->setID(1);
        title->setSize("320x240");
        item->AddTitle(title);
        item->setInPath(templateFile);
        item->setName(QStringLiteral("Episode %1").arg(i));
        item->setTag("Show", kelvane::contract::tag::tvShow);
        item->setOutPath(QStringLiteral("%1/out/Show - s01e%2.m4v").arg(home).arg(i, 2, 10, QLatin1Char('0')));
        item->setStatus(MDI_Media::Ready);
        items << item;
    }

    Area area;
    EncoderController encoder;
    encoder.setStatusArea(&area);
    encoder.setEncoderDelegate(&area);
    encoder.setEncodeList([&] { return items; });

    // Microseconds between timer ticks: all of them, and those while a transcoder ran
    // (the tag write between two transcodes is work the main thread does by design).
    std::vector<qint64> gaps, runningGaps;
    QElapsedTimer clock, sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    bool wasTranscoding = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed() / 1000;
        gaps.push_back(gap);
        if (wasTranscoding && area.transcoding) runningGaps.push_back(gap);
        wasTranscoding = area.transcoding;
        sinceTick.restart();
    });
    // The machine's own lateness: a thread that sleeps 1 ms at a time, nothing else.
    std::atomic<bool> running{true};
    std::atomic<qint64> controlWorst{0};
    std::thread controlThread([&] {
        QElapsedTimer since;
        since.start();
        while (running) {
            const timespec ms{0, 1000000};
            nanosleep(&ms, nullptr);
            const qint64 gap = since.nsecsElapsed() / 1000;
            since.restart();
            if (gap > controlWorst) controlWorst = gap;
        }
    });
    clock.start();
    sinceTick.start();
    tick.start(1);
    encoder.startMovieEncoding(items.first());
    app.exec();
    const double wall = clock.nsecsElapsed() / 1e9;
    running = false;
    controlThread.join();

    double children = 0;
    int runs = 0;
    QFile logFile(log);
    if (logFile.open(QIODevice::ReadOnly))
        for (const QByteArray& line : logFile.readAll().split('\n')) {
            const QList<QByteArray> t = line.split(' ');
            if (t.size() != 2) continue;
            children += (t[1].toLongLong() - t[0].toLongLong()) / 1e9;
            ++runs;
        }
    int complete = 0;
    for (const auto& item : items) complete += item->status() == MDI_Media::Complete;

    std::sort(gaps.begin(), gaps.end());
    std::sort(runningGaps.begin(), runningGaps.end());
    const double worstAll = gaps.empty() ? 0 : gaps.back() / 1000.0;
    const double worst = runningGaps.empty() ? 0 : runningGaps.back() / 1000.0;
    const double p99 =
        runningGaps.empty() ? 0 : runningGaps[std::min(runningGaps.size() - 1, runningGaps.size() * 99 / 100)] / 1000.0;
    const double overhead = (wall - children) / count;
    std::printf(
        "drivers: %d items (%d complete, %d transcoder runs) in %.2f s, children %.2f s, "
        "overhead %.3f s per item (target 0.2 s), %lld status-area updates\n",
        count, complete, runs, wall, children, overhead, (long long)area.lines);
    std::printf(
        "event-loop delay while a transcoder runs: %zu ticks of 1 ms, longest gap %.2f ms (target under 50 ms), "
        "99th percentile %.2f ms; longest gap of the whole run (tag writes included) %.2f ms\n",
        runningGaps.size(), worst, p99, worstAll);
    std::printf("longest gaps while a transcoder runs (ms):");
    for (size_t i = 0; i < std::min<size_t>(5, runningGaps.size()); ++i)
        std::printf(" %.2f", runningGaps[runningGaps.size() - 1 - i] / 1000.0);
    std::printf("\n");
    const double control = controlWorst / 1000.0;
    std::printf(
        "longest handler on the main thread: %.2f ms wall (%s), %.2f ms of its own CPU (%s) (target under 50 ms)\n",
        app.byWall.us / 1000.0, app.byWall.what.constData(), app.byCpu.us / 1000.0, app.byCpu.what.constData());
    std::printf("control thread sleeping 1 ms at a time: longest gap %.2f ms (the machine's own lateness)\n", control);
    const bool loopHeld = worst >= 50 && worst > control;
    const bool ok =
        area.ended && complete == count && runs == count && overhead <= 0.2 && app.byWall.us < 50000 && !loopHeld;
    if (!ok) std::printf("drivers: FAILED\n");
    return ok ? 0 : 1;
}
