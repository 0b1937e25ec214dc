// Episode strings; see MDB_EpisodeString.h.
#include "MDB_EpisodeString.h"

namespace MDB_EpisodeString {

std::pair<QString, QString> seasonAndEpisode(const QString& episode) {
    // Empty, not null, texts: a null text would remove the tags from the candidates.
    const std::pair<QString, QString> none{QStringLiteral(""), QStringLiteral("")};
    if (episode.size() < 6) return none;
    bool seasonOk = false, episodeOk = false;
    const int season = episode.mid(1, 2).toInt(&seasonOk);
    const int number = episode.mid(4, 2).toInt(&episodeOk);
    if (!seasonOk || !episodeOk || season < 0 || number < 0) return none;
    return {QString::number(season), QString::number(number)};
}

}  // namespace MDB_EpisodeString
