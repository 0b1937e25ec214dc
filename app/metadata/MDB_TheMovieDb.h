// Movies from the movie database. A search finds the movies matching a title (adult
// titles only when the user default "Adult Search" is set); a query fills a copy of the
// item's metadata with the movie's record (translated into the user's language where
// the service has it), its credits, the rating for the user's country, its IMDb id and
// its posters and backdrops: the look-up service of movies (MDB_LookupService.h), whose
// threading, cancelling and hand-over it follows.
//
// Failures are not thrown: a failed search delivers an empty list, a failed query the
// metadata as far as it was filled. Record ids must be decimal digits (they come from
// files): any other id makes no request.
#pragma once

#include "MDB_LookupService.h"
#include "MDB_WebLookup.h"

class MDB_TheMovieDb : public MDB_LookupService {
public:
    MDB_TheMovieDb() = default;
    ~MDB_TheMovieDb() override { cancel(); }
    MDB_TheMovieDb(const MDB_TheMovieDb&) = delete;
    MDB_TheMovieDb& operator=(const MDB_TheMovieDb&) = delete;

    // `languageRegion` like "en-US".
    void search(const QString& title, const QString& languageRegion, MDB_LookupListener* listener);
    // The same; a movie has no episode.
    void search(const QString& title, const QString& episode, const QString& languageRegion,
                MDB_LookupListener* listener) override;
    // Fills a copy of `metadata` (which carries "TMDb ID"); the copy is stored in
    // movieMetadata() and handed to queryComplete.
    void query(const MDB_MovieMetadata& metadata, const QString& languageRegion, MDB_LookupListener* listener);
    void query(const MDB_Metadata& metadata, const QString& languageRegion, MDB_LookupListener* listener) override;
    // Films have no series record: answers none.
    void series(const QString& id, const QString& languageRegion, MDB_LookupListener* listener) override;
    void cancel() override { _state->cancel(); }
    MDB_Metadata& queried() override { return _movieMetadata; }
    const MDB_WebService& webService() const override { return MDB_WebService::movieDatabase; }

    const QString& movieTitle() const { return _movieTitle; }
    const QString& languageRegion() const { return _languageRegion; }
    const QString& tmdbID() const { return _tmdbID; }
    MDB_MovieMetadata& movieMetadata() { return _movieMetadata; }
    bool isCancelled() const override { return _state->cancelled(); }

    // One movie fetched on the calling thread; nothing when the request fails.
    static std::optional<MDB_MovieMetadata> movie(const QString& id, const QString& languageRegion);
    static QStringList getGenres(const QString& language);

    // The parser of a movie record and of the images answer; `images` makes the image
    // addresses.
    static void metadata(MDB_MovieMetadata& metadata, const QJsonObject& record, const QString& country,
                         const MDB_WebLookup::ImageUrls& images);

private:
    std::shared_ptr<MDB_WebLookup::CancelState> _state = std::make_shared<MDB_WebLookup::CancelState>();
    QString _movieTitle, _languageRegion, _tmdbID;
    MDB_MovieMetadata _movieMetadata;
};
