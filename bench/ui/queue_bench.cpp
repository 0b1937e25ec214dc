// The encode queue in the main window (offscreen), bound as the program binds it, with
// our web server on 127.0.0.1 as the web database:
//
//  1. A folder tree of 2,000 episode files dropped on the encode browser (40 seasons of
//     50) and loaded into the grid. A 10 ms timer measures how late the event loop serves
//     it (the largest delay and the 95th percentile; targets under 50 ms and 16 ms), and
//     so do events posted to the main thread every 10 ms from a thread of their own.
//     Then a tree scanned by a stand-in transcoder that prints a report HandBrakeCLI made
//     of a real 2 s episode, and looked up: the drop-to-ready overhead per item is the
//     wall time from the drop until every item is ready, less the scanner's own run
//     times, divided by the items (target 0.1 s).
//  2. The same overhead with the real HandBrakeCLI on a few copies of the 2 s episode.
//  3. Status churn: 1,000 items of the grid each go through six statuses while the
//     queue's status updates reach the window; the largest event-loop delay (target
//     under 50 ms), the cells drawn and the grid's reloads (none expected). The same
//     churn through the browser's own refresh (a reload of the grid) for comparison.
//
// Arguments: [files] [real items] [scanned items] (defaults 2000, 8 and 200: the
// chain's overhead is measured on a tree of 200 files with the stand-in scanner, as the
// grid's own cost grows with its size). Exit status 1 when a target is missed.
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncodeBrowser.h"
#include "EncodeQueue.h"
#include "FolderBookmark.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "TestWebServer.h"
#include "scratchHome.h"

#include <MDB_Defaults.h>
#include <MDB_Devices.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

QString home;

bool writeFile(const QString& path, const QByteArray& data, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return false;
    f.close();
    return !executable || f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// How late a 10 ms timer fires: each gap between two ticks less the 10 ms, in ms.
struct Probe {
    QTimer timer;
    QElapsedTimer since;
    std::vector<double> delays;
    Probe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            delays.push_back(std::max(0.0, since.nsecsElapsed() / 1e6 - 10.0));
            since.restart();
        });
    }
    void start() {
        delays.clear();
        since.start();
        timer.start();
    }
    std::vector<double> take() {
        std::vector<double> d;
        d.swap(delays);
        return d;
    }
};

