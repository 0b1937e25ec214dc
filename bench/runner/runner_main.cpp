// How long the main thread's event loop waits while the child-process runner reads a
// child's output: a child prints 100 MiB (or the size given in MiB as the first
// argument) of transcoder-like progress lines; a 1 ms timer measures the gaps between
// its ticks, and the longest gap and the 99th percentile are reported with the
// throughput. A gap near 1 ms means the runner never held the main thread.
#include "ZuShellWrapper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Counter : ZuShellWrapperController {
    qint64 bytes = 0, chunks = 0, lines = 0;
    int status = -2;
    bool finished = false;
    void stdOutput(const QString& text) override {
        bytes += text.size();
        ++chunks;
    }
    void stdOutputLine(const QString&) override { ++lines; }
    void stdError(const QString&) override {}
    void processStarted(ZuShellWrapper*) override {}
    void processFinished(ZuShellWrapper*, int s) override {
        status = s;
        finished = true;
        QCoreApplication::quit();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const qint64 total = mebibytes << 20;
    const QString line = "Encoding: task 1 of 1, 42.17 % (130.52 fps, avg 128.90 fps, ETA 00h01m02s)";

    Counter counter;
    ZuShellWrapper runner(&counter, {"/bin/sh", "-c", QStringLiteral("yes '%1' | head -c %2").arg(line).arg(total)});
    runner.setOutputStringEncoding(1);

    std::vector<qint64> gaps;  // microseconds between timer ticks
    QElapsedTimer clock, sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        gaps.push_back(sinceTick.nsecsElapsed() / 1000);
        sinceTick.restart();
    });
    clock.start();
    sinceTick.start();
    tick.start(1);
    runner.startProcess();
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;

    std::sort(gaps.begin(), gaps.end());
    const qint64 worst = gaps.empty() ? 0 : gaps.back();
    const qint64 p99 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    std::printf("runner: %lld MiB in %.2f s (%.0f MiB/s), %lld chunks, %lld lines, status %d\n", (long long)mebibytes,
                seconds, mebibytes / seconds, (long long)counter.chunks, (long long)counter.lines, counter.status);
    std::printf("event-loop delay: %zu ticks of 1 ms, longest gap %.2f ms, 99th percentile %.2f ms\n", gaps.size(),
                worst / 1000.0, p99 / 1000.0);
    const bool ok = counter.finished && counter.status == 0 && counter.bytes == total;
    if (!ok) std::printf("runner: FAILED (%lld of %lld bytes)\n", (long long)counter.bytes, (long long)total);
    return ok ? 0 : 1;
}
