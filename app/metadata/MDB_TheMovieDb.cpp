/*
 * Turns the movie database's JSON answers into movie metadata, either as a list of search
 * candidates or as one filled record. Both instance look-ups run as work handed to startSearch or
 * startQuery with the shared cancel state, and that work uses captured copies of the arguments and
 * settings. The static fetches instead block the calling thread with a session of their own. The
 * movie paths all end in the parser metadata(), which is written to run more than once on the same
 * object, because a query feeds it first the movie record and then the images answer.
 */
#include "MDB_TheMovieDb.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDB_WebPool.h"

#include <QJsonArray>
#include <QScopeGuard>

using namespace MDB_WebLookup;

namespace {

const QString className = QStringLiteral("MDB_TheMovieDb");

}  // namespace

void MDB_TheMovieDb::search(const QString& title, const QString& languageRegion, MDB_LookupListener* controller) {
    _movieTitle = title;
    _languageRegion = languageRegion;
    const bool adult = MDB_Defaults::boolValue(MDB_SettingsKeys::AdultSearch);
    // The lambda captures the title, region and adult setting by value, so it never reads the
    // members, which the next search overwrites. The user default is likewise read here, before
    // the work starts.
    startSearch(_state, controller, [title, languageRegion, adult](Session& session, Results& results) {
        const std::optional<QJsonObject> answer =
            session.get(QStringLiteral("/search/movie"),
                        {{QStringLiteral("query"), title},
                         {QStringLiteral("language"), MDB_Utility::languageCode(languageRegion)},
                         {QStringLiteral("include_adult"), adult ? QStringLiteral("true") : QStringLiteral("false")}});
        // Leaving here keeps the results empty, which is how a failed search is delivered. The
        // image configuration is asked for only after this point, so a failed search does not cost
        // a second request.
        if (!answer) return;
        const ImageUrls images(configuration(className, session));
        const QString country = MDB_Utility::countryCode(languageRegion);
        for (const QJsonValue& element : answer->value(QLatin1String("results")).toArray()) {
            if (!element.isObject()) continue;
            auto candidate = std::make_shared<MDB_MovieMetadata>();
            metadata(*candidate, element.toObject(), country, images);
            results.push_back(std::move(candidate));
        }
    });
}

void MDB_TheMovieDb::search(const QString& title, const QString& /*episode*/, const QString& languageRegion,
                            MDB_LookupListener* listener) {
    search(title, languageRegion, listener);
}

void MDB_TheMovieDb::query(const MDB_Metadata& metadata, const QString& languageRegion, MDB_LookupListener* listener) {
    // The cast pointer has the static type MDB_MovieMetadata, so this call picks the movie
    // overload and does not come back here. For a null cast, the base part alone is copied into a
    // fresh movie; fields that belong to another derived kind are not carried over.
    if (const auto* movie = dynamic_cast<const MDB_MovieMetadata*>(&metadata))
        return query(*movie, languageRegion, listener);
    // All it holds, as the service's kind.
    MDB_MovieMetadata movie;
    static_cast<MDB_Metadata&>(movie) = metadata;
    query(movie, languageRegion, listener);
}

