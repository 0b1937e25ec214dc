// What the web look-ups share: the services they ask with their settings, the requests
// of one look-up, the bounded pool of look-up threads, the hand-over of results to the
// main thread, the controller interface that receives them, the stored configuration
// of the movie database, the translation check, the genre lists and the reading of
// records.
//
// Settings (user defaults, the environment first where named): for the movie database
// "TMDb Base URL" (the service's version-3 address) and "TMDb API Key" or
// KELVANE_TMDB_API_KEY; for the XML TV database "TVDb Base URL" (the service's host) and
// "TVDb API Key" or KELVANE_TVDB_API_KEY. No key is built in, and a key is letters and
// digits only. The time-outs and the address rules are those of MDB_WebRequest: only
// HTTPS is spoken, plain HTTP only to loopback hosts, redirects under the same rule.
//
// Failures are never thrown: a request that cannot be made (no key, a refused address),
// times out, is cancelled, answers other than 200 or grows past 16 MiB yields no data;
// an answer that is not what the service sends (a JSON object, an XML document) gives
// no record; both leave a warning line in the log (category kelvane.metadata). A key
// never appears in a log line: addresses are logged without their query and every text
// is scrubbed of the key.
#pragma once

#include "MDB_Metadata.h"
#include "MDB_WebRequest.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Receives the answers of a look-up, always on the main thread. A controller that starts
// a search implements searchComplete, one that starts a query queryComplete.
class MDB_TheMovieDbTvController {
public:
    virtual ~MDB_TheMovieDbTvController() = default;
    // One object per candidate in the service's order; empty when nothing was found or a
    // request failed.
    virtual void searchComplete(const std::vector<std::shared_ptr<MDB_Metadata>>& results) {}
    // The filled copy of the metadata handed to the query (unchanged when the query
    // failed); the caller applies it to its own object.
    virtual void queryComplete(MDB_Metadata& metadata) {}
    // A list of genre names; no look-up sends it, and doing nothing is its default.
    virtual void gneresComplete(const QStringList& genres) {}
    virtual void loadArtworkComplete() {}
};

// A web service of the look-ups: its name in messages and the settings of its address
// and key.
struct MDB_WebService {
    const char* name;
    const char* baseSetting;
    const char* defaultBase;
    const char* keySetting;
    const char* keyVariable;

    static const MDB_WebService movieDatabase;
    static const MDB_WebService tvDatabase;
};

struct MDB_WebSettings {
    const MDB_WebService* service = &MDB_WebService::movieDatabase;
    QUrl base;
    QString apiKey;
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;

    // Read from the environment and the user defaults.
    static MDB_WebSettings current(const MDB_WebService& service = MDB_WebService::movieDatabase);
    // Why no request can be made with these settings; nothing when they are usable.
    std::optional<QString> problem() const;
    // `text` with the key, plain or escaped, replaced by "<key>".
    QString scrubbed(QString text) const;
};

namespace MDB_WebLookup {

using Query = std::vector<std::pair<QString, QString>>;

// The requests of one look-up, made one after another on the calling thread.
class Session {
public:
    Session(MDB_WebSettings settings, std::shared_ptr<CancelState> state);

    // What a JSON request gave: whether it yielded data at all (a failed request does
    // not), and the record when the data is a JSON object.
    struct Answer {
        bool loaded = false;
        std::optional<QJsonObject> record;
    };
    // GET <base><path>?api_key=…&<query>; query values go in percent-escaped.
    Answer request(const QString& path, const Query& query = {});
    // The record alone: nothing when the request failed or its answer does not parse.
    std::optional<QJsonObject> get(const QString& path, const Query& query = {}) { return request(path, query).record; }
    // The bytes answered for GET <base><path>?<query> (no key is added; a service that
    // wants it in the path puts key() there). Nothing when the request fails.
    std::optional<QByteArray> load(const QString& path, const Query& query = {});
    // A warning line that the answer from `path` cannot be read, and why.
    void reportUnreadable(const QString& path, const QString& why) const;

    const QUrl& base() const { return _settings.base; }
    const QString& key() const { return _settings.apiKey; }

private:
    QUrl address(const QString& path, const QString& query) const;
    std::optional<QByteArray> fetch(const QUrl& url);
    MDB_WebSettings _settings;
    std::shared_ptr<CancelState> _state;
    bool _reported = false;
};

// The stored configuration of a client class (the configuration request's answer),
// fetched by the first look-up of that class that finds none for the current base
// address; a failed fetch stores nothing, so the next look-up tries again.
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
// The genre names of "tv" or "movie" in a language; empty when the request fails.
QStringList getGenres(Session& session, const QString& kind, const QString& language);

// Record ids from files and tags go into request paths: only decimal digits pass.
bool isRecordId(const QString& text);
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
void setPresent(MDB_Metadata& metadata, const QJsonObject& record, const char* key, std::initializer_list<const char*> tags);
// The text of a tag, empty when absent.
QString tagText(const MDB_Metadata& metadata, const char* key);
// Thumbnail and full-size addresses of each element's "file_path".
std::pair<QList<QUrl>, QList<QUrl>> imageLists(const QJsonValue& list, const ImageUrls& images, bool posters);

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

// Runs `work` on the bounded pool of look-up threads, with a session of `service`; the
// function it returns runs on the main thread unless the state is cancelled by then.
void start(std::shared_ptr<CancelState> state, std::function<std::function<void()>(Session&)> work,
           const MDB_WebService& service = MDB_WebService::movieDatabase);
using Results = std::vector<std::shared_ptr<MDB_Metadata>>;
// A search: `find` collects the candidates on a look-up thread; the controller's
// searchComplete receives them on the main thread.
void startSearch(std::shared_ptr<CancelState> state, MDB_TheMovieDbTvController* controller,
                 std::function<void(Session&, Results&)> find,
                 const MDB_WebService& service = MDB_WebService::movieDatabase);
// A query into a copy of `item`: `fill` fills the copy on a look-up thread; on the main
// thread the copy is stored in `stored` (a field of the client, which cancels before it
// goes) and handed to the controller's queryComplete.
template <class Metadata>
void startQuery(std::shared_ptr<CancelState> state, const Metadata& item, Metadata& stored,
                MDB_TheMovieDbTvController* controller, std::function<void(Session&, Metadata&)> fill,
                const MDB_WebService& service = MDB_WebService::movieDatabase) {
    auto filled = std::make_shared<Metadata>(item);
    start(
        std::move(state),
        [filled, &stored, controller, fill = std::move(fill)](Session& session) -> std::function<void()> {
            fill(session, *filled);
            return [filled, &stored, controller] {
                stored = *filled;
                controller->queryComplete(stored);
            };
        },
        service);
}
// Waits until no look-up thread is busy (their hand-overs may still be queued).
void waitForIdle();

}  // namespace MDB_WebLookup
