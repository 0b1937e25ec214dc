/*
 * Looks up TV series and fills metadata from up to three levels of the movie database's records:
 * series, season and episode. A query walks them in that order, each path extending the one
 * before, and hands each answer to its own parser. The order matters, because later parsers build
 * on or replace what earlier ones stored in the same object. Searches and plain series fetches use
 * only the series parser. Look-ups on an instance share its cancel state, while the static fetches
 * that take no session create a separate one and block their caller.
 */
#include "MDB_TheMovieDbTV.h"

#include "MDB_Defaults.h"
#include "MDB_EpisodeString.h"
#include "MDB_Genres.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDB_WebPool.h"

#include <QJsonArray>
#include <QScopeGuard>

using namespace MDB_WebLookup;

namespace {

const QString tvClassName = QStringLiteral("MDB_TheMovieDbTV");

// `appended` is a comma-separated list of sub-records that the service nests in the same answer
// under their own names, which saves a request for each. A parser finds a part such as "images"
// only if the request named it here.
Query withLanguage(const QString& language, const char* appended) {
    return {{QStringLiteral("language"), language}, {QStringLiteral("append_to_response"), QLatin1String(appended)}};
}

}  // namespace

void MDB_TheMovieDbTV::search(const QString& series, const QString& episode, const QString& languageRegion,
                              MDB_LookupListener* controller) {
    _tvSeries = series;
    _tvEpisode = episode;
    _languageRegion = languageRegion;
    startSearch(_state, controller, [series, episode, languageRegion](Session& session, Results& results) {
        const std::optional<QJsonObject> answer = session.get(
            QStringLiteral("/search/tv"), {{QStringLiteral("query"), series},
                                           {QStringLiteral("language"), MDB_Utility::languageCode(languageRegion)}});
        // No answer leaves the candidate list empty, and the image configuration is then not
        // requested.
        if (!answer) return;
        const ImageUrls images(configuration(tvClassName, session));
        // Split once, before the loop, since every candidate gets the same season and episode.
        const auto [season, number] = MDB_EpisodeString::seasonAndEpisode(episode);
        const QString country = MDB_Utility::countryCode(languageRegion);
        for (const QJsonValue& element : answer->value(QLatin1String("results")).toArray()) {
            if (!element.isObject()) continue;
            auto candidate = std::make_shared<MDB_TvMetadata>();
            seriesMetadata(*candidate, element.toObject(), country, images);
            // The service answers with series only, so the numbers come from the caller's episode
            // text. They have to be on the candidate because a later query reads these two tags to
            // build its season and episode paths.
            candidate->setTag(season, tag::tvSeason);
            candidate->setTag(number, tag::tvEpisode);
            results.push_back(std::move(candidate));
        }
    });
}

void MDB_TheMovieDbTV::query(const MDB_Metadata& metadata, const QString& languageRegion,
                             MDB_LookupListener* listener) {
    // The typed pointer selects the TV overload, so this does not call itself. Any other kind of
    // metadata gives only its base part to a fresh TV object, which includes the tags the query
    // needs for its paths.
    if (const auto* tv = dynamic_cast<const MDB_TvMetadata*>(&metadata)) return query(*tv, languageRegion, listener);
    // All it holds, as the service's kind.
    MDB_TvMetadata tv;
    static_cast<MDB_Metadata&>(tv) = metadata;
    query(tv, languageRegion, listener);
}

