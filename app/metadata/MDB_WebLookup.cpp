// The movie database's shared look-up parts; see MDB_WebLookup.h.
#include "MDB_WebLookup.h"

#include "MDB_Certifications.h"
#include "MDB_Common.h"
#include "MDB_Log.h"
#include "MDB_Utility.h"

#include <QJsonArray>
#include <QMap>

#include <chrono>
#include <cstdlib>

namespace MDB_WebLookup {

// The mutex and the map are shared by all client classes and sessions, and the lock stays held
// during the request, so one slow fetch also holds up look-ups of other classes.
std::optional<QJsonObject> configuration(const QString& className, Session& session) {
    struct Stored {
        QJsonObject answer;
        std::chrono::steady_clock::time_point fetched;
    };
    static std::mutex mutex;
    static QMap<QString, Stored> stored;
    // One fetch at a time, so that look-ups starting together ask once.
    std::lock_guard<std::mutex> lock(mutex);
    // The base address is part of the key, so an answer fetched from one server is not served to a
    // session that uses another.
    const QString key = className + QLatin1Char(' ') + session.base().toString();
    // Read after the lock is taken, so time spent waiting for another look-up counts towards the
    // stored answer's age. The steady clock keeps that age right when the system time is changed.
    const auto now = std::chrono::steady_clock::now();
    if (auto it = stored.constFind(key); it != stored.cend() && now - it->fetched < configurationLifetime)
        return it->answer;
    std::optional<QJsonObject> answer = session.get(QStringLiteral("/configuration"));
    // Inserting replaces an outdated entry under the same key. After a failed fetch the outdated
    // entry stays in the map, but the caller gets nothing, not the old answer.
    if (answer) stored.insert(key, {*answer, now});
    return answer;
}

// Without a configuration, or with its keys missing, the members stay empty and make() then yields
// no address. The sizes keep the answer's order, which make() relies on.
ImageUrls::ImageUrls(const std::optional<QJsonObject>& configuration) {
    if (!configuration) return;
    const QJsonObject images = configuration->value(QLatin1String("images")).toObject();
    _base = images.value(QLatin1String("secure_base_url")).toString();
    for (const QJsonValue& v : images.value(QLatin1String("poster_sizes")).toArray())
        if (v.isString()) _posterSizes.append(v.toString());
    for (const QJsonValue& v : images.value(QLatin1String("backdrop_sizes")).toArray())
        if (v.isString()) _backdropSizes.append(v.toString());
}

// Takes the last listed size for full size and the first for a thumbnail: with "w92", "w500",
// "original" these are "original" and "w92". The three parts are joined without separators, so the
// base has to end with a slash and the path has to start with one.
std::optional<QUrl> ImageUrls::make(const QStringList& sizes, const QJsonValue& path, bool fullSize) const {
    if (_base.isEmpty() || sizes.isEmpty() || !path.isString()) return std::nullopt;
    // The base, the sizes and the path all come from answers: only an address the
    // requests themselves would go to is made (never a file:// or another scheme that the
    // poster loader would read locally).
    const QUrl url(_base + (fullSize ? sizes.last() : sizes.first()) + path.toString());
    if (!url.isValid() || !MDB_WebRequest::isSafeAddress(url)) return std::nullopt;
    return url;
}

std::optional<QUrl> ImageUrls::poster(const QJsonValue& path, bool fullSize) const {
    return make(_posterSizes, path, fullSize);
}

std::optional<QUrl> ImageUrls::backdrop(const QJsonValue& path, bool fullSize) const {
    return make(_backdropSizes, path, fullSize);
}

// Only a bad id gives no context. When the translation request fails the language is empty, and
// when the configuration fails the image addresses are, but the query can still go ahead.
std::optional<QueryContext> queryContext(Session& session, const QString& className, const QString& kind,
                                         const QString& id, const QString& languageRegion) {
    if (!isRecordId(id)) {
        // An empty id is passed over silently; any other is cut to 40 characters to keep the log
        // line short.
        if (!id.isEmpty())
            qCWarning(lcMetadata).noquote() << "The TMDb ID" << id.left(40) << "is not a record id: no look-up.";
        return std::nullopt;
    }
    QString language = translationAvailable(session, kind, id, MDB_Utility::languageCode(languageRegion));
    return QueryContext{id, std::move(language), MDB_Utility::countryCode(languageRegion),
                        ImageUrls(configuration(className, session))};
}

QString translationAvailable(Session& session, const QString& kind, const QString& id, const QString& language) {
    // Checked here too, because this function can be called directly and the id becomes part of
    // the request path.
    if (!isRecordId(id)) return QString();
    const std::optional<QJsonObject> answer = session.get(QStringLiteral("/%1/%2/translations").arg(kind, id));
    if (!answer) return QString();
    bool english = false;
    // English is only remembered, since the asked language may come later in the list. Asked for
    // "de", the list "en", "fr", "de" gives "de", the list "en", "fr" gives "en", and "fr" alone
    // gives an empty text.
    for (const QJsonValue& entry : answer->value(QLatin1String("translations")).toArray()) {
        const QString code = entry.toObject().value(QLatin1String("iso_639_1")).toString();
        if (code == language) return language;
        english = english || code == QLatin1String("en");
    }
    return english ? QStringLiteral("en") : QString();
}

std::optional<QStringList> getGenres(Session& session, const QString& kind, const QString& language) {
    const std::optional<QJsonObject> answer =
        session.get(QStringLiteral("/genre/%1/list").arg(kind), {{QStringLiteral("language"), language}});
    if (!answer) return std::nullopt;
    // An answer without "genres" gives an empty list, which differs from the missing result of a
    // failed request.
    return names(answer->value(QLatin1String("genres")));
}

bool present(const QJsonObject& record, const QString& key) {
    auto it = record.constFind(key);
    return it != record.constEnd() && !it->isNull() && !it->isUndefined();
}

std::optional<QString> idText(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // The range is tested before the cast, as converting a double outside the range of qint64 is
    // undefined. The limit lies just below 2^53, up to which a double holds each whole number
    // exactly. 603.0 passes, while 603.5 is cut to 603 and no longer matches.
    if (d < 0 || d > 9.0e15 || d != static_cast<double>(static_cast<qint64>(d))) return std::nullopt;
    return QString::number(static_cast<qint64>(d));
}

QStringList names(const QJsonValue& list) {
    QStringList result;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonValue name = element.toObject().value(QLatin1String("name"));
        // Elements without a text name are skipped, so positions in the result may differ from
        // those in the list.
        if (name.isString()) result.append(name.toString());
    }
    return result;
}

