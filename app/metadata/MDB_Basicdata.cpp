#include "MDB_Basicdata.h"

#include "MDB_Metadata.h"

#include <mp4lib/mp4lib.h>

#include <QFile>
#include <QFileInfo>

std::optional<MDB_Basicdata> MDB_Basicdata::readBasicDataFromFile(const QUrl& url) {
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    MP4FileRef file = MP4ReadProvider(path.constData(), nullptr);
    if (!file) return std::nullopt;
    MDB_Basicdata data;
    data._url = url;

    const MP4Tags* tags = MP4TagsAlloc();
    if (tags) MP4TagsFetchMovieInfo(tags, file);
    MP4Close(file, 0);
    static const MP4Tags none{};
    if (!tags) tags = &none;
    data._name = tags->name ? MDB_Metadata::stringFromMetadata(tags->name) : QFileInfo(url.path()).completeBaseName();
    data._sortName = tags->sortName ? MDB_Metadata::stringFromMetadata(tags->sortName) : data._name;
    if (tags->genre)
        data._genre = MDB_Metadata::stringFromMetadata(tags->genre);
    else if (tags->genreType)
        data._genre = MDB_Metadata::getGenreFromID(*tags->genreType).value_or(QString());
    else
        data._genre = QStringLiteral("Unknown");
    if (tags != &none) MP4TagsFree(tags);
    return data;
}
