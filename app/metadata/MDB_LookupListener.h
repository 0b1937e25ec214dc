// The listener of a web look-up (MDB_LookupService.h): it receives the answers, always
// on the main thread. A listener that starts a search implements searchComplete, one
// that starts a query queryComplete; the defaults do nothing.
#pragma once

#include "MDB_Metadata.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Why a look-up had no answer from its service: no usable API key (`setting` names it),
// the service not reachable at `address` (no connection, no answer in time), or an
// answer there that is not the database's (an error status, an HTML page). A search
// that reached the database and found nothing is no failure.
struct MDB_LookupFailure {
    enum Kind { None, NoKey, Unreachable, NotDatabase };
    Kind kind = None;
    QString service;  // "movie database", "TV database"
    QString address;  // the service's base address, without query and user info
    QString setting;  // the key's setting, for NoKey
    // The Preferences offer the service's address and key (MDB_WebService::inPreferences).
    bool inPreferences = true;
    // The sentence the user is told: what failed and what to do.
    QString text() const;
};

class MDB_LookupListener {
public:
    virtual ~MDB_LookupListener() = default;
    // One object per candidate in the service's order; empty when nothing was found (a
    // failed request goes to searchFailed).
    virtual void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& /*results*/) {}
    // A search that could not ask the service, instead of an empty searchComplete; the
    // default takes it as one.
    virtual void searchFailed(const MDB_LookupFailure& /*failure*/) { searchComplete({}); }
    // The filled copy of the metadata handed to the query (unchanged when the query
    // failed); the caller applies it to its own object.
    virtual void queryComplete(MDB_Metadata& /*metadata*/) {}
    // A series record asked for on its own (MDB_LookupService::series); none when it
    // could not be fetched.
    virtual void seriesComplete(std::shared_ptr<MDB_Metadata> /*record*/) {}
    // A list of genre names; no look-up sends it, and doing nothing is its default.
    virtual void genresComplete(const QStringList& /*genres*/) {}
    virtual void loadArtworkComplete() {}
};