QString plainText(const QJsonValue& value) {
    // QJsonValue::toString gives an empty text for a number, so numbers go through QVariant.
    if (value.isDouble()) return value.toVariant().toString();
    return value.toString();
}

void setPresent(MDB_Metadata& metadata, const QJsonObject& record, const char* key,
                std::initializer_list<TagName> tags) {
    const QString name = QLatin1String(key);
    if (!present(record, name)) return;
    const QJsonValue value = record.value(name);
    // Only plain values are tag text; an object or list in their place is a damaged record.
    if (value.isObject() || value.isArray()) return;
    // The loop variable hides the key text of the same name. The variant keeps the JSON type, so a
    // number is handed on as a number.
    for (const TagName name : tags) metadata.setTagValue(value.toVariant(), name);
}

QString tagText(const MDB_Metadata& metadata, TagName key) { return metadata.getTag(key).value_or(QString()); }

std::pair<QList<QUrl>, QList<QUrl>> imageLists(const QJsonValue& list, const ImageUrls& images, bool posters) {
    QList<QUrl> thumbs, full;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonValue path = element.toObject().value(QLatin1String("file_path"));
        const auto thumb = posters ? images.poster(path, false) : images.backdrop(path, false);
        const auto large = posters ? images.poster(path, true) : images.backdrop(path, true);
        // An element counts only when both addresses could be made, so the same index in the two
        // lists means the same picture.
        if (!thumb || !large) continue;
        thumbs.append(*thumb);
        full.append(*large);
    }
    return {thumbs, full};
}

