// The interface that receives the answers of a web look-up, always on the main thread.
// A controller that starts a search implements searchComplete, one that starts a query
// queryComplete; the defaults do nothing.
#pragma once

#include "MDB_Metadata.h"

#include <QStringList>

#include <memory>
#include <vector>

class MDB_TheMovieDbTvController {
public:
    virtual ~MDB_TheMovieDbTvController() = default;
    // One object per candidate in the service's order; empty when nothing was found or a
    // request failed.
    virtual void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& /*results*/) {}
    // The filled copy of the metadata handed to the query (unchanged when the query
    // failed); the caller applies it to its own object.
    virtual void queryComplete(MDB_Metadata& /*metadata*/) {}
    // A list of genre names; no look-up sends it, and doing nothing is its default.
    virtual void gneresComplete(const QStringList& /*genres*/) {}
    virtual void loadArtworkComplete() {}
};