// How long the main thread takes to serve an event posted to it every 10 ms from a
// thread of its own, in ms (a probe that no timer coalescing can hide).
struct PingProbe {
    std::atomic<bool> running{false};
    std::thread thread;
    QMutex mutex;
    std::vector<double> delays;
    void start() {
        delays.clear();
        running = true;
        thread = std::thread([this] {
            while (running) {
                QElapsedTimer posted;
                posted.start();
                QMetaObject::invokeMethod(
                    qApp,
                    [this, posted] {
                        QMutexLocker lock(&mutex);
                        delays.push_back(posted.nsecsElapsed() / 1e6);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    std::vector<double> take() {
        QMutexLocker lock(&mutex);
        std::vector<double> d;
        d.swap(delays);
        return d;
    }
    void stop() {
        running = false;
        if (thread.joinable()) thread.join();
        QApplication::processEvents();
    }
};

struct Stats {
    double max = 0, p95 = 0;
    size_t ticks = 0;
};
Stats stats(std::vector<double> d) {
    Stats s;
    s.ticks = d.size();
    if (d.empty()) return s;
    std::sort(d.begin(), d.end());
    s.max = d.back();
    s.p95 = d[std::min(d.size() - 1, d.size() * 95 / 100)];
    return s;
}

void waitUntil(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The window as the program binds it, over a list of its own.
struct Window {
    std::shared_ptr<MediaItemList> list = std::make_shared<MediaItemList>();
    EmptyBrowser retag;
    MainWindow window;
    EncodeBrowser browser{&window, window.browser(0), window.statusLine(), list};
    EncodeQueue queue{&browser, MainWindowWiring::addStatusArea(window)};
    AppDelegate delegate{&window, &queue, &browser, &retag};
    Window() {
        MainWindowWiring::bindCommands(window, delegate);
        MainWindowWiring::bindEncodeQueue(queue, &browser, delegate);
        delegate.awakeFromNib();
        window.resize(980, 704);
        window.show();
        QApplication::processEvents();
    }
    ~Window() { delegate.applicationWillTerminate(); }
    void drop(const QString& folder) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder)});
        QWidget* target = window.browser(0)->viewport();
        const QPointF at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    bool allReady(int n) const {
        if (browser.count() != n || browser.isScanning()) return false;
        for (int i = 0; i < n; ++i)
            if (browser.statusAt(i) != MDI_Media::Ready && browser.statusAt(i) != MDI_Media::Error) return false;
        return true;
    }
    int count(MDI_Media::Status status) const {
        int c = 0;
        for (int i = 0; i < browser.count(); ++i) c += browser.statusAt(i) == status;
        return c;
    }
};

// A scanner that runs `command` and notes its own start and end in `log`.
QString timedScanner(const QString& folder, const QString& command, const QString& log) {
    const QByteArray script = "#!/bin/sh\ns=$(date +%s%N)\n" + command.toUtf8() +
                              "\ncode=$?\necho \"$s $(date +%s%N)\" >> '" + log.toUtf8() + "'\nexit $code\n";
    writeFile(folder + "/Kelvane_Zorv_Encoder", script, true);
    return folder;
}

// The children's run time in seconds and their count.
std::pair<double, int> childTimes(const QString& log) {
    double total = 0;
    int runs = 0;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {0, 0};
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> t = line.split(' ');
        if (t.size() != 2) continue;
        total += (t[1].toLongLong() - t[0].toLongLong()) / 1e9;
        ++runs;
    }
    return {total, runs};
}

void serveDatabase(TestWebServer& web, int seasons, int episodes) {
    MDB_Defaults::setValue("TMDb Base URL", web.url("/3").toString());
    MDB_Defaults::setValue("TMDb API Key", "0123456789abcdef0123456789abcdef");
    web.json("/3/configuration",
             QByteArray(R"({"images": {"secure_base_url": ")") + web.url("/img/").toString().toUtf8() +
                 R"(", "poster_sizes": ["w92", "w154", "original"], "backdrop_sizes": ["original"]}})");
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 140));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    for (const char* size : {"w92", "w154", "w300", "w500", "original"})
        web.set(QString("/img/%1/p1.png").arg(size), {200, png, TestWebServer::Kind::Normal});
    web.json("/3/search/tv", R"({"page": 1, "results": [
        {"id": 100, "name": "Show Name", "first_air_date": "2020-01-01", "poster_path": "/p1.png"}]})");
    web.json("/3/tv/100/translations", R"({"translations": [{"iso_639_1": "en"}]})");
    web.json("/3/genre/tv/list", R"({"genres": [{"id": 18, "name": "Drama"}]})");
    web.json("/3/tv/100", R"({"id": 100, "name": "Show Name", "first_air_date": "2020-01-01",
        "genres": [{"name": "Drama"}], "overview": "A show.", "poster_path": "/p1.png",
        "content_ratings": {"results": [{"iso_3166_1": "US", "rating": "TV-14"}]},
        "seasons": [{"season_number": 1, "episode_count": 50}],
        "images": {"posters": [{"file_path": "/p1.png"}], "backdrops": []}})");
    for (int s = 1; s <= seasons; ++s) {
        web.json(QString("/3/tv/100/season/%1").arg(s), QString(R"({"id": %1})").arg(1000 + s).toUtf8());
        for (int e = 1; e <= episodes; ++e)
            web.json(QString("/3/tv/100/season/%1/episode/%2").arg(s).arg(e),
                     QString(R"({"id": %1, "name": "Episode %2-%3", "air_date": "2020-01-08", "overview": "One."})")
                         .arg(s * 1000 + e)
                         .arg(s)
                         .arg(e)
                         .toUtf8());
    }
}

// The CPU time the calling thread has used, in ms: what the main thread spends, apart
// from the waits that a loaded machine adds to the probes' delays.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct ChainResult {
    Stats load, chain, loadPing, chainPing;
    double loadSeconds = 0, loadCpuMs = 0, wall = 0, children = 0, overhead = 0;
    int runs = 0, ready = 0, failed = 0;
};

