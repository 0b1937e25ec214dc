// The item that the encode and retag browsers hand to their grid, one per queued
// source or file: the file whose picture the cell shows (at first the source, later
// the chosen poster), its identity for the picture cache and a version that changes
// with every new path or URL, the title number to scan, and the names shown.
#pragma once

#include "MovieBrowserItem.h"

#include <QString>
#include <QUrl>

class MovieCellMgr : public MovieBrowserItem {
public:
    MovieCellMgr() = default;

    // A new picture: uid is the path, and the version goes up.
    void setPath(const QString& path);
    void setURL(const QUrl& url);
    void setUID(const QString& uid) { m_uid = uid; }
    void setMovieName(const QString& name) { m_name = name; }
    void setEpisodeName(const QString& name) { m_name = name; }
    void setSeriesName(const QString& series) { m_series = series; }
    void setEpisode(const QString& episode) { m_episode = episode; }
    void setTitle(qint64 title) { m_title = title; }
    void setEpisodeNum(qint64 number) { m_episodeNum = number; }
    void setSeasonNum(qint64 number) { m_seasonNum = number; }
    void setVolume(bool volume) { m_volume = volume; }

    QUrl getURL() const { return m_url; }
    qint64 getTitle() const { return m_title; }
    QString getSeriesName() const { return m_series; }
    QString getEpisodeName() const { return m_name; }
    QString getEpisode() const { return m_episode; }
    qint64 getEpisodeNumber() const { return m_episodeNum; }
    qint64 getSeasonNumber() const { return m_seasonNum; }
    bool isVolume() const { return m_volume; }
    QString imageUID() const { return m_uid; }

    QString imageTitle() const override { return m_name; }
    QString imagePath() const override { return m_url.isLocalFile() ? m_url.toLocalFile() : m_url.path(); }
    // The grid reads web pictures from the web, never a local file named by their path.
    QUrl imageURL() const override { return m_url; }
    quint64 imageVersion() const override { return m_version; }

private:
    QUrl m_url;
    QString m_uid;
    quint64 m_version = 1;
    qint64 m_title = 0;
    QString m_series;
    QString m_name;
    QString m_episode;
    qint64 m_seasonNum = 0;
    qint64 m_episodeNum = 0;
    bool m_volume = false;
};