// The address lists must already be set in the answer, as the pictures to fetch are picked from
// them.
void fetchArtwork(Session& session, MDB_Metadata& answer, bool backdrop) {
    const auto fetch = [&](const QUrl& url) {
        if (MDB_Utility::isWebAddress(url)) answer.keepFetched(url, session.picture(url));
    };
    const QList<QUrl> posters = answer.artworkFullsizeURLs();
    if (!posters.isEmpty()) fetch(posters.first());
    const QList<QUrl> backdrops = answer.backdropFullsizeURLs();
    // The emptiness test comes first because the modulo would otherwise divide by zero; five
    // backdrops give an index from 0 to 4.
    if (backdrop && !backdrops.isEmpty()) fetch(backdrops.at(int(random() % backdrops.size())));
}

// The path is appended as it stands, so it has to begin with a slash.
QUrl webPage(const QString& path) { return QUrl(QStringLiteral("https://www.themoviedb.org") + path); }

QUrl trailerPage(const QString& videoKey) {
    // Escaping keeps a character such as "&" in the key from starting another query parameter.
    return QUrl(QStringLiteral("https://www.youtube.com/watch?v=") + MDB_Common::urlEncode(videoKey));
}

// The id comes from an answer: escaped, it cannot leave the title's path.
QUrl imdbPage(const QString& imdbId) {
    return QUrl(QStringLiteral("https://www.imdb.com/title/") + MDB_Common::urlEncode(imdbId) + QLatin1Char('/'));
}

void setImdb(MDB_Metadata& metadata, const QString& imdbId) {
    // Three characters leave at least one after the cut: "tt1" gives "1". Both branches write page
    // and tag, so nothing of an earlier id remains.
    if (imdbId.size() >= 3) {
        metadata.setImdb(imdbPage(imdbId));
        metadata.setTag(imdbId.mid(2), tag::imdbID);
    } else {
        metadata.setImdb(QUrl());
        metadata.setTag(QStringLiteral(""), tag::imdbID);
    }
}

// The tag is left untouched when the container is absent, and emptied when the container lacks its
// list. It also keeps its earlier value when no entry yields a code.
void chooseRating(MDB_Metadata& metadata, const QJsonObject& record, const QString& container, const QString& listKey,
                  const QString& ratingKey, const QString& country, bool tvRatings) {
    if (!present(record, container)) return;
    const QJsonObject ratings = record.value(container).toObject();
    if (!present(ratings, listKey)) {
        metadata.setTag(QStringLiteral(""), tag::rating);
        return;
    }
    const QJsonArray entries = ratings.value(listKey).toArray();
    auto countryOf = [](const QJsonValue& entry) {
        return entry.toObject().value(QLatin1String("iso_3166_1")).toString();
    };
    auto ratingOf = [&](const QJsonValue& entry) -> std::optional<QString> {
        const QJsonValue rating = entry.toObject().value(ratingKey);
        if (!rating.isString()) return std::nullopt;
        return rating.toString();
    };
    // First pass, for the wanted country: its first entry alone decides. If that has no text
    // rating or no known code, the search stops and the second pass starts again from the top of
    // the list.
    for (const QJsonValue& entry : entries) {
        if (countryOf(entry) != country) continue;
        if (const auto rating = ratingOf(entry))
            if (const auto code = MDB_Certifications::ratingCode(*rating, country)) {
                metadata.setTag(*code, tag::rating);
                return;
            }
        break;
    }
    // Second pass: the first entry with a text rating is translated from its own country, and
    // later ones are not tried even if that fails. With "DE" wanted and only a "US" entry "PG-13",
    // that rating is translated from "US" to "DE".
    for (const QJsonValue& entry : entries) {
        const auto rating = ratingOf(entry);
        if (!rating) continue;
        if (const auto code = MDB_Certifications::ratingTranslate(*rating, countryOf(entry), country, tvRatings))
            metadata.setTag(*code, tag::rating);
        return;
    }
}

}  // namespace MDB_WebLookup