void MDB_TheMovieDb::query(const MDB_MovieMetadata& item, const QString& languageRegion,
                           MDB_LookupListener* controller) {
    _languageRegion = languageRegion;
    _tmdbID = tagText(item, tag::tmdbID);
    // The look-up fills its own copy; the caller's object is not touched off the main thread.
    const bool backdrop = MDB_Defaults::boolValue(MDB_SettingsKeys::BackdropArt);
    startQuery<MDB_MovieMetadata>(
        _state, item, _movieMetadata, controller,
        [languageRegion, id = _tmdbID, backdrop](Session& session, MDB_MovieMetadata& m) {
            // The pictures that the main thread takes from the answer come along with it, whatever
            // the requests gave (a failed query leaves the item's own candidates).
            const auto takePictures = qScopeGuard([&] { fetchArtwork(session, m, backdrop); });
            // The guard above has to be declared before this first early return: a scope guard
            // runs only on exits that follow its declaration. At a normal end it runs after both
            // metadata() calls, so it sees the final picture addresses.
            const auto c = queryContext(session, className, QStringLiteral("movie"), id, languageRegion);
            if (!c) return;
            const QString path = QStringLiteral("/movie/") + id;
            const auto movie = session.request(
                path, {{QStringLiteral("language"), c->language},
                       {QStringLiteral("append_to_response"), QStringLiteral("casts,releases,trailers,images")}});
            // Without an answer nothing more is asked; an answer that cannot be read is an
            // empty record.
            if (!movie.loaded) return;
            // An empty record still passes through the parser, so the media type becomes "Movie"
            // and the content rating type "None" even when nothing else could be read.
            metadata(m, movie.record.value_or(QJsonObject()), c->country, c->images);
            // The backdrops, and the posters when the record brought none.
            const auto pictures = session.request(path + QStringLiteral("/images"));
            // This second pass works on the same object. The images answer has no title, credits
            // or similar fields, and the parser's tests for presence leave the values from the
            // first pass alone.
            if (pictures.loaded) metadata(m, pictures.record.value_or(QJsonObject()), c->country, c->images);
        });
}

// Blocks until the answers are in. The cancel state is a fresh one that nobody else holds, so
// cancel() on an instance does not stop this fetch. No extra parts are appended to the request, so
// credits, trailers and image lists are not filled.
std::optional<MDB_MovieMetadata> MDB_TheMovieDb::movie(const QString& id, const QString& languageRegion) {
    Session session(MDB_WebSettings::current(), std::make_shared<CancelState>());
    const auto c = queryContext(session, className, QStringLiteral("movie"), id, languageRegion);
    if (!c) return std::nullopt;
    const auto record = session.request(QStringLiteral("/movie/") + id, {{QStringLiteral("language"), c->language}});
    if (!record.loaded) return std::nullopt;
    MDB_MovieMetadata metadata;
    MDB_TheMovieDb::metadata(metadata, record.record.value_or(QJsonObject()), c->country, c->images);
    return metadata;
}

QStringList MDB_TheMovieDb::getGenres(const QString& language) {
    Session session(MDB_WebSettings::current(), std::make_shared<CancelState>());
    // A failed request and a service without genres look the same to the caller: both give an
    // empty list.
    return MDB_WebLookup::getGenres(session, QStringLiteral("movie"), language).value_or(QStringList());
}

