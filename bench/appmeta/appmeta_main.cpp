// The application's metadata in and out of MP4 files, for bench/compare-appmeta-*.sh:
//
//   appmeta_driver retag FILE TITLE [IMAGE]   a TV episode's metadata saved in place as
//                                             the tag editor saves it (TagFileWriter)
//   appmeta_driver copies SOURCE FOLDER COUNT  COUNT copies of SOURCE, each saved with
//                                             its own name ("Title <n>") and genre as the
//                                             movie editor saves it (TagFileWriter)
//   appmeta_driver light THREADS FILE...      the movies browser's light readers (name,
//                                             sort name, genre and the cover) over the files
//                                             on THREADS threads; prints one line per file,
//                                             "name|genre|cover width", in the files' order
//   appmeta_driver names THREADS FILE...      the same without the cover: "name|genre"
//
// Exit status 0 on success, 1 when a file fails, 2 on a usage error.
#include "MDB_Artwork.h"
#include "MDB_Basicdata.h"
#include "MDB_Metadata.h"
#include "MDI_Movie.h"
#include "MDI_TvShow.h"
#include "TagFileWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s retag FILE TITLE [IMAGE] | copies SOURCE FOLDER COUNT | light|names THREADS FILE...\n",
                 self);
    return 2;
}

int retag(const QString& path, const QString& title, const QString& image) {
    MDI_TvShow item;
    item.setOutPath(path);
    MDB_Metadata& m = item.getMetadata();
    m.setTag(title, "Name");
    m.setTag("Kelvane Show", "TV Show");
    m.setTag("2", "TV Season");
    m.setTag("5", "TV Episode #");
    m.setTag("Drama", "Genre");
    m.setTag("us-tv|TV-14|500|", "Rating");
    m.setTag("Ann Actor, Bob Actor", "Cast");
    m.setTag("Dee Rector", "Director");
    if (!image.isEmpty() && !m.setArtworkFromPath(image)) return 1;
    TagFileWriter::Stamp stamp = TagFileWriter::stampOf(path);
    return TagFileWriter::save(item, stamp) ? 0 : 1;
}

int copies(const QString& source, const QString& folder, int count) {
    for (int i = 0; i < count; i++) {
        const QString path = QStringLiteral("%1/movie%2.m4v").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        QFile::remove(path);
        if (!QFile::copy(source, path)) return 1;
        MDI_Movie movie;
        movie.setOutPath(path);
        movie.getMetadata().setTag(QStringLiteral("Title %1").arg(i), "Name");
        movie.getMetadata().setTag(QStringLiteral("Genre %1").arg(i % 7), "Genre");
        TagFileWriter::Stamp stamp = TagFileWriter::stampOf(path);
        if (TagFileWriter::saveMovie(movie, {}, stamp)) return 1;
    }
    return 0;
}

int light(int threads, const std::vector<QString>& files, bool withCover) {
    std::vector<std::string> lines(files.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < files.size();) {
                const QUrl url = QUrl::fromLocalFile(files[i]);
                const std::optional<MDB_Basicdata> basic = MDB_Basicdata::readBasicDataFromFile(url);
                QString line;
                if (basic) line = basic->name() + "|" + basic->genre();
                if (basic && withCover) line += "|" + QString::number(MDB_Artwork::readArtworkFromFile(url).width());
                if (!basic) failed = true;
                lines[i] = basic ? line.toStdString() : "(not an MP4 file)";
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "retag" && (argc == 4 || argc == 5))
        return retag(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    if (mode == "copies" && argc == 5)
        return copies(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if ((mode == "light" || mode == "names") && argc >= 3 && std::atoi(argv[2]) > 0) {
        std::vector<QString> files;
        for (int i = 3; i < argc; i++) files.push_back(QString::fromLocal8Bit(argv[i]));
        return light(std::atoi(argv[2]), files, mode == "light");
    }
    return usage(argv[0]);
}
