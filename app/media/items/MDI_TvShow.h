// A media item that is an episode of a TV series: looked up as a TV episode by its series
// name and season-and-episode key, the season and episode numbers kept in its tags, and
// the titles that can be episodes. Look-ups work as MDI_Media says.
#pragma once

#include "MDI_Media.h"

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
    MDB_LookupService::ItemKind lookupKind() const override { return MDB_LookupService::ItemKind::TvEpisode; }
    std::pair<QString, QString> searchTerms() const override { return {series(), episode()}; }
};
