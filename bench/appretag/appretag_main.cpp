// The tag editor's Save of a retag item, for bench/compare-appretag.sh:
//
//   appretag_driver FILE TITLE IMAGE
//
// queues FILE as the retag browser does (its tags read from the file), sets the tags a
// user would set (name, show, season, episode, genre, media kind, cover) and saves them
// through the application's save path (TagFileWriter: the checks, the journalled
// in-place modification). Prints the milliseconds the save itself took, and the save and
// an fsync of the file after it. Exit status 0
// on success, 1 when the save fails, 2 on a usage error.
#include "MDI_TvShow.h"
#include "RetagBrowserController.h"
#include "TagFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE TITLE IMAGE\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    MDI_TvShow item;
    item.setInPath(path);
    item.setOutPath(path);
    TagFileWriter::Stamp stamp = TagFileWriter::stampOf(path);
    RetagBrowserController::readTags(item);
    if (!item.isValid()) return 1;
    item.setTag(QString::fromLocal8Bit(argv[2]), kelvane::contract::tag::name);
    item.setTag(QStringLiteral("Kelvane Show"), kelvane::contract::tag::tvShow);
    item.setTag(QStringLiteral("2"), kelvane::contract::tag::tvSeason);
    item.setTag(QStringLiteral("5"), kelvane::contract::tag::tvEpisode);
    item.setTag(QStringLiteral("Drama"), kelvane::contract::tag::genre);
    item.setMediaType(QStringLiteral("TV Show"));
    if (!item.setArtworkFromPath(QString::fromLocal8Bit(argv[3]))) return 1;
    QElapsedTimer timer;
    timer.start();
    const bool saved = TagFileWriter::save(item, stamp);
    const double saveMs = double(timer.nsecsElapsed()) / 1e6;
    // Then the file flushed to the disk, as a tool that does not flush is timed.
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    std::printf("%.2f %.2f\n", saveMs, double(timer.nsecsElapsed()) / 1e6);
    if (!saved) std::fprintf(stderr, "%s\n", qPrintable(item.warnings()));
    return saved ? 0 : 1;
}
