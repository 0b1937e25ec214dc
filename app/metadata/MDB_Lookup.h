// One running web look-up, owned: a search, a query or a series record of one item kind
// (MDB_LookupService::make decides the service). Whoever holds the handle (an item's
// chain, a search again, a sheet) gets the answer on the main thread through the
// functions it gave; destroying the handle cancels the look-up, and nothing of it
// arrives then or later. Each handle has a service of its own, so two look-ups never
// share one and cancelling one touches no other.
//
// The answer may end its own handle (the holder replaces it with the next step's): the
// services touch nothing of theirs after the call.
//
// Failures are not thrown: a search that could not ask its service answers with no
// results and the failure; a failed query answers with the metadata as far as it was
// filled; a series record that could not be fetched answers none. Main thread only.
#pragma once

#include "MDB_LookupService.h"

#include <functional>
#include <memory>
#include <vector>

class MDB_Lookup {
public:
    using Results = std::vector<std::shared_ptr<MDB_Metadata>>;
    using Kind = MDB_LookupService::ItemKind;
    // A search's candidates (none: nothing found, or `failure` says why it could not ask).
    using Searched = std::function<void(const Results& results, const MDB_LookupFailure& failure)>;
    // The filled copy of the queried metadata.
    using Queried = std::function<void(MDB_Metadata& answer)>;
    // A series record; none when it could not be fetched.
    using SeriesFetched = std::function<void(std::shared_ptr<MDB_Metadata> record)>;

    // `name` is a title or series name, `episode` empty or "s01e05", `languageRegion`
    // like "en-US" (see MDB_LookupService::search).
    static std::unique_ptr<MDB_Lookup> search(Kind kind, const QString& name, const QString& episode,
                                              const QString& languageRegion, Searched answer);
    // Fills a copy of `metadata`, which carries the service's record id.
    static std::unique_ptr<MDB_Lookup> query(Kind kind, const MDB_Metadata& metadata, const QString& languageRegion,
                                             Queried answer);
    // The series record with the service's id `id`, for display.
    static std::unique_ptr<MDB_Lookup> series(Kind kind, const QString& id, const QString& languageRegion,
                                              SeriesFetched answer);

    // Cancels: nothing more arrives.
    ~MDB_Lookup();
    MDB_Lookup(const MDB_Lookup&) = delete;
    MDB_Lookup& operator=(const MDB_Lookup&) = delete;

    // The service asked (its address and key settings, its kind).
    const MDB_LookupService& service() const { return *m_service; }

private:
    class Listener;
    explicit MDB_Lookup(Kind kind);

    // The listener outlives the service, which is cancelled and goes first.
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<MDB_LookupService> m_service;
};
