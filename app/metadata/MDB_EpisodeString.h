// The episode strings of file names and searches ("s01e05"), which both TV look-ups
// (the movie database's and the XML TV database's) read the same way.
#pragma once

#include <QString>

#include <utility>

namespace MDB_EpisodeString {

// The season and episode texts of an episode string: s01e05 gives 1 and 5, an empty
// or unreadable string two empty texts (empty, not null).
std::pair<QString, QString> seasonAndEpisode(const QString& episode);

}  // namespace MDB_EpisodeString
