#include "MDB_TheMovieDbTV.h"

#include "MDB_Common.h"
#include "MDB_Log.h"
#include "MDB_Utility.h"

#include <QJsonArray>

using namespace MDB_WebLookup;

namespace {

const QString className = QStringLiteral("MDB_TheMovieDbTV");
const QString webSite = QStringLiteral("https://www.themoviedb.org");

// A present value stored under each of the tags, numbers as decimal text.
void setPresent(MDB_Metadata& metadata, const QJsonObject& record, const char* key, std::initializer_list<const char*> tags) {
    const QString name = QLatin1String(key);
    if (!present(record, name)) return;
    const QJsonValue value = record.value(name);
    // Only plain values are tag text; an object or list in their place is a damaged record.
    if (value.isObject() || value.isArray()) return;
    for (const char* tag : tags) metadata.setTagValue(value.toVariant(), QLatin1String(tag));
}

QString plainText(const QJsonValue& value) {
    if (value.isDouble()) return value.toVariant().toString();
    return value.toString();
}

QString tag(const MDB_Metadata& metadata, const char* key) { return metadata.getTag(QLatin1String(key)).value_or(QString()); }

// Thumbnail and full-size addresses of each element's "file_path".
std::pair<QList<QUrl>, QList<QUrl>> imageLists(const QJsonValue& list, const ImageUrls& images, bool posters) {
    QList<QUrl> thumbs, full;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonValue path = element.toObject().value(QLatin1String("file_path"));
        const auto thumb = posters ? images.poster(path, false) : images.backdrop(path, false);
        const auto large = posters ? images.poster(path, true) : images.backdrop(path, true);
        if (!thumb || !large) continue;
        thumbs.append(*thumb);
        full.append(*large);
    }
    return {thumbs, full};
}

Query withLanguage(const QString& language, const char* appended) {
    return {{QStringLiteral("language"), language}, {QStringLiteral("append_to_response"), QLatin1String(appended)}};
}

}  // namespace

std::pair<QString, QString> MDB_TheMovieDbTV::seasonAndEpisode(const QString& episode) {
    if (episode.size() < 6) return {};
    bool seasonOk = false, episodeOk = false;
    const int season = episode.mid(1, 2).toInt(&seasonOk);
    const int number = episode.mid(4, 2).toInt(&episodeOk);
    if (!seasonOk || !episodeOk || season < 0 || number < 0) return {};
    return {QString::number(season), QString::number(number)};
}

void MDB_TheMovieDbTV::search(const QString& series, const QString& episode, const QString& languageRegion,
                              MDB_TheMovieDbTvController* controller) {
    _tvSeries = series;
    _tvEpisode = episode;
    _languageRegion = languageRegion;
    start(_state, [series, episode, languageRegion, controller](Session& session) -> std::function<void()> {
        auto results = std::make_shared<std::vector<std::shared_ptr<MDB_Metadata>>>();
        const std::optional<QJsonObject> answer =
            session.get(QStringLiteral("/search/tv"), {{QStringLiteral("query"), series},
                                                      {QStringLiteral("language"), MDB_Utility::languageCode(languageRegion)}});
        if (answer) {
            const ImageUrls images(configuration(className, session));
            const auto [season, number] = seasonAndEpisode(episode);
            const QString country = MDB_Utility::countryCode(languageRegion);
            for (const QJsonValue& element : answer->value(QLatin1String("results")).toArray()) {
                if (!element.isObject()) continue;
                auto candidate = std::make_shared<MDB_TvMetadata>();
                seriesMetadata(*candidate, element.toObject(), country, images);
                candidate->setTag(season, QStringLiteral("TV Season"));
                candidate->setTag(number, QStringLiteral("TV Episode #"));
                results->push_back(std::move(candidate));
            }
        }
        return [controller, results] { controller->searchComplete(*results); };
    });
}

