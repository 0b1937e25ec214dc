/*
 * Fills a grid cell from a file's tags, from a bare file URL or from a listed entry. A
 * modification time of 0 becomes version 1 in the first two cases; an entry's version is taken as
 * it is.
 */
#include "iTunesMovieCell.h"

#include <QFileInfo>

iTunesMovieCell::iTunesMovieCell()
    : m_uid(QStringLiteral("Unknown")), m_url(QStringLiteral("Unknown")), m_sortName(QStringLiteral("Unknown")) {}

iTunesMovieCell::iTunesMovieCell(const MDB_Basicdata& data, quint64 modified)
    : m_uid(data.url().toLocalFile()), m_url(QUrl::fromLocalFile(data.url().toLocalFile())), m_name(data.name()),
      m_sortName(data.sortName()), m_version(modified ? modified : 1) {}

// completeBaseName() cuts only the last suffix, so "A.B.m4v" is named "A.B". m_sortName may copy
// m_name because m_name is declared, and so initialised, before it.
iTunesMovieCell::iTunesMovieCell(const QUrl& url, quint64 modified)
    : m_uid(url.toLocalFile()), m_url(QUrl::fromLocalFile(url.toLocalFile())),
      m_name(QFileInfo(url.toLocalFile()).completeBaseName()), m_sortName(m_name), m_version(modified ? modified : 1) {}

iTunesMovieCell::iTunesMovieCell(const MovieEntry& entry)
    : m_uid(entry.path), m_url(QUrl::fromLocalFile(entry.path)), m_name(entry.name), m_sortName(entry.sortName),
      m_version(entry.version) {}
