// A web look-up service: what a media item asks to identify its source. A search finds
// candidates by name, a query fills a copy of the item's metadata in detail; both run on
// the look-up threads and answer the listener on the main thread (MDB_LookupListener.h),
// and after cancel nothing more is delivered, then or for any later look-up. A service
// is used and destroyed on the main thread; its destruction cancels. One look-up at a
// time: a second one overwrites what the running one keeps.
//
// Failures are not thrown: a search that could not ask its service goes to the
// listener's searchFailed, a failed query delivers the metadata as far as it was filled.
//
// make() is the one place that decides which client answers an item kind.
#pragma once

#include "MDB_LookupListener.h"
#include "MDB_WebSettings.h"

#include <QString>

#include <memory>

class MDB_LookupService {
public:
    // The kinds of media items that look themselves up.
    enum class ItemKind { Movie, TvEpisode };
    // The service that identifies items of `kind`.
    static std::unique_ptr<MDB_LookupService> make(ItemKind kind);

    virtual ~MDB_LookupService() = default;

    // `name` is a movie's title or a series name; `episode` is empty or of the form
    // s01e05 (a TV service gives every candidate its season and episode, a movie service
    // does not use it); `languageRegion` like "en-US".
    virtual void search(const QString& name, const QString& episode, const QString& languageRegion,
                        MDB_LookupListener* listener) = 0;
    // Fills a copy of `metadata`, which carries the service's record id; the copy is kept
    // in queried() and handed to queryComplete. Metadata of another kind than the
    // service's is queried as one of its kind holding all the metadata holds.
    virtual void query(const MDB_Metadata& metadata, const QString& languageRegion, MDB_LookupListener* listener) = 0;
    // The record of the series with the service's id `id` (its seasons and their
    // episode counts), for display; seriesComplete gets it, or none when it could not be
    // fetched or the service keeps no series records.
    virtual void series(const QString& id, const QString& languageRegion, MDB_LookupListener* listener) = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // The filled copy of the last query: the object queryComplete receives.
    virtual MDB_Metadata& queried() = 0;
    // The web service asked, with the settings of its address and key.
    virtual const MDB_WebService& webService() const = 0;
};