void MDB_TheMovieDbTV::query(const MDB_TvMetadata& metadata, const QString& languageRegion,
                             MDB_TheMovieDbTvController* controller) {
    _languageRegion = languageRegion;
    _tmdbID = tag(metadata, "TMDb ID");
    // The look-up fills its own copy; the caller's object is not touched off the main thread.
    auto filled = std::make_shared<MDB_TvMetadata>(metadata);
    start(_state, [this, filled, languageRegion, controller, id = _tmdbID](Session& session) -> std::function<void()> {
        MDB_TvMetadata& m = *filled;
        if (!id.isEmpty() && !isRecordId(id))
            qCWarning(lcMetadata).noquote() << "The TMDb ID" << id.left(40) << "is not a record id: no look-up.";
        if (isRecordId(id)) {
            const QString language =
                translationAvailable(session, QStringLiteral("tv"), id, MDB_Utility::languageCode(languageRegion));
            const QString country = MDB_Utility::countryCode(languageRegion);
            const ImageUrls images(configuration(className, session));
            const QString base = QStringLiteral("/tv/") + id;
            const auto series = session.get(base, withLanguage(language, "content_ratings,videos,images"));
            // Without the series nothing more is asked.
            if (series) {
                if (!series->isEmpty()) seriesMetadata(m, *series, country, images);
                const QString season = tag(m, "TV Season"), episode = tag(m, "TV Episode #");
                if (isRecordId(season)) {
                    const QString seasonPath = base + QStringLiteral("/season/") + season;
                    const auto seasonRecord =
                        session.get(seasonPath, withLanguage(language, "content_ratings,credits,videos,images"));
                    if (seasonRecord && !seasonRecord->isEmpty()) seasonMetadata(m, *seasonRecord, images);
                    if (isRecordId(episode)) {
                        const auto episodeRecord = session.get(seasonPath + QStringLiteral("/episode/") + episode,
                                                               withLanguage(language, "credits,videos"));
                        if (episodeRecord && !episodeRecord->isEmpty()) episodeMetadata(m, *episodeRecord, images);
                    }
                }
            }
        }
        return [this, controller, filled] {
            _tvMetadata = *filled;
            controller->queryComplete(_tvMetadata);
        };
    });
}

std::optional<MDB_TvMetadata> MDB_TheMovieDbTV::show(const QString& id, const QString& languageRegion) {
    if (!isRecordId(id)) return std::nullopt;
    Session session(MDB_WebSettings::current(), std::make_shared<CancelState>());
    const QString language = translationAvailable(session, QStringLiteral("tv"), id, MDB_Utility::languageCode(languageRegion));
    const ImageUrls images(configuration(className, session));
    const auto record = session.get(QStringLiteral("/tv/") + id, withLanguage(language, "content_ratings"));
    if (!record) return std::nullopt;
    MDB_TvMetadata metadata;
    seriesMetadata(metadata, *record, MDB_Utility::countryCode(languageRegion), images);
    return metadata;
}

QStringList MDB_TheMovieDbTV::getGenres(const QString& language) {
    Session session(MDB_WebSettings::current(), std::make_shared<CancelState>());
    return MDB_WebLookup::getGenres(session, QStringLiteral("tv"), language);
}

void MDB_TheMovieDbTV::seriesMetadata(MDB_TvMetadata& m, const QJsonObject& record, const QString& country,
                                      const ImageUrls& images) {
    m.setMediaType(QStringLiteral("TV Show"));
    m.setContentRatingType(QStringLiteral("None"));
    setPresent(m, record, "name", {"TV Show", "Sort Name"});
    setPresent(m, record, "first_air_date", {"First Air Date"});
    if (present(record, QStringLiteral("networks"))) {
        const QJsonValue name = record.value(QLatin1String("networks")).toArray().at(0).toObject().value(QLatin1String("name"));
        if (name.isString()) m.setTag(name.toString(), QStringLiteral("TV Network"));
    }
    setPresent(m, record, "overview", {"Series Description"});
    if (present(record, QStringLiteral("id"))) {
        if (const auto id = idText(record.value(QLatin1String("id")))) {
            m.setTag(*id, QStringLiteral("artistID"));
            m.setTag(*id, QStringLiteral("TMDb ID"));
            const QString series = webSite + QStringLiteral("/tv/") + *id;
            const QString season = series + QStringLiteral("/season/") + tag(m, "TV Season");
            m.setTmdbSeries(QUrl(series));
            m.setTmdbSeason(QUrl(season));
            m.setTmdbEpisode(QUrl(season + QStringLiteral("/episode/") + tag(m, "TV Episode #")));
        }
    }
    chooseRating(m, record, QStringLiteral("content_ratings"), QStringLiteral("results"), QStringLiteral("rating"), country,
                 true);
    if (const QStringList genres = names(record.value(QLatin1String("genres"))); !genres.isEmpty())
        m.setTag(genres.join(QStringLiteral(", ")), QStringLiteral("Genre"));
    if (const QJsonArray seasons = record.value(QLatin1String("seasons")).toArray(); !seasons.isEmpty()) {
        TagMap info;
        for (const QJsonValue& s : seasons) {
            const QJsonObject o = s.toObject();
            info.insert(plainText(o.value(QLatin1String("season_number"))), plainText(o.value(QLatin1String("episode_count"))));
        }
        m.setSeasonInfo(info);
    }
    if (const QJsonValue home = record.value(QLatin1String("homepage")); home.isString()) m.setHomepage(QUrl(home.toString()));
    if (present(record, QStringLiteral("vote_average"))) m.setRating(plainText(record.value(QLatin1String("vote_average"))));
    if (present(record, QStringLiteral("vote_count"))) m.setVotes(plainText(record.value(QLatin1String("vote_count"))));
    if (const auto poster = images.poster(record.value(QLatin1String("poster_path")), false)) m.setArtworkURL(*poster);
    if (present(record, QStringLiteral("images"))) {
        const QJsonObject imageRecord = record.value(QLatin1String("images")).toObject();
        auto [thumbs, full] = imageLists(imageRecord.value(QLatin1String("posters")), images, true);
        if (!thumbs.isEmpty()) {
            m.setArtworkThumbURLs(thumbs);
            m.setArtworkFullsizeURLs(full);
        }
        auto [backThumbs, backFull] = imageLists(imageRecord.value(QLatin1String("backdrops")), images, false);
        if (imageRecord.value(QLatin1String("backdrops")).toArray().isEmpty()) {
            const QJsonValue path = record.value(QLatin1String("backdrop_path"));
            const auto thumb = images.backdrop(path, false), large = images.backdrop(path, true);
            if (thumb && large) {
                backThumbs = {*thumb};
                backFull = {*large};
            }
        }
        if (!backThumbs.isEmpty()) {
            m.setBackdropThumbURLs(backThumbs);
            m.setBackdropFullsizeURLs(backFull);
        }
    }
    const QJsonArray videos = record.value(QLatin1String("videos")).toObject().value(QLatin1String("results")).toArray();
    if (const QJsonValue key = videos.at(0).toObject().value(QLatin1String("key")); key.isString())
        m.setTrailer(QUrl(QStringLiteral("https://www.youtube.com/watch?v=") + MDB_Common::urlEncode(key.toString())));
}