void MDB_TheMovieDbTV::query(const MDB_TvMetadata& metadata, const QString& languageRegion,
                             MDB_LookupListener* controller) {
    _languageRegion = languageRegion;
    _tmdbID = tagText(metadata, tag::tmdbID);
    // The look-up fills its own copy; the caller's object is not touched off the main thread.
    const bool backdrop = MDB_Defaults::boolValue(MDB_SettingsKeys::BackdropArt);
    // The lambda takes the id by value, so a following query may change _tmdbID while this one is
    // still running.
    startQuery<MDB_TvMetadata>(
        _state, metadata, _tvMetadata, controller,
        [languageRegion, id = _tmdbID, backdrop](Session& session, MDB_TvMetadata& m) {
            // The pictures that the main thread takes from the answer come along with it, whatever
            // the requests gave (a failed query leaves the item's own candidates), and so does
            // the user's genre, translated here through the genre lists.
            const auto takePictures = qScopeGuard([&] {
                // Runs on every exit below, after the parsers. The genre has to wait until then,
                // because seriesMetadata() writes the service's genres into the tag.
                fetchArtwork(session, m, backdrop);
                MDB_Genres::assignTo(session, m);
            });
            const auto c = queryContext(session, tvClassName, QStringLiteral("tv"), id, languageRegion);
            if (!c) return;
            const QString base = QStringLiteral("/tv/") + id;
            const auto series = session.request(base, withLanguage(c->language, "content_ratings,videos,images"));
            // Without an answer nothing more is asked; an answer that cannot be read skips only
            // the series, and the season and episode are asked with the item's numbers.
            if (!series.loaded) return;
            // An empty record is skipped altogether, so the item keeps its own media type, rating
            // type and tags.
            if (series.record && !series.record->isEmpty()) seriesMetadata(m, *series.record, c->country, c->images);
            // Read from the object being filled, not from the series answer. With id 100, season 2
            // and episode 5 the requests go to /tv/100, /tv/100/season/2 and
            // /tv/100/season/2/episode/5.
            const QString season = tagText(m, tag::tvSeason), episode = tagText(m, tag::tvEpisode);
            // The tag becomes part of a request path, so it is checked first. An item without a
            // usable season ends here with its series data filled; one without a usable episode
            // ends after the season.
            if (!isRecordId(season)) return;
            const QString seasonPath = base + QStringLiteral("/season/") + season;
            const auto seasonRecord =
                session.get(seasonPath, withLanguage(c->language, "content_ratings,credits,videos,images"));
            // A failed season request does not end the query: the episode has its own path and is
            // still asked for.
            if (seasonRecord && !seasonRecord->isEmpty()) seasonMetadata(m, *seasonRecord, c->images);
            if (!isRecordId(episode)) return;
            const auto episodeRecord = session.get(seasonPath + QStringLiteral("/episode/") + episode,
                                                   withLanguage(c->language, "credits,videos"));
            if (episodeRecord && !episodeRecord->isEmpty()) episodeMetadata(m, *episodeRecord, c->images);
        });
}

void MDB_TheMovieDbTV::series(const QString& id, const QString& languageRegion, MDB_LookupListener* listener) {
    // The work returns the function that reports to the listener, and the record travels inside
    // it. When the fetch gives nothing the pointer stays null, and seriesComplete is still called
    // with it. The session passed on is the look-up's own, not one made by the two-argument
    // show().
    MDB_WebLookup::start(_state, [id, languageRegion, listener](Session& session) -> std::function<void()> {
        std::shared_ptr<MDB_Metadata> record;
        if (auto fetched = show(session, id, languageRegion))
            record = std::make_shared<MDB_TvMetadata>(std::move(*fetched));
        return [listener, record] { listener->seriesComplete(record); };
    });
}

// Blocks the calling thread. Its cancel state is local, so cancel() on an instance has no effect
// on it.
std::optional<MDB_TvMetadata> MDB_TheMovieDbTV::show(const QString& id, const QString& languageRegion) {
    Session session(MDB_WebSettings::current(), std::make_shared<CancelState>());
    return show(session, id, languageRegion);
}