// Drops `folder` (holding `n` episode files) and runs the chain to its end.
ChainResult dropAndWait(const QString& folder, int n, const QString& log) {
    ChainResult r;
    Window w;
    Probe probe;
    PingProbe ping;
    QElapsedTimer clock;
    probe.start();
    ping.start();
    clock.start();
    const double cpu = threadCpuMs();
    w.drop(folder);
    waitUntil([&] { return w.browser.count() == n && w.browser.controller().pending().isEmpty(); });
    r.loadSeconds = clock.nsecsElapsed() / 1e9;
    r.loadCpuMs = threadCpuMs() - cpu;
    // The probes' late ticks and posts come in once the loop runs again.
    for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 50;) {
        if (!settle.isValid()) settle.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    r.load = stats(probe.take());
    r.loadPing = stats(ping.take());
    if (!log.isEmpty()) waitUntil([&] { return w.allReady(n); });
    r.wall = clock.nsecsElapsed() / 1e9;
    r.chain = stats(probe.take());
    r.chainPing = stats(ping.take());
    probe.timer.stop();
    ping.stop();
    if (!log.isEmpty()) std::tie(r.children, r.runs) = childTimes(log);
    r.overhead = (r.wall - r.children) / n;
    r.ready = w.count(MDI_Media::Ready);
    r.failed = w.count(MDI_Media::Error);
    return r;
}

struct ChurnResult {
    Stats probe;
    int resets = 0;
    qint64 paints = 0;
    double seconds = 0;
};

