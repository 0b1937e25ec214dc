// A media item that is an episode of a TV series: its series name and season-and-episode
// key for the web search, the season and episode numbers kept in its tags, the titles
// that can be episodes, and its own look-up service for TV episodes.
//
// Look-ups: searchDatabase and queryDatabase start the service's work on its threads;
// the listener receives the answer on the main thread (nothing after the item is
// gone: destroying the item cancels its service). A query works on a copy of the
// item's metadata taken when it starts; the answer reaches the item only when the
// listener hands it to copyMetadata or replaceMetadata on the main thread, so the
// item's metadata is never written by another thread.
#pragma once

#include "MDI_Media.h"

#include "MDB_LookupService.h"

#include <memory>

class MDI_TvShow : public MDI_Media {
public:
    MDI_TvShow();
    ~MDI_TvShow() override;

    // Series name and season-and-episode key ("s01e02") of the search.
    MDI_GUARDED_FIELD(QString, series, setSeries)
    MDI_GUARDED_FIELD(QString, episode, setEpisode)
    // The source is a disc volume rather than a file.
    MDI_ATOMIC_FIELD(bool, isVolume, setIsVolume, false)

public:
    MDB_TvMetadata& tvMetadata() { return static_cast<MDB_TvMetadata&>(*_metaData); }
    MDB_LookupService& lookup() { return *_lookup; }

    void searchDatabase(MDB_LookupListener* listener);
    void queryDatabase(MDB_LookupListener* listener);
    // Cancels the running search or query at once (its request is aborted, nothing is
    // delivered); later look-ups start afresh.
    void cancelLookup();
    // Take over a chosen search result (tags, codes, cover art when the item has none)
    // and refill the local thumbnails from the item's thumbnail list.
    void copyMetadata(MDB_Metadata& metadata);
    // Take over a detailed answer: its tags and codes replace the item's, and its
    // artwork and backdrop candidates, web pages, episode still and season list become
    // the item's. The answer gets "contentID" from its "TMDb ID" when "ContentID
    // Source" is 0.
    void replaceMetadata(MDB_Metadata& metadata);
    // Back to the last detailed answer (nothing when there is none).
    void assignQueryMetadata();

    // "series.episode", the name of the output file.
    QString seriesEpisode() const;
    QString getSeriesName() const;
    // The numbers in "TV Season" and "TV Episode #"; where a tag is missing or blank, the
    // number of the item's own "s01e02" key (`episode`); 0 when neither has a number.
    qint32 getSeasonNum() const;
    qint32 getEpisodeNum() const;
    void setSeasonNum(qint32 season);
    void setEpisodeNum(qint32 episode);
    std::optional<QUrl> getEpisodePoster() const;
    bool hasEpisodePoster() const { return getEpisodePoster().has_value(); }
    // The numbers of the titles at least half as long as the main title, in title order.
    QList<qint64> autoFindEpisodeTitles() const;

protected:
    std::unique_ptr<MDB_Metadata> newMetadata() const override { return std::make_unique<MDB_TvMetadata>(); }

private:
    std::unique_ptr<MDB_LookupService> _lookup = MDB_LookupService::make(MDB_LookupService::ItemKind::TvEpisode);
};