void MDB_TheMovieDbTV::seasonMetadata(MDB_TvMetadata& m, const QJsonObject& record, const ImageUrls& images) {
    if (present(record, QStringLiteral("id")))
        if (const auto id = idText(record.value(QLatin1String("id")))) m.setTag(*id, QStringLiteral("playlistID"));
    const QJsonValue posters = record.value(QLatin1String("images")).toObject().value(QLatin1String("posters"));
    auto [thumbs, full] = imageLists(posters, images, true);
    // The season's own posters come before the series'.
    if (!thumbs.isEmpty()) {
        m.setArtworkThumbURLs(thumbs + m.artworkThumbURLs());
        m.setArtworkFullsizeURLs(full + m.artworkFullsizeURLs());
    }
}

void MDB_TheMovieDbTV::episodeMetadata(MDB_TvMetadata& m, const QJsonObject& record, const ImageUrls& images) {
    setPresent(m, record, "name", {"Name", "Sort Name"});
    setPresent(m, record, "air_date", {"Release Date"});
    setPresent(m, record, "overview", {"Description", "Long Description"});
    if (present(record, QStringLiteral("id")))
        if (const auto id = idText(record.value(QLatin1String("id")))) m.setTag(*id, QStringLiteral("contentID"));
    if (present(record, QStringLiteral("credits"))) {
        const QJsonArray crew = record.value(QLatin1String("crew")).toArray();
        if (!crew.isEmpty()) {
            QString directors = QStringLiteral(""), writers = QStringLiteral("");
            for (const QJsonValue& member : crew) {
                const QJsonObject o = member.toObject();
                const QString department = o.value(QLatin1String("department")).toString();
                const QString name = o.value(QLatin1String("name")).toString();
                if (department == QLatin1String("Directing")) directors += name + QLatin1Char(',');
                if (department == QLatin1String("Writing")) writers += name + QLatin1Char(',');
            }
            m.setTag(writers, QStringLiteral("Screenwriters"));
            m.setTag(directors, QStringLiteral("Director"));
        }
        const QJsonObject credits = record.value(QLatin1String("credits")).toObject();
        QString cast = QStringLiteral("");
        for (const QString& name : names(credits.value(QLatin1String("cast")))) cast += name + QLatin1Char(',');
        for (const QString& name : names(credits.value(QLatin1String("guest_stars")))) cast += name + QLatin1Char(',');
        m.setTag(cast, QStringLiteral("Cast"));
    }
    if (const auto still = images.poster(record.value(QLatin1String("still_path")), true)) m.setArtworkEpisodeURL(*still);
}
