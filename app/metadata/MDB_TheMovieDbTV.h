// TV series, seasons and episodes from the movie database. A search finds the series
// matching a name and gives every candidate the item's season and episode numbers; a
// query fills a copy of the item's metadata with the series, the season and the episode
// (translated into the user's language where the service has it), and its genre becomes
// the user's genre through the genre lists (MDB_Genres.h): the look-up service
// of TV episodes (MDB_LookupService.h), whose threading, cancelling and hand-over it
// follows.
//
// Failures are not thrown: a failed search delivers an empty list, a failed query the
// metadata as far as it was filled. Record ids must be decimal digits (they come from
// files): any other id makes no request.
#pragma once

#include "MDB_LookupService.h"
#include "MDB_WebLookup.h"

class MDB_TheMovieDbTV : public MDB_LookupService {
public:
    MDB_TheMovieDbTV() = default;
    ~MDB_TheMovieDbTV() override { cancel(); }
    MDB_TheMovieDbTV(const MDB_TheMovieDbTV&) = delete;
    MDB_TheMovieDbTV& operator=(const MDB_TheMovieDbTV&) = delete;

    // `episode` is empty or of the form s01e05; `languageRegion` like "en-US".
    void search(const QString& series, const QString& episode, const QString& languageRegion,
                MDB_LookupListener* listener) override;
    // Fills a copy of `metadata` (which carries "TMDb ID", "TV Season" and "TV Episode #");
    // the copy is stored in tvMetadata() and handed to queryComplete.
    void query(const MDB_TvMetadata& metadata, const QString& languageRegion, MDB_LookupListener* listener);
    void query(const MDB_Metadata& metadata, const QString& languageRegion, MDB_LookupListener* listener) override;
    // The series record (show) on a look-up thread.
    void series(const QString& id, const QString& languageRegion, MDB_LookupListener* listener) override;
    void cancel() override { _state->cancel(); }
    MDB_Metadata& queried() override { return _tvMetadata; }
    const MDB_WebService& webService() const override { return MDB_WebService::movieDatabase; }

    const QString& tvSeries() const { return _tvSeries; }
    const QString& tvEpisode() const { return _tvEpisode; }
    const QString& languageRegion() const { return _languageRegion; }
    const QString& tmdbID() const { return _tmdbID; }
    MDB_TvMetadata& tvMetadata() { return _tvMetadata; }
    bool isCancelled() const override { return _state->cancelled(); }

    // One series fetched on the calling thread; nothing when the request fails.
    static std::optional<MDB_TvMetadata> show(const QString& id, const QString& languageRegion);
    static std::optional<MDB_TvMetadata> show(MDB_WebLookup::Session& session, const QString& id,
                                              const QString& languageRegion);
    static QStringList getGenres(const QString& language);

    // The record parsers; `images` makes the image addresses.
    static void seriesMetadata(MDB_TvMetadata& metadata, const QJsonObject& record, const QString& country,
                               const MDB_WebLookup::ImageUrls& images);
    static void seasonMetadata(MDB_TvMetadata& metadata, const QJsonObject& record,
                               const MDB_WebLookup::ImageUrls& images);
    static void episodeMetadata(MDB_TvMetadata& metadata, const QJsonObject& record,
                                const MDB_WebLookup::ImageUrls& images);

private:
    std::shared_ptr<MDB_WebLookup::CancelState> _state = std::make_shared<MDB_WebLookup::CancelState>();
    QString _tvSeries, _tvEpisode, _languageRegion, _tmdbID;
    MDB_TvMetadata _tvMetadata;
};