// Counts the grid's paint events.
struct PaintCounter : QObject {
    qint64 paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// 1,000 items each through six statuses, ten items a step on a 1 ms timer; after every
// step the status update that the transcode driver sends (or the browser's reload).
ChurnResult churn(bool reload) {
    ChurnResult r;
    qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
    Window w;
    QStringList files;
    for (int i = 0; i < 1000; ++i)
        files << home + QString("/churn/Churn Show s%1e%2.mkv")
                            .arg(i / 50 + 1, 2, 10, QLatin1Char('0'))
                            .arg(i % 50 + 1, 2, 10, QLatin1Char('0'));
    for (const QString& f : files) writeFile(f, "x");
    w.browser.loadFiles(files, {});
    waitUntil([&] { return w.browser.count() == 1000 && !w.browser.isScanning(); });
    QApplication::processEvents();
    QObject::connect(w.window.browser(0)->model(), &QAbstractItemModel::modelReset, [&] { ++r.resets; });
    PaintCounter counter;
    w.window.browser(0)->viewport()->installEventFilter(&counter);
    const int statuses[] = {9, 10, 11, 12, 13, 20};
    int step = 0;
    const int steps = 1000 / 10 * 6;
    QTimer driver;
    driver.setInterval(1);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const int stage = step / 100, first = (step % 100) * 10;
        for (int i = first; i < first + 10; ++i)
            if (auto item = w.browser.controller().itemAt(i)) item->setStatus(statuses[stage]);
        if (reload)
            w.browser.statusUpdate();
        else
            w.queue.statusUpdate();
        if (++step == steps) driver.stop();
    });
    Probe probe;
    QElapsedTimer clock;
    clock.start();
    probe.start();
    driver.start();
    waitUntil([&] { return step == steps; });
    QApplication::processEvents();
    r.seconds = clock.nsecsElapsed() / 1e9;
    r.probe = stats(probe.take());
    r.paints = counter.paints;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Beside the program, away from cleaners of the system's temporary folder.
    QTemporaryDir scratch(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/queue_bench-XXXXXX");
    home = scratch.path();
    kelvane::test::ScratchHome scratchHome(home.toStdString());
    scratchHome.environment().set("TMPDIR", home.toStdString());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(50, atoi(argv[1])) : 2000;
    const int realItems = argc > 2 ? std::max(0, atoi(argv[2])) : 8;
    const int chainItems = argc > 3 ? std::max(0, atoi(argv[3])) : 200;

    QDir().mkpath(home + "/.local/share/Kelvane");
    MDB_Devices::createUserFile(MDB_Devices::defaultDevices());
    QDir().mkpath(home + "/out");
    MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(home + "/out"));
    MDB_Defaults::setValue("Hide Instructions", true);
    MDB_Defaults::setValue("Language Region", "en-US");
    const int seasons = (files + 49) / 50;
    TestWebServer web;
    serveDatabase(web, std::max(seasons, 1), 50);

    // A real 2 s episode and the report HandBrakeCLI makes of it.
    const QString episode = home + "/episode.mkv";
    if (QProcess::execute(
            "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                       "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                       "-c:a", "aac", episode}) != 0) {
        std::printf("queue: FAILED (ffmpeg could not make the episode)\n");
        return 1;
    }
    QProcess scan;
    scan.start("HandBrakeCLI", {"-i", episode, "-t", "0", "--json"});
    scan.waitForFinished(-1);
    const QByteArray report = scan.readAllStandardOutput();
    if (!report.contains("JSON Title Set:")) {
        std::printf("queue: FAILED (HandBrakeCLI made no scan report)\n");
        return 1;
    }
    writeFile(home + "/report.txt", report);

    bool ok = true;
    auto tree = [](const QString& folder, int n) {
        for (int i = 0; i < n; ++i)
            writeFile(folder + QString("/Season %1/Big Show s%2e%3.mkv")
                                   .arg(i / 50 + 1)
                                   .arg(i / 50 + 1, 2, 10, QLatin1Char('0'))
                                   .arg(i % 50 + 1, 2, 10, QLatin1Char('0')),
                      "x");
    };
    // 1. The dropped tree loaded (no transcoder: the items wait for their scans).
    {
        tree(home + "/Big Show", files);
        qputenv("KELVANE_LIBEXEC_DIR", (home + "/none").toUtf8());
        const ChainResult r = dropAndWait(home + "/Big Show", files, QString());
        std::printf(
            "load: %d files dropped as one folder tree, in the grid after %.2f s (main thread CPU %.0f ms); "
            "event-loop delay: 10 ms timer "
            "largest %.1f ms (target 50), 95th percentile %.1f ms (target 16), %zu ticks; events posted every "
            "10 ms served after at most %.1f ms, 95th percentile %.1f ms, %zu posts\n",
            files, r.loadSeconds, r.loadCpuMs, r.load.max, r.load.p95, r.load.ticks, r.loadPing.max, r.loadPing.p95,
            r.loadPing.ticks);
        std::fflush(stdout);
        ok = ok && r.load.max < 50 && r.load.p95 < 16;
    }
    // 1b. A dropped tree scanned by the stand-in scanner and looked up.
    if (chainItems > 0) {
        tree(home + "/Chain Show", chainItems);
        const QString log = home + "/fake.log";
        qputenv("KELVANE_LIBEXEC_DIR", timedScanner(home + "/fake", "cat '" + home + "/report.txt'", log).toUtf8());
        const ChainResult r = dropAndWait(home + "/Chain Show", chainItems, log);
        std::printf(
            "chain (stand-in scanner, web database on 127.0.0.1): %d ready, %d failed, %d scans; wall %.2f s, "
            "scanner %.2f s; drop-to-ready overhead %.4f s per item (target 0.1); event-loop delay: 10 ms timer "
            "largest %.1f ms, 95th percentile %.1f ms; posted events served after at most %.1f ms, 95th "
            "percentile %.1f ms\n",
            r.ready, r.failed, r.runs, r.wall, r.children, r.overhead, r.chain.max, r.chain.p95, r.chainPing.max,
            r.chainPing.p95);
        std::fflush(stdout);
        ok = ok && r.overhead < 0.1 && r.ready == chainItems;
    }
    // 2. The real HandBrakeCLI.
    if (realItems > 0) {
        const QString folder = home + "/Real Show";
        QDir().mkpath(folder + "/Season 1");
        for (int e = 1; e <= realItems; ++e)
            QFile::copy(episode, folder + QString("/Season 1/Real Show s01e%1.mkv").arg(e, 2, 10, QLatin1Char('0')));
        const QString log = home + "/real.log";
        qputenv("KELVANE_LIBEXEC_DIR", timedScanner(home + "/real", "HandBrakeCLI \"$@\"", log).toUtf8());
        const ChainResult r = dropAndWait(folder, realItems, log);
        std::printf(
            "chain (HandBrakeCLI, web database on 127.0.0.1): %d ready, %d failed, %d scans; wall %.2f s, "
            "HandBrakeCLI %.2f s (%.2f s a scan); drop-to-ready overhead %.4f s per item (target 0.1); "
            "event-loop delay largest %.1f ms, 95th percentile %.1f ms\n",
            r.ready, r.failed, r.runs, r.wall, r.children, r.runs ? r.children / r.runs : 0.0, r.overhead, r.chain.max,
            r.chain.p95);
        ok = ok && r.overhead < 0.1 && r.ready == realItems;
    }
    // 3. Status churn.
    for (const bool reload : {false, true}) {
        const ChurnResult r = churn(reload);
        std::printf(
            "status churn, 1,000 items x 6 statuses %s: %.2f s, event-loop delay largest %.1f ms%s, "
            "95th percentile %.1f ms; grid reloads %d, paints of the grid %lld\n",
            reload ? "through the browser's reload (for comparison)" : "through the queue's status updates", r.seconds,
            r.probe.max, reload ? "" : " (target 50)", r.probe.p95, r.resets, (long long)r.paints);
        if (!reload) ok = ok && r.probe.max < 50 && r.resets == 0;
    }
    if (!ok) std::printf("queue: a target was missed\n");
    return ok ? 0 : 1;
}