// Asks for the content ratings but not for images or videos, so the result has at most the single
// poster from "poster_path", with no candidate lists, backdrops or trailer. An answer that loaded
// but could not be read gives a record holding little more than its media type; only a failed
// request or context gives nothing.
std::optional<MDB_TvMetadata> MDB_TheMovieDbTV::show(Session& session, const QString& id,
                                                     const QString& languageRegion) {
    const auto c = queryContext(session, tvClassName, QStringLiteral("tv"), id, languageRegion);
    if (!c) return std::nullopt;
    const auto record = session.request(QStringLiteral("/tv/") + id, withLanguage(c->language, "content_ratings"));
    if (!record.loaded) return std::nullopt;
    MDB_TvMetadata metadata;
    seriesMetadata(metadata, record.record.value_or(QJsonObject()), c->country, c->images);
    return metadata;
}

QStringList MDB_TheMovieDbTV::getGenres(const QString& language) {
    Session session(MDB_WebSettings::current(), std::make_shared<CancelState>());
    return MDB_WebLookup::getGenres(session, QStringLiteral("tv"), language).value_or(QStringList());
}

// Serves search hits, plain series fetches and full queries, whose records differ in how much they
// hold, so the fields are tested before they are written. The season and episode tags already on
// the object go into the page links below, so they should be set before this call when those links
// matter.
void MDB_TheMovieDbTV::seriesMetadata(MDB_TvMetadata& m, const QJsonObject& record, const QString& country,
                                      const ImageUrls& images) {
    m.setMediaType(QStringLiteral("TV Show"));
    m.setContentRatingType(QStringLiteral("None"));
    // The series name is only a first value for the sort name: episodeMetadata() replaces it when
    // the episode has a name of its own.
    setPresent(m, record, "name", {tag::tvShow, tag::sortName});
    setPresent(m, record, "first_air_date", {tag::firstAirDate});
    if (present(record, QStringLiteral("networks"))) {
        // Only the first network is used. For an empty array, at(0) yields an undefined value and
        // the chain ends in a name that is not a string.
        const QJsonValue name =
            record.value(QLatin1String("networks")).toArray().at(0).toObject().value(QLatin1String("name"));
        if (name.isString()) m.setTag(name.toString(), tag::tvNetwork);
    }
    setPresent(m, record, "overview", {tag::seriesDescription});
    if (present(record, QStringLiteral("id"))) {
        if (const auto id = idText(record.value(QLatin1String("id")))) {
            m.setTag(*id, tag::artistID);
            m.setTag(*id, tag::tmdbID);
            const QString series = QStringLiteral("/tv/") + *id;
            const QString season = series + QStringLiteral("/season/") + tagText(m, tag::tvSeason);
            m.setTmdbSeries(webPage(series));
            m.setTmdbSeason(webPage(season));
            m.setTmdbEpisode(webPage(season + QStringLiteral("/episode/") + tagText(m, tag::tvEpisode)));
        }
    }
    chooseRating(m, record, QStringLiteral("content_ratings"), QStringLiteral("results"), QStringLiteral("rating"),
                 country, true);
    if (const QStringList genres = names(record.value(QLatin1String("genres"))); !genres.isEmpty())
        m.setTag(genres.join(QStringLiteral(", ")), tag::genre);
    if (const QJsonArray seasons = record.value(QLatin1String("seasons")).toArray(); !seasons.isEmpty()) {
        // Maps season number to episode count, both as text: a season 1 with 10 episodes is stored
        // as "1" with "10". The map is built whole and then set, so it replaces earlier season
        // info.
        TagMap info;
        for (const QJsonValue& s : seasons) {
            const QJsonObject o = s.toObject();
            info.insert(plainText(o.value(QLatin1String("season_number"))),
                        plainText(o.value(QLatin1String("episode_count"))));
        }
        m.setSeasonInfo(info);
    }
    if (const QJsonValue home = record.value(QLatin1String("homepage")); home.isString())
        m.setHomepage(QUrl(home.toString()));
    if (present(record, QStringLiteral("vote_average")))
        m.setRating(plainText(record.value(QLatin1String("vote_average"))));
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
        // The single "backdrop_path" stands in when the answer lists no backdrops. Both sizes must
        // resolve, because the thumbnail and full-size lists are stored as a pair and one without
        // the other would leave them unequal in length. This happens only inside the "images"
        // block, so a record fetched without images sets no backdrop at all.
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
    const QJsonArray videos =
        record.value(QLatin1String("videos")).toObject().value(QLatin1String("results")).toArray();
    // The first listed video is taken; with no videos the key is undefined and the trailer stays
    // as it was.
    if (const QJsonValue key = videos.at(0).toObject().value(QLatin1String("key")); key.isString())
        m.setTrailer(trailerPage(key.toString()));
}

