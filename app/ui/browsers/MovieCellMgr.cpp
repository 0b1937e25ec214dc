/*
 * Changes a cell's picture address and uid together and raises the version, so that pictures
 * cached under the old version no longer match.
 */
#include "MovieCellMgr.h"

void MovieCellMgr::setPath(const QString& path) {
    m_uid = path;
    m_url = QUrl::fromLocalFile(path);
    ++m_version;
}

void MovieCellMgr::setURL(const QUrl& url) {
    m_url = url;
    m_uid = url.isLocalFile() ? url.toLocalFile() : url.path();
    ++m_version;
}
