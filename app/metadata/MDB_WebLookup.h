// The reading of web records into metadata, which the look-ups share (tag texts, the
// IMDb page, ratings, names), and the movie database's own parts: its stored
// configuration, image addresses, the translation check and the genre lists. The
// requests go through a session (MDB_WebSession.h); the threads and the hand-over of
// results are MDB_WebPool.h's.
//
// Failures are never thrown: a failed request or an answer that does not parse gives no
// record (the session logs why); values of a damaged record are skipped.
#pragma once

#include "MDB_Metadata.h"
#include "MDB_WebSession.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>

namespace MDB_WebLookup {

// The stored configuration of a client class (the configuration request's answer),
// fetched by the first look-up of that class that finds none for the current base
// address, or one older than configurationLifetime; a failed fetch stores nothing, so
// the next look-up tries again. Look-ups that start together ask once.
inline constexpr std::chrono::hours configurationLifetime{24};
std::optional<QJsonObject> configuration(const QString& className, Session& session);

// Image addresses from the configuration's "images": base + size name + path, made
// only when the result is an HTTPS address (plain HTTP to loopback hosts), as for requests.
class ImageUrls {
public:
    explicit ImageUrls(const std::optional<QJsonObject>& configuration);
    std::optional<QUrl> poster(const QJsonValue& path, bool fullSize) const;
    std::optional<QUrl> backdrop(const QJsonValue& path, bool fullSize) const;

private:
    std::optional<QUrl> make(const QStringList& sizes, const QJsonValue& path, bool fullSize) const;
    QString _base;
    QStringList _posterSizes, _backdropSizes;
};

// What a query of the movie database asks with: the record id, the language chosen by
// the translation check, the wanted country and the image addresses.
struct QueryContext {
    QString id, language, country;
    ImageUrls images;
};
// The context of a query for record `id` of `kind` ("tv" or "movie") of a client class;
// nothing when the id is not a record id (then no request is made, and a log line
// names an id that is not empty).
std::optional<QueryContext> queryContext(Session& session, const QString& className, const QString& kind,
                                         const QString& id, const QString& languageRegion);

// The language to ask for when fetching a record ("tv" or "movie" with its id): the
// asked code when translated, else "en" when translated into English, else "".
QString translationAvailable(Session& session, const QString& kind, const QString& id, const QString& language);
// The genre names of "tv" or "movie" in a language; nothing when the request fails or
// its answer is not a record.
std::optional<QStringList> getGenres(Session& session, const QString& kind, const QString& language);

// A key with a value other than JSON null.
bool present(const QJsonObject& record, const QString& key);
// A record id as decimal text; nothing for anything but a whole number.
std::optional<QString> idText(const QJsonValue& value);
// The "name" of each element, in order.
QStringList names(const QJsonValue& list);
// A plain value as text: numbers in decimal, anything but text and numbers empty.
QString plainText(const QJsonValue& value);
// A present plain value of `key` stored under each of the tags; an object or a list in
// its place (a damaged record) stores nothing.
void setPresent(MDB_Metadata& metadata, const QJsonObject& record, const char* key,
                std::initializer_list<TagName> tags);
// The text of a tag, empty when absent.
QString tagText(const MDB_Metadata& metadata, TagName key);
// Thumbnail and full-size addresses of each element's "file_path".
std::pair<QList<QUrl>, QList<QUrl>> imageLists(const QJsonValue& list, const ImageUrls& images, bool posters);

// Fetches on the look-up thread the pictures that the main thread takes from a detailed
// answer, and keeps them in the answer (MDB_Metadata::keepFetched): the first full-size
// poster and, with `backdrop`, one full-size backdrop chosen at random (the system's
// `random` modulo their number). A failed fetch is kept as a failure.
void fetchArtwork(Session& session, MDB_Metadata& answer, bool backdrop);

// Pages of the web: the movie database's site at `path`, the video site's page of a
// trailer, the IMDb title page of an id.
QUrl webPage(const QString& path);
QUrl trailerPage(const QString& videoKey);
QUrl imdbPage(const QString& imdbId);
// An IMDb id of three or more characters sets the title page and "IMDb ID" (the id
// without its first two characters, "tt1234567" gives "1234567"); a shorter one
// clears the page and empties the tag.
void setImdb(MDB_Metadata& metadata, const QString& imdbId);

// Sets "Rating" from a record's rating list (`container` then `listKey`, each entry with
// "iso_3166_1" and `ratingKey`): the wanted country's rating when it has a code there,
// else the first rated entry translated into the wanted country.
void chooseRating(MDB_Metadata& metadata, const QJsonObject& record, const QString& container, const QString& listKey,
                  const QString& ratingKey, const QString& country, bool tvRatings);

}  // namespace MDB_WebLookup