// Has to run after seriesMetadata(), which replaces the poster lists that this one extends. In the
// other order the season's posters would be lost whenever the series has some.
void MDB_TheMovieDbTV::seasonMetadata(MDB_TvMetadata& m, const QJsonObject& record, const ImageUrls& images) {
    if (present(record, QStringLiteral("id")))
        if (const auto id = idText(record.value(QLatin1String("id")))) m.setTag(*id, tag::playlistID);
    const QJsonValue posters = record.value(QLatin1String("images")).toObject().value(QLatin1String("posters"));
    auto [thumbs, full] = imageLists(posters, images, true);
    // The season's own posters come before the series'.
    if (!thumbs.isEmpty()) {
        // Both lists are extended at the front in the same way, so an index still means the same
        // picture in each. Season posters [s1, s2] before series posters [a] give [s1, s2, a].
        m.setArtworkThumbURLs(thumbs + m.artworkThumbURLs());
        m.setArtworkFullsizeURLs(full + m.artworkFullsizeURLs());
    }
}

// Runs last in a query. The title, descriptions and release date it writes belong to the episode,
// while the show name, series description and first air date from the series parser use other tags
// and survive.
void MDB_TheMovieDbTV::episodeMetadata(MDB_TvMetadata& m, const QJsonObject& record, const ImageUrls& images) {
    setPresent(m, record, "name", {tag::name, tag::sortName});
    setPresent(m, record, "air_date", {tag::releaseDate});
    setPresent(m, record, "overview", {tag::description, tag::longDescription});
    if (present(record, QStringLiteral("id")))
        if (const auto id = idText(record.value(QLatin1String("id")))) m.setTag(*id, tag::contentID);
    if (present(record, QStringLiteral("credits"))) {
        // The crew is read from the episode record itself, whereas the cast below comes from the
        // appended "credits". An empty crew leaves the director and writer tags untouched.
        const QJsonArray crew = record.value(QLatin1String("crew")).toArray();
        if (!crew.isEmpty()) {
            QStringList directors, writers;
            for (const QJsonValue& member : crew) {
                const QJsonObject o = member.toObject();
                const QString department = o.value(QLatin1String("department")).toString();
                const QString name = o.value(QLatin1String("name")).toString();
                if (department == QLatin1String("Directing")) directors.append(name);
                if (department == QLatin1String("Writing")) writers.append(name);
            }
            m.setTag(MDB_Metadata::joinNames(writers), tag::screenwriters);
            m.setTag(MDB_Metadata::joinNames(directors), tag::director);
        }
        const QJsonObject credits = record.value(QLatin1String("credits")).toObject();
        // Regular cast come first and guest stars after them, so [A, B] and [C] are joined in the
        // order A, B, C. A missing list adds no names.
        const QStringList cast =
            names(credits.value(QLatin1String("cast"))) + names(credits.value(QLatin1String("guest_stars")));
        m.setTag(MDB_Metadata::joinNames(cast), tag::cast);
    }
    // The still has an address of its own and does not enter the poster lists collected from the
    // season and series.
    if (const auto still = images.poster(record.value(QLatin1String("still_path")), true))
        m.setArtworkEpisodeURL(*still);
}
