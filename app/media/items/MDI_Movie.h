// A media item that is a film: looked up as a movie by its name, and the choice of the
// main title as the first of the longest titles.
#pragma once

#include "MDI_Media.h"

#include <memory>

class MDI_Movie : public MDI_Media {
public:
    MDI_Movie();
    ~MDI_Movie() override;

    MDB_MovieMetadata& movieMetadata() { return static_cast<MDB_MovieMetadata&>(*_metaData); }

    // As MDI_TvShow's, with the whole content-ID rule ("IMDb ID" for source 1).
    void copyMetadata(MDB_Metadata& metadata);
    void replaceMetadata(MDB_Metadata& metadata);
    void assignQueryMetadata();

    // The first of the longest titles becomes the main title (0 when none has a
    // duration above 0).
    void autoFindMainTitle();

protected:
    std::unique_ptr<MDB_Metadata> newMetadata() const override { return std::make_unique<MDB_MovieMetadata>(); }
    MDB_LookupService::ItemKind lookupKind() const override { return MDB_LookupService::ItemKind::Movie; }
    std::pair<QString, QString> searchTerms() const override { return {name(), QString()}; }
};
