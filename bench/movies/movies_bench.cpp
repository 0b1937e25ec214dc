// The movies browser with many movies, on Qt's offscreen platform, as the user meets it
// the first time the browser is shown:
//
//   movies_bench FOLDER [COUNT]
//
// makes (once) COUNT tagged movies (5,000 by default) under FOLDER/iTunes/Movies: one
// one-second clip with a 300x450 JPEG cover tagged by the metadata library, copied, each
// copy renamed in its tags by changing the name's digits in place. Then it shows the
// browser (980x700) and reports:
//   first cells     from showing to the first cells in the grid
//   full list       from showing to the end of the listing
//   largest frame   the slowest repaint of the grid while it is scrolled from top to
//                   bottom, one row at a time, with the covers loading meanwhile
//   peak memory     the process's largest resident size
// each against its target, and the light readers' time over all files on one thread
// (names only, then names and covers) for bench/compare-movies.sh. The list of files is
// written to FOLDER/files.txt. Exit status 0, also when a target is missed (the report
// says so); 1 when the movies cannot be made.
#include "MovieBrowserView.h"
#include "MoviesBrowser.h"
#include "iTunesMovieCell.h"

#include <FolderBookmark.h>
#include <MDB_Artwork.h>
#include <MDB_Basicdata.h>
#include <MDB_Defaults.h>
#include <MDB_Metadata.h>
#include <MDI_Movie.h>
#include <TagFileWriter.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

bool makeMovies(const QString& movies, int count) {
    const QString root = QFileInfo(movies).path() + "/..";
    QDir().mkpath(movies);
    const QString clip = root + "/clip.mp4";
    if (!QFile::exists(clip)) {
        const int status = QProcess::execute(
            "ffmpeg", {"-nostdin",  "-v",      "error",   "-y",
                       "-f",        "lavfi",   "-i",      "testsrc=size=320x240:rate=25:duration=1",
                       "-f",        "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=1",
                       "-c:v",      "libx264", "-preset", "ultrafast",
                       "-pix_fmt",  "yuv420p", "-c:a",    "aac",
                       "-shortest", clip});
        if (status != 0) return false;
    }
    const QString tagged = root + "/tagged.m4v";
    if (!QFile::exists(tagged)) {
        QImage cover(300, 450, QImage::Format_RGB32);
        cover.fill(QColor(40, 70, 140));
        QPainter p(&cover);
        p.setPen(QPen(Qt::white, 8));
        p.drawRect(cover.rect().adjusted(10, 10, -10, -10));
        p.setFont(QFont("Sans", 48, QFont::Bold));
        p.drawText(cover.rect(), Qt::AlignCenter, "Movie");
        p.end();
        const QString coverPath = root + "/cover.jpg";
        cover.save(coverPath, "JPEG", 85);
        QFile::copy(clip, tagged + ".tmp");
        MDI_Movie movie;
        movie.setOutPath(tagged + ".tmp");
        MDB_Metadata& m = movie.getMetadata();
        m.setTagsDict({});
        m.setTag("Movie 00000", "Name");
        m.setTag("Movie 00000, The", "Sort Name");
        m.setTag("Drama", "Genre");
        TagFileWriter::Stamp stamp = TagFileWriter::stampOf(movie.outPath());
        if (!m.setArtworkFromPath(coverPath) || TagFileWriter::saveMovie(movie, {}, stamp)) return false;
        QFile::rename(tagged + ".tmp", tagged);
    }
    QFile f(tagged);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    for (int i = 0; i < count; ++i) {
        const QString path = movies + QStringLiteral("/shelf%1/movie%2.m4v").arg(i % 50).arg(i);
        if (QFile::exists(path)) continue;
        QDir().mkpath(QFileInfo(path).path());
        QByteArray copy = bytes;
        const QByteArray name = QStringLiteral("Movie %1").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
        for (qsizetype at = copy.indexOf("Movie 00000"); at >= 0; at = copy.indexOf("Movie 00000", at + 1))
            copy.replace(at, name.size(), name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(copy) != copy.size()) return false;
    }
    return true;
}

double peakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// CPU time of the process (all threads) and of the calling thread, in milliseconds.
double processCpuMs() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [COUNT]\n", argv[0]);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int count = argc > 2 ? std::atoi(argv[2]) : 5000;
    qputenv("KELVANE_CONFIG_DIR", (folder + "/config").toUtf8());
    QApplication app(argc, argv);
    const QString itunes = folder + "/iTunes";
    const QString movies = itunes + "/Movies";
    // A list of another size starts afresh.
    QFile mark(folder + "/count");
    if (mark.open(QIODevice::ReadOnly) && mark.readAll() != QByteArray::number(count)) QDir(movies).removeRecursively();
    mark.close();
    if (!makeMovies(movies, count)) {
        std::fprintf(stderr, "movies_bench: the movies could not be made\n");
        return 1;
    }
    if (mark.open(QIODevice::WriteOnly)) mark.write(QByteArray::number(count));
    mark.close();
    MDB_Defaults::setValue("iTunes Path Bookmark", FolderBookmark::create(itunes));
    const double before = peakMegabytes();

    MovieBrowserView view;
    QProgressBar progress;
    view.resize(980, 700);
    view.show();
    QApplication::processEvents();
    MoviesBrowser browser(&view, &progress);
    qint64 firstCells = -1;
    double firstCellsCpu = 0;
    QElapsedTimer clock;
    const double cpuStart = processCpuMs();
    const double mainStart = threadCpuMs();
    QObject::connect(&browser, &MoviesBrowser::cellsAdded, [&] {
        if (firstCells >= 0) return;
        view.viewport()->repaint();
        firstCells = clock.elapsed();
        firstCellsCpu = processCpuMs() - cpuStart;
    });
    clock.start();
    browser.setHidden(false);
    while (!browser.listed()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 fullList = clock.elapsed();
    const double fullListCpu = processCpuMs() - cpuStart;
    const double fullListMain = threadCpuMs() - mainStart;

    // Scroll row by row while the covers load; each step's repaint is one frame.
    QScrollBar* bar = view.verticalScrollBar();
    qint64 largestFrame = 0, frames = 0;
    double largestFrameCpu = 0;
    std::vector<qint64> frameTimes;
    std::vector<double> frameCpu;
    QElapsedTimer scrollClock;
    scrollClock.start();
    for (int y = 0; y <= bar->maximum(); y += MovieBrowserView::CellSize.height()) {
        bar->setValue(y);
        QElapsedTimer frame;
        frame.start();
        const double cpu = threadCpuMs();
        view.viewport()->repaint();
        largestFrame = std::max(largestFrame, frame.elapsed());
        largestFrameCpu = std::max(largestFrameCpu, threadCpuMs() - cpu);
        frameTimes.push_back(frame.elapsed());
        frameCpu.push_back(threadCpuMs() - cpu);
        if (frameCpu.back() > 40)
            std::printf("  (frame %lld at row %d: CPU %.1f ms)\n", (long long)frames,
                        y / MovieBrowserView::CellSize.height(), frameCpu.back());
        ++frames;
        // Covers arrive between frames, at about 60 frames a second.
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 16) QApplication::processEvents(QEventLoop::AllEvents, 16 - int(between.elapsed()));
    }
    const qint64 scrollMs = scrollClock.elapsed();
    const double peak = peakMegabytes();

    std::sort(frameTimes.begin(), frameTimes.end());
    const qint64 p95 = frameTimes.empty() ? 0 : frameTimes[frameTimes.size() * 95 / 100];
    const double firstFrameCpu = frameCpu.empty() ? 0 : frameCpu.front();
    std::sort(frameCpu.begin(), frameCpu.end());
    const double p95Cpu = frameCpu.empty() ? 0 : frameCpu[frameCpu.size() * 95 / 100];
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("movies browser, %d tagged movies (offscreen, 980x700; load average %.1f on %d cores)\n",
                browser.count(), load[0], QThread::idealThreadCount());
    std::printf("  %-22s %8lld ms   target 200 ms   %s   (CPU %.0f ms)\n", "first cells", (long long)firstCells,
                verdict(firstCells >= 0 && firstCells <= 200), firstCellsCpu);
    std::printf("  %-22s %8lld ms   target 2000 ms  %s   (CPU %.0f ms, all threads; main thread %.0f ms)\n",
                "full list", (long long)fullList, verdict(fullList <= 2000), fullListCpu, fullListMain);
    std::printf(
        "  %-22s %8lld ms   target 50 ms    %s   (CPU %.1f ms; 95th percentile %lld ms, CPU %.1f ms; "
        "first frame CPU %.1f ms; %lld frames)\n",
        "largest scroll frame", (long long)largestFrame, verdict(largestFrame <= 50), largestFrameCpu, (long long)p95,
        p95Cpu, firstFrameCpu, (long long)frames);
    std::printf("  %-22s %8.0f MB   target 300 MB   %s   (%.0f MB before the browser)\n", "peak memory", peak,
                verdict(peak < 300), before);
    (void)scrollMs;
    if (browser.count() != count) std::printf("  WRONG: %d cells for %d movies\n", browser.count(), count);

    // The light readers over the same files, one thread, for the side-by-side script.
    QStringList files;
    for (int i = 0; i < browser.count(); ++i) files << browser.cellAt(i)->uid();
    files.sort();
    QFile list(folder + "/files.txt");
    if (list.open(QIODevice::WriteOnly)) list.write(files.join('\n').toUtf8() + '\n');
    QElapsedTimer light;
    light.start();
    int right = 0;
    for (const QString& file : files) {
        const std::optional<MDB_Basicdata> data = MDB_Basicdata::readBasicDataFromFile(QUrl::fromLocalFile(file));
        if (data && data->name().startsWith("Movie ")) ++right;
    }
    const qint64 namesMs = light.elapsed();
    light.restart();
    int covers = 0;
    for (const QString& file : files) {
        const QUrl url = QUrl::fromLocalFile(file);
        const std::optional<MDB_Basicdata> data = MDB_Basicdata::readBasicDataFromFile(url);
        if (!MDB_Artwork::readArtworkFromFile(url).isNull() && data) ++covers;
    }
    const qint64 coversMs = light.elapsed();
    std::printf("light-readers names %lld ms %d right\n", (long long)namesMs, right);
    std::printf("light-readers names+covers %lld ms %d right\n", (long long)coversMs, covers);
    return 0;
}
