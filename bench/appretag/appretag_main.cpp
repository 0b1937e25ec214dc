// The tag editor's Save of a retag item, for bench/compare-appretag.sh:
//
//   appretag_driver FILE TITLE IMAGE
//
// queues FILE as the retag browser does (its tags read from the file), sets the tags a
// user would set (name, show, season, episode, genre, media kind, cover) and saves them
// through the application's save path (TagFileWriter: the checks, the journalled
// in-place modification). Prints the milliseconds the save itself took. Exit status 0
// on success, 1 when the save fails, 2 on a usage error.
#include "MDI_TvShow.h"
#include "RetagBrowserController.h"
#include "TagFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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
    item.setTag(QString::fromLocal8Bit(argv[2]), QStringLiteral("Name"));
    item.setTag(QStringLiteral("Kelvane Show"), QStringLiteral("TV Show"));
    item.setTag(QStringLiteral("2"), QStringLiteral("TV Season"));
    item.setTag(QStringLiteral("5"), QStringLiteral("TV Episode #"));
    item.setTag(QStringLiteral("Drama"), QStringLiteral("Genre"));
    item.setMediaType(QStringLiteral("TV Show"));
    if (!item.setArtworkFromPath(QString::fromLocal8Bit(argv[3]))) return 1;
    QElapsedTimer timer;
    timer.start();
    const bool saved = TagFileWriter::save(item, stamp);
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    if (!saved) std::fprintf(stderr, "%s\n", qPrintable(item.warnings()));
    return saved ? 0 : 1;
}
