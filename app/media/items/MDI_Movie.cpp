/*
 * Holds movie metadata for the item, takes chosen or detailed answers into it, and picks the main
 * title by comparing the durations of the scanned titles.
 */
#include "MDI_Movie.h"

MDI_Movie::MDI_Movie() { _metaData = std::make_unique<MDB_MovieMetadata>(); }

MDI_Movie::~MDI_Movie() = default;

void MDI_Movie::copyMetadata(MDB_Metadata& metadata) {
    _metaData->copyMetadata(metadata);
    applyContentID(metadata, true);
    refillThumbnails();
}

void MDI_Movie::replaceMetadata(MDB_Metadata& metadata) {
    _metaData->replaceMetadata(metadata);
    takeWebExtras(metadata);
    applyContentID(metadata, true);
}

void MDI_Movie::assignQueryMetadata() {
    if (_queryMetadata) replaceMetadata(*_queryMetadata);
}

void MDI_Movie::autoFindMainTitle() {
    const TitleList titles = getTitles();
    qint64 candidate = 0;
    qint64 longest = 0;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const qint64 seconds = Title::durationInSeconds(titles[i]->duration());
        // The strict comparison keeps the earlier title on a tie: 5400, 7200 and 7200 seconds give
        // index 1.
        if (seconds > longest) {
            candidate = i;
            longest = seconds;
        }
    }
    setMainTitle(candidate);
}