// Each source field is tested before its tag is written, so a partial record adds to what the
// object holds instead of clearing it. Keep that when adding a field: an unconditional write would
// erase first-pass values during the images pass. The two type settings below are constants and
// may be repeated.
void MDB_TheMovieDb::metadata(MDB_MovieMetadata& m, const QJsonObject& record, const QString& country,
                              const ImageUrls& images) {
    m.setMediaType(QStringLiteral("Movie"));
    m.setContentRatingType(QStringLiteral("None"));
    setPresent(m, record, "title", {tag::name, tag::sortName});
    setPresent(m, record, "release_date", {tag::releaseDate});
    setPresent(m, record, "overview", {tag::description, tag::longDescription});
    chooseRating(m, record, QStringLiteral("releases"), QStringLiteral("countries"), QStringLiteral("certification"),
                 country, false);
    if (present(record, QStringLiteral("id"))) {
        if (const auto id = idText(record.value(QLatin1String("id")))) {
            m.setTag(*id, tag::tmdbID);
            m.setTmdb(webPage(QStringLiteral("/movie/") + *id));
        }
    }
    if (const QJsonValue imdb = record.value(QLatin1String("imdb_id")); imdb.isString()) setImdb(m, imdb.toString());
    if (const QJsonValue tagLine = record.value(QLatin1String("tagline")); tagLine.isString())
        m.setTagLine(tagLine.toString());
    if (present(record, QStringLiteral("budget"))) m.setBudget(plainText(record.value(QLatin1String("budget"))));
    if (present(record, QStringLiteral("revenue"))) m.setRevenue(plainText(record.value(QLatin1String("revenue"))));
    if (present(record, QStringLiteral("vote_average")))
        m.setRating(plainText(record.value(QLatin1String("vote_average"))));
    if (present(record, QStringLiteral("vote_count"))) m.setVotes(plainText(record.value(QLatin1String("vote_count"))));
    if (const QJsonValue home = record.value(QLatin1String("homepage")); home.isString())
        m.setHomepage(QUrl(home.toString()));
    const QJsonArray trailers =
        record.value(QLatin1String("trailers")).toObject().value(QLatin1String("youtube")).toArray();
    // An index outside a QJsonArray gives an undefined value, whose object is empty and whose
    // "source" is no string. A record without trailers therefore falls through without a length
    // check.
    if (const QJsonValue source = trailers.at(0).toObject().value(QLatin1String("source")); source.isString())
        m.setTrailer(trailerPage(source.toString()));
    if (const QStringList genres = names(record.value(QLatin1String("genres"))); !genres.isEmpty())
        m.setTag(genres.join(QStringLiteral(", ")), tag::genre);

    const QJsonObject casts = record.value(QLatin1String("casts")).toObject();
    if (const QJsonValue cast = casts.value(QLatin1String("cast")); !cast.toArray().isEmpty()) {
        m.setTag(MDB_Metadata::joinNames(names(cast)), tag::cast);
    }
    if (const QJsonArray crew = casts.value(QLatin1String("crew")).toArray(); !crew.isEmpty()) {
        QStringList directors, writers, producers;
        // One person can land in several lists. Directing A, Writing A and Writing B give
        // directors [A], writers [A, B] and producers []. Members of other departments are
        // dropped.
        for (const QJsonValue& member : crew) {
            const QJsonObject o = member.toObject();
            const QJsonValue name = o.value(QLatin1String("name"));
            if (!name.isString()) continue;
            const QString department = o.value(QLatin1String("department")).toString();
            if (department == QLatin1String("Directing")) directors.append(name.toString());
            if (department == QLatin1String("Writing")) writers.append(name.toString());
            if (department == QLatin1String("Production")) producers.append(name.toString());
        }
        // The three tags are written together once there is a crew, including those whose list
        // stayed empty.
        m.setTag(MDB_Metadata::joinNames(directors), tag::director);
        m.setTag(MDB_Metadata::joinNames(writers), tag::screenwriters);
        m.setTag(MDB_Metadata::joinNames(producers), tag::producers);
    }
    if (const QJsonValue studios = record.value(QLatin1String("production_companies")); !studios.toArray().isEmpty())
        m.setTag(MDB_Metadata::joinNames(names(studios)), tag::studio);

    if (const auto poster = images.poster(record.value(QLatin1String("poster_path")), false)) m.setArtworkURL(*poster);
    const auto setPosters = [&m, &images](const QJsonValue& list) {
        // Thumbnails and full-size addresses are replaced as a pair, and only when the list gave
        // something, so an empty answer keeps the candidates already there.
        auto [thumbs, full] = imageLists(list, images, true);
        if (thumbs.isEmpty()) return;
        m.setArtworkThumbURLs(thumbs);
        m.setArtworkFullsizeURLs(full);
    };
    setPosters(record.value(QLatin1String("images")).toObject().value(QLatin1String("posters")));
    // The images answer's posters only stand in when the record brought none.
    if (m.artworkFullsizeURLs().isEmpty()) setPosters(record.value(QLatin1String("posters")));
    // Backdrops are read from the top level, where the images answer has them. The movie record
    // nests its pictures under "images", so backdrops arrive only with the query's second request,
    // and movie() and search() set none from a nested list.
    auto [backThumbs, backFull] = imageLists(record.value(QLatin1String("backdrops")), images, false);
    if (!backThumbs.isEmpty()) {
        m.setBackdropThumbURLs(backThumbs);
        m.setBackdropFullsizeURLs(backFull);
    }
}

void MDB_TheMovieDb::series(const QString&, const QString&, MDB_LookupListener* listener) {
    // Answered on the main thread as every look-up is, and never after cancel.
    start(_state,
          [listener](Session&) -> std::function<void()> { return [listener] { listener->seriesComplete({}); }; });
}
