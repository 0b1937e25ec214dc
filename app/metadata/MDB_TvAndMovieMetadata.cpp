// The TV episode and movie kinds of the metadata model: their defaults and their
// initialisers from an open MP4 file; see MDB_Metadata.h.
#include "MDB_Metadata.h"

MDB_TvMetadata::MDB_TvMetadata() { applyTvDefaults(); }

void MDB_TvMetadata::initTags() {
    MDB_Metadata::initTags();
    applyTvDefaults();
}

void MDB_TvMetadata::applyTvDefaults() {
    setMediaType(QStringLiteral("TV Show"));
    for (const TagName name : {tag::seriesDescription, tag::tvShow, tag::tvEpisode, tag::tvNetwork, tag::tvSeason,
                               tag::firstAirDate, tag::playlistID, tag::artistID})
        setTag(QStringLiteral(""), name);
}

namespace {

// Reads the open file into a freshly initialised object and marks it clean.
template <typename Metadata>
void initFromFile(Metadata& metadata, MP4FileRef file, bool isTV) {
    metadata.readMetaDataFromFile(file, isTV);
    metadata.setIsEdited(false);
    metadata.setIsArtworkEdited(false);
}

}  // namespace

MDB_TvMetadata::MDB_TvMetadata(const QString& /*sourcePath*/, MP4FileRef file) : MDB_TvMetadata() {
    initFromFile(*this, file, true);
}

MDB_MovieMetadata::MDB_MovieMetadata(const QString& /*sourcePath*/, MP4FileRef file) : MDB_MovieMetadata() {
    initFromFile(*this, file, false);
}
