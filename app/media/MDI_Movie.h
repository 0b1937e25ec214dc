// A media item that is a film: its own look-up service for movies and the choice of the
// main title as the first of the longest titles. Look-ups work as MDI_TvShow's (on copies,
// answered on the main thread, cancelled when the item goes).
#pragma once

#include "MDI_Media.h"

#include "MDB_LookupService.h"

#include <memory>

class MDI_Movie : public MDI_Media {
public:
    MDI_Movie();
    ~MDI_Movie() override;

    MDB_MovieMetadata& movieMetadata() { return static_cast<MDB_MovieMetadata&>(*_metaData); }
    MDB_LookupService& lookup() { return *_lookup; }

    // Searches by the item's name.
    void searchDatabase(MDB_LookupListener* listener);
    void queryDatabase(MDB_LookupListener* listener);
    // As MDI_TvShow's: the running search or query ends at once, nothing is delivered.
    void cancelLookup();
    // As MDI_TvShow's, with the whole content-ID rule ("IMDb ID" for source 1).
    void copyMetadata(MDB_Metadata& metadata);
    void replaceMetadata(MDB_Metadata& metadata);
    void assignQueryMetadata();

    // The first of the longest titles becomes the main title (0 when none has a
    // duration above 0).
    void autoFindMainTitle();

protected:
    std::unique_ptr<MDB_Metadata> newMetadata() const override { return std::make_unique<MDB_MovieMetadata>(); }

private:
    std::unique_ptr<MDB_LookupService> _lookup = MDB_LookupService::make(MDB_LookupService::ItemKind::Movie);
};
